// A test-only global operator new that can fail on request and counts the
// bytes it has handed out and not yet got back. Every sized and
// array form of the library ends in this one, so counting here counts every
// allocation of the plug-in and the host alike.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "SweepSupport.h"

namespace {
std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gFailAt{-1};
std::atomic<int64_t> gLiveBytes{0};

void Release(void* p) noexcept {
  if (!p) return;
  gLiveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

namespace rigloft::sweep {
void ArmAllocationFailure(int64_t n) {
  gAllocations = 0;
  gFailAt = n < 0 ? -1 : n;
}
int64_t AllocationCount() { return gAllocations.load(); }
int64_t LiveBytes() { return gLiveBytes.load(); }
}  // namespace rigloft::sweep

void* operator new(std::size_t size) {
  if (gAllocations.fetch_add(1) == gFailAt.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) {
    gLiveBytes += static_cast<int64_t>(malloc_usable_size(p));
    return p;
  }
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
