// A standard allocator for arrays that grow with the scene: blocks of
// kBulkBytes or more come from AllocateBulk (memory in huge pages where the
// system has them), smaller ones from operator new. Which of the two a block
// came from follows from its size alone, so the allocator holds no state:
// every instance equals every other, and arrays move and swap between owners
// freely. Under AddressSanitizer every block comes from operator new, so
// that the sanitizer still sees each array's bounds.
//
// Out of memory is std::bad_alloc either way; a size beyond what can be
// addressed is std::bad_array_new_length, as with std::allocator.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "platform/Platform.h"

namespace rigloft::platform {

#if defined(__SANITIZE_ADDRESS__)
#define RIGLOFT_BULK_THROUGH_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIGLOFT_BULK_THROUGH_NEW 1
#endif
#endif

// The size from which BulkAllocator's blocks come from AllocateBulk.
#ifdef RIGLOFT_BULK_THROUGH_NEW
constexpr size_t kBulkAllocatorBytes = std::numeric_limits<size_t>::max();
#else
constexpr size_t kBulkAllocatorBytes = kBulkBytes;
#endif

template <class T>
struct BulkAllocator {
  using value_type = T;

  BulkAllocator() noexcept = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes < kBulkAllocatorBytes) return static_cast<T*>(::operator new(bytes));
    void* block = AllocateBulk(bytes);
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, size_t count) noexcept {
    const size_t bytes = count * sizeof(T);
    if (bytes < kBulkAllocatorBytes) {
      ::operator delete(block);
    } else {
      FreeBulk(block, bytes);
    }
  }

  template <class U>
  bool operator==(const BulkAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const BulkAllocator<U>&) const noexcept {
    return false;
  }
};

// A vector whose storage comes from BulkAllocator.
template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

}  // namespace rigloft::platform
