#include "stream/FbxZlib.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/Platform.h"
#include "stream/FbxHelpers.h"

namespace rigloft {

// Value-initialised, so zlib finds null allocator fields and uses its own allocation functions.
struct FbxDeflater::State {
  z_stream z{};
};

namespace {

int ZlibStrategy(FbxDeflateStrategy strategy) {
  switch (strategy) {
    case FbxDeflateStrategy::kFiltered: return Z_FILTERED;
    case FbxDeflateStrategy::kHuffmanOnly: return Z_HUFFMAN_ONLY;
    case FbxDeflateStrategy::kRle: return Z_RLE;
    case FbxDeflateStrategy::kDefault: break;
  }
  return Z_DEFAULT_STRATEGY;
}

// zlib counts in uInt; our streams stay below 4 GiB (array byte lengths are
// 32-bit in the file), which every build's uInt holds.
constexpr uint64_t kMaxStreamInput = std::numeric_limits<uInt>::max();

// zlib's memory comes from operator new like everything else the export
// takes, so that running out of it is found and reported the same way on
// every thread (and the tests' failing allocator reaches it too).
voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > std::numeric_limits<size_t>::max() / size) return Z_NULL;
  return ::operator new(static_cast<size_t>(items) * size, std::nothrow);
}
void ZlibFree(voidpf, voidpf address) { ::operator delete(address); }

// A deflate stream's state, zero-initialised, with our allocator.
z_stream NewStream() {
  z_stream z{};
  z.zalloc = &ZlibAlloc;
  z.zfree = &ZlibFree;
  return z;
}

// What a failed deflateInit2 means: no memory is out of memory for the
// caller; anything else (bad parameters) is a plain failure.
bool Started(int result) {
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  return result == Z_OK;
}

}  // namespace

FbxDeflater::FbxDeflater(int level, FbxDeflateStrategy strategy)
    : state_(new State), level_(level), strategy_(strategy) {}

FbxDeflater::~FbxDeflater() {
  if (started_) deflateEnd(&state_->z);
}

bool FbxDeflater::Begin(const void* data, size_t size) {
  failed_ = false;
  active_ = false;
  if (static_cast<uint64_t>(size) > kMaxStreamInput) {
    failed_ = true;
    return false;
  }
  z_stream& z = state_->z;
  if (!started_) {
    z = NewStream();
    // Window 2^15 and memory level 8 are zlib's defaults; fixed here because
    // the bytes written depend on them.
    if (!Started(deflateInit2(&z, level_, Z_DEFLATED, 15, 8, ZlibStrategy(strategy_)))) {
      failed_ = true;
      return false;
    }
    started_ = true;
  } else if (deflateReset(&z) != Z_OK) {
    failed_ = true;
    return false;
  }
  // zlib never writes through next_in; the cast only meets its C signature.
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  z.avail_in = static_cast<uInt>(size);
  active_ = true;
  return true;
}

size_t FbxDeflater::Next(unsigned char* out, size_t capacity) {
  if (!active_ || failed_ || capacity == 0) return 0;
  z_stream& z = state_->z;
  z.next_out = out;
  z.avail_out = static_cast<uInt>(std::min<size_t>(capacity, kMaxStreamInput));
  const uInt before = z.avail_out;
  // The whole input is there from the start: Z_FINISH throughout gives the
  // same stream however the output is cut.
  const int result = deflate(&z, Z_FINISH);
  if (result == Z_STREAM_END) {
    // The final bytes are still returned by this call; the cleared flag makes the next one return
    // 0.
    active_ = false;
  } else if (result != Z_OK && result != Z_BUF_ERROR) {
    active_ = false;
    failed_ = true;
    return 0;
  }
  return before - z.avail_out;
}

