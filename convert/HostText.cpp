/*
 * Converts text between code page 932 and UTF-8 through the platform layer, with a fallback in
 * each direction so that callers get some text even when a conversion fails. Fixed buffers go
 * through TerminatedText first, because HostTextToUtf8 reads up to a terminator.
 */
#include "convert/HostText.h"

#include <cstring>

#include "platform/Platform.h"

namespace rigloft {

// Null counts as empty text, which passes the ASCII test and gives true.
bool HostTextToUtf8(const char* text932, std::string& utf8) {
  const std::string raw = text932 ? text932 : "";
  bool ascii = true;
  for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    utf8 = raw;
    return true;
  }
  if (platform::CodePageToUtf8(platform::kCodePage932, raw, utf8)) return true;
  utf8 = raw;
  return false;
}

std::string HostTextToUtf8(const char* text932) {
  std::string utf8;
  HostTextToUtf8(text932, utf8);
  return utf8;
}

std::string TerminatedText(const char* buffer, size_t capacity) {
  const void* end = std::memchr(buffer, 0, capacity);
  return std::string(buffer, end ? static_cast<const char*>(end) - buffer : capacity);
}

std::string Utf8ToHostText(const std::string& utf8) {
  std::u16string wide;
  std::string host;
  if (platform::ToWide(platform::kCodePageUtf8, utf8, wide) && platform::FromWide(platform::kCodePage932, wide, host))
    return host;
  // Not expressible in the host's code page: the ASCII part still helps.
  for (char c : utf8) host += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return host;
}

}  // namespace rigloft
