// The whole-string conveniences, written once over the backend's two
// Win32-shaped conversion functions.
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#include "platform/PlatformInternal.h"

namespace rigloft::platform {

// Holds the parts both backends share: text conversion, checked file calls, clock parsing,
// temporary file names and their cleanup list, task running and the heap settings text. The
// conversions measure, allocate and convert through the backend's two functions. The file calls
// first ask a process-wide counter whether a test wants this call to fail, then go to the C
// runtime. Temporary paths sit in a slot table that the interrupt handlers read, and those
// handlers are installed only while a slot is taken. RunTasks shares one atomic index among the
// caller and its helper threads.
bool ToWide(unsigned codePage, const std::string& in, std::u16string& out) {
  // Empty input is answered here because the backend's 0 means failure and could not be told from
  // an empty result.
  if (in.empty()) {
    out.clear();
    return true;
  }
  // The backend takes lengths as int, so a longer text would be cut or turn negative in the cast
  // below.
  if (in.size() > INT_MAX) return false;
  const int srcLen = static_cast<int>(in.size());
  const int units = MultiByteToWide(codePage, kPrecomposed, in.data(), srcLen, nullptr, 0);
  if (units < 1) return false;
  std::u16string result(static_cast<size_t>(units), u'\0');
  if (MultiByteToWide(codePage, kPrecomposed, in.data(), srcLen, result.data(), units) != units) return false;
  // out is assigned only after both passes succeed, which keeps it untouched on failure.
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
  // The size has to be measured, since it differs from the unit count: U+3042 is one UTF-16 unit
  // but three bytes in UTF-8 and two in code page 932.
  const int bytes = WideToMultiByte(codePage, in.data(), srcLen, nullptr, 0);
  if (bytes < 1) return false;
  std::string result(static_cast<size_t>(bytes), '\0');
  if (WideToMultiByte(codePage, in.data(), srcLen, result.data(), bytes) != bytes) return false;
  out = std::move(result);
  return true;
}

// The && stops at the first failing half, and FromWide writes out only on success, so a failure in
// either half leaves out as it was.
bool CodePageToUtf8(unsigned codePage, const std::string& in, std::string& out) {
  std::u16string wide;
  return ToWide(codePage, in, wide) && FromWide(kCodePageUtf8, wide, out);
}

bool Utf8ToCodePage(unsigned codePage, const std::string& in, std::string& out) {
  std::u16string wide;
  return ToWide(kCodePageUtf8, in, wide) && FromWide(codePage, wide, out);
}

namespace {
std::atomic<ConverterFault> gConverterFault{ConverterFault::kNone};
}  // namespace

void FailConvertersForTesting(ConverterFault fault) { gConverterFault = fault; }

namespace internal {

ConverterFault InjectedConverterFault() { return gConverterFault.load(); }

// Never returns. ENOMEM becomes std::bad_alloc, so running out of memory looks the same as in any
// other allocation; other errors name both code pages and the system's reason.
void ThrowConverterFailure(int error, const char* to, const char* from) {
  if (error == ENOMEM) throw std::bad_alloc();
  throw ConverterUnavailable(std::string("cannot convert text from ") + from + " to " + to +
                             ": the system gives no converter (" + std::strerror(error) + ")");
}

}  // namespace internal

namespace {
// One armed fault for the whole process: a sweep reaches files opened deep
// inside the writers and the log without handing them anything.
std::atomic<int> gFaultCall{-1};
// Index of the call to fail, counted from 0; -1 matches no call, since counts start at 0.
std::atomic<int64_t> gFaultAt{-1};
std::atomic<int> gFaultErrno{ENOSPC};
std::atomic<int64_t> gCalls[kFileCallKinds];

// Counts the call and answers whether it is the one to fail.
bool Injected(FileCall call) {
  // fetch_add gives each call its own index, so an armed fault fires once. Armed with kWrite and
  // 2, the third write gets index 2 and fails; the fourth gets 3 and goes through.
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

// Null streams and empty writes return before Injected, so they do not use up a count. The 0
// returned for an empty write therefore equals the size asked for.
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

namespace {
std::atomic<bool> gSkipDeviceSync{false};
}  // namespace

void SkipDeviceSyncForTesting(bool skip) { gSkipDeviceSync = skip; }

// An injected fault returns before the flush, so buffered data stays in the stream. The device is
// reached only after a successful fflush, as data still in the stream's buffer would miss the
// sync.
bool FileSync(std::FILE* file) {
  if (!file) return false;
  if (Injected(FileCall::kSync)) return false;
  return std::fflush(file) == 0 && (gSkipDeviceSync || internal::SyncToDevice(file));
}

bool FileClose(std::FILE* file) {
  if (!file) return false;
  // The stream is closed even when the fault fires, so the caller must not use it again whatever
  // the answer. errno is set once more afterwards because fclose may change it.
  const bool injected = Injected(FileCall::kClose);
  const bool closed = std::fclose(file) == 0;
  if (injected) errno = gFaultErrno.load();
  return closed && !injected;
}

// Reads errno as it stands, so ask before another call can overwrite it.
bool LastFileErrorIsDiskFull() {
#ifdef EDQUOT
  if (errno == EDQUOT) return true;
#endif
  return errno == ENOSPC;
}

// ---------------------------------------------------------------------------
// Clock texts
// ---------------------------------------------------------------------------

bool ParseLocalTime(const std::string& text, LocalTime& time) {
  // Exactly "YYYY-MM-DD HH:MM:SS.mmm": a digit where the pattern has 'd'.
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  // Needs no checks of its own: the pattern loop has already proved that these positions hold
  // digits.
  const auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  LocalTime t;
  t.year = number(0, 4);
  t.month = number(5, 2);
  t.day = number(8, 2);
  t.hour = number(11, 2);
  t.minute = number(14, 2);
  t.second = number(17, 2);
  t.millisecond = number(20, 3);
  // 2024 divides by 4 and not by 100, so February gets 29 days; 1900 fails both tests and keeps
  // 28; 2000 passes through the 400 rule.
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup, which month 00 or 13 would take out of bounds.
  if (t.month < 1 || t.month > 12) return false;
  const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  if (t.day < 1 || t.day > days || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  time = t;
  return true;
}

// ---------------------------------------------------------------------------
// Temporary files
// ---------------------------------------------------------------------------

namespace {
std::atomic<bool> gOrderedNames{false};
std::atomic<uint64_t> gOrderedNext{0};
std::mutex gNamesMutex;

// Names only need to differ between writers of one folder: a generator
// seeded from the system's entropy, the clock and the process's address
// space layout does, and exclusive creation catches the rest.
std::mt19937_64& NameGenerator() {
  // The static is initialised once even with several threads, but drawing from the generator is
  // not synchronised: callers hold gNamesMutex.
  static std::mt19937_64 generator = [] {
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    seed ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&seed));
    try {
      std::random_device device;
      seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // The clock and the address are enough to start from.
    }
    return std::mt19937_64(seed);
  }();
  return generator;
}

// A null slot is free; a filled one owns a malloc'd copy of a path. gRegistered counts the filled
// slots, and changes to both are made under gHandlersMutex.
std::atomic<char*> gSlots[internal::kCleanupSlots];
std::atomic<int> gRegistered{0};
std::mutex gHandlersMutex;
}  // namespace

void ForgetOnInterrupt(const std::string& utf8Path) { internal::UnregisterTemporary(utf8Path); }

void UseOrderedTemporaryNamesForTesting(bool ordered) {
  // The counter is reset before the mode is switched on, so that the first ordered name is number
  // 0.
  gOrderedNext = 0;
  gOrderedNames = ordered;
}

namespace internal {

std::string NextTemporaryName() {
  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint64_t bits;
  if (gOrderedNames) {
    const uint64_t n = gOrderedNext++;
    char digits[9];
    // The remainder keeps the number to eight digits, which fill the buffer with its terminator;
    // after 99999999 the names start again at 00000000.
    std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(n % 100000000));
    return std::string("rigloft-") + digits + ".tmp";
  }
  {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    bits = NameGenerator()();
  }
  std::string name = "rigloft-";
  // Takes base-36 digits, lowest first: bits of 37 gives "1", then "1", then six "0".
  for (int i = 0; i < 8; ++i, bits /= 36) name += kLetters[bits % 36];
  return name + ".tmp";
}

void RegisterTemporary(const std::string& utf8Path) {
  char* copy = static_cast<char*>(std::malloc(utf8Path.size() + 1));
  // Registration is best effort: without memory, or with every slot taken, the file is still
  // usable but an interrupt will not remove it.
  if (!copy) return;
  std::memcpy(copy, utf8Path.c_str(), utf8Path.size() + 1);
  std::lock_guard<std::mutex> lock(gHandlersMutex);
  for (std::atomic<char*>& slot : gSlots) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) {
      // The slot is filled before the handlers go in, so they find the path from the start.
      if (gRegistered++ == 0) InstallCleanupHandlers();
      return;
    }
  }
  std::free(copy);
}

