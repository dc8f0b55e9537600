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

size_t FbxFormatDouble(double value, char* buffer) {
  // to_chars with an explicit precision is specified as printf with that
  // precision; non-finite values differ in spelling, so printf keeps those.
  if (std::isfinite(value)) {
    const auto result = std::to_chars(buffer, buffer + kFbxNumberBufferSize, value, std::chars_format::general, 15);
    if (result.ec == std::errc()) return static_cast<size_t>(result.ptr - buffer);
  }
  const int n = std::snprintf(buffer, kFbxNumberBufferSize, "%.15g", value);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t FbxFormatFloat(float value, char* buffer) {
  size_t size = 0;
  // "%f" of a float formats the value promoted to double; the largest float
  // needs 46 characters, well inside the buffer.
  const double promoted = static_cast<double>(value);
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
