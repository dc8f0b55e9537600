/*
 * Builds the three material classes by filling in named properties and then creating the take node
 * "Default". Construction runs from base to derived: the base adds the common properties, the
 * shared Lambert step adds its own and changes the shading model, and Phong adds its specular and
 * reflection set on top. The class id handed down through the constructors tells the base whether
 * it is building a plain material.
 */
#include "scene/KFbxSurfaceMaterial.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxSurfaceMaterial::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSurfaceMaterial");
  return id;
}

int KFbxSurfaceLambert::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSurfaceLambert");
  return id;
}

int KFbxSurfacePhong::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSurfacePhong");
  return id;
}

KFbxSurfaceMaterial::KFbxSurfaceMaterial(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {
  AddProperty("ShadingModel", "KString").Set("unknown");
  AddProperty("MultiLayer", "Bool").Set(false);
  // A plain material is complete here; the kinds add their properties first.
  if (classId == StaticClassId()) CreateTakeNode("Default");
}

// Must run after the base constructor body, because its last line looks up ShadingModel rather
// than adding it.
void KFbxSurfaceMaterial::AddLambertProperties() {
  AddProperty("EmissiveColor", "Color").Set(Double3{0, 0, 0});
  AddProperty("EmissiveFactor", "Number").Set(1.0);
  AddProperty("AmbientColor", "Color").Set(Double3{0.2, 0.2, 0.2});
  AddProperty("AmbientFactor", "Number").Set(1.0);
  AddProperty("DiffuseColor", "Color").Set(Double3{0.8, 0.8, 0.8});
  AddProperty("DiffuseFactor", "Number").Set(1.0);
  AddProperty("Bump", "Vector").Set(Double3{0, 0, 0});
  AddProperty("TransparentColor", "Color").Set(Double3{0, 0, 0});
  AddProperty("TransparencyFactor", "Number").Set(0.0);
  FindProperty("ShadingModel").Set("Lambert");
}

KFbxSurfaceLambert::KFbxSurfaceLambert(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxSurfaceMaterial(manager, classId, name) {
  AddLambertProperties();
  // The base constructor skipped this step, since classId was not the plain material's id.
  CreateTakeNode("Default");
}

KFbxSurfacePhong::KFbxSurfacePhong(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxSurfaceMaterial(manager, classId, name) {
  AddLambertProperties();
  AddProperty("SpecularColor", "Color");
  AddProperty("SpecularFactor", "Number");
  AddProperty("ShininessExponent", "Number");
  AddProperty("ReflectionColor", "Color");
  AddProperty("ReflectionFactor", "Number");
  // ShadingModel passes through unknown, Lambert and unknown again before it ends as Phong below;
  // the last Set decides.
  FindProperty("ShadingModel").Set("unknown");
  FindProperty("MultiLayer").Set(false);
  FindProperty("SpecularColor").Set(Double3{0.2, 0.2, 0.2});
  FindProperty("SpecularFactor").Set(1.0);
  FindProperty("ShininessExponent").Set(20.0);
  FindProperty("ReflectionColor").Set(Double3{0, 0, 0});
  FindProperty("ReflectionFactor").Set(1.0);
  FindProperty("ShadingModel").Set("Phong");
  CreateTakeNode("Default");
}

}  // namespace rigloft