bool FbxDeflateBlocks(size_t size, const FbxBlockSource& source, bool sourceMakes, unsigned helpers,
                      const std::function<void(const unsigned char*, size_t)>& put, int level) {
  if (static_cast<uint64_t>(size) > kMaxStreamInput) return false;
  // The zlib header one deflater would write at this level (RFC 1950: 32K
  // window, the level's class, a check value).
  const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (levelClass << 6);
  header += 31 - header % 31;
  const unsigned char head[2] = {static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
  put(head, sizeof head);

  const size_t blocks = size == 0 ? 1 : (size + kFbxDeflateBlock - 1) / kFbxDeflateBlock;
  const size_t capacity = compressBound(static_cast<uLong>(kFbxDeflateBlock)) + 64;
  const size_t scratchBytes = sourceMakes ? kFbxDeflateWindow + kFbxDeflateBlock : 0;
  const size_t batch = std::min(blocks, FbxBatchUnits(helpers, 4, capacity + scratchBytes));
  // Made here, not in the tasks: the threads only run zlib.
  struct Slot {
    std::unique_ptr<unsigned char[]> output, scratch;
    size_t written = 0;
    uLong checksum = 0;
    bool failed = false;
  };
  std::vector<Slot> slots(batch);
  for (Slot& slot : slots) {
    slot.output.reset(new unsigned char[capacity]);
    if (scratchBytes) slot.scratch.reset(new unsigned char[scratchBytes]);
  }
  uLong checksum = adler32(0L, Z_NULL, 0);
  for (size_t first = 0; first < blocks; first += batch) {
    const size_t count = std::min(batch, blocks - first);
    platform::RunTasks(count, helpers, [&](size_t index) {
      Slot& slot = slots[index];
      const size_t block = first + index;
      const size_t start = block * kFbxDeflateBlock;
      const size_t length = std::min(kFbxDeflateBlock, size - std::min(size, start));
      const size_t primed = std::min(kFbxDeflateWindow, start);
      const bool last = block + 1 == blocks;
      slot.failed = true;
      const unsigned char* bytes = source(start - primed, primed + length, slot.scratch.get());
      z_stream z = NewStream();
      if (!Started(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY))) return;
      bool ok = primed == 0 || deflateSetDictionary(&z, bytes, static_cast<uInt>(primed)) == Z_OK;
      // zlib never writes through next_in; the cast only meets its C signature.
      z.next_in = const_cast<Bytef*>(bytes + primed);
      z.avail_in = static_cast<uInt>(length);
      z.next_out = slot.output.get();
      z.avail_out = static_cast<uInt>(capacity);
      if (ok) {
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
      }
      slot.written = capacity - z.avail_out;
      deflateEnd(&z);
      slot.checksum = adler32(adler32(0L, Z_NULL, 0), bytes + primed, static_cast<uInt>(length));
      slot.failed = !ok;
    });
    for (size_t index = 0; index < count; ++index) {
      const Slot& slot = slots[index];
      if (slot.failed) return false;
      const size_t start = (first + index) * kFbxDeflateBlock;
      const size_t length = std::min(kFbxDeflateBlock, size - std::min(size, start));
      put(slot.output.get(), slot.written);
      checksum = adler32_combine(checksum, slot.checksum, static_cast<z_off_t>(length));
    }
  }
  const unsigned char tail[4] = {static_cast<unsigned char>(checksum >> 24), static_cast<unsigned char>(checksum >> 16),
                                 static_cast<unsigned char>(checksum >> 8), static_cast<unsigned char>(checksum)};
  put(tail, sizeof tail);
  return true;
}

bool FbxDeflateBlocks(const void* data, size_t size, unsigned helpers,
                      const std::function<void(const unsigned char*, size_t)>& put, int level) {
  const auto* input = static_cast<const unsigned char*>(data);
  return FbxDeflateBlocks(
      size, [input](size_t offset, size_t, unsigned char*) { return input + offset; }, false, helpers, put, level);
}

