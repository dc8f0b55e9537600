// rigloft dump: prints an FBX file's records as they are read, so memory
// stays bounded whatever the file size (one value, or one array, at a time).
// Long value lists, arrays and raw values are shortened unless --full.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "stream/FbxAsciiFormat.h"
#include "reader/FbxReader.h"
#include "tools/rigloft/Commands.h"

namespace {

// The first limit applies both to the values of one record and to the elements of one array. The
// second counts bytes, so a shortened raw value shows 64 hex digits.
constexpr size_t kShortValues = 16;
constexpr size_t kShortRawBytes = 32;

// The loop reads unsigned char so that bytes from 0x80 up do not turn negative and pass for
// control characters; UTF-8 text goes through unchanged. A zero byte becomes \x00, which matters
// because the result is written with fputs, and that stops at a zero.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Prints one line per record while the reader calls it. BeginRecord opens the line, Value extends
// it, EndValues closes it, and nested records follow before the matching EndRecord. Only depth_
// and blocks_ carry over from one record to the next.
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
    ++values_;
    // Values past the limit are counted but not printed, so that EndValues can give the true
    // total.
    if (!full_ && values_ > kShortValues) return;
    std::fputs(values_ == 1 ? " " : ", ", out_);
    std::string text(1, value.type);
    text += ' ';
    char number[rigloft::kFbxNumberBufferSize];
    switch (value.type) {
      case 'C': {
        const char c = static_cast<char>(value.integer);
        // Printable characters other than the apostrophe are shown quoted and the rest as numbers:
        // 65 prints as 'A', 10 prints as 10.
        text += c >= 0x20 && c < 0x7F && c != '\'' ? std::string("'") + c + "'" : std::to_string(value.integer);
        break;
      }
      case 'Y':
      case 'I':
      case 'L':
        text += std::to_string(value.integer);
        break;
      case 'b':
      case 'i':
      case 'l':
      case 'f':
      case 'd':
        // Replaces the text instead of appending, because ArrayText writes the type letter itself.
        text = ArrayText(value);
        break;
      case 'F':
        // The formatter returns the length it wrote, and exactly that many characters are taken
        // from the buffer.
        text.append(number, rigloft::FbxFormatFloat(static_cast<float>(value.number), number));
        break;
      case 'D':
        text.append(number, rigloft::FbxFormatDouble(value.number, number));
        break;
      case 'S':
        text += Quoted(value.Text());
        break;
      case 'R': {
        text = "R[" + std::to_string(value.bytes.size()) + "] ";
        const size_t shown = full_ ? value.bytes.size() : std::min(value.bytes.size(), kShortRawBytes);
        for (size_t i = 0; i < shown; ++i) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value.bytes[i]));
          text += hex;
        }
        if (shown < value.bytes.size()) text += "...";
        break;
      }
      default:
        break;
    }
    std::fputs(text.c_str(), out_);
  }

  // "d[1200] zlib 3400 bytes: 0, 0.5, ..." (the first elements unless
  // --full); numbers in the shortest form that reads back to the value.
  std::string ArrayText(const rigloft::FbxValue& value) const {
    const size_t size = value.ArraySize();
    std::string text = std::string(1, value.type) + "[" + std::to_string(size) + "]";
    if (value.arrayEncoding == 1) text += " zlib " + std::to_string(value.storedBytes) + " bytes";
    text += ":";
    const size_t shown = full_ ? size : std::min(size, kShortValues);
    char number[rigloft::kFbxNumberBufferSize];
    for (size_t i = 0; i < shown; ++i) {
      text += i == 0 ? " " : ", ";
      if (value.type == 'f') {
        text.append(number, rigloft::FbxFormatFloatShortest(static_cast<float>(value.NumberAt(i)), number));
      } else if (value.type == 'd') {
        text.append(number, rigloft::FbxFormatDoubleShortest(value.NumberAt(i), number));
      } else {
        // Reached by the integer array types b, i and l.
        text += std::to_string(value.IntegerAt(i));
      }
    }
    if (shown < size) text += ", ...";
    return text;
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
  std::FILE* out_;
  bool full_;
  int depth_ = 0;
  size_t values_ = 0;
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
      // A second path or an unknown option also clears the path, so every kind of wrong usage ends
      // at the one usage message below.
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
  const bool ok = reader.Read(path, printer);
  // Records read before a fault have already been printed. Flushing puts them out ahead of the
  // error message when both streams go to the same place.
  std::fflush(out);
  if (!ok) {
    std::fprintf(err, "%s: %s\n", path, reader.Error().c_str());
    return 1;
  }
  return 0;
}

int RunDumpCommand(int argc, char** argv) { return RunDumpCommand(argc, argv, stdout, stderr); }
