// KFbxPose: a bind pose or a rest pose, a list of {node, matrix, local flag}
// entries in insertion order, at most one entry per node.
//
// A pose joins a scene as its source (the scene's pose list); entries are
// not connections. The pose does not keep its nodes alive: an entry whose
// node has been destroyed is left out when the pose is written and counted
// (entries remember the node's serial, so a new object at a destroyed
// node's address is never taken for it).
//
// Written as a "Pose" record ("Pose::name", "BindPose" or "RestPose",
// fbxio/Fbx6Deformers.cpp). A pose has no properties.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scene/AffineTransform.h"
#include "scene/KFbxObject.h"

namespace rigloft {

class KFbxNode;

class KFbxPose : public KFbxObject {
 public:
  // Two matrices match when no value differs by more than this.
  static constexpr double kMatrixTolerance = 1e-6;

  static int StaticClassId();
  KFbxPose(KFbxSdkManager& manager, int classId, const char* name);

  std::string TypeName() const override { return IsBindPose() ? "BindPose" : "RestPose"; }

  void MarkBindPose(bool bindPose) { kind_ = bindPose ? 'b' : 'r'; }
  bool IsBindPose() const { return kind_ == 'b'; }

  // The entry's index; -1 for a null node, for a node this pose already
  // holds with a matrix that does not match, and, in a bind pose, for a node
  // another bind pose of any scene of the manager holds with a matrix that
  // does not match. A node already held with a matching matrix gives its
  // existing index and adds nothing.
  int AddPoseEntry(KFbxNode* node, const Matrix44& matrix, bool local);

  int PoseEntryCount() const { return static_cast<int>(entries_.size()); }
  KFbxNode* PoseEntryNode(int index) const;   // null out of range or destroyed
  Matrix44 PoseEntryMatrix(int index) const;  // identity out of range
  bool PoseEntryIsLocal(int index) const;     // false out of range
  // The index of the node's entry, -1 when the pose holds none.
  int FindEntry(const KFbxNode* node) const;

  static bool MatricesMatch(const Matrix44& a, const Matrix44& b);

 private:
  struct Entry {
    Matrix44 matrix;
    bool local;
    const KFbxObject* object;  // the node; checked before use as one
    uint64_t serial;
  };
  bool Alive(const Entry& entry) const;
  char kind_ = 'r';
  std::vector<Entry> entries_;
  std::unordered_map<const KFbxObject*, int> byNode_;
};

}  // namespace rigloft
