#include "input/InputFile.h"

#include <sys/stat.h>
#include <sys/types.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Platform.h"

namespace rigloft::input {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

#if !defined(_WIN32)
// The one mapping whose faults are caught. One at a time keeps the handler
// a pair of loads; a second file open at the same moment (another thread) is
// read instead of mapped.
struct BusGuard {
  std::atomic<bool> busy{false};
  std::atomic<char*> begin{nullptr};
  std::atomic<size_t> length{0};  // whole pages
  size_t pageSize = 4096;
  volatile sig_atomic_t faulted = 0;
  struct sigaction previous {};
};
BusGuard g_bus;

void OnBusError(int, siginfo_t* info, void*) {
  char* const begin = g_bus.begin.load();
  const size_t length = g_bus.length.load();
  char* const at = static_cast<char*>(info->si_addr);
  if (begin && at >= begin && at < begin + length) {
    // The file lost the page under this address: zeros from here to the end
    // of the mapping, and the reader is told once it has finished.
    char* const page = begin + static_cast<size_t>(at - begin) / g_bus.pageSize * g_bus.pageSize;
    if (mmap(page, static_cast<size_t>(begin + length - page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) != MAP_FAILED) {
      g_bus.faulted = 1;
      return;
    }
  }
  // Not ours: the handler that was there before takes the fault when the
  // access repeats.
  sigaction(SIGBUS, &g_bus.previous, nullptr);
}
#endif

bool IsFifo(const struct stat& info) { return (info.st_mode & S_IFMT) == S_IFIFO; }
bool IsRegular(const struct stat& info) { return (info.st_mode & S_IFMT) == S_IFREG; }
bool IsFolder(const struct stat& info) { return (info.st_mode & S_IFMT) == S_IFDIR; }

}  // namespace

struct InputFile::State {
  const char* data = nullptr;
  size_t size = 0;
  std::unique_ptr<char[]> owned;
#if !defined(_WIN32)
  void* mapping = nullptr;
  size_t mappedLength = 0;
  FilePtr file{nullptr, &std::fclose};  // kept open to see the size change
#endif

  ~State() {
#if !defined(_WIN32)
    if (mapping) {
      g_bus.begin.store(nullptr);
      g_bus.length.store(0);
      sigaction(SIGBUS, &g_bus.previous, nullptr);
      munmap(mapping, mappedLength);
      g_bus.busy.store(false);
    }
#endif
  }

  // Reads on to the end: a regular file at its size (more when it grows
  // meanwhile), a pipe in growing blocks up to limit bytes.
  bool Read(std::FILE* file, size_t expected, size_t limit, const std::string& path, std::string& error) {
    size_t capacity = expected ? expected + 1 : 65536, used = 0;
    owned.reset(new char[capacity]);
    while (true) {
      if (used == capacity) {
        if (capacity >= limit) {
          error = path + ": more than " + std::to_string(limit >> 20) + " MB of input; refused";
          return false;
        }
        const size_t grown = capacity > limit / 2 ? limit : capacity * 2;
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), owned.get(), used);
        owned = std::move(bigger);
        capacity = grown;
      }
      const size_t n = std::fread(owned.get() + used, 1, capacity - used, file);
      used += n;
      if (n == 0) break;
    }
    if (std::ferror(file)) {
      error = path + ": cannot be read (" + platform::LastFileErrorText() + ")";
      return false;
    }
    data = owned.get();
    size = used;
    return true;
  }

#if !defined(_WIN32)
  // Maps a regular file with its faults caught; false (nothing held) when it
  // cannot, and the caller reads it instead.
  bool Map(FilePtr& open, size_t length) {
    const int fd = fileno(open.get());
    bool idle = false;
    if (!g_bus.busy.compare_exchange_strong(idle, true)) return false;
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      g_bus.busy.store(false);
      return false;
    }
    const long page = sysconf(_SC_PAGESIZE);
    g_bus.pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    mappedLength = length;
    const size_t pages = (length + g_bus.pageSize - 1) / g_bus.pageSize * g_bus.pageSize;
    g_bus.faulted = 0;
    g_bus.begin.store(static_cast<char*>(mapped));
    g_bus.length.store(pages);
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_bus.previous);
    madvise(mapped, length, MADV_SEQUENTIAL);
    mapping = mapped;
    file = std::move(open);
    data = static_cast<const char*>(mapped);
    size = length;
    return true;
  }
#endif
};

InputFile::InputFile() : state_(new State) {}
InputFile::~InputFile() = default;

std::string_view InputFile::Bytes() const { return std::string_view(state_->data, state_->size); }

bool InputFile::Changed() const {
#if !defined(_WIN32)
  if (!state_->mapping) return false;
  if (g_bus.faulted != 0) return true;
  // Cut within the last page, the bytes past the end read as zeros without
  // a fault: the size tells.
  struct stat info {};
  return fstat(fileno(state_->file.get()), &info) != 0 || static_cast<uint64_t>(info.st_size) != state_->mappedLength;
#else
  return false;
#endif
}

bool InputFile::Open(const std::string& utf8Path, bool allowPipe, std::string& error, InputFailure* failure) {
  if (failure) *failure = InputFailure::kBadInput;
  try {
    return OpenFile(utf8Path, allowPipe, error);
  } catch (const std::bad_alloc&) {
    state_.reset(new State);
    error = utf8Path + ": out of memory reading it";
    if (failure) *failure = InputFailure::kSystem;
    return false;
  }
}

bool InputFile::OpenFile(const std::string& utf8Path, bool allowPipe, std::string& error) {
  state_.reset(new State);
  // Opening a named pipe waits for a writer: whoever may not read one asks
  // first.
  if (!allowPipe && platform::PathExists(utf8Path) && !platform::IsRegularFile(utf8Path)) {
    error = utf8Path + (platform::IsDirectory(utf8Path) ? ": is a folder, not a file"
                                                        : ": not a regular file (a device, pipe or socket)");
    return false;
  }
  FilePtr file(platform::OpenFile(utf8Path, "rb"), &std::fclose);
  if (!file) {
    error = utf8Path + ": cannot be opened";
    return false;
  }
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0) {
    error = utf8Path + ": cannot be read (" + platform::LastFileErrorText() + ")";
    return false;
  }
  if (IsFolder(info)) {
    error = utf8Path + ": is a folder, not a file";
    return false;
  }
  if (IsFifo(info) && allowPipe) return state_->Read(file.get(), 0, kMaxPipeBytes, utf8Path, error);
  if (!IsRegular(info)) {
    error = utf8Path + ": not a regular file (a device, pipe or socket)";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > SIZE_MAX / 2) {
    error = utf8Path + ": too large to read here";
    return false;
  }
  const size_t length = static_cast<size_t>(info.st_size);
#if !defined(_WIN32)
  // Parsed where the system caches it: no copy, and no buffer of the file's
  // size to fault in page by page.
  if (length > 0 && state_->Map(file, length)) return true;
#endif
  return state_->Read(file.get(), length, SIZE_MAX / 2, utf8Path, error);
}

}  // namespace rigloft::input
