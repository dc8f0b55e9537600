// Memory whose addresses fit in 32 bits.
//
// The bone plug-in's records hold 32-bit pointer fields (the real host is a
// 32-bit program), and the skin records hold host object handles in a 32-bit
// field. On a 64-bit build everything such a field can point to must
// therefore live below 4 GiB. LowArena is where the substitute host puts it.
//
// Choice per build:
// - 32-bit builds: every address fits, so chunks come from operator new.
// - 64-bit Linux: chunks are anonymous mappings made with MAP_32BIT (x86-64:
//   the kernel places them in the first 2 GiB). Other 64-bit targets try
//   address hints below 4 GiB. Every chunk's end is checked against the
//   4 GiB line before it is used; a chunk above it is released and the
//   allocation fails rather than handing out an address that would be
//   truncated in a record.
//   We keep the 64-bit build (rather than building 32-bit) so that the tests
//   and sanitizers run on the machine's native toolchain without multilib.
// - 64-bit Windows: VirtualAlloc at free addresses below 4 GiB, tried from
//   256 MiB upwards.
// - Other 64-bit platforms: not supported yet (compile error).
//
// Allocation is a bump pointer over chunks of kChunkSize bytes; a request
// larger than a chunk gets a chunk of its own. Memory is zero-filled. Nothing
// is freed singly: the destructor releases every chunk at once. Not
// thread-safe; one arena serves one document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rigloft::host {

class LowArena {
 public:
  static constexpr size_t kChunkSize = 1 << 20;

  LowArena() = default;
  ~LowArena();
  LowArena(const LowArena&) = delete;
  LowArena& operator=(const LowArena&) = delete;

  // size bytes aligned to align (a power of two, at most 4096), zero-filled,
  // below 4 GiB. Throws std::bad_alloc when no such memory can be had.
  void* Allocate(size_t size, size_t align = 8);

  // The 32-bit value of an address this arena handed out (or null).
  static uint32_t Address32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

  // Bytes reserved from the system so far (all chunks).
  size_t ReservedBytes() const { return reserved_; }

 private:
  struct Chunk {
    unsigned char* base;
    size_t size;
  };
  Chunk MapChunk(size_t size);
  static void UnmapChunk(const Chunk& chunk);

  std::vector<Chunk> chunks_;
  unsigned char* cursor_ = nullptr;
  unsigned char* end_ = nullptr;
  size_t reserved_ = 0;
};

}  // namespace rigloft::host
