// POSIX backend of the platform layer (Linux): dlopen for modules, iconv for
// code pages, standard error plus a hook for message boxes.
#include "platform/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/PlatformInternal.h"

namespace rigloft::platform {

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------

namespace {
thread_local std::string g_lastModuleError;

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}
}  // namespace

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

ModuleHandle LoadModule(const std::string& utf8Path) {
  const std::string real = RealPath(utf8Path);
  if (real.empty()) {
    g_lastModuleError = utf8Path + ": " + std::strerror(errno);
    return nullptr;
  }
  // glibc refuses to dlopen a position-independent executable, so the running
  // program is answered with its own handle; its exported symbols are found
  // through the dynamic symbol table as for any other module.
  const bool self = real == RealPath(ExecutablePath());
  void* handle = dlopen(self ? nullptr : real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    g_lastModuleError = error ? error : utf8Path + ": cannot be loaded";
  }
  return handle;
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  dlerror();
  return dlsym(module, name);
}

void ReleaseModule(ModuleHandle module) {
  if (module) dlclose(module);
}

std::string LastModuleError() { return g_lastModuleError; }

// ---------------------------------------------------------------------------
// Windows and message boxes
// ---------------------------------------------------------------------------

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

WindowHandle ActiveWindow() { return nullptr; }

int ShowMessageBox(WindowHandle, const char* text932, const char* caption932, unsigned) {
  const std::string text = text932 ? text932 : "";
  const std::string caption = caption932 ? caption932 : "";
  std::string text8, caption8;
  // The box is shown whatever the converter can do: its own bytes then.
  try {
    if (!CodePageToUtf8(kCodePage932, text, text8)) text8 = text;
    if (!CodePageToUtf8(kCodePage932, caption, caption8)) caption8 = caption;
  } catch (...) {
    text8 = text;
    caption8 = caption;
  }
  std::fprintf(stderr, "%s: %s\n", caption8.c_str(), text8.c_str());
  if (Hook()) Hook()(text, caption);
  return 1;  // IDOK
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

namespace {
// The converter cache compares these by address.
constexpr const char* kUtf16 = "UTF-16LE";
constexpr const char* kCp932 = "CP932";
constexpr const char* kUtf8 = "UTF-8";

const char* IconvName(unsigned codePage) {
  switch (codePage) {
    case kCodePageOem:
    case kCodePage932: return kCp932;
    case kCodePageUtf8: return kUtf8;
    default: return nullptr;
  }
}

// Opening a converter loads its module and tables (about a millisecond), so
// each thread keeps one converter per direction for its lifetime and resets
// its shift state before every use. Per thread, so that no lock is needed and
// no two threads ever share a converter's state.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (Entry& e : entries_)
      if (e.cd != kNone) iconv_close(e.cd);
  }
  iconv_t Get(const char* to, const char* from) {
    for (Entry& e : entries_)
      if (e.to == to && e.from == from) return Reset(e.cd);
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNone) return kNone;  // not cached: the next call tries again
    entries_.push_back({to, from, cd});
    return cd;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  struct Entry {
    const char* to;  // the literal names below: compared by address
    const char* from;
    iconv_t cd;
  };
  static iconv_t Reset(iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }
  std::vector<Entry> entries_;
};

// The thread's converter; a converter that cannot be opened throws
// (internal::ThrowConverterFailure): no text could be converted, which is
// the system's failure, not the text's.
iconv_t Converter(const char* to, const char* from) {
  switch (internal::InjectedConverterFault()) {
    case ConverterFault::kNone: break;
    case ConverterFault::kOutOfMemory: internal::ThrowConverterFailure(ENOMEM, to, from);
    case ConverterFault::kUnavailable: internal::ThrowConverterFailure(EINVAL, to, from);
  }
  thread_local ConverterCache cache;
  const iconv_t cd = cache.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) internal::ThrowConverterFailure(errno, to, from);
  return cd;
}

