/*
 * Reads JSON one token at a time straight from the caller's bytes, moving a single offset, pos_,
 * that the walking methods share. Next picks a lexer by the token's first byte; for a container it
 * takes just the bracket, and the caller then alternates NextMember or NextElement with Next up to
 * the closing bracket. That order matters, since each call assumes pos_ stands where the one
 * before left it. Numbers are classified while scanned and become doubles later, in Double. Faults
 * are thrown as JsonFailure: syntax errors carry a line and column, errors raised through Fail the
 * JSON path.
 */
#include "input/JsonCursor.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace rigloft::input {

namespace {

constexpr size_t kShownCharacters = 40;  // of a text or number in a message

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0; *bad is the offset of the
// first byte that breaks it.
size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, size_t* bad) {
  // The first byte is read without a test, so callers must pass p < end.
  const unsigned char c = p[0];
  size_t length;
  // These bounds apply to the second byte alone, which is enough: E0 80 and F0 80 would be
  // overlong, ED A0 starts a surrogate, and F4 90 lies above U+10FFFF. Leads C0 and C1 could only
  // begin overlong forms, so they end in the last branch.
  unsigned char low = 0x80, high = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    *bad = 0;
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // The end test comes first so that a cut-off sequence is not read past its buffer; *bad is
    // then the number of bytes that were left.
    if (p + i >= end || p[i] < (i == 1 ? low : 0x80) || p[i] > (i == 1 ? high : 0xBF)) {
      *bad = i;
      return 0;
    }
  }
  return length;
}

// Appends a piece of a document for a message: valid UTF-8 as it is, control
// characters as <U+XXXX>, bytes that are not UTF-8 as \xNN.
void AppendPrintable(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    size_t bad = 0;
    const size_t n = Utf8Sequence(p, end, &bad);
    char buffer[16];
    // One bad byte is consumed at a time, so what follows it can still decode: the bytes C3 41
    // come out as \xC3A.
    if (n == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", *p);
      out += buffer;
      ++p;
    } else if (n == 1 && (*p < 0x20 || *p == 0x7F)) {
      std::snprintf(buffer, sizeof buffer, "<U+%04X>", *p);
      out += buffer;
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
}

// The first `characters` code points of UTF-8 text (bytes that are not UTF-8
// count as one each).
size_t PrefixBytes(std::string_view text, size_t characters) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  for (size_t k = 0; k < characters && p < end; ++k) {
    size_t bad = 0;
    const size_t n = Utf8Sequence(p, end, &bad);
    // Stepping over a bad byte singly matches AppendPrintable, so a cut made here does not split a
    // sequence that would print whole.
    p += n ? n : 1;
  }
  return static_cast<size_t>(p - begin);
}

