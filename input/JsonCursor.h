// A pull reader over JSON text held in memory, for readers that walk a known
// structure and store values as they meet them (no document tree). It checks
// the whole grammar (RFC 8259, strings as strict UTF-8) on the way and keeps
// the JSON path of the value being read as a stack of steps, turned into text
// only when an error is reported.
//
// Errors are thrown as JsonFailure, its text complete but for the file name:
//   invalid JSON at line 2, column 15: syntax error while parsing object key - unexpected ','; expected string literal
//   $.materials[0].name: expected a text, got number
// Nothing a document holds is ever printed whole: texts and numbers in
// messages are cut short and escaped, containers are named by their kind.
//
// The cursor does not own the text; it must outlive the cursor. Nesting of
// skipped values is followed without recursion, so depth costs heap, not stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rigloft::input {

struct JsonFailure {
  std::string message;
};

class JsonCursor {
 public:
  enum class Kind : uint8_t { Object, Array, String, Number, True, False, Null };

  // One value as read. For containers only the opening bracket has been
  // consumed: walk them with NextMember / NextElement, or Skip the rest.
  struct Value {
    Kind kind = Kind::Null;
    size_t begin = 0, end = 0;  // the token in the text
    // String: the decoded text, valid until the next string is read.
    std::string_view text;
    // Number: no fraction or exponent and within 64 bits.
    bool integer = false;
    bool bigUnsigned = false;  // an integer above INT64_MAX (up to UINT64_MAX)
    bool hugeInteger = false;  // no fraction or exponent, but beyond 64 bits
    int64_t i = 0;             // the integer (wrapped when bigUnsigned)
    // A fraction without exponent whose digits fit a double exactly: the value
    // is (negative ? -1 : 1) * mantissa / 10^-scale, and Double needs no parse.
    bool shortDecimal = false;
    bool negative = false;
    int8_t scale = 0;
    uint64_t mantissa = 0;
  };

  explicit JsonCursor(std::string_view text);

  // The next value (a syntax error if there is none).
  Value Next();
  // Skips the rest of v (a whole container when v opened one), checking it.
  void Skip(const Value& v);
  // The whole document must have been read: only white space may follow.
  void Finish();

  // Object walk: first is true before the first member. Returns false at the
  // closing brace, else leaves the cursor before the member's value.
  bool NextMember(bool& first, std::string_view& key);
  // Array walk: returns false at the closing bracket.
  bool NextElement(bool& first);

  // Where the next read starts; Seek goes back to such a place (the text
  // between must be known to be well-formed).
  size_t Offset() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  void Seek(size_t offset) { pos_ = offset; }

  // Numbers. Double fails on a number beyond the double range, with its line,
  // column and path; a number too small to represent reads as zero.
  double Double(const Value& v) const;

  // The JSON path: steps pushed by the reader as it descends.
  void PushKey(std::string_view key) { path_.push_back({key, 0, false}); }
  void PushIndex(size_t index) { path_.push_back({{}, index, true}); }
  void SetIndex(size_t index) { path_.back().index = index; }
  void Pop() { path_.pop_back(); }
  size_t Depth() const { return path_.size(); }
  void Truncate(size_t depth) { path_.resize(depth); }
  std::string Path() const;
  // The path with one more key (a key of the object being read).
  std::string PathWithKey(std::string_view key) const;

  // Fails at the current path: "PATH: message".
  [[noreturn]] void Fail(const std::string& message) const;
  [[noreturn]] void FailAt(const std::string& path, const std::string& message) const;

  // Texts for messages: a JSON string literal of at most a few dozen
  // characters ("…" marks a cut), a number literal likewise, and a value by
  // its kind or short literal ("got ..." in messages).
  static std::string Quote(std::string_view text);
  std::string Describe(const Value& v) const;
  static const char* KindName(Kind kind);

 private:
  struct Step {
    std::string_view key;
    size_t index;
    bool isIndex;
  };

  void SkipSpace() {
    while (pos_ < size_) {
      const char c = data_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }
  std::string_view LexString(const char* context);
  std::string_view LexStringSlow(const char* context, size_t begin, size_t at);
  void LexNumber(Value& v);
  void LexLiteral(const char* word, const char* context);

  // Syntax errors: an unexpected token at pos_ in the given context, or a
  // token that is not one (errorAt is the offending byte, size_ at the end).
  [[noreturn]] void Unexpected(const char* context, const char* expected);
  [[noreturn]] void LexFail(const char* context, size_t tokenBegin, size_t errorAt, const char* message) const;
  // "line L, column C" of the byte before tokenEnd.
  std::string Position(size_t tokenEnd) const;

  const char* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string scratch_;  // decoded strings with escapes
  std::vector<Step> path_;
  std::vector<char> skipStack_;
};

}  // namespace rigloft::input
