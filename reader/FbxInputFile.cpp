/*
 * Hands bytes to its callers strictly forward, from either an open file or a caller's memory
 * block, through one buffer. Open or OpenMemory sets the source and the total size; after that
 * Read, Skip and Peek draw on the window from begin_ to end_, and Fill replaces that window once
 * it is used up. position_ counts the bytes handed out, not those buffered, so Remaining stays
 * exact however far the buffer has read ahead.
 */
#include "reader/FbxInputFile.h"

#include <cstring>

#include "platform/Platform.h"

namespace rigloft {

FbxInputFile::~FbxInputFile() {
  if (file_) std::fclose(file_);
}

void FbxInputFile::OpenMemory(const void* data, size_t size) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  memory_ = static_cast<const unsigned char*>(data);
  memoryRead_ = 0;
  size_ = size;
  position_ = 0;
  begin_ = end_ = 0;
  if (!buffer_) buffer_.reset(new unsigned char[kBufferSize]);
}

bool FbxInputFile::Open(const std::string& utf8Path) {
  if (file_) std::fclose(file_);
  memory_ = nullptr;
  file_ = nullptr;
  // Only a regular file has a size to check lengths against; and opening a
  // named pipe would wait for a writer that may never come.
  if (platform::PathExists(utf8Path) && !platform::IsRegularFile(utf8Path)) {
    notRegular_ = true;
    return false;
  }
  notRegular_ = false;
  file_ = platform::OpenFile(utf8Path, "rb");
  if (!file_) return false;
  // The size is measured once, here, and the later bounds checks rest on it, so bytes appended to
  // the file afterwards are not handed out.
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file_);
  if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  size_ = static_cast<uint64_t>(size);
  position_ = 0;
  begin_ = end_ = 0;
  if (!buffer_) buffer_.reset(new unsigned char[kBufferSize]);
  return true;
}

// Call only when begin_ equals end_: the buffer is overwritten from its start, and unread bytes
// would be lost.
bool FbxInputFile::Fill() {
  if (memory_) {
    const uint64_t left = size_ - memoryRead_;
    end_ = static_cast<size_t>(left < kBufferSize ? left : kBufferSize);
    begin_ = 0;
    if (end_ > 0) std::memcpy(buffer_.get(), memory_ + memoryRead_, end_);
    memoryRead_ += end_;
    return end_ > 0;
  }
  if (!file_) return false;
  begin_ = 0;
  end_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
  return end_ > 0;
}

bool FbxInputFile::Read(void* data, size_t size) {
  if (size > Remaining()) return false;
  unsigned char* out = static_cast<unsigned char*>(data);
  size_t left = size;
  while (left > 0) {
    if (begin_ == end_ && !Fill()) return false;
    const size_t n = end_ - begin_ < left ? end_ - begin_ : left;
    std::memcpy(out, buffer_.get() + begin_, n);
    begin_ += n;
    out += n;
    left -= n;
    position_ += n;
  }
  return true;
}

bool FbxInputFile::ReadU8(uint8_t& value) { return Read(&value, 1); }

bool FbxInputFile::ReadU32(uint32_t& value) {
  unsigned char b[4];
  if (!Read(b, 4)) return false;
  // Put together byte by byte, lowest first, so the host's byte order does not matter: 01 02 00 00
  // gives 513.
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool FbxInputFile::ReadU64(uint64_t& value) {
  uint32_t low, high;
  if (!ReadU32(low) || !ReadU32(high)) return false;
  value = static_cast<uint64_t>(high) << 32 | low;
  return true;
}

bool FbxInputFile::ReadString(std::string& out, size_t size) {
  if (size > Remaining()) return false;
  out.resize(size);
  return size == 0 || Read(&out[0], size);
}

bool FbxInputFile::Skip(uint64_t size) {
  if (size > Remaining()) return false;
  // Reads through the skipped bytes rather than seeking, which keeps the buffer and position_ in
  // step for both kinds of source.
  while (size > 0) {
    if (begin_ == end_ && !Fill()) return false;
    const uint64_t n = end_ - begin_ < size ? end_ - begin_ : size;
    begin_ += static_cast<size_t>(n);
    position_ += n;
    size -= n;
  }
  return true;
}

int FbxInputFile::Peek() {
  if (Remaining() == 0) return -1;
  if (begin_ == end_ && !Fill()) return -1;
  // The byte comes back as 0 to 255, so 0xFF cannot be mistaken for the -1 that means the end.
  return buffer_[begin_];
}

}  // namespace rigloft