// A key written after a dot in a path; others (and long ones, which are cut
// short) are quoted in brackets.
bool IsPlainKey(std::string_view key) {
  // The empty test must precede key[0]. A key such as 2d is refused for its leading digit and
  // appears in a path as ["2d"].
  if (key.empty() || key.size() > kShownCharacters || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Returning -1 for other characters lets readHex4 handle a wrong digit and the end of the text in
// the same way.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to U+10FFFF that is not a surrogate, which LexStringSlow ensures before
// calling. As an example, U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

JsonCursor::JsonCursor(std::string_view text) : data_(text.data()), size_(text.size()) {
  // pos_ moves rather than data_, so offsets still count from the start of the text, and columns
  // on the first line include the three bytes of the mark.
  if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;  // a byte order mark
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

JsonCursor::Value JsonCursor::Next() {
  SkipSpace();
  Value v;
  // Taken after the white space, so that begin to end covers the token exactly; Double and
  // Describe read the literal back through these offsets.
  v.begin = pos_;
  // Unexpected does not return, which is what keeps the read of data_[pos_] below within the text.
  if (pos_ >= size_) Unexpected("value", "'[', '{', or a literal");
  switch (data_[pos_]) {
    case '{':
      v.kind = Kind::Object;
      ++pos_;
      break;
    case '[':
      v.kind = Kind::Array;
      ++pos_;
      break;
    case '"':
      v.kind = Kind::String;
      v.text = LexString("value");
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      v.kind = Kind::Number;
      LexNumber(v);
      break;
    case 't':
      v.kind = Kind::True;
      LexLiteral("true", "value");
      break;
    case 'f':
      v.kind = Kind::False;
      LexLiteral("false", "value");
      break;
    case 'n':
      v.kind = Kind::Null;
      LexLiteral("null", "value");
      break;
    default: Unexpected("value", "'[', '{', or a literal");
  }
  v.end = pos_;
  return v;
}

// The previous member's value must be consumed completely before the next call, a container up to
// its closing bracket. The caller keeps one first flag per object, which is cleared here so that
// later calls demand a comma or the brace.
bool JsonCursor::NextMember(bool& first, std::string_view& key) {
  SkipSpace();
  if (first) {
    first = false;
    if (pos_ < size_ && data_[pos_] == '}') {
      ++pos_;
      return false;
    }
  } else if (pos_ < size_ && data_[pos_] == ',') {
    // A closing brace is not accepted after a comma: in {"a":1,} the quote test below fails, and
    // the error names the object key.
    ++pos_;
    SkipSpace();
  } else if (pos_ < size_ && data_[pos_] == '}') {
    ++pos_;
    return false;
  } else {
    Unexpected("object", "'}'");
  }
  if (pos_ >= size_ || data_[pos_] != '"') Unexpected("object key", "string literal");
  // The key is a view that may lie in scratch_, in which case decoding a later string there
  // overwrites it.
  key = LexString("object key");
  SkipSpace();
  if (pos_ >= size_ || data_[pos_] != ':') Unexpected("object separator", "':'");
  ++pos_;
  return true;
}

bool JsonCursor::NextElement(bool& first) {
  SkipSpace();
  if (first) {
    first = false;
    if (pos_ < size_ && data_[pos_] == ']') {
      ++pos_;
      return false;
    }
    // Whether a value really follows is left to Next. It is the same after a comma, so [1,] passes
    // here and fails in Next at the bracket.
    return true;
  }
  if (pos_ < size_ && data_[pos_] == ',') {
    ++pos_;
    return true;
  }
  if (pos_ < size_ && data_[pos_] == ']') {
    ++pos_;
    return false;
  }
  Unexpected("array", "']'");
}

// v must be the value just returned by Next, with the cursor still right behind it. Scalars return
// at once because Next has already consumed and checked them.
void JsonCursor::Skip(const Value& v) {
  if (v.kind != Kind::Object && v.kind != Kind::Array) return;
  // One entry per open container: '[' or '{' before its first element, ']'
  // or '}' after.
  skipStack_.clear();
  skipStack_.push_back(v.kind == Kind::Array ? '[' : '{');
  std::string_view key;
  while (!skipStack_.empty()) {
    // A reference into the vector: it has to be updated before the push_back calls below, which
    // may move the storage.
    char& top = skipStack_.back();
    bool first = top == '[' || top == '{';
    const bool array = top == '[' || top == ']';
    const bool more = array ? NextElement(first) : NextMember(first, key);
    // For [{"a":1}] the stack goes from "[" to "]{" to "]}", then back to "]" and to empty, where
    // the loop ends just behind the outer bracket.
    top = array ? ']' : '}';
    if (!more) {
      skipStack_.pop_back();
      continue;
    }
    const Value inner = Next();
    if (inner.kind == Kind::Array) skipStack_.push_back('[');
    else if (inner.kind == Kind::Object) skipStack_.push_back('{');
  }
}

void JsonCursor::Finish() {
  SkipSpace();
  if (pos_ < size_) Unexpected("value", "end of input");
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

std::string_view JsonCursor::LexString(const char* context) {
  // pos_ stays on the quote until the string is complete, and begin is what LexFail uses to show
  // the part already read.
  const size_t begin = pos_;  // the opening quote
  size_t at = pos_ + 1;
  // Plain printable ASCII needs no copy; anything else goes the careful way.
  while (at < size_) {
    const unsigned char c = static_cast<unsigned char>(data_[at]);
    if (c == '"') {
      pos_ = at + 1;
      return std::string_view(data_ + begin + 1, at - begin - 1);
    }
    // A backslash needs decoding, a control character is an error, and bytes from 0x80 up must be
    // checked as UTF-8. Other strings are returned as views into the document and leave scratch_
    // alone.
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++at;
  }
  return LexStringSlow(context, begin, at);
}

std::string_view JsonCursor::LexStringSlow(const char* context, size_t begin, size_t at) {
  // The bytes before at were already found to be plain, so they are copied unchanged and decoding
  // resumes at at. The assignment also discards the previously decoded string, so views of it no
  // longer hold.
  scratch_.assign(data_ + begin + 1, at - begin - 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
  const auto readHex4 = [&](size_t from) -> int32_t {
    int32_t value = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int d = from + k < size_ ? HexDigit(data_[from + k]) : -1;
      // The reported place is the first byte that is no hex digit, or the end of the text when
      // fewer than four characters remain.
      if (d < 0)
        LexFail(context, begin, from + k < size_ ? from + k : size_,
                "invalid string: '\\u' must be followed by 4 hex digits");
      value = value << 4 | d;
    }
    return value;
  };
  while (true) {
    if (at >= size_) LexFail(context, begin, size_, "invalid string: missing closing quote");
    const unsigned char c = bytes[at];
    if (c == '"') {
      pos_ = at + 1;
      return scratch_;
    }
    if (c < 0x20) {
      char message[96];
      std::snprintf(message, sizeof message, "invalid string: control character U+%04X must be escaped", c);
      LexFail(context, begin, at, message);
    }
    if (c == '\\') {
      if (at + 1 >= size_) LexFail(context, begin, size_, "invalid string: missing closing quote");
      const char e = data_[at + 1];
      switch (e) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
          uint32_t cp = static_cast<uint32_t>(readHex4(at + 2));
          // Now past all six bytes of the escape, which is why this case ends with continue and
          // must not reach the common at += 2 below.
          at += 6;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at + 1 >= size_ || data_[at] != '\\' || data_[at + 1] != 'u')
              LexFail(context, begin, at < size_ ? at : size_,
                      "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
            const uint32_t low = static_cast<uint32_t>(readHex4(at + 2));
            if (low < 0xDC00 || low > 0xDFFF)
              LexFail(context, begin, at + 5,
                      "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            at += 6;
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // at has already moved past the escape, so at - 1 is its last hex digit.
            LexFail(context, begin, at - 1, "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
          }
          AppendUtf8(scratch_, cp);
          continue;
        }
        default: LexFail(context, begin, at + 1, "invalid string: forbidden character after backslash");
      }
      at += 2;
      continue;
    }
    if (c < 0x80) {
      scratch_ += static_cast<char>(c);
      ++at;
      continue;
    }
    size_t bad = 0;
    const size_t n = Utf8Sequence(bytes + at, bytes + size_, &bad);
    if (n == 0) LexFail(context, begin, at + bad < size_ ? at + bad : size_, "invalid string: ill-formed UTF-8 byte");
    scratch_.append(data_ + at, n);
    at += n;
  }
}

// Starts at a minus sign or a digit, as Next and Unexpected guarantee. It fills in the
// classification but not kind, begin or end, which Next sets.
void JsonCursor::LexNumber(Value& v) {
  const size_t begin = pos_;
  const char* const data = data_;
  const size_t size = size_;
  size_t at = pos_;
  const bool negative = data[at] == '-';
  if (negative) ++at;
  // Characters below '0' wrap round to large values, '/' to 255 for one, so a single comparison
  // covers both ends of the range.
  const auto digit = [&](size_t k) { return k < size && static_cast<unsigned char>(data[k] - '0') <= 9; };
  if (!digit(at)) LexFail("value", begin, at < size ? at : size, "invalid number; expected digit after '-'");
  // Every digit, integer part and fraction, gathers into one mantissa while it
  // fits; a short decimal then converts exactly without the general routine.
  uint64_t magnitude = 0;
  bool overflow = false;
  int digits = 0;  // significant digits in magnitude
  // Nothing more is taken after a leading zero: in [01] the number ends at 0, and NextElement then
  // reports the 1 as unexpected.
  if (data[at] == '0') {
    ++at;
  } else {
    while (digit(at)) {
      const uint64_t d = static_cast<uint64_t>(data[at] - '0');
      // Tested before multiplying, since the product itself could wrap. With magnitude
      // 1844674407370955161 a final 5 just fits and a 6 overflows. The wrapped magnitude is not
      // used once the flag is set.
      if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++digits;
      ++at;
    }
  }
  bool fraction = false;
  uint64_t mantissa = magnitude;
  int scale = 0;  // the value is mantissa * 10^scale
  if (at < size && data[at] == '.') {
    fraction = true;
    ++at;
    if (!digit(at)) LexFail("value", begin, at < size ? at : size, "invalid number; expected digit after '.'");
    while (digit(at)) {
      // Stopping at 19 digits keeps the mantissa below 10^19, which fits 64 bits. For 0.05 the
      // first zero only lowers scale, and the result is mantissa 5, digits 1, scale -2.
      if (digits < 19) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(data[at] - '0');
        digits += mantissa != 0 ? 1 : 0;  // leading zeros of the fraction are not significant
        --scale;
      } else {
        digits = 20;  // too many digits for the short route
      }
      ++at;
    }
  }
  bool exponentPart = false;
  if (at < size && (data[at] == 'e' || data[at] == 'E')) {
    // An exponent counts as a fraction even when the value is whole, so 1e3 is not marked as an
    // integer.
    fraction = true;
    exponentPart = true;
    ++at;
    if (at < size && (data[at] == '+' || data[at] == '-')) {
      ++at;
      if (!digit(at))
        LexFail("value", begin, at < size ? at : size, "invalid number; expected digit after exponent sign");
    } else if (!digit(at)) {
      LexFail("value", begin, at < size ? at : size, "invalid number; expected '+', '-', or digit after exponent");
    }
    while (digit(at)) ++at;
  }
  pos_ = at;
  if (fraction) {
    // Exact when the mantissa and the power of ten are both exact doubles:
    // one correctly rounded division or product gives the nearest double.
    constexpr uint64_t kExactMantissa = uint64_t(1) << 53;
    // 10^22 is the largest power of ten that a double holds exactly, hence the limit on scale,
    // which also makes the int8_t cast below lossless. For 12.5 this stores mantissa 125 and scale
    // -1.
    v.shortDecimal = !exponentPart && !overflow && digits <= 19 && mantissa <= kExactMantissa && scale >= -22;
    if (v.shortDecimal) {
      v.mantissa = mantissa;
      v.scale = static_cast<int8_t>(scale);
      v.negative = negative;
    }
    return;
  }
  if (overflow) {
    v.hugeInteger = true;
    return;
  }
  constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kInt64Max + 1) {
      v.hugeInteger = true;
      return;
    }
    v.integer = true;
    // The magnitude of INT64_MIN is one above INT64_MAX, so it cannot be made by negating a
    // positive int64_t and is chosen directly.
    v.i = magnitude == kInt64Max + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    v.integer = true;
    // When this is set, converting i back to uint64_t recovers the number.
    v.bigUnsigned = magnitude > kInt64Max;
    v.i = static_cast<int64_t>(magnitude);
  }
}

