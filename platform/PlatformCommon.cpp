// The whole-string conveniences, written once over the backend's two
// Win32-shaped conversion functions.
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

namespace rigloft::platform {

bool ToWide(unsigned codePage, const std::string& in, std::u16string& out) {
  if (in.empty()) {
    out.clear();
    return true;
  }
  if (in.size() > INT_MAX) return false;
  const int srcLen = static_cast<int>(in.size());
  const int units = MultiByteToWide(codePage, kPrecomposed, in.data(), srcLen, nullptr, 0);
  if (units < 1) return false;
  std::u16string result(static_cast<size_t>(units), u'\0');
  if (MultiByteToWide(codePage, kPrecomposed, in.data(), srcLen, result.data(), units) != units) return false;
  out = std::move(result);
  return true;
}

bool FromWide(unsigned codePage, const std::u16string& in, std::string& out) {
  if (in.empty()) {
    out.clear();
    return true;
  }
  if (in.size() > INT_MAX) return false;
  const int srcLen = static_cast<int>(in.size());
  const int bytes = WideToMultiByte(codePage, in.data(), srcLen, nullptr, 0);
  if (bytes < 1) return false;
  std::string result(static_cast<size_t>(bytes), '\0');
  if (WideToMultiByte(codePage, in.data(), srcLen, result.data(), bytes) != bytes) return false;
  out = std::move(result);
  return true;
}

bool CodePageToUtf8(unsigned codePage, const std::string& in, std::string& out) {
  std::u16string wide;
  return ToWide(codePage, in, wide) && FromWide(kCodePageUtf8, wide, out);
}

bool Utf8ToCodePage(unsigned codePage, const std::string& in, std::string& out) {
  std::u16string wide;
  return ToWide(kCodePageUtf8, in, wide) && FromWide(codePage, wide, out);
}

namespace {
// One armed fault for the whole process: a sweep reaches files opened deep
// inside the writers and the log without handing them anything.
std::atomic<int> gFaultCall{-1};
std::atomic<int64_t> gFaultAt{-1};
std::atomic<int> gFaultErrno{ENOSPC};
std::atomic<int64_t> gCalls[3];

// Counts the call and answers whether it is the one to fail.
bool Injected(FileCall call) {
  const int64_t index = gCalls[static_cast<int>(call)].fetch_add(1);
  if (gFaultCall.load() != static_cast<int>(call) || gFaultAt.load() != index) return false;
  errno = gFaultErrno.load();
  return true;
}
}  // namespace

void ArmFileFault(FileCall call, int64_t n, FileFault fault) {
  for (auto& count : gCalls) count = 0;
  gFaultErrno = fault == FileFault::kDiskFull ? ENOSPC : EIO;
  gFaultAt = n < 0 ? -1 : n;
  gFaultCall = n < 0 ? -1 : static_cast<int>(call);
}

int64_t FileCallCount(FileCall call) { return gCalls[static_cast<int>(call)].load(); }

size_t FileWrite(std::FILE* file, const void* data, size_t size) {
  if (!file || size == 0) return 0;
  if (Injected(FileCall::kWrite)) return 0;
  return std::fwrite(data, 1, size, file);
}

bool FileFlush(std::FILE* file) {
  if (!file) return false;
  if (Injected(FileCall::kFlush)) return false;
  return std::fflush(file) == 0;
}

bool FileClose(std::FILE* file) {
  if (!file) return false;
  const bool injected = Injected(FileCall::kClose);
  const bool closed = std::fclose(file) == 0;
  if (injected) errno = gFaultErrno.load();
  return closed && !injected;
}

bool LastFileErrorIsDiskFull() {
#ifdef EDQUOT
  if (errno == EDQUOT) return true;
#endif
  return errno == ENOSPC;
}

}  // namespace rigloft::platform
