// The whole-string conveniences, written once over the backend's two
// Win32-shaped conversion functions.
#include "platform/Platform.h"

#include <climits>
#include <vector>

namespace rigloft::platform {

bool ToWide(unsigned codePage, const std::string& in, std::u16string& out) {
  if (in.empty()) {
    out.clear();
    return true;
  }
  if (in.size() > INT_MAX) return false;
  const int srcLen = static_cast<int>(in.size());
  const int units = MultiByteToWide(codePage, kPrecomposed, in.data(), srcLen, nullptr, 0);
  if (units < 1) return false;
  std::u16string result(static_cast<size_t>(units), u'\0');
  if (MultiByteToWide(codePage, kPrecomposed, in.data(), srcLen, result.data(), units) != units) return false;
  out = std::move(result);
  return true;
}

bool FromWide(unsigned codePage, const std::u16string& in, std::string& out) {
  if (in.empty()) {
    out.clear();
    return true;
  }
  if (in.size() > INT_MAX) return false;
  const int srcLen = static_cast<int>(in.size());
  const int bytes = WideToMultiByte(codePage, in.data(), srcLen, nullptr, 0);
  if (bytes < 1) return false;
  std::string result(static_cast<size_t>(bytes), '\0');
  if (WideToMultiByte(codePage, in.data(), srcLen, result.data(), bytes) != bytes) return false;
  out = std::move(result);
  return true;
}

bool CodePageToUtf8(unsigned codePage, const std::string& in, std::string& out) {
  std::u16string wide;
  return ToWide(codePage, in, wide) && FromWide(kCodePageUtf8, wide, out);
}

bool Utf8ToCodePage(unsigned codePage, const std::string& in, std::string& out) {
  std::u16string wide;
  return ToWide(kCodePageUtf8, in, wide) && FromWide(codePage, wide, out);
}

}  // namespace rigloft::platform