// What follows the word is not examined: truex is read as true, and the x is then rejected by the
// next call that looks for a token.
void JsonCursor::LexLiteral(const char* word, const char* context) {
  const size_t begin = pos_;
  for (size_t k = 0; word[k]; ++k) {
    if (begin + k >= size_) LexFail(context, begin, size_, "invalid literal");
    if (data_[begin + k] != word[k]) LexFail(context, begin, begin + k, "invalid literal");
  }
  pos_ = begin + std::strlen(word);
}

double JsonCursor::Double(const Value& v) const {
  if (v.shortDecimal) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // scale lies in -22..0, so the index stays within the table. The sign is applied afterwards,
    // which keeps -0.0 negative.
    const double magnitude = static_cast<double>(v.mantissa) / kPowers[-v.scale];
    return v.negative ? -magnitude : magnitude;
  }
  double value = 0;
  const char* first = data_ + v.begin;
  const char* last = data_ + v.end;
  const auto result = std::from_chars(first, last, value);
  // Out of range covers both too large and too small and leaves value unset, so the literal itself
  // has to be examined.
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small. The decimal exponent of the leading digit tells
    // which: too small reads as zero, as a parser rounding it would give.
    const char* p = first + (*first == '-' ? 1 : 0);
    const char* mantissaEnd = p;
    while (mantissaEnd < last && *mantissaEnd != 'e' && *mantissaEnd != 'E') ++mantissaEnd;
    const char* dot = p;
    while (dot < mantissaEnd && *dot != '.') ++dot;
    const char* lead = p;
    while (lead < mantissaEnd && (*lead == '0' || *lead == '.')) ++lead;
    // False when the mantissa holds nothing but zeros; such a number is zero whatever its
    // exponent.
    const bool seen = lead < mantissaEnd;
    // The leading digit stands for 10^(position - 1).
    const long position = lead < dot ? static_cast<long>(dot - lead) : -static_cast<long>(lead - dot - 1);
    long exponent = 0;
    p = mantissaEnd;
    if (p < last) {
      // The exponent: clamp, it only has to tell big from small.
      ++p;
      const bool minus = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      // Once above 100000000 the exponent stops growing, so it stays near 10^9 at most and fits a
      // 32-bit long.
      for (; p < last; ++p) exponent = exponent > 100000000 ? exponent : exponent * 10 + (*p - '0');
      if (minus) exponent = -exponent;
    }
    // 1e400 has position 1 and sum 401, so it fails; 0.001e-400 has position -2 and sum -402, so
    // it reads as zero.
    if (seen && position + exponent > 0) {
      std::string literal(first, last);
      std::string shown;
      AppendPrintable(shown, std::string_view(literal).substr(0, PrefixBytes(literal, kShownCharacters)));
      if (literal.size() > kShownCharacters) shown += "…";
      Fail("number " + shown + " is out of range (" + Position(v.end) + ")");
    }
    return *first == '-' ? -0.0 : 0.0;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

