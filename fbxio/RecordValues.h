// Records of one value, as every document writer writes them many times,
// and long value lists gathered for the stream's bulk writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/BulkAllocator.h"

#include "stream/KFbx.h"

namespace rigloft {

inline void IntRecord(KFbx& s, const char* name, int value) {
  s.BeginRecord(name);
  s.WriteInt(value);
  s.EndRecord();
}

inline void DoubleRecord(KFbx& s, const char* name, double value) {
  s.BeginRecord(name);
  s.WriteDouble(value);
  s.EndRecord();
}

// Values of one value list computed one by one (transformed vertices,
// widened colours, complemented polygon ends) and handed to the stream a
// piece at a time: the bytes of one WriteInt or WriteDouble call per value
// at a fraction of the cost. Finish() hands over the rest; call it before
// the record ends.
// Pieces are large enough for the stream to spell a text file's numbers on
// several processors. They are bulk memory: a fresh half megabyte from the
// heap for every list cost more in page faults than filling it.
template <class T>
class ValueListPieces {
 public:
  explicit ValueListPieces(KFbx& s) : s_(s), piece_(kPieceSize) {}
  void Add(T value) {
    piece_[used_++] = value;
    if (used_ == kPieceSize) Finish();
  }
  void Finish() {
    Write(piece_.data(), used_);
    used_ = 0;
  }

 private:
  static constexpr size_t kPieceSize = 64 * 1024;
  void Write(const int32_t* values, size_t count) { s_.WriteInts(values, count); }
  void Write(const double* values, size_t count) { s_.WriteDoubles(values, count); }

  KFbx& s_;
  platform::BulkVector<T> piece_;
  size_t used_ = 0;
};

}  // namespace rigloft
