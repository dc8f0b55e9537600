// KWriteBuffer: the field stream's write buffer over a KChainedFile.
//
// Appends go into a fixed block of memory (kCapacity bytes) that is written
// out when full; large appends go straight to the file. Patch rewrites bytes
// already appended: inside the block it is a memory write, before it a seek,
// a write and a seek back. Memory stays at one block whatever the file size.
// The bytes on disk are exactly those a write-through stream would produce.
//
// Failures: once the file reports a short write or its error flag, Failed()
// stays true and further output is dropped. The owner latches its error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "stream/KChainedFile.h"

namespace rigloft {

class KWriteBuffer {
 public:
  static constexpr size_t kCapacity = 256 * 1024;

  // Starts buffering for a file just opened (position 0). Not owned.
  void Attach(KChainedFile* file);
  // Writes out what is pending and lets go of the file.
  bool Detach();

  void Append(const void* data, size_t size) {
    if (size <= kCapacity - used_ && !failed_) {
      std::memcpy(block_.get() + used_, data, size);
      used_ += size;
    } else {
      AppendSlow(data, size);
    }
  }
  void AppendByte(unsigned char byte) {
    if (used_ < kCapacity && !failed_) {
      block_[used_++] = byte;
    } else {
      Append(&byte, 1);
    }
  }
  // Rewrites size bytes at an offset that has already been appended.
  void Patch(uint64_t offset, const void* data, size_t size);
  // Writes out the pending block.
  bool Flush();

  // Offset of the next byte appended (the logical file size).
  uint64_t Offset() const { return flushed_ + used_; }
  bool Failed() const { return failed_; }

 private:
  bool WriteThrough(const void* data, size_t size);
  void AppendSlow(const void* data, size_t size);

  KChainedFile* file_ = nullptr;
  std::unique_ptr<unsigned char[]> block_;
  size_t used_ = 0;
  uint64_t flushed_ = 0;  // bytes already handed to the file
  bool failed_ = true;    // until Attach: appends before it are dropped
};

}  // namespace rigloft