std::string JsonCursor::Path() const {
  // Steps are written from the outermost inwards, and a key that is not plain goes through Quote,
  // as in $["a.b"][3]. The keys are views, so their text must still be intact when the path is
  // built.
  std::string path = "$";
  for (const Step& step : path_) {
    if (step.isIndex) {
      path += '[';
      path += std::to_string(step.index);
      path += ']';
    } else if (IsPlainKey(step.key)) {
      path += '.';
      path += step.key;
    } else {
      path += '[';
      path += Quote(step.key);
      path += ']';
    }
  }
  return path;
}

// Builds the longer path without pushing a step, so path_ is unchanged; the result can be handed
// to FailAt.
std::string JsonCursor::PathWithKey(std::string_view key) const {
  std::string path = Path();
  if (IsPlainKey(key)) return path + "." + std::string(key);
  return path + "[" + Quote(key) + "]";
}

void JsonCursor::Fail(const std::string& message) const { throw JsonFailure{Path() + ": " + message}; }

void JsonCursor::FailAt(const std::string& path, const std::string& message) const {
  throw JsonFailure{path + ": " + message};
}

std::string JsonCursor::Quote(std::string_view text) {
  // A byte count that ends between characters, so the loop below can work on bytes without cutting
  // one in half.
  const size_t shown = PrefixBytes(text, kShownCharacters);
  std::string out = "\"";
  for (size_t k = 0; k < shown; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          // Texts read from a document are UTF-8 already; anything else is
          // made visible rather than written to a terminal raw.
          size_t k0 = k;
          // Gathers a run of bytes that need no JSON escape, because AppendPrintable must see
          // multi-byte characters whole; given them byte by byte it would print \xNN for each. k
          // stops on the last byte of the run, and the loop's own ++k moves on.
          while (k + 1 < shown && static_cast<unsigned char>(text[k + 1]) >= 0x20 && text[k + 1] != '"' &&
                 text[k + 1] != '\\')
            ++k;
          AppendPrintable(out, text.substr(k0, k - k0 + 1));
        }
    }
  }
  if (shown < text.size()) out += "…";
  return out + "\"";
}