namespace {

// Where inflated bytes go: Room gives the next free bytes (at least one),
// Took says how many of them were filled.
class InflateSink {
 public:
  virtual ~InflateSink() = default;
  virtual unsigned char* Room(size_t& size) = 0;
  virtual void Took(size_t count) = 0;
};

// The one inflating loop of both forms below. At most expectedSize + 1 bytes
// are ever asked of the stream: one more than expected is already a fault.
bool InflateInto(const void* compressed, size_t compressedSize, size_t expectedSize, InflateSink& sink,
                 std::string& error) {
  if (static_cast<uint64_t>(compressedSize) > kMaxStreamInput ||
      static_cast<uint64_t>(expectedSize) > kMaxStreamInput * 8) {
    error = "too large to decompress";
    return false;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "the decompressor could not start";
    return false;
  }
  // Ended on every way out, a sink's std::bad_alloc included.
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(compressed));
  z.avail_in = static_cast<uInt>(compressedSize);
  const size_t limit = expectedSize + 1;
  size_t produced = 0;
  while (true) {
    if (produced == limit) {
      error = "decompresses to more than its " + std::to_string(expectedSize) + " bytes";
      return false;
    }
    size_t room = 0;
    unsigned char* at = sink.Room(room);
    room = std::min({room, limit - produced, static_cast<size_t>(std::numeric_limits<uInt>::max())});
    z.next_out = at;
    z.avail_out = static_cast<uInt>(room);
    const int result = inflate(&z, Z_NO_FLUSH);
    const size_t got = room - z.avail_out;
    produced += got;
    sink.Took(got);
    if (result == Z_STREAM_END) break;
    if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) {
      error = std::string("compressed data is damaged") + (z.msg ? std::string(" (") + z.msg + ")" : "");
      return false;
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0) {
      error = "compressed data ends before its stream does";
      return false;
    }
  }
  if (produced != expectedSize) {
    error = produced > expectedSize
                ? "decompresses to more than its " + std::to_string(expectedSize) + " bytes"
                : "decompresses to " + std::to_string(produced) + " bytes, not " + std::to_string(expectedSize);
    return false;
  }
  if (z.avail_in != 0) {
    error = std::to_string(z.avail_in) + " bytes follow the end of the compressed stream";
    return false;
  }
  return true;
}

// FbxInflate: one string, grown as data comes, never past the expected size
// plus one byte.
class Whole : public InflateSink {
 public:
  Whole(std::string& out, size_t limit) : out_(out), limit_(limit) {}
  unsigned char* Room(size_t& size) override {
    if (filled_ == out_.size()) out_.resize(std::min(limit_, std::max(kFirstStep, out_.size() * 2)));
    size = out_.size() - filled_;
    return reinterpret_cast<unsigned char*>(&out_[filled_]);
  }
  void Took(size_t count) override { filled_ += count; }
  size_t Filled() const { return filled_; }

 private:
  static constexpr size_t kFirstStep = 64 * 1024;
  std::string& out_;
  const size_t limit_;
  size_t filled_ = 0;
};

// FbxInflatePieces: one buffer of a piece, handed on whenever it is full.
class Pieces : public InflateSink {
 public:
  Pieces(size_t capacity, const std::function<void(const unsigned char*, size_t)>& put)
      : buffer_(new unsigned char[capacity]), capacity_(capacity), put_(put) {}
  unsigned char* Room(size_t& size) override {
    if (filled_ == capacity_) Flush();
    size = capacity_ - filled_;
    return buffer_.get() + filled_;
  }
  void Took(size_t count) override { filled_ += count; }
  void Flush() {
    if (filled_ > 0) put_(buffer_.get(), filled_);
    filled_ = 0;
  }

 private:
  std::unique_ptr<unsigned char[]> buffer_;
  const size_t capacity_;
  const std::function<void(const unsigned char*, size_t)>& put_;
  size_t filled_ = 0;
};

}  // namespace

bool FbxInflate(const void* compressed, size_t compressedSize, size_t expectedSize, std::string& out,
                std::string& error) {
  out.clear();
  Whole sink(out, expectedSize + 1);
  if (!InflateInto(compressed, compressedSize, expectedSize, sink, error)) {
    out = std::string();
    return false;
  }
  out.resize(sink.Filled());
  return true;
}

bool FbxInflatePieces(const void* compressed, size_t compressedSize, size_t expectedSize, size_t pieceSize,
                      const std::function<void(const unsigned char* bytes, size_t count)>& put, std::string& error) {
  // No piece is larger than the whole output can be.
  Pieces sink(std::max<size_t>(1, std::min(pieceSize, expectedSize + 1)), put);
  if (!InflateInto(compressed, compressedSize, expectedSize, sink, error)) return false;
  sink.Flush();
  return true;
}

}  // namespace rigloft