// Frees one matching slot per call and ignores a path that is not registered. Emptying the last
// slot removes the handlers.
void UnregisterTemporary(const std::string& utf8Path) {
  std::lock_guard<std::mutex> lock(gHandlersMutex);
  for (std::atomic<char*>& slot : gSlots) {
    char* held = slot.load();
    if (!held || utf8Path != held) continue;
    if (!slot.compare_exchange_strong(held, nullptr)) continue;
    std::free(held);
    if (--gRegistered == 0) RemoveCleanupHandlers();
    return;
  }
}

// Takes no lock, so it does not wait for a thread that holds gHandlersMutex. The slots stay
// filled.
void RemoveRegisteredTemporaries(void (*remove)(const char* utf8Path)) {
  for (std::atomic<char*>& slot : gSlots)
    if (const char* path = slot.load()) remove(path);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

namespace {
std::atomic<unsigned> gPinnedProcessors{0};
std::atomic<bool> gFailThreadStarts{false};
}  // namespace

void FailThreadStartsForTesting(bool fail) { gFailThreadStarts = fail; }

unsigned ProcessorCount() {
  const unsigned pinned = gPinnedProcessors.load();
  return pinned ? pinned : internal::SystemProcessorCount();
}

void PinProcessorCount(unsigned count) { gPinnedProcessors = count; }

namespace {

// Lives on RunTasks's stack and is shared by pointer, so every helper must be joined before
// RunTasks returns.
struct TaskRun {
  size_t count = 0;
  const std::function<void(size_t)>* task = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // set by the one thread that turned failed on
};

void WorkOn(TaskRun& run) {
  while (!run.failed.load()) {
    // Each index is handed out once. next may run past count, as every thread draws one index too
    // many before it stops.
    const size_t i = run.next.fetch_add(1);
    if (i >= run.count) return;
    try {
      (*run.task)(i);
    } catch (...) {
      bool expected = false;
      // Only the thread that flips failed stores its exception; later ones are dropped. Tasks
      // already running finish, but no thread draws another index.
      if (run.failed.compare_exchange_strong(expected, true)) run.error = std::current_exception();
      return;
    }
  }
}

void WorkEntry(void* run) { WorkOn(*static_cast<TaskRun*>(run)); }

}  // namespace

void RunTasks(size_t count, unsigned helpers, const std::function<void(size_t)>& task) {
  TaskRun run;
  run.count = count;
  run.task = &task;
  if (count <= 1) helpers = 0;
  // The caller works too, so count - 1 helpers are enough: 3 tasks with 8 helpers asked for start
  // 2. For a count of 0 the subtraction wraps to the largest value, and helpers is already 0.
  if (helpers > count - 1) helpers = static_cast<unsigned>(count - 1);
  void* started[16] = {};
  if (helpers > 16) helpers = 16;
  for (unsigned h = 0; h < helpers; ++h)
    started[h] = gFailThreadStarts ? nullptr : internal::StartThread(&WorkEntry, &run);
  // The caller draws tasks until none are left, so the work completes even if no helper started.
  // WorkOn keeps task exceptions inside, so the joins below are reached.
  WorkOn(run);
  for (unsigned h = 0; h < helpers; ++h) {
    if (started[h]) internal::JoinThread(started[h]);
  }
  // Read only after the joins, when no thread can still be writing it.
  if (run.error) std::rethrow_exception(run.error);
}

std::string BulkAllocationTunables(const char* current) {
  const std::string user = current ? current : "";
  // Our own settings contain this prefix too, so a value that already carries them also gives an
  // empty answer and nothing is appended twice.
  if (user.find("glibc.malloc.") != std::string::npos) return std::string();
  // hugetlb=1: glibc aligns the heap and its mappings to huge pages and asks
  // for them (madvise). mmap_threshold at glibc's 64-bit maximum keeps arrays
  // up to 32 MiB on that heap; trim_threshold keeps freed memory mapped for
  // the next array instead of faulting it in again; top_pad grows the heap in
  // steps of 64 MiB of address space (untouched pages cost nothing).
  static const char kOurs[] =
      "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:"
      "glibc.malloc.trim_threshold=4294967295:glibc.malloc.top_pad=67108864";
  // Tunables are separated by colons: a current value of "a=1" gives
  // "a=1:glibc.malloc.hugetlb=1:..." and so on.
  return user.empty() ? std::string(kOurs) : user + ":" + kOurs;
}

}  // namespace rigloft::platform
