#include "stream/KFile.h"

#include <cstring>

#include "platform/Platform.h"

namespace rigloft {

namespace {
// Bytes every KFile together may still write before the injected failure;
// -1 = no limit. One process-wide budget so a sweep covers files opened deep
// inside the writers without reaching them.
int64_t gWriteBudget = -1;
}  // namespace

void KFile::SetWriteFailureAfter(int64_t bytes) { gWriteBudget = bytes < 0 ? -1 : bytes; }

KFile::~KFile() { Close(); }

bool KFile::Open(const std::string& utf8Path, const char* mode) {
  Close();
  writeFailed_ = false;
  diskFull_ = false;
  failureText_.clear();
  file_ = platform::OpenFile(utf8Path, mode);
  return file_ != nullptr;
}

bool KFile::Adopt(std::FILE* file) {
  Close();
  writeFailed_ = false;
  diskFull_ = false;
  failureText_.clear();
  file_ = file;
  return file_ != nullptr;
}

bool KFile::Sync() {
  if (!file_) return false;
  if (!platform::FileSync(file_)) {
    writeFailed_ = true;
    NoteFailure(false);
  }
  return !Error();
}

bool KFile::Close() {
  if (!file_) return true;
  const bool hadError = Error();
  // Flushed on its own first: a full disk often shows only in the last flush,
  // and the close must release the stream whatever the flush said.
  const bool flushed = platform::FileFlush(file_);
  if (!flushed) NoteFailure(false);
  const bool closed = platform::FileClose(file_);
  if (!closed) NoteFailure(false);
  file_ = nullptr;
  writeFailed_ = false;
  return flushed && closed && !hadError;
}

void KFile::NoteFailure(bool injected) {
  if (!failureText_.empty() || diskFull_) return;  // the first failure explains the rest
  diskFull_ = injected || platform::LastFileErrorIsDiskFull();
  failureText_ = injected ? std::string() : platform::LastFileErrorText();
}

size_t KFile::Write(const void* data, size_t size) {
  if (!file_ || size == 0) return 0;
  size_t allowed = size;
  bool injected = false;
  if (gWriteBudget >= 0 && static_cast<uint64_t>(gWriteBudget) < size) {
    allowed = static_cast<size_t>(gWriteBudget);
    injected = true;
  }
  const size_t written = allowed ? platform::FileWrite(file_, data, allowed) : 0;
  if (written < allowed) {
    writeFailed_ = true;
    NoteFailure(false);
  } else if (injected) {
    writeFailed_ = true;
    NoteFailure(true);
  }
  if (gWriteBudget >= 0) gWriteBudget -= static_cast<int64_t>(written);
  return written;
}

size_t KFile::Read(void* data, size_t size) {
  if (!file_ || size == 0) return 0;
  return std::fread(data, 1, size, file_);
}

bool KFile::Seek(int64_t offset, SeekOrigin origin) {
  if (!file_) return false;
  const int whence = origin == kSeekStart ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
  if (static_cast<int64_t>(static_cast<long>(offset)) != offset) return false;
  return std::fseek(file_, static_cast<long>(offset), whence) == 0;
}

int64_t KFile::Tell() const {
  if (!file_) return -1;
  return static_cast<int64_t>(std::ftell(file_));
}

bool KFile::Error() const { return writeFailed_ || (file_ && std::ferror(file_) != 0); }

bool KFile::Print(const char* text) {
  const size_t size = std::strlen(text);
  return Write(text, size) == size;
}

}  // namespace rigloft
