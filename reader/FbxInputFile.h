// FbxInputFile: sequential buffered reading of a file for the FBX readers,
// with the position and the total size always known, so that every length
// can be checked against what remains before anything is read or allocated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace rigloft {

class FbxInputFile {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  FbxInputFile() = default;
  ~FbxInputFile();
  FbxInputFile(const FbxInputFile&) = delete;
  FbxInputFile& operator=(const FbxInputFile&) = delete;

  // False when the file cannot be opened, or is no regular file (a folder,
  // pipe, device or socket: NotRegular() then tells).
  bool Open(const std::string& utf8Path);
  bool NotRegular() const { return notRegular_; }
  // Reads from memory instead (not copied; must outlive the reading).
  void OpenMemory(const void* data, size_t size);
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }
  uint64_t Remaining() const { return size_ - position_; }

  // Reads exactly size bytes; false (nothing consumed) when fewer remain or
  // the device fails.
  bool Read(void* data, size_t size);
  bool ReadU8(uint8_t& value);
  bool ReadU32(uint32_t& value);
  bool ReadU64(uint64_t& value);
  bool ReadString(std::string& out, size_t size);
  bool Skip(uint64_t size);
  // Next byte without consuming it; -1 at the end.
  int Peek();

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  const unsigned char* memory_ = nullptr;
  uint64_t memoryRead_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t begin_ = 0, end_ = 0;
  uint64_t position_ = 0, size_ = 0;
  bool notRegular_ = false;
};

}  // namespace rigloft
