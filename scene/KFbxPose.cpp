/*
 * Stores one matrix per node in insertion order, with a map from node address to entry index for
 * lookup. Entries hold plain pointers that do not keep nodes alive, so each also records the
 * node's serial. Adding goes through FindEntry, on this pose and, for a bind pose, on the other
 * bind poses in the manager's scenes.
 */
#include "scene/KFbxPose.h"

#include <cmath>

#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxPose::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxPose");
  return id;
}

KFbxPose::KFbxPose(KFbxSdkManager& manager, int classId, const char* name) : KFbxObject(manager, classId, name) {}

// A difference of 5e-7 in one value still matches; 2e-6 does not.
bool KFbxPose::MatricesMatch(const Matrix44& a, const Matrix44& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Written so that NaN never matches.
      if (!(std::fabs(a[r][c] - b[r][c]) <= kMatrixTolerance)) return false;
    }
  }
  return true;
}

bool KFbxPose::Alive(const Entry& entry) const {
  // Ownership comes first: the object may already be freed, so its serial is read only once the
  // manager confirms the address.
  return Manager()->Owns(entry.object) && entry.object->Serial() == entry.serial;
}

int KFbxPose::FindEntry(const KFbxNode* node) const {
  if (!node) return -1;
  const KFbxObject* object = node;
  auto it = byNode_.find(object);
  if (it == byNode_.end()) return -1;
  // A destroyed node's entry is not the entry of a new node at its address.
  return entries_[static_cast<size_t>(it->second)].serial == object->Serial() ? it->second : -1;
}

int KFbxPose::AddPoseEntry(KFbxNode* node, const Matrix44& matrix, bool local) {
  if (!node) return -1;
  // The kind is tested as each entry is added, so MarkBindPose has to come before the entries;
  // poses outside a scene are not compared.
  if (IsBindPose()) {
    // A node has one bind matrix: no other bind pose may disagree.
    KFbxSdkManager& manager = *Manager();
    for (int s = 0; s < manager.SceneCount(); ++s) {
      const KFbxScene* scene = manager.SceneAt(s);
      for (int p = 0; p < scene->PoseCount(); ++p) {
        const auto* other = static_cast<const KFbxPose*>(scene->PoseAt(p));
        if (other == this || !other->IsBindPose()) continue;
        const int i = other->FindEntry(node);
        if (i >= 0 && !MatricesMatch(other->entries_[static_cast<size_t>(i)].matrix, matrix)) return -1;
      }
    }
  }
  const int existing = FindEntry(node);
  if (existing >= 0) return MatricesMatch(entries_[static_cast<size_t>(existing)].matrix, matrix) ? existing : -1;
  const KFbxObject* object = node;
  entries_.push_back({matrix, local, object, object->Serial()});
  const int index = static_cast<int>(entries_.size()) - 1;
  // Overwrites the index left by a destroyed node at this address. That node's entry stays in the
  // list, so indices already handed out still hold.
  byNode_[object] = index;
  return index;
}

KFbxNode* KFbxPose::PoseEntryNode(int index) const {
  if (index < 0 || index >= PoseEntryCount()) return nullptr;
  const Entry& entry = entries_[static_cast<size_t>(index)];
  return Alive(entry) ? static_cast<KFbxNode*>(const_cast<KFbxObject*>(entry.object)) : nullptr;
}

Matrix44 KFbxPose::PoseEntryMatrix(int index) const {
  return index >= 0 && index < PoseEntryCount() ? entries_[static_cast<size_t>(index)].matrix
                                                : AffineTransform().Matrix();
}

bool KFbxPose::PoseEntryIsLocal(int index) const {
  return index >= 0 && index < PoseEntryCount() && entries_[static_cast<size_t>(index)].local;
}

}  // namespace rigloft
