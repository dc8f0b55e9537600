// FbxZlib: the zlib streams (RFC 1950: a two-byte header, deflate data and
// an Adler-32 of the data) that hold compressed 7.x array values, written by
// the field stream and read back by the reader. The only place zlib is used.
//
// Same bytes on every build: a stream depends only on the input, the level
// and the strategy, never on how the output is handed out. Every build links
// the same zlib release (Debian's, native and MinGW), so Linux and Windows
// write identical files; a zlib with another deflate implementation (a
// drop-in replacement, for instance) would still write valid but different
// streams, which the stream tests' pinned bytes would show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rigloft {

// What the field stream uses for its arrays (chosen by the array benchmark,
// benchmarks/ArrayWrite.cpp; see benchmarks/RESULTS.md).
constexpr int kFbxArrayCompressionLevel = 1;
// Arrays of at most this many bytes are stored raw: below it the stream's
// 11 bytes of header and checksum and the time to start it outweigh what
// compression saves.
constexpr size_t kFbxArrayRawMaximum = 128;

enum class FbxDeflateStrategy { kDefault, kFiltered, kHuffmanOnly, kRle };

// Compresses one buffer into one zlib stream, handing the output out in
// pieces, so that no output buffer the size of the input is ever needed:
//   deflater.Begin(data, size);
//   while ((n = deflater.Next(piece, sizeof piece)) > 0) write(piece, n);
//   if (deflater.Failed()) ...
// One deflater may compress any number of buffers in turn; its memory (some
// 270 KiB at the default memory level) is kept between them. The input must
// stay untouched until Next has returned 0.
class FbxDeflater {
 public:
  explicit FbxDeflater(int level = kFbxArrayCompressionLevel,
                       FbxDeflateStrategy strategy = FbxDeflateStrategy::kDefault);
  ~FbxDeflater();
  FbxDeflater(const FbxDeflater&) = delete;
  FbxDeflater& operator=(const FbxDeflater&) = delete;

  // Starts a stream over size bytes at data. False when the size is beyond
  // what one stream here may hold (4 GiB); throws std::bad_alloc when zlib's
  // memory cannot be had.
  bool Begin(const void* data, size_t size);
  // Writes up to capacity bytes of the stream to out and returns how many;
  // 0 once the stream is complete or after a failure.
  size_t Next(unsigned char* out, size_t capacity);
  bool Failed() const { return failed_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  int level_;
  FbxDeflateStrategy strategy_;
  bool started_ = false;  // zlib's state exists
  bool active_ = false;   // a stream is under way
  bool failed_ = false;
};

// Arrays of at least this many bytes are compressed in blocks
// (FbxDeflateBlocks): twice the block, so that there are blocks to share.
constexpr size_t kFbxDeflateBlock = size_t{1} << 20;
constexpr size_t kFbxBlockedMinimum = 2 * kFbxDeflateBlock;
// The input before a block that primes its compression (deflate's window).
constexpr size_t kFbxDeflateWindow = size_t{32} << 10;

// Where the blocks' input comes from: the bytes [offset, offset + length)
// of the input, either where they already are (a pointer into them) or
// made into scratch, which has room for length bytes, and returned there.
// A block asks for its own bytes and the kFbxDeflateWindow bytes before
// them at once. Called on helper threads at the same time: it may only read
// what it shares.
using FbxBlockSource = std::function<const unsigned char*(size_t offset, size_t length, unsigned char* scratch)>;

// Compresses size bytes into one zlib stream made of blocks of
// kFbxDeflateBlock input bytes, each compressed on its own, primed with the
// kFbxDeflateWindow bytes of input before it and closed by a sync flush
// (the last by the stream's end): what one deflater would write, give or
// take a few bytes a block, but blocks can be compressed at the same time.
// The stream depends only on the input and the level, never on how many
// threads compressed it. Uses the calling thread and up to `helpers` more
// and hands the stream to put in order, a batch of blocks at a time. Memory
// (kFbxHelperBytes at most, whatever the thread count): each block of a
// batch takes its output buffer and, when the source makes its bytes
// (sourceMakes), their scratch. False when zlib fails or the size is beyond
// one stream (4 GiB); throws std::bad_alloc when memory cannot be had, on
// any thread (zlib's own included). put may have been called by then.
bool FbxDeflateBlocks(size_t size, const FbxBlockSource& source, bool sourceMakes, unsigned helpers,
                      const std::function<void(const unsigned char* bytes, size_t count)>& put,
                      int level = kFbxArrayCompressionLevel);
// The same over size bytes at data.
bool FbxDeflateBlocks(const void* data, size_t size, unsigned helpers,
                      const std::function<void(const unsigned char* bytes, size_t count)>& put,
                      int level = kFbxArrayCompressionLevel);

// Decompresses one complete zlib stream of compressedSize bytes that must
// give exactly expectedSize bytes, into out (replaced). The output grows as
// the data comes, so a stream that claims more than it holds costs no more
// memory than what it really gives. False, with the reason in error, when
// the stream is damaged (including its checksum), gives more or fewer bytes
// than expected, or does not end exactly at compressedSize.
bool FbxInflate(const void* compressed, size_t compressedSize, size_t expectedSize, std::string& out,
                std::string& error);

// The same check, with the output handed to put in pieces of pieceSize bytes
// (the last may be shorter) as it comes, so that memory stays within one
// piece however much the stream gives. put may have been given pieces
// before a fault is found (the checksum is only known at the stream's end).
bool FbxInflatePieces(const void* compressed, size_t compressedSize, size_t expectedSize, size_t pieceSize,
                      const std::function<void(const unsigned char* bytes, size_t count)>& put, std::string& error);

// The most a zlib stream of n bytes can give: deflate's longest match (258
// bytes) costs at least two bits of output, so no stream gives more than
// 1032 times its size, and less once its header and checksum are counted.
inline uint64_t FbxInflatedSizeBound(uint64_t compressedSize) { return compressedSize * 1032 + 64; }

}  // namespace rigloft
