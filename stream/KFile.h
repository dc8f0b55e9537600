// KFile: one buffered standard I/O file stream, opened by UTF-8 path.
//
// Opening goes through platform::OpenFile (UTF-16 on Windows). The other
// operations map onto fwrite, fread, fseek, ftell, ferror and fputs. Owns the
// stream; the destructor closes it.
//
// Failure seam: SetWriteFailureAfter(n) makes every KFile in the process
// accept only n more bytes in total; the write that crosses the limit writes
// the bytes up to it and then reports failure and sets the error flag, as a
// full device would (DiskFull() is true). Tests use it to sweep "fail the write at byte n" over
// everything the writers produce. -1 (the default) turns it off.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace rigloft {

class KFile {
 public:
  enum SeekOrigin { kSeekStart, kSeekCurrent, kSeekEnd };

  KFile() = default;
  ~KFile();
  KFile(const KFile&) = delete;
  KFile& operator=(const KFile&) = delete;

  // mode is an fopen mode ("w+b", "rb"...). Closes any stream already open.
  bool Open(const std::string& utf8Path, const char* mode);
  // Takes over a stream opened elsewhere (a temporary file created by the
  // platform layer); closes any stream already open. False for null.
  bool Adopt(std::FILE* file);
  // Flushes the stream and the system's buffers to the device; false on
  // failure (the error flag is set then, as for a failed write).
  bool Sync();
  // Flushes and closes; false when the flush or close failed (a full disk
  // often shows only here). Closing a closed file is true.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Number of bytes written (or read); short counts mean failure.
  size_t Write(const void* data, size_t size);
  size_t Read(void* data, size_t size);
  bool Seek(int64_t offset, SeekOrigin origin);
  int64_t Tell() const;  // -1 when closed or on failure
  bool Error() const;    // stream error flag (or a failure injected by the seam)
  // Whether a write, flush or close since the last Open failed for want of
  // space, and the system's text for the first failure (empty when none).
  bool DiskFull() const { return diskFull_; }
  const std::string& FailureText() const { return failureText_; }
  bool Print(const char* text);

  static void SetWriteFailureAfter(int64_t bytes);

 private:
  std::FILE* file_ = nullptr;
  bool writeFailed_ = false;  // a short write (real or injected) latches until reopening
  bool diskFull_ = false;     // kept past Close, until reopening
  std::string failureText_;

  void NoteFailure(bool injected);
};

}  // namespace rigloft
