/*
 * Keeps an ordered list of object pointers in numbered slots, where removal blanks a slot and
 * compaction later drops the blanks. Blanked slots keep their number and numbers rise along the
 * list, so a slot can be found by binary search. Long lists add an index from object to slot
 * numbers, and per-class lists are cached when first asked for. Append and both removals must keep
 * the index and that cache in step with the slots.
 */
#include "scene/ConnectionList.h"

#include <algorithm>

#include "scene/KFbxObject.h"

namespace rigloft {

void ConnectionList::Append(KFbxObject* object) {
  const uint64_t seq = nextSeq_;
  slots_.push_back(Slot{seq, object});
  try {
    if (indexed_) {
      std::vector<uint64_t>& seqs = index_[object];
      try {
        seqs.push_back(seq);
      } catch (...) {
        // An empty entry left behind would make Contains report the object, as it tests only for
        // the key.
        if (seqs.empty()) index_.erase(object);
        throw;
      }
    } else if (slots_.size() >= kIndexThreshold) {
      // The new slot is already in place, so the index includes it. Holes count towards the
      // threshold of 16 slots.
      BuildIndex();
    }
  } catch (...) {
    slots_.pop_back();
    throw;
  }
  // Advanced only once slot and index agree, so a failed append uses up no number.
  ++nextSeq_;
  try {
    for (auto& [classId, list] : byClass_) {
      if (object->IsA(classId)) list.push_back(object);
    }
  } catch (...) {
    byClass_.clear();  // a cache, rebuilt by the next read
  }
}

bool ConnectionList::RemoveLast(KFbxObject* object) {
  for (size_t i = slots_.size(); i-- > 0;) {
    if (slots_[i].object != object) continue;
    if (indexed_) {
      auto it = index_.find(object);
      if (it != index_.end()) {
        // The scan runs from the back, so this slot has the object's highest number, stored last.
        it->second.pop_back();
        if (it->second.empty()) index_.erase(it);
      }
    }
    slots_[i].object = nullptr;
    ++holes_;
    byClass_.clear();
    return true;
  }
  return false;
}

void ConnectionList::BuildIndex() const {
  index_.clear();
  try {
    for (const Slot& s : slots_) {
      if (s.object) index_[s.object].push_back(s.seq);
    }
  } catch (...) {
    index_.clear();  // lists stay scanned until an index fits
    throw;
  }
  indexed_ = true;
}

size_t ConnectionList::FindSlot(uint64_t seq) const {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), seq, [](const Slot& s, uint64_t v) { return s.seq < v; });
  return static_cast<size_t>(it - slots_.begin());
}

bool ConnectionList::Remove(KFbxObject* object) {
  size_t pos = slots_.size();
  if (indexed_) {
    auto it = index_.find(object);
    if (it == index_.end()) return false;
    pos = FindSlot(it->second.front());
    it->second.erase(it->second.begin());
    if (it->second.empty()) index_.erase(it);
  } else {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].object == object) {
        pos = i;
        break;
      }
    }
    if (pos == slots_.size()) return false;
  }
  slots_[pos].object = nullptr;
  ++holes_;
  byClass_.clear();
  // With 20 slots, the 10th hole gives 20 > 20 and nothing happens; the 11th gives 22 > 20 and
  // compacts.
  if (holes_ > 8 && holes_ * 2 > slots_.size()) Compact();
  return true;
}

bool ConnectionList::Contains(const KFbxObject* object) const {
  if (indexed_) return index_.count(object) != 0;
  for (const Slot& s : slots_) {
    if (s.object == object) return true;
  }
  return false;
}

void ConnectionList::Compact() const {
  if (holes_ == 0) return;
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.object; }), slots_.end());
  holes_ = 0;
}

KFbxObject* ConnectionList::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  // A live index equals a slot position only once the holes are gone.
  Compact();
  return slots_[static_cast<size_t>(index)].object;
}

// The reference points into the cache: a removal clears it, and appending a matching object may
// move its elements. Callers that change the list meanwhile need Snapshot.
const std::vector<KFbxObject*>& ConnectionList::AllOf(int classId) const {
  auto it = byClass_.find(classId);
  if (it != byClass_.end()) return it->second;
  std::vector<KFbxObject*> list;
  for (const Slot& s : slots_) {
    if (s.object && s.object->IsA(classId)) list.push_back(s.object);
  }
  return byClass_.emplace(classId, std::move(list)).first->second;
}

int ConnectionList::CountOf(int classId) const { return static_cast<int>(AllOf(classId).size()); }

KFbxObject* ConnectionList::AtOf(int classId, int index) const {
  const std::vector<KFbxObject*>& list = AllOf(classId);
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

std::vector<KFbxObject*> ConnectionList::Snapshot() const {
  std::vector<KFbxObject*> out;
  out.reserve(slots_.size() - holes_);
  for (const Slot& s : slots_) {
    if (s.object) out.push_back(s.object);
  }
  return out;
}

}  // namespace rigloft
