/*
 * Tests an arena whose blocks must lie below 4 GiB, so that their addresses fit in 32 bits. Blocks
 * of mixed sizes and alignments are checked for place, alignment and zero fill, then written to,
 * so that reuse or overlap shows up in later checks.
 */
#include "host/LowArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace rigloft::host {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// The end is exclusive: a block whose last byte is at 0xFFFFFFFF still passes.
bool Below4GiB(const void* p, size_t size) { return reinterpret_cast<uintptr_t>(p) + size <= kFourGiB; }

TEST(LowArena, EveryAllocationFitsIn32BitsIsAlignedAndZeroed) {
  LowArena arena;
  // Small ones across several chunks, odd sizes, and two larger than a chunk.
  const size_t sizes[] = {1, 3, 44, 692, 296, 80, LowArena::kChunkSize - 5, 17, LowArena::kChunkSize * 3 + 1, 8};
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      for (size_t align : {size_t{1}, size_t{4}, size_t{8}, size_t{64}}) {
        auto* p = static_cast<unsigned char*>(arena.Allocate(size, align));
        ASSERT_TRUE(Below4GiB(p, size)) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        EXPECT_EQ(LowArena::Address32(p), reinterpret_cast<uintptr_t>(p));
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size - 1], 0);
        p[0] = 0xAB;  // writable over its whole extent
        p[size - 1] = 0xCD;
      }
    }
  }
  // The block of three chunks and one byte alone exceeds this bound.
  EXPECT_GE(arena.ReservedBytes(), 3 * LowArena::kChunkSize);
}

TEST(LowArena, AllocationsDoNotOverlap) {
  LowArena arena;
  unsigned char* previous = nullptr;
  for (int i = 0; i < 10000; ++i) {
    auto* p = static_cast<unsigned char*>(arena.Allocate(100, 4));
    std::fill(p, p + 100, static_cast<unsigned char>(i));
    if (previous) {
      // Read after the new block is filled, so an overlap would show. Values wrap at 256: block
      // 256 is filled with 0 and block 255 with 255.
      EXPECT_EQ(previous[99], static_cast<unsigned char>(i - 1));
    }
    previous = p;
  }
}

TEST(LowArena, RejectsBadAlignment) {
  LowArena arena;
  EXPECT_THROW(arena.Allocate(8, 3), std::bad_alloc);
  // A power of two, but larger than the arena accepts.
  EXPECT_THROW(arena.Allocate(8, 8192), std::bad_alloc);
}

}  // namespace
}  // namespace rigloft::host
