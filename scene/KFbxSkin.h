// KFbxDeformer and KFbxSkin: what binds a geometry to a skeleton.
//
// A skin is a source of the geometry it deforms (KFbxGeometry::AttachDeformer)
// and has its clusters (one per bone, KFbxCluster) as sources, in the order
// attached. The geometry owns its deformers and a skin owns its clusters:
// destroying one destroys the others with it.
//
// A skin is written as a "Deformer" record ("Deformer::name", "Skin",
// fbxio/Fbx6Deformers.cpp). A skin has no properties of its own.
#pragma once

#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

class KFbxCluster;
class KFbxNode;

class KFbxDeformer : public KFbxTakeNodeContainer {
 public:
  enum EDeformerType { eUnknown = 0, eSkin = 1, eVertexCache = 2 };

  static int StaticClassId();

  virtual int DeformerType() const { return eUnknown; }
  void SetMultiLayer(bool on) { multiLayer_ = on; }
  bool MultiLayer() const { return multiLayer_; }

  // The node of the first geometry this deformer deforms, null when none
  // (the name an unnamed deformer takes before writing comes from it).
  KFbxNode* GeometryNode() const;

 protected:
  KFbxDeformer(KFbxSdkManager& manager, int classId, const char* name);

 private:
  bool multiLayer_ = false;
};

class KFbxSkin : public KFbxDeformer {
 public:
  static int StaticClassId();
  KFbxSkin(KFbxSdkManager& manager, int classId, const char* name);

  int DeformerType() const override { return eSkin; }
  std::string TypeName() const override { return "Skin"; }

  // AddSource (cluster): false for null or a refused connection.
  bool AttachCluster(KFbxCluster* cluster);
  int ClusterCount() const;
  KFbxCluster* ClusterAt(int index) const;  // null outside 0 .. count - 1

  void SetDeformAccuracy(double accuracy) { deformAccuracy_ = accuracy; }
  double DeformAccuracy() const { return deformAccuracy_; }

 protected:
  bool OwnsSource(KFbxObject* source, bool deep) const override;

 private:
  double deformAccuracy_ = 50.0;
};

}  // namespace rigloft