std::string JsonCursor::Describe(const Value& v) const {
  switch (v.kind) {
    case Kind::String: return Quote(v.text);
    case Kind::Number: {
      const std::string_view literal(data_ + v.begin, v.end - v.begin);
      // A number literal is pure ASCII, so cutting it by bytes cannot split a character.
      std::string out(literal.substr(0, kShownCharacters));
      if (literal.size() > kShownCharacters) out += "…";
      return out;
    }
    case Kind::True: return "true";
    case Kind::False: return "false";
    case Kind::Null: return "null";
    default: return KindName(v.kind);
  }
}

const char* JsonCursor::KindName(Kind kind) {
  switch (kind) {
    case Kind::Object: return "object";
    case Kind::Array: return "array";
    case Kind::String: return "string";
    case Kind::Number: return "number";
    case Kind::True:
    case Kind::False: return "boolean";
    case Kind::Null: return "null";
  }
  // Reached only for a value outside the enumerators.
  return "value";
}

std::string JsonCursor::Position(size_t tokenEnd) const {
  // Lines and columns count bytes; the column is that of the token's last
  // byte (one past the text at its end).
  const size_t last = tokenEnd - 1 < size_ ? tokenEnd - 1 : size_;
  size_t line = 1, lineStart = 0;
  for (size_t k = 0; k < last; ++k)
    if (data_[k] == '\n') {
      ++line;
      lineStart = k + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(tokenEnd - lineStart);
}

// Consumes the offending token first, so that pos_ marks its end and Position names its last byte.
// A token that is itself malformed throws from its own lexer instead, with the more precise
// message.
void JsonCursor::Unexpected(const char* context, const char* expected) {
  SkipSpace();
  const size_t begin = pos_;
  const char* token = nullptr;
  if (pos_ >= size_) {
    token = "end of input";
    // One past the size makes Position report the column just behind the last byte.
    pos_ = size_ + 1;
  } else {
    switch (data_[pos_]) {
      case '{':
        token = "'{'";
        ++pos_;
        break;
      case '}':
        token = "'}'";
        ++pos_;
        break;
      case '[':
        token = "'['";
        ++pos_;
        break;
      case ']':
        token = "']'";
        ++pos_;
        break;
      case ':':
        token = "':'";
        ++pos_;
        break;
      case ',':
        token = "','";
        ++pos_;
        break;
      case '"':
        LexString(context);
        token = "string literal";
        break;
      case 't':
        LexLiteral("true", context);
        token = "true literal";
        break;
      case 'f':
        LexLiteral("false", context);
        token = "false literal";
        break;
      case 'n':
        LexLiteral("null", context);
        token = "null literal";
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        // Only the advance of pos_ matters here; the classification is dropped.
        Value ignored;
        LexNumber(ignored);
        token = "number literal";
        break;
      }
      default: LexFail(context, begin, begin, "invalid literal");
    }
  }
  throw JsonFailure{"invalid JSON at " + Position(pos_) + ": syntax error while parsing " + context + " - unexpected " +
                    token + "; expected " + expected};
}

void JsonCursor::LexFail(const char* context, size_t tokenBegin, size_t errorAt, const char* message) const {
  // tokenEnd may lie one past the text to give the end its own column, while readEnd is held to
  // size_ because it bounds the bytes shown.
  const size_t tokenEnd = errorAt < size_ ? errorAt + 1 : size_ + 1;
  const size_t readEnd = errorAt < size_ ? errorAt + 1 : size_;
  // What was read of the token, its end kept when it is long: the end is
  // where the fault is.
  std::string_view read(data_ + tokenBegin, readEnd - tokenBegin);
  std::string shown;
  if (read.size() > kShownCharacters) {
    // This cut counts bytes, so it may land inside a character; the loop below drops the leftover
    // continuation bytes, which would otherwise print as \xNN.
    size_t from = read.size() - kShownCharacters;
    while (from < read.size() && (static_cast<unsigned char>(read[from]) & 0xC0) == 0x80) ++from;
    shown = "…";
    read = read.substr(from);
  }
  AppendPrintable(shown, read);
  throw JsonFailure{"invalid JSON at " + Position(tokenEnd) + ": syntax error while parsing " + context + " - " +
                    message + "; last read: '" + shown + "'"};
}

}  // namespace rigloft::input
