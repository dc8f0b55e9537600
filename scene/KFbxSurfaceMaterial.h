// KFbxSurfaceMaterial and its two kinds, KFbxSurfaceLambert and
// KFbxSurfacePhong: the surface materials meshes refer to through their
// material layer elements, written as "Material" records
// (fbxio/Fbx6Materials.cpp).
//
// Properties, none flagged, in creation order: "ShadingModel", "MultiLayer";
// Lambert and Phong: "EmissiveColor", "EmissiveFactor", "AmbientColor",
// "AmbientFactor", "DiffuseColor", "DiffuseFactor", "Bump",
// "TransparentColor", "TransparencyFactor"; Phong also "SpecularColor",
// "SpecularFactor", "ShininessExponent", "ReflectionColor",
// "ReflectionFactor". A Phong material is not a Lambert one in the class
// registry (both hang below KFbxSurfaceMaterial) although it carries every
// Lambert property.
#pragma once

#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

class KFbxSurfaceMaterial : public KFbxTakeNodeContainer {
 public:
  static int StaticClassId();
  KFbxSurfaceMaterial(KFbxSdkManager& manager, int classId, const char* name);
  std::string TypeName() const override { return std::string(); }

 protected:
  // The Lambert part, shared by both kinds.
  void AddLambertProperties();
};

class KFbxSurfaceLambert : public KFbxSurfaceMaterial {
 public:
  static int StaticClassId();
  KFbxSurfaceLambert(KFbxSdkManager& manager, int classId, const char* name);
};

class KFbxSurfacePhong : public KFbxSurfaceMaterial {
 public:
  static int StaticClassId();
  KFbxSurfacePhong(KFbxSdkManager& manager, int classId, const char* name);
};

}  // namespace rigloft
