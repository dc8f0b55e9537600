// ConnectionList: one object's ordered list of sources (or destinations).
//
// Order is connection order; a pair may be connected more than once. The
// list answers membership, removal and per-class indexed access without
// scanning the whole list per call, so that a scene of many thousand sources
// costs linear time to build, query, write and destroy:
//  - membership: an index of positions, built once the list grows past a few
//    entries (short lists, the common case, are scanned);
//  - removal: the slot becomes a hole; holes are squeezed out in one pass
//    when they outnumber the live entries or an indexed read needs it;
//  - per-class reads: a list of the entries of that class, built on first
//    use, extended on append and dropped on removal.
// Holds plain pointers; the owner keeps both ends in step (KFbxObject).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rigloft {

class KFbxObject;

class ConnectionList {
 public:
  void Append(KFbxObject* object);
  // Appending is all or nothing: when it throws (out of memory) the list is
  // as before.
  // Removes the first occurrence; false when the object is not in the list.
  bool Remove(KFbxObject* object);
  // Removes the last occurrence (undoes an Append).
  bool RemoveLast(KFbxObject* object);
  bool Contains(const KFbxObject* object) const;

  int Count() const { return static_cast<int>(slots_.size() - holes_); }
  KFbxObject* At(int index) const;  // null outside the list
  // Entries that are (or derive from) a class, in list order.
  int CountOf(int classId) const;
  KFbxObject* AtOf(int classId, int index) const;
  const std::vector<KFbxObject*>& AllOf(int classId) const;

  // The live entries in order (a copy: safe while the list changes).
  std::vector<KFbxObject*> Snapshot() const;

 private:
  struct Slot {
    uint64_t seq;  // increasing along the list; survives compaction
    KFbxObject* object;
  };
  static constexpr size_t kIndexThreshold = 16;

  void Compact() const;
  void BuildIndex() const;
  size_t FindSlot(uint64_t seq) const;

  mutable std::vector<Slot> slots_;
  mutable size_t holes_ = 0;
  uint64_t nextSeq_ = 0;
  // object -> seqs of its live occurrences, ascending; only for long lists.
  mutable bool indexed_ = false;
  mutable std::unordered_map<const KFbxObject*, std::vector<uint64_t>> index_;
  mutable std::unordered_map<int, std::vector<KFbxObject*>> byClass_;
};

}  // namespace rigloft