// Converts a whole byte range with iconv; nullopt on any invalid or
// incomplete sequence, which the Win32-shaped functions report as 0.
std::optional<std::string> Iconv(const char* to, const char* from, const char* src, size_t srcBytes) {
  iconv_t cd = Converter(to, from);
  std::string out;
  out.resize(srcBytes * 4 + 16);
  char* in = const_cast<char*>(src);
  size_t inLeft = srcBytes;
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        const size_t used = static_cast<size_t>(outPtr - out.data());
        out.resize(out.size() * 2);
        outPtr = out.data() + used;
        outLeft = out.size() - used;
        continue;
      }
      if (errno == ENOMEM) throw std::bad_alloc();
      return std::nullopt;
    }
  }
  // Stateful encodings end with a return to the initial shift state.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(outPtr - out.data()));
  return out;
}
}  // namespace

int MultiByteToWide(unsigned codePage, unsigned, const char* src, int srcLen, char16_t* dst, int dstCapacity) {
  const char* name = IconvName(codePage);
  if (!name || !src || dstCapacity < 0) return 0;
  const size_t bytes = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  if (bytes == 0) return 0;
  const auto wide = Iconv(kUtf16, name, src, bytes);
  if (!wide) return 0;
  const int units = static_cast<int>(wide->size() / 2);
  if (dstCapacity == 0) return units;
  if (!dst || dstCapacity < units) return 0;
  for (int i = 0; i < units; ++i) {
    dst[i] = static_cast<char16_t>(static_cast<unsigned char>((*wide)[2 * i]) |
                                   static_cast<unsigned char>((*wide)[2 * i + 1]) << 8);
  }
  return units;
}

int WideToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst, int dstCapacity) {
  const char* name = IconvName(codePage);
  if (!name || !src || dstCapacity < 0) return 0;
  size_t units = 0;
  if (srcLen < 0) {
    while (src[units]) ++units;
    ++units;
  } else {
    units = static_cast<size_t>(srcLen);
  }
  if (units == 0) return 0;
  std::string bytes(units * 2, '\0');
  for (size_t i = 0; i < units; ++i) {
    bytes[2 * i] = static_cast<char>(src[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(src[i] >> 8);
  }
  const auto narrow = Iconv(name, kUtf16, bytes.data(), bytes.size());
  if (!narrow) return 0;
  const int size = static_cast<int>(narrow->size());
  if (dstCapacity == 0) return size;
  if (!dst || dstCapacity < size) return 0;
  std::memcpy(dst, narrow->data(), narrow->size());
  return size;
}

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

namespace {
std::optional<LocalTime>& Pinned() {
  static std::optional<LocalTime> pinned;
  return pinned;
}
}  // namespace

LocalTime Now() {
  if (Pinned()) return *Pinned();
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm parts{};
  const time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return t;
}

void PinClock(const LocalTime* time) {
  if (time) Pinned() = *time;
  else Pinned().reset();
}

// ---------------------------------------------------------------------------
// Files and directories
// ---------------------------------------------------------------------------

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string dir(buffer.data());
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool ChangeDirectory(const std::string& utf8Path) { return chdir(utf8Path.c_str()) == 0; }

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  std::string posixMode;
  for (const char* c = mode; *c; ++c)
    if (*c != 't') posixMode += *c;
  return std::fopen(utf8Path.c_str(), posixMode.c_str());
}

std::FILE* OpenSharedTextForWriting(const std::string& utf8Path) { return std::fopen(utf8Path.c_str(), "w"); }

bool RemoveFile(const std::string& utf8Path) { return std::remove(utf8Path.c_str()) == 0; }

bool PathExists(const std::string& utf8Path) {
  struct stat info;
  return lstat(utf8Path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& utf8Path) {
  struct stat info;
  return stat(utf8Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& utf8Path) {
  struct stat info;
  return stat(utf8Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileVersion VersionOf(const std::string& utf8Path) {
  FileVersion v;
  struct stat info;
  if (stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return v;
  v.exists = true;
  v.size = static_cast<uint64_t>(info.st_size);
  v.writeTimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  v.device = static_cast<uint64_t>(info.st_dev);
  v.file = static_cast<uint64_t>(info.st_ino);
  return v;
}

std::string ResolveLinks(const std::string& utf8Path) {
  std::string path = utf8Path;
  // A bounded walk: a loop of links ends here and the open that follows
  // reports it.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    if (length < 0) return path;
    std::string next(target.data(), static_cast<size_t>(length));
    if (next.empty()) return path;
    if (next[0] != '/') {
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = next;
  }
  return path;
}

bool SameFile(const std::string& utf8A, const std::string& utf8B) {
  struct stat a, b;
  return stat(utf8A.c_str(), &a) == 0 && stat(utf8B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------------------
// Replacing files
// ---------------------------------------------------------------------------

namespace {
// Permission bits only: a replaced file keeps who may read and write it,
// never a set-user-id or set-group-id bit it could pass to a file of ours.
constexpr mode_t kKeptMode = 0777;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The signals that end a process and after which its temporary files are
// removed: Ctrl+C, kill's default, the terminal closing (or its session
// ending), and Ctrl+\. Each one's default action ends the process.
constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kCleanupSignalCount = static_cast<int>(sizeof kCleanupSignals / sizeof kCleanupSignals[0]);

// Holds the ending signals back while a file comes into being and is
// registered for the clean-up (or leaves and is forgotten): an interruption
// in between would find a file it does not know of, or remove a name that
// is no longer ours.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kCleanupSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};
}  // namespace

bool MayReplace(const std::string& utf8Target, std::string& reason) {
  struct stat info;
  if (stat(utf8Target.c_str(), &info) != 0) return true;  // nothing there (or the creation will say why)
  if (S_ISDIR(info.st_mode)) {
    reason = "it is a directory";
    return false;
  }
  // No write bit at all is a file made read-only, whoever asks (as the
  // read-only attribute is on Windows); otherwise the system decides.
  if ((info.st_mode & 0222) == 0) {
    reason = "the file is read-only";
    return false;
  }
  if (faccessat(AT_FDCWD, utf8Target.c_str(), W_OK, AT_EACCESS) == 0) return true;
  reason = errno == EACCES ? std::string("the file is read-only for this user (") + std::strerror(errno) + ")"
                           : std::strerror(errno);
  return false;
}

std::FILE* CreateTemporaryBeside(const std::string& utf8Target, bool, std::string& utf8Temporary, std::string& reason) {
  const std::string folder = FolderOf(utf8Target);
  struct stat target;
  const bool replacing = stat(utf8Target.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    // Named before the file exists: nothing after the creation allocates,
    // so no failure can leave a file its caller does not know of.
    utf8Temporary = folder + internal::NextTemporaryName();
    const char* path = utf8Temporary.c_str();
    EndingSignalsHeld held;
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      utf8Temporary.clear();
      reason = std::strerror(error);
      return nullptr;
    }
    // The replacement's readers from the start: a private file's new
    // content is never readable by others, not even while it is written.
    if (replacing) fchmod(fd, target.st_mode & kKeptMode);
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
      const int error = errno;
      close(fd);
      unlink(path);
      utf8Temporary.clear();
      reason = std::strerror(error);
      return nullptr;
    }
    internal::RegisterTemporary(utf8Temporary);
    return file;
  }
  utf8Temporary.clear();
  reason = "every temporary name tried (" + std::to_string(kTemporaryNameTries) + " of the form rigloft-*.tmp in " +
           (folder.empty() ? std::string("the current directory") : folder) + ") is taken";
  errno = EEXIST;
  return nullptr;
}

bool CommitTemporary(const std::string& utf8Temporary, const std::string& utf8Target, std::string& reason) {
  struct stat target;
  if (stat(utf8Target.c_str(), &target) == 0 && S_ISREG(target.st_mode))
    chmod(utf8Temporary.c_str(), target.st_mode & kKeptMode);
  {
    EndingSignalsHeld held;
    if (rename(utf8Temporary.c_str(), utf8Target.c_str()) == 0) {
      internal::UnregisterTemporary(utf8Temporary);
      return true;
    }
  }
  reason = std::strerror(errno);
  return false;
}

bool CommitNewFile(const std::string& utf8Temporary, const std::string& utf8Target, std::string& reason) {
  const char* from = utf8Temporary.c_str();
  const char* to = utf8Target.c_str();
  int error = 0;
  {
    EndingSignalsHeld held;
    bool moved = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    // File systems without the no-replace rename: a hard link is just as
    // exclusive (it fails on anything at the name).
    if (!moved && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      moved = link(from, to) == 0;
      if (moved) unlink(from);
    }
    if (moved) {
      internal::RegisterTemporary(utf8Target);
      internal::UnregisterTemporary(utf8Temporary);
      return true;
    }
    error = errno;
  }
  reason = error == EEXIST ? std::string("it exists") : std::string(std::strerror(error));
  return false;
}

void DiscardTemporary(const std::string& utf8Temporary) {
  EndingSignalsHeld held;
  unlink(utf8Temporary.c_str());
  internal::UnregisterTemporary(utf8Temporary);
}

namespace internal {

bool SyncToDevice(std::FILE* file) { return fsync(fileno(file)) == 0; }

namespace {

struct ThreadStart {
  void (*entry)(void*);
  void* argument;
  pthread_t thread;
};

void* ThreadMain(void* start) {
  auto* s = static_cast<ThreadStart*>(start);
  s->entry(s->argument);
  return nullptr;
}

}  // namespace

void* StartThread(void (*entry)(void*), void* argument) {
  // nothrow: a failure here is one thread fewer, never an exception (and the
  // tests' failing allocator reaches it).
  auto* start = new (std::nothrow) ThreadStart;
  if (!start) return nullptr;
  start->entry = entry;
  start->argument = argument;
  if (pthread_create(&start->thread, nullptr, &ThreadMain, start) != 0) {
    delete start;
    return nullptr;
  }
  return start;
}

void JoinThread(void* thread) {
  auto* start = static_cast<ThreadStart*>(thread);
  pthread_join(start->thread, nullptr);
  delete start;
}

namespace {
struct sigaction gPrevious[kCleanupSignalCount];
bool gInstalled[kCleanupSignalCount] = {};

void RemovePath(const char* path) { unlink(path); }

void OnEndingSignal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  RemoveRegisteredTemporaries(&RemovePath);
  int index = 0;
  while (index + 1 < kCleanupSignalCount && kCleanupSignals[index] != signal) ++index;
  const struct sigaction& previous = gPrevious[index];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // The default action, once this handler returns (the signal is blocked
    // until then): the process ends as if no handler had been there, its
    // status naming the signal (SIGQUIT's with the core dump it asks for).
    sigaction(signal, &previous, nullptr);
    raise(signal);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  errno = saved;
}
}  // namespace

void InstallCleanupHandlers() {
  for (int i = 0; i < kCleanupSignalCount; ++i) {
    struct sigaction previous;
    if (gInstalled[i] || sigaction(kCleanupSignals[i], nullptr, &previous) != 0) continue;
    // An ignored signal ends nothing: there is nothing to clean up after.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &OnEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    gPrevious[i] = previous;
    gInstalled[i] = sigaction(kCleanupSignals[i], &action, nullptr) == 0;
  }
}

void RemoveCleanupHandlers() {
  for (int i = 0; i < kCleanupSignalCount; ++i) {
    if (!gInstalled[i]) continue;
    struct sigaction current;
    // A handler installed after ours calls ours in turn: it stays then.
    if (sigaction(kCleanupSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == &OnEndingSignal) {
      sigaction(kCleanupSignals[i], &gPrevious[i], nullptr);
      gInstalled[i] = false;
    }
  }
}

}  // namespace internal

std::string LastFileErrorText() { return errno ? std::string(std::strerror(errno)) : std::string(); }

unsigned internal::SystemProcessorCount() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Blocks below this share slabs; from it on they are mappings of their own.
constexpr size_t kOwnMappingBytes = size_t{1} << 20;
// Slabs are carved in these units whatever the system's page size.
constexpr size_t kSlabUnit = 4096;
constexpr uint32_t kSlabUnits = static_cast<uint32_t>(kHugePage / kSlabUnit);

size_t PageBytes() {
  static const size_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : size_t{4096};
  }();
  return page;
}

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// length bytes (a multiple of the page size) at a 2 MiB boundary, its whole
// 2 MiB stretches advised for huge pages. Null when not to be had.
void* MapAligned(size_t length) {
  // Mapped with a huge page to spare, then trimmed to a 2 MiB boundary: only
  // whole, aligned 2 MiB stretches can be backed by huge pages.
  const size_t mapped = length + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = RoundUp(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = start + mapped - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  // Only advice: without transparent huge pages the block works the same.
  const size_t whole = length / kHugePage * kHugePage;
  if (whole > 0) madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// Blocks below kOwnMappingBytes (an animation curve's keys, a cluster's
// weights: thousands of them in an export) are cut one after another from
// 2 MiB slabs in huge pages. A freed block is reused only when it was the
// last one cut from the current slab: a slab lives while one of its blocks
// does, and the slab blocks are being cut from starts again from the
// beginning when its blocks are all gone. Exports free what they built and
// free temporaries soon, so this wastes little, and nothing is searched.
//
// A slab's first unit holds its header; a block finds its slab by rounding
// its address down to 2 MiB.
struct SlabHeader {
  uint32_t live;  // blocks not yet freed
  uint32_t used;  // units cut, the header's included
};

std::mutex g_slabLock;
SlabHeader* g_currentSlab = nullptr;  // the slab blocks are cut from

void* AllocateFromSlab(size_t bytes) {
  const uint32_t units = static_cast<uint32_t>(RoundUp(bytes, kSlabUnit) / kSlabUnit);
  std::lock_guard<std::mutex> lock(g_slabLock);
  SlabHeader* slab = g_currentSlab;
  if (slab && slab->live == 0) slab->used = 1;
  if (!slab || slab->used + units > kSlabUnits) {
    // The slab being left stays until its last block is freed.
    slab = static_cast<SlabHeader*>(MapAligned(kHugePage));
    if (!slab) return nullptr;
    slab->live = 0;
    slab->used = 1;
    g_currentSlab = slab;
  }
  void* block = reinterpret_cast<unsigned char*>(slab) + size_t{slab->used} * kSlabUnit;
  slab->used += units;
  ++slab->live;
  return block;
}

void FreeToSlab(void* block, size_t bytes) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  auto* slab = reinterpret_cast<SlabHeader*>(address & ~(kHugePage - 1));
  std::lock_guard<std::mutex> lock(g_slabLock);
  // The current slab is kept when it empties, so that a block allocated and
  // freed over and over does not map and clear a slab each time.
  if (--slab->live == 0 && slab != g_currentSlab) {
    munmap(slab, kHugePage);
    return;
  }
  // The last block cut is cut again by the next request: a temporary array
  // (a value list's piece, say) reuses the same memory however long the
  // blocks below it live.
  const uint32_t first = static_cast<uint32_t>((address - reinterpret_cast<uintptr_t>(slab)) / kSlabUnit);
  const uint32_t units = static_cast<uint32_t>(RoundUp(bytes, kSlabUnit) / kSlabUnit);
  if (slab == g_currentSlab && first + units == slab->used) slab->used = first;
}

}  // namespace

void* AllocateBulk(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
  if (bytes < kOwnMappingBytes) return AllocateFromSlab(bytes);
  // A block of 1 to 2 MiB takes a whole huge page: up to half of it unused,
  // but one fault instead of up to 512.
  return MapAligned(bytes < kHugePage ? kHugePage : RoundUp(bytes, PageBytes()));
}

void FreeBulk(void* block, size_t bytes) {
  if (!block) return;
  if (bytes < kOwnMappingBytes) {
    FreeToSlab(block, bytes);
  } else {
    munmap(block, bytes < kHugePage ? kHugePage : RoundUp(bytes, PageBytes()));
  }
}

void ReleaseFreeHeapMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void UseBulkAllocationPolicy(char** argv) {
#if defined(__GLIBC__)
  if (!argv || !argv[0]) return;
  const std::string tunables = BulkAllocationTunables(getenv("GLIBC_TUNABLES"));
  // The new value names malloc tunables, so the program executed below
  // returns here at once: there is no second round.
  if (tunables.empty() || setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not executed again (no /proc, say): carry on with the defaults, which are
  // slower but correct.
#else
  (void)argv;
#endif
}

}  // namespace rigloft::platform
