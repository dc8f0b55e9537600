#include "host/LowArena.h"

#include <cstring>
#include <new>

#if UINTPTR_MAX == 0xFFFFFFFFu
#define RIGLOFT_LOW_ARENA_PLAIN 1
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#else
#error "LowArena needs an allocator below 4 GiB for this platform"
#endif

namespace rigloft::host {

namespace {
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

size_t RoundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }
}  // namespace

LowArena::~LowArena() {
  for (const Chunk& chunk : chunks_) UnmapChunk(chunk);
}

#if defined(RIGLOFT_LOW_ARENA_PLAIN)

LowArena::Chunk LowArena::MapChunk(size_t size) {
  auto* base = static_cast<unsigned char*>(::operator new (size, std::align_val_t{4096}));
  std::memset(base, 0, size);
  return {base, size};
}

void LowArena::UnmapChunk(const Chunk& chunk) { ::operator delete (chunk.base, std::align_val_t{4096}); }

#elif defined(_WIN32)

LowArena::Chunk LowArena::MapChunk(size_t size) {
  // VirtualAlloc at a given address fails when the range is taken; walk the
  // low 4 GiB in 64 MiB steps until one is free.
  constexpr uint64_t kStep = uint64_t{64} << 20;
  for (uint64_t at = uint64_t{256} << 20; at + size <= kFourGiB; at += kStep) {
    void* p = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(at)), size, MEM_RESERVE | MEM_COMMIT,
                           PAGE_READWRITE);
    if (!p) continue;
    if (reinterpret_cast<uintptr_t>(p) + size <= kFourGiB) return {static_cast<unsigned char*>(p), size};
    VirtualFree(p, 0, MEM_RELEASE);
  }
  throw std::bad_alloc();
}

void LowArena::UnmapChunk(const Chunk& chunk) { VirtualFree(chunk.base, 0, MEM_RELEASE); }

#else

LowArena::Chunk LowArena::MapChunk(size_t size) {
  void* p = MAP_FAILED;
#if defined(MAP_32BIT)
  p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
#else
  // Without MAP_32BIT, ask for addresses in the low range; the kernel treats
  // the address as a hint, so the result is checked below like any other.
  for (uintptr_t hint = 0x10000000u; hint < 0xF0000000u && p == MAP_FAILED; hint += 0x10000000u) {
    p = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) + size > kFourGiB) {
      munmap(p, size);
      p = MAP_FAILED;
    }
  }
#endif
  if (p == MAP_FAILED) throw std::bad_alloc();
  // A 32-bit field could not hold an address past this line.
  if (reinterpret_cast<uintptr_t>(p) + size > kFourGiB) {
    munmap(p, size);
    throw std::bad_alloc();
  }
#if defined(MADV_HUGEPAGE)
  // The weights and positions of a big skin fill chunks of tens of
  // megabytes at once; faulting them in 2 MiB at a time rather than 4 KiB is
  // most of the cost of building the records. A hint: refusal is harmless.
  if (size >= (2u << 20)) madvise(p, size, MADV_HUGEPAGE);
#endif
  return {static_cast<unsigned char*>(p), size};
}

void LowArena::UnmapChunk(const Chunk& chunk) { munmap(chunk.base, chunk.size); }

#endif

void* LowArena::Allocate(size_t size, size_t align) {
  if (align == 0 || (align & (align - 1)) != 0 || align > 4096) throw std::bad_alloc();
  if (size == 0) size = 1;
  if (size > kFourGiB) throw std::bad_alloc();
  if (cursor_) {
    const uintptr_t aligned = RoundUp(reinterpret_cast<uintptr_t>(cursor_), align);
    if (aligned <= reinterpret_cast<uintptr_t>(end_) && size <= reinterpret_cast<uintptr_t>(end_) - aligned) {
      cursor_ = reinterpret_cast<unsigned char*>(aligned + size);
      return reinterpret_cast<void*>(aligned);
    }
  }
  // Chunks are page aligned, so a fresh chunk satisfies any alignment here.
  const size_t chunkSize = size > kChunkSize ? RoundUp(size, 4096) : kChunkSize;
  chunks_.reserve(chunks_.size() + 1);
  const Chunk chunk = MapChunk(chunkSize);
  chunks_.push_back(chunk);
  reserved_ += chunk.size;
  if (size > kChunkSize) return chunk.base;  // a chunk of its own; keep bumping in the current one
  cursor_ = chunk.base + size;
  end_ = chunk.base + chunk.size;
  return chunk.base;
}

}  // namespace rigloft::host
