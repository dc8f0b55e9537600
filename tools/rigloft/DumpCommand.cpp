// rigloft dump: prints an FBX file's records as they are read, so memory
// stays bounded whatever the file size (one value, or a piece of an array,
// at a time). Long value lists, arrays and raw values are shortened unless
// --full.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "reader/FbxReader.h"
#include "stream/FbxAsciiFormat.h"
#include "tools/rigloft/Commands.h"

namespace {

// The first limit applies both to the values of one record and to the elements of one array. The
// second counts bytes, so a shortened raw value shows 64 hex digits.
constexpr size_t kShortValues = 16;
constexpr size_t kShortRawBytes = 32;

// Prints a text quoted, with escapes for what is not printable.
void PrintQuoted(std::FILE* out, const std::string& text) {
  std::fputc('"', out);
  for (unsigned char c : text) {
    switch (c) {
      case '"': std::fputs("\\\"", out); break;
      case '\\': std::fputs("\\\\", out); break;
      case '\n': std::fputs("\\n", out); break;
      case '\r': std::fputs("\\r", out); break;
      case '\t': std::fputs("\\t", out); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::fprintf(out, "\\x%02x", c);
        } else {
          std::fputc(c, out);
        }
    }
  }
  std::fputc('"', out);
}

// Everything is printed as it is read, never gathered first: a value's text
// (an array of a billion elements, a raw value of the file's size) may be
// far larger than the value, so memory stays within what the reader holds.
class DumpPrinter : public rigloft::FbxVisitor {
 public:
  DumpPrinter(std::FILE* out, bool full) : out_(out), full_(full) {}

  void BeginRecord(const std::string& name, uint64_t) override {
    for (int i = 0; i < depth_; ++i) std::fputs("  ", out_);
    std::fputs(name.c_str(), out_);
    std::fputc(':', out_);
    // One counter is enough for nested records, because EndValues has finished with it before a
    // child record begins.
    values_ = 0;
  }

  void Value(const rigloft::FbxValue& value) override {
    if (!NextValue()) return;
    std::fputc(value.type, out_);
    if (value.type != 'R') std::fputc(' ', out_);  // "R[16] 4e78..."
    char number[rigloft::kFbxNumberBufferSize];
    switch (value.type) {
      case 'C': {
        const char c = static_cast<char>(value.integer);
        if (c >= 0x20 && c < 0x7F && c != '\'') {
          std::fprintf(out_, "'%c'", c);
        } else {
          std::fprintf(out_, "%lld", static_cast<long long>(value.integer));
        }
        break;
      }
      case 'Y':
      case 'I':
      case 'L': std::fprintf(out_, "%lld", static_cast<long long>(value.integer)); break;
      case 'F': std::fwrite(number, 1, rigloft::FbxFormatFloat(static_cast<float>(value.number), number), out_); break;
      case 'D': std::fwrite(number, 1, rigloft::FbxFormatDouble(value.number, number), out_); break;
      case 'S': PrintQuoted(out_, value.Text()); break;
      case 'R': {
        std::fprintf(out_, "[%zu] ", value.bytes.size());
        const size_t shown = full_ ? value.bytes.size() : std::min(value.bytes.size(), kShortRawBytes);
        for (size_t i = 0; i < shown; ++i) std::fprintf(out_, "%02x", static_cast<unsigned char>(value.bytes[i]));
        if (shown < value.bytes.size()) std::fputs("...", out_);
        break;
      }
      default: break;
    }
  }

