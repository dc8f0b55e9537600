#include "fbxio/FbxAsciiFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rigloft {

size_t FbxFormatInt(int64_t value, char* buffer) {
  const auto result = std::to_chars(buffer, buffer + kFbxNumberBufferSize, value);
  return static_cast<size_t>(result.ptr - buffer);
}

// ---------------------------------------------------------------------------
// "%.15g"
// ---------------------------------------------------------------------------
//
// Fast path: the shortest digits that read back as the value. When there are
// at most 15 of them they are also what "%.15g" prints: the value lies within
// half a unit in the last place of a double (about 1.1e-16 relative) of
// them, while 15-digit decimals are at least 1e-15 (relative) apart, so they
// are the correctly rounded 15 digits, with no tie possible. Only the layout
// of "%g" (fixed below 1e15 and from 1e-4, else exponent with two or more
// digits) is then rebuilt. 16 or 17 shortest digits are rounded to 15 (see
// below); the one ambiguous case, subnormals and non-finite values take the
// exact conversion with precision 15, which is specified as printf's.

namespace {

size_t FormatDoubleExact(double value, char* buffer) {
  if (std::isfinite(value)) {
    const auto result = std::to_chars(buffer, buffer + kFbxNumberBufferSize, value, std::chars_format::general, 15);
    if (result.ec == std::errc()) return static_cast<size_t>(result.ptr - buffer);
  }
  const int n = std::snprintf(buffer, kFbxNumberBufferSize, "%.15g", value);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

}  // namespace

size_t FbxFormatDouble(double value, char* buffer) {
  // Subnormals have fewer significant bits, so the argument above fails.
  if (!std::isnormal(value) && value != 0.0) return FormatDoubleExact(value, buffer);
  char shortest[40];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  if (result.ec != std::errc()) return FormatDoubleExact(value, buffer);
  // shortest is [-]d[.ddd]e(+|-)dd[d]
  const char* p = shortest;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  for (; *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (count == 17) return FormatDoubleExact(value, buffer);
    digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool negativeExponent = *p == '-';
  ++p;
  int exponent = 0;
  for (; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;

  if (count > 15) {
    // 16 or 17 shortest digits round to the same 15 as the exact value
    // unless they sit exactly on a 15-digit midpoint (16 digits ending in
    // 5): a midpoint strictly between the value and its shortest digits
    // would itself be a shorter, or an equally short but closer, candidate.
    if (count == 16 && digits[15] == '5') return FormatDoubleExact(value, buffer);
    const bool up = digits[15] >= '5';
    count = 15;
    if (up) {
      int i = 14;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits[0] = '1';
        ++exponent;
      }
    }
    while (count > 1 && digits[count - 1] == '0') --count;
  }

  char* out = buffer;
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= 15) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      for (int i = 1; i < count; ++i) *out++ = digits[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  } else if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
    if (count > exponent + 1) {
      *out++ = '.';
      for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = digits[i];
  }
  return static_cast<size_t>(out - buffer);
}

// ---------------------------------------------------------------------------
// "%f" of a float, trimmed
// ---------------------------------------------------------------------------
//
// Fast path: a float times 10^6 is exact in double (24 + 14 significant
// bits), so rounding it to an integer in the default mode (half to even, as
// printf rounds exact ties) gives the six decimals exactly.

size_t FbxFormatFloat(float value, char* buffer) {
  size_t size = 0;
  const double promoted = static_cast<double>(value);
  const double scaled = promoted * 1e6;
  if (std::isfinite(promoted) && std::fabs(scaled) < 9.0e18) {
    const int64_t units = static_cast<int64_t>(std::nearbyint(std::fabs(scaled)));
    char* out = buffer;
    if (std::signbit(promoted)) *out++ = '-';
    out = std::to_chars(out, buffer + kFbxNumberBufferSize, units / 1000000).ptr;
    int64_t fraction = units % 1000000;
    if (fraction != 0) {
      char decimals[6];
      for (int i = 5; i >= 0; --i) {
        decimals[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      int last = 5;
      while (decimals[last] == '0') --last;
      *out++ = '.';
      for (int i = 0; i <= last; ++i) *out++ = decimals[i];
    }
    return static_cast<size_t>(out - buffer);
  }
  // "%f" of a float formats the value promoted to double; the largest float
  // needs 46 characters, well inside the buffer.
  if (std::isfinite(promoted)) {
    const auto result = std::to_chars(buffer, buffer + kFbxNumberBufferSize, promoted, std::chars_format::fixed, 6);
    if (result.ec == std::errc()) size = static_cast<size_t>(result.ptr - buffer);
  }
  if (size == 0) {
    const int n = std::snprintf(buffer, kFbxNumberBufferSize, "%f", promoted);
    size = n < 0 ? 0 : static_cast<size_t>(n);
  }
  if (std::memchr(buffer, '.', size) != nullptr) {
    while (size > 0 && buffer[size - 1] == '0') --size;
    if (size > 0 && buffer[size - 1] == '.') --size;
  }
  return size;
}

std::string FbxQuoteRecordName(const std::string& name) {
  if (name.empty()) return name;
  const bool first = name.front() == '"';
  const bool last = name.back() == '"';
  if (first && !last) return name + '"';
  if (last && !first) return '"' + name;
  if (name.find_first_of("@:;, \t\n\r") != std::string::npos) return '"' + name + '"';
  return name;
}

size_t FbxEscapedSize(const char* text, size_t size) {
  size_t total = size;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '"') total += 5;                          // &quot;
    else if (text[i] == '\n' || text[i] == '\r') total += 3;  // &lf; &cr;
  }
  return total;
}

std::string FbxEscapeText(const char* text, size_t size) {
  std::string out;
  out.reserve(FbxEscapedSize(text, size));
  for (size_t i = 0; i < size; ++i) {
    switch (text[i]) {
      case '"': out += "&quot;"; break;
      case '\n': out += "&lf;"; break;
      case '\r': out += "&cr;"; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

std::string FbxUnescapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (text.compare(i, 6, "&quot;") == 0) { out += '"'; i += 5; continue; }
      if (text.compare(i, 4, "&lf;") == 0) { out += '\n'; i += 3; continue; }
      if (text.compare(i, 4, "&cr;") == 0) { out += '\r'; i += 3; continue; }
    }
    out += text[i];
  }
  return out;
}

}  // namespace rigloft
