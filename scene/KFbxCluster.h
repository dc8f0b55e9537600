// KFbxSubDeformer and KFbxCluster: one bone's share of a skin.
//
// A cluster names its link node (the bone; the link node is the cluster's
// first node source, so the bone is connected as a source of the cluster),
// carries control point indices with their weights (two parallel arrays, in
// the order added, neither validated nor normalised), and the bind-time
// matrices: Transform (the deformed mesh node's global matrix), TransformLink
// (the link node's), TransformAssociateModel and TransformParent.
//
// Properties, in order: "SrcModel" and "SrcModelReference" (data type
// "object", no flags, no value). The associate model is kept by the cluster
// (it is not connected; nothing in the export sets it) and is written only
// when set.
//
// A cluster is written as a "Deformer" record ("SubDeformer::name",
// "Cluster", fbxio/Fbx6Deformers.cpp) with the matrices of
// fbxio/ClusterRecords.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/AffineTransform.h"
#include "scene/KFbxTakeNodeContainer.h"
#include "scene/KFbxTypes.h"

namespace rigloft {

class KFbxNode;

class KFbxSubDeformer : public KFbxTakeNodeContainer {
 public:
  static int StaticClassId();

  void SetMultiLayer(bool on) { multiLayer_ = on; }
  bool MultiLayer() const { return multiLayer_; }

 protected:
  KFbxSubDeformer(KFbxSdkManager& manager, int classId, const char* name);

 private:
  bool multiLayer_ = false;
};

class KFbxCluster : public KFbxSubDeformer {
 public:
  // 0 writes no "Mode" record, 1 "Additive", 2 "Total1".
  enum ELinkMode { eNormalize = 0, eAdditive = 1, eTotal1 = 2 };

  static int StaticClassId();
  KFbxCluster(KFbxSdkManager& manager, int classId, const char* name);

  std::string TypeName() const override { return "Cluster"; }

  // Connects the node as a source (null: nothing happens).
  void SetLinkNode(KFbxNode* node);
  KFbxNode* LinkNode() const;

  void SetLinkModeCode(int mode) { linkMode_ = mode; }
  int LinkModeCode() const { return linkMode_; }

  // Written as the cluster's "UserData" record; nothing in this system sets
  // them, so both are empty.
  const std::string& UserDataId() const { return userDataId_; }
  const std::string& UserData() const { return userData_; }

  // A negative index is ignored; otherwise the index and the weight are
  // appended. Reserve avoids regrowing when the count is known.
  void AddWeightedPoint(int index, double weight);
  void ReserveWeightedPoints(size_t count);
  int ControlPointCount() const { return static_cast<int>(indices_.size()); }
  const BulkVector<int32_t>& ControlPointIndices() const { return indices_; }
  const BulkVector<double>& ControlPointWeights() const { return weights_; }

  void SetTransform(const AffineTransform& m) { transform_ = m; }
  void SetTransformLink(const AffineTransform& m) { transformLink_ = m; }
  void SetTransformAssociateModel(const AffineTransform& m) { transformAssociateModel_ = m; }
  void SetTransformParent(const AffineTransform& m) {
    transformParent_ = m;
    hasTransformParent_ = true;
  }
  const AffineTransform& Transform() const { return transform_; }
  const AffineTransform& TransformLink() const { return transformLink_; }
  const AffineTransform& TransformAssociateModel() const { return transformAssociateModel_; }
  const AffineTransform& TransformParent() const { return transformParent_; }
  bool HasTransformParent() const { return hasTransformParent_; }

  // Null: nothing happens; otherwise replaces the previous associate model.
  void SetAssociateModel(KFbxNode* node);
  KFbxNode* AssociateModel() const;  // null when none or destroyed

  // Back to the state of a new cluster: texts empty, link mode 1, matrices
  // identity, no TransformParent, no points, no link node or associate model.
  void ResetCluster();

 private:
  int linkMode_ = eAdditive;
  std::string userDataId_, userData_;
  BulkVector<int32_t> indices_;
  BulkVector<double> weights_;
  AffineTransform transform_, transformLink_, transformAssociateModel_, transformParent_;
  bool hasTransformParent_ = false;
  // Not connected: remembered with its serial so that a destroyed node is
  // never written (nor a new object at its address taken for it).
  const KFbxObject* associateModel_ = nullptr;
  uint64_t associateSerial_ = 0;
};

}  // namespace rigloft
