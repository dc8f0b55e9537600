#include "stream/KWriteBuffer.h"

#include <cstring>

namespace rigloft {

void KWriteBuffer::Attach(KChainedFile* file) {
  file_ = file;
  if (!block_) block_.reset(new unsigned char[kCapacity]);
  used_ = 0;
  flushed_ = 0;
  failed_ = false;
}

bool KWriteBuffer::Detach() {
  const bool ok = Flush();
  file_ = nullptr;
  return ok;
}

bool KWriteBuffer::WriteThrough(const void* data, size_t size) {
  if (failed_ || !file_) {
    failed_ = true;
    return false;
  }
  if (file_->Write(data, size) != size || file_->Error()) failed_ = true;
  return !failed_;
}

bool KWriteBuffer::Flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  WriteThrough(block_.get(), used_);
  flushed_ += used_;
  used_ = 0;
  return !failed_;
}

void KWriteBuffer::AppendSlow(const void* data, size_t size) {
  if (failed_) return;
  if (!Flush()) return;
  if (size >= kCapacity) {
    // A large block gains nothing from a copy; hand it over directly.
    WriteThrough(data, size);
    flushed_ += size;
    return;
  }
  std::memcpy(block_.get(), data, size);
  used_ = size;
}

void KWriteBuffer::Patch(uint64_t offset, const void* data, size_t size) {
  if (failed_) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (offset < flushed_) {
    // The head of the patch is already in the file: the file position is at
    // flushed_ (everything handed over so far), so go back and return there.
    const uint64_t inFile = flushed_ - offset < size ? flushed_ - offset : size;
    if (!file_->Seek(static_cast<int64_t>(offset), KFile::kSeekStart) ||
        !WriteThrough(bytes, static_cast<size_t>(inFile)) ||
        !file_->Seek(static_cast<int64_t>(flushed_), KFile::kSeekStart)) {
      failed_ = true;
      return;
    }
    offset += inFile;
    bytes += inFile;
    size -= static_cast<size_t>(inFile);
  }
  if (size > 0) std::memcpy(block_.get() + (offset - flushed_), bytes, size);
}

}  // namespace rigloft
