// A test-only global operator new that can fail on request and counts the
// bytes it has handed out and not yet got back. Every sized and
// array form of the library ends in this one, so counting here counts every
// allocation of the plug-in and the host alike.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "SweepSupport.h"

namespace {
std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gFailAt{-1};
std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gPeakBytes{0};
// Allocations of threads other than the one that armed the helper count.
std::thread::id gArmingThread;
std::atomic<int64_t> gHelperAllocations{0};
std::atomic<int64_t> gHelperFailAt{-2};  // -2: off
std::atomic<bool> gHelperFailed{false};

void Hold(void* p) {
  const int64_t now = gLiveBytes += static_cast<int64_t>(malloc_usable_size(p));
  for (int64_t seen = gPeakBytes.load(); now > seen && !gPeakBytes.compare_exchange_weak(seen, now);) {
  }
}

void Release(void* p) noexcept {
  if (!p) return;
  gLiveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

// Whether this allocation is the one armed to fail.
bool Fails() {
  if (gAllocations.fetch_add(1) == gFailAt.load()) return true;
  if (gHelperFailAt.load() >= -1 && std::this_thread::get_id() != gArmingThread &&
      gHelperAllocations.fetch_add(1) == gHelperFailAt.load()) {
    gHelperFailed = true;
    return true;
  }
  return false;
}
}  // namespace

namespace rigloft::sweep {
void ArmAllocationFailure(int64_t n) {
  gAllocations = 0;
  gFailAt = n < 0 ? -1 : n;
}
int64_t AllocationCount() { return gAllocations.load(); }
int64_t LiveBytes() { return gLiveBytes.load(); }
int64_t RestartPeakBytes() {
  const int64_t peak = gPeakBytes.load();
  gPeakBytes = gLiveBytes.load();
  return peak;
}
void ArmHelperAllocationFailure(int64_t n) {
  gHelperFailAt = -2;  // off while the rest is set
  gArmingThread = std::this_thread::get_id();
  gHelperAllocations = 0;
  gHelperFailed = false;
  gHelperFailAt = std::max<int64_t>(n, -1);
}
void DisarmHelperAllocationFailure() { gHelperFailAt = -2; }
int64_t HelperAllocationCount() { return gHelperAllocations.load(); }
bool HelperAllocationFailed() { return gHelperFailed.load(); }
}  // namespace rigloft::sweep

void* operator new(std::size_t size) {
  if (Fails()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) {
    Hold(p);
    return p;
  }
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

// Every other form too: left to the runtime (the sanitizers bring their own),
// an allocation made there would be freed here, which they rightly report.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

void* operator new(std::size_t size, std::align_val_t align) {
  if (Fails()) throw std::bad_alloc();
  const std::size_t alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment)) {
    Hold(p);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return ::operator new(size, align, std::nothrow);
}
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