  // Arrays come in pieces: "d[1200] zlib 3400 bytes: 0, 0.5, ..." (the
  // first elements unless --full); numbers in the shortest form that reads
  // back to the value.
  bool TakesArrayPieces() const override { return true; }
  void ArrayPiece(const rigloft::FbxValue& piece, size_t first, size_t count) override {
    if (first == 0) {
      arrayShown_ = NextValue();
      if (!arrayShown_) return;
      std::fprintf(out_, "%c[%zu]", piece.type, count);
      if (piece.arrayEncoding == 1) std::fprintf(out_, " zlib %u bytes", piece.storedBytes);
      std::fputc(':', out_);
    }
    if (!arrayShown_) return;
    const size_t size = piece.ArraySize();
    const size_t limit = full_ ? count : std::min(count, kShortValues);
    const size_t shown = first >= limit ? 0 : std::min(size, limit - first);
    // Spelt into a small buffer written out whenever it fills: a call to
    // the stream per element would cost more than the spelling.
    char text[16 * 1024];
    size_t used = 0;
    for (size_t i = 0; i < shown; ++i) {
      if (used + rigloft::kFbxNumberBufferSize + 2 > sizeof text) {
        std::fwrite(text, 1, used, out_);
        used = 0;
      }
      if (first + i == 0) {
        text[used++] = ' ';
      } else {
        text[used++] = ',';
        text[used++] = ' ';
      }
      char* at = text + used;
      if (piece.type == 'f') {
        used += rigloft::FbxFormatFloatShortest(static_cast<float>(piece.NumberAt(i)), at);
      } else if (piece.type == 'd') {
        used += rigloft::FbxFormatDoubleShortest(piece.NumberAt(i), at);
      } else {
        used =
            static_cast<size_t>(std::to_chars(at, at + rigloft::kFbxNumberBufferSize, piece.IntegerAt(i)).ptr - text);
      }
    }
    std::fwrite(text, 1, used, out_);
    if (first + size == count && limit < count) std::fputs(", ...", out_);
  }

  // With 20 values and no --full, 16 are printed and the line ends in ", ... (20 values)". The
  // depth grows only after the line is closed, so it indents the children and not this record.
  void EndValues(bool hasBlock) override {
    if (!full_ && values_ > kShortValues) {
      std::fprintf(out_, ", ... (%zu values)", values_);
    }
    std::fputc('\n', out_);
    if (hasBlock) ++depth_;
    blocks_.push_back(hasBlock);
  }

  // Takes the flag that the matching EndValues pushed. Only a record with a block raised the
  // depth, so only such a record lowers it; the empty test keeps an unmatched call from popping
  // nothing.
  void EndRecord() override {
    if (!blocks_.empty()) {
      if (blocks_.back()) --depth_;
      blocks_.pop_back();
    }
  }

 private:
  // Counts a value and prints its separator; false when a shortened list
  // leaves it out.
  bool NextValue() {
    ++values_;
    if (!full_ && values_ > kShortValues) return false;
    std::fputs(values_ == 1 ? " " : ", ", out_);
    return true;
  }

  std::FILE* out_;
  bool full_;
  int depth_ = 0;
  size_t values_ = 0;
  bool arrayShown_ = false;   // the array whose pieces are coming is printed
  std::vector<bool> blocks_;  // one flag per open record: it has a block
};

}  // namespace

int RunDumpCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
  bool full = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full") == 0) {
      full = true;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fputs("usage: rigloft dump [--full] FILE.fbx\n", err);
    return 2;
  }
  DumpPrinter printer(out, full);
  rigloft::FbxReader reader;
  bool ok = false;
  try {
    ok = reader.Read(path, printer);
  } catch (const std::bad_alloc&) {
    // The reader names what did not fit; this is only what is left.
    std::fflush(out);
    std::fprintf(err, "%s: out of memory\n", path);
    return 1;
  }
  std::fflush(out);
  if (!ok) {
    std::fprintf(err, "%s: %s\n", path, reader.Error().c_str());
    return 1;
  }
  if (std::ferror(out)) {
    std::fprintf(err, "%s: the records could not all be written out\n", path);
    return 1;
  }
  return 0;
}

int RunDumpCommand(int argc, char** argv) { return RunDumpCommand(argc, argv, stdout, stderr); }
