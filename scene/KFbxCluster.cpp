/*
 * Ties one bone to weighted control points. The bone is a connected source, so the inherited
 * connection calls find it, while the associate model is only a remembered pointer that must be
 * checked against the manager at each read. Resetting drops both references together with the
 * points, texts and matrices.
 */
#include "scene/KFbxCluster.h"

#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

// ===========================================================================
// KFbxSubDeformer
// ===========================================================================

int KFbxSubDeformer::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSubDeformer");
  return id;
}

KFbxSubDeformer::KFbxSubDeformer(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {}

// ===========================================================================
// KFbxCluster
// ===========================================================================

int KFbxCluster::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxCluster");
  return id;
}

KFbxCluster::KFbxCluster(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxSubDeformer(manager, classId, name) {
  AddProperty("SrcModel", "object");
  AddProperty("SrcModelReference", "object");
  CreateTakeNode("Default");
}

void KFbxCluster::SetLinkNode(KFbxNode* node) {
  // Nothing connected earlier is removed here; ResetCluster does that.
  if (node) AddSource(node);
}

KFbxNode* KFbxCluster::LinkNode() const { return SourceAt<KFbxNode>(0); }

void KFbxCluster::AddWeightedPoint(int index, double weight) {
  // Tested before either append, so the two arrays stay equally long and entry i of one belongs to
  // entry i of the other.
  if (index < 0) return;
  indices_.push_back(index);
  weights_.push_back(weight);
}

void KFbxCluster::ReserveWeightedPoints(size_t count) {
  indices_.reserve(count);
  weights_.reserve(count);
}

void KFbxCluster::SetAssociateModel(KFbxNode* node) {
  if (!node || !FindProperty("SrcModelReference").IsValid()) return;
  associateModel_ = node;
  // The serial identifies this very node later, when its address alone would not.
  associateSerial_ = node->Serial();
}

KFbxNode* KFbxCluster::AssociateModel() const {
  // The order matters: the pointer may be stale, so Serial() is read only once the manager
  // confirms that it owns an object at that address.
  if (!associateModel_ || !Manager()->Owns(associateModel_) || associateModel_->Serial() != associateSerial_)
    return nullptr;
  return static_cast<KFbxNode*>(const_cast<KFbxObject*>(associateModel_));
}

void KFbxCluster::ResetCluster() {
  userDataId_.clear();
  userData_.clear();
  linkMode_ = eAdditive;
  transform_ = transformLink_ = transformAssociateModel_ = transformParent_ = AffineTransform();
  hasTransformParent_ = false;
  indices_.clear();
  weights_.clear();
  while (KFbxNode* link = LinkNode()) RemoveSource(link);
  associateModel_ = nullptr;
}

}  // namespace rigloft
