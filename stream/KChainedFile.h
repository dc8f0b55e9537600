// KChainedFile: the file access of the field stream, a thin adapter that owns
// one KFile and forwards every operation to it. Other adapters (checksums,
// encryption) would chain here; writing needs none.
#pragma once

#include <cstdint>
#include <string>

#include "stream/KFile.h"

namespace rigloft {

class KChainedFile {
 public:
  bool Open(const std::string& utf8Path, const char* mode) { return file_.Open(utf8Path, mode); }
  bool Adopt(std::FILE* file) { return file_.Adopt(file); }
  bool Sync() { return file_.Sync(); }
  bool Close() { return file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  size_t Write(const void* data, size_t size) { return file_.Write(data, size); }
  size_t Read(void* data, size_t size) { return file_.Read(data, size); }
  bool Seek(int64_t offset, KFile::SeekOrigin origin) { return file_.Seek(offset, origin); }
  int64_t Tell() const { return file_.Tell(); }
  bool Error() const { return file_.Error(); }
  bool DiskFull() const { return file_.DiskFull(); }
  const std::string& FailureText() const { return file_.FailureText(); }
  bool Print(const char* text) { return file_.Print(text); }

 private:
  KFile file_;
};

}  // namespace rigloft
