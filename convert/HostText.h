// Texts from the host and the bone plug-in (zero-terminated code page 932
// bytes) on their way into the scene library, where every text is UTF-8.
//
// Each text is converted once, where the conversion reads it, before names
// are made unique. ASCII texts come out byte for byte.
#pragma once

#include <string>

namespace rigloft {

// The UTF-8 form of a code page 932 text. A text that is not valid code page
// 932 is kept as its bytes (nothing is lost) and the result is false.
bool HostTextToUtf8(const char* text932, std::string& utf8);
// The same, ignoring the result.
std::string HostTextToUtf8(const char* text932);

// The way back, for log entries (code page 932): characters the code page
// lacks become '?'.
std::string Utf8ToHostText(const std::string& utf8);

// A zero-terminated copy of a fixed host buffer whose filler may have left
// no terminator.
std::string TerminatedText(const char* buffer, size_t capacity);

}  // namespace rigloft
