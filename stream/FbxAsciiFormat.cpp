#include "stream/FbxAsciiFormat.h"

#include <cfloat>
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
// Fastest path (Digits15 below): scaling by an exact power of ten for the
// common magnitudes. Otherwise the shortest digits that read back as the value. When there are
// at most 15 of them they are also what "%.15g" prints: the value lies within
// half a unit in the last place of a double (about 1.1e-16 relative) of
// them, while 15-digit decimals are at least 1e-15 (relative) apart, so they
// are the correctly rounded 15 digits, with no tie possible. Only the layout
// of "%g" (fixed below 1e15 and from 1e-4, else exponent with two or more
// digits) is then rebuilt. 16 or 17 shortest digits are rounded to 15 (see
// below); the one ambiguous case, subnormals and non-finite values take the
// exact conversion with precision 15, which the C++ standard defines as printf's.

namespace {

size_t FormatDoubleExact(double value, char* buffer) {
  if (std::isfinite(value)) {
    const auto result = std::to_chars(buffer, buffer + kFbxNumberBufferSize, value, std::chars_format::general, 15);
    if (result.ec == std::errc()) return static_cast<size_t>(result.ptr - buffer);
  }
  const int n = std::snprintf(buffer, kFbxNumberBufferSize, "%.15g", value);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// Writes digits (count of them, no trailing zeros, value d.ddd x 10^exponent)
// as "%g" lays them out.
size_t LayoutG(bool negative, const char* digits, int count, int exponent, char* buffer) {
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

#if FLT_EVAL_METHOD == 0
// Exact product a * b = high + low (Dekker), valid far from overflow and
// underflow. Needs plain double arithmetic, hence the FLT_EVAL_METHOD guard:
// with x87 extended precision the error term would be wrong.
void ExactProduct(double a, double b, double& high, double& low) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  high = a * b;
  low = ((ah * bh - high) + ah * bl + al * bh) + al * bl;
}

// The 15 significant digits of |value| by scaling with an exact power of
// ten: the exact product, rounded half to even as printf rounds, is the
// digit string. Covers 1e-8 <= |value| < 1e15 (scales 10^0 to 10^22, all
// exact doubles); false outside.
bool Digits15(double value, char* digits, int& count, int& exponent) {
  static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double a = std::fabs(value);
  if (!(a >= 1e-8 && a < 1e15)) return false;
  // floor(log10(a)) from the binary exponent (78913 / 2^18 is just below
  // log10(2)); the mantissa can add one, which the loop corrects.
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int binaryExponent = static_cast<int>(bits >> 52) - 1023;
  int x = binaryExponent >= 0 ? (binaryExponent * 78913) >> 18 : -((-binaryExponent * 78913 + (1 << 18) - 1) >> 18);
  double high = 0, low = 0;
  for (int attempt = 0;; ++attempt) {
    const int k = 14 - x;
    if (k < 0 || k > 22 || attempt == 3) return false;
    ExactProduct(a, kPowers[k], high, low);
    // The exact product must lie in [1e14, 1e15); log10 may be one off.
    if (high < 1e14 || (high == 1e14 && low < 0)) {
      --x;
    } else if (high > 1e15 || (high == 1e15 && low >= 0)) {
      ++x;
    } else {
      break;
    }
  }
  // high < 2^50, so its fraction has granularity of at least 1/8 and |low| is
  // below 1/16: only an exact half in high leaves the decision to low.
  // Adding and removing 2^52 rounds to an integer, half to even, in the
  // default rounding mode (high is below 2^50).
  constexpr double kTwo52 = 4503599627370496.0;
  double rounded = (high + kTwo52) - kTwo52;
  const double fraction = high - rounded;
  if (fraction == 0.5 && low > 0) rounded += 1;
  if (fraction == -0.5 && low < 0) rounded -= 1;
  int64_t n = static_cast<int64_t>(rounded);
  if (n == 1000000000000000LL) {
    n = 100000000000000LL;
    ++x;
  }
  for (int i = 14; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  count = 15;
  while (count > 1 && digits[count - 1] == '0') --count;
  exponent = x;
  return true;
}
#endif

}  // namespace

size_t FbxFormatDouble(double value, char* buffer) {
#if FLT_EVAL_METHOD == 0
  {
    char digits[16];
    int count = 0, exponent = 0;
    if (Digits15(value, digits, count, exponent)) {
      return LayoutG(std::signbit(value), digits, count, exponent, buffer);
    }
  }
#endif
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

  return LayoutG(negative, digits, count, exponent, buffer);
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

// ---------------------------------------------------------------------------
// Shortest round trip
// ---------------------------------------------------------------------------

size_t FbxFormatDoubleShortest(double value, char* buffer) {
  // From 1e15 on the fixed form can be an integer of up to 22 digits, more
  // than the 64-bit integers some readers parse every digit string into
  // before they see it has no point; those get the exponent form.
  const auto result = std::fabs(value) >= 1e15
                          ? std::to_chars(buffer, buffer + kFbxNumberBufferSize, value, std::chars_format::scientific)
                          : std::to_chars(buffer, buffer + kFbxNumberBufferSize, value);
  return result.ec == std::errc() ? static_cast<size_t>(result.ptr - buffer) : 0;
}

// A float's fixed form is never the shorter one from 1e15 on (at most 9
// digits, a point and "e+xx" against 16 digits or more).
size_t FbxFormatFloatShortest(float value, char* buffer) {
  const auto result = std::to_chars(buffer, buffer + kFbxNumberBufferSize, value);
  return result.ec == std::errc() ? static_cast<size_t>(result.ptr - buffer) : 0;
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
    if (text[i] == '"') total += 5;                           // &quot;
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
      if (text.compare(i, 6, "&quot;") == 0) {
        out += '"';
        i += 5;
        continue;
      }
      if (text.compare(i, 4, "&lf;") == 0) {
        out += '\n';
        i += 3;
        continue;
      }
      if (text.compare(i, 4, "&cr;") == 0) {
        out += '\r';
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace rigloft
