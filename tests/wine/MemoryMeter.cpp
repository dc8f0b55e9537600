// The memory meter of the Windows builds (RIGLOFT_MEMORY_METER=ON, never in
// the product): counts the C heap blocks the plug-in DLL and the substitute
// host take, by wrapping malloc, calloc, realloc and free at link time
// (-Wl,--wrap), so that operator new (libstdc++ is linked statically), zlib
// and the bulk arrays (the C heap on Windows) are all seen. The DLL and the
// program each link a copy; the DLL's adds to the program's process-wide
// count through the program's exported RigloftMeterProcess, and keeps its
// own count as well: what the export itself needs inside a host. The
// program prints both peaks to standard error when it exits.
//
// Thread stacks and the images of the modules are not heap blocks and are
// not counted; scripts/memory-peaks.sh says so beside the figures.
#include <malloc.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);
}

namespace {

struct Meter {
  std::atomic<int64_t> live{0};
  std::atomic<int64_t> peak{0};
  std::atomic<int64_t> blocks{0};
  void Add(int64_t bytes) {
    const int64_t now = live.fetch_add(bytes) + bytes;
    if (bytes > 0) {
      blocks.fetch_add(1);
      for (int64_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
    }
  }
};

Meter gOwn;

#ifdef RIGLOFT_METER_PROGRAM
Meter gProcess;
}  // namespace
extern "C" __declspec(dllexport) void* RigloftMeterProcess() { return &gProcess; }
namespace {
Meter* Process() { return &gProcess; }
#else
Meter* Process() {
  // Looked up on every call until found: the DLL's first blocks come before
  // the program's table may be reached, and a lookup is cheap beside them.
  static std::atomic<Meter*> found{nullptr};
  Meter* meter = found.load();
  if (!meter) {
    using Get = void* (*)();
    if (HMODULE program = GetModuleHandleW(nullptr)) {
      if (auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(program, "RigloftMeterProcess"))))
        meter = static_cast<Meter*>(get());
    }
    if (meter) found.store(meter);
  }
  return meter;
}
#endif

void Count(int64_t bytes) {
  gOwn.Add(bytes);
  if (Meter* process = Process()) process->Add(bytes);
}

int64_t SizeOf(void* p) { return p ? static_cast<int64_t>(_msize(p)) : 0; }

// The counts when the module goes away.
struct Report {
  ~Report() {
#ifdef RIGLOFT_METER_PROGRAM
    std::fprintf(stderr, "memory meter: process peak %lld bytes, program peak %lld bytes\n",
                 static_cast<long long>(gProcess.peak.load()), static_cast<long long>(gOwn.peak.load()));
#else
    std::fprintf(stderr, "memory meter: plug-in peak %lld bytes in %lld blocks\n",
                 static_cast<long long>(gOwn.peak.load()), static_cast<long long>(gOwn.blocks.load()));
#endif
  }
} gReport;

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) {
  void* p = __real_malloc(size);
  Count(SizeOf(p));
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  void* p = __real_calloc(count, size);
  Count(SizeOf(p));
  return p;
}

void* __wrap_realloc(void* old, size_t size) {
  const int64_t before = SizeOf(old);
  void* p = __real_realloc(old, size);
  if (p) {
    Count(-before);
    Count(SizeOf(p));
  } else if (size == 0) {
    Count(-before);
  }
  return p;
}

void __wrap_free(void* p) {
  Count(-SizeOf(p));
  __real_free(p);
}

}  // extern "C"
