// Number spelling: the fast conversions must give exactly the characters of
// the printf conversions the text format is defined by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "stream/FbxAsciiFormat.h"

namespace rigloft {
namespace {

// The tests compare the fast number conversions with printf, character by character, because
// printf output defines the text format. Small wrappers return the fast and the printf spelling as
// strings, and the tests feed both with fixed examples, random bit patterns and values picked to
// sit on or near rounding borders. Further tests check that number texts keep within the published
// length limits and that escaped text can be turned back. The random generators have fixed seeds,
// so a failure comes back on the next run.
std::string Double(double v) {
  char buffer[kFbxNumberBufferSize];
  // The formatter returns the length, and the string is built from that, so nothing here relies on
  // a closing zero in the buffer.
  return std::string(buffer, FbxFormatDouble(v, buffer));
}
std::string Float(float v) {
  char buffer[kFbxNumberBufferSize];
  return std::string(buffer, FbxFormatFloat(v, buffer));
}
std::string PrintfDouble(double v) {
  char buffer[512];
  // Fifteen significant digits with trailing zeros dropped: 1.0 / 3.0 becomes 0.333333333333333,
  // and 3.0 becomes 3.
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}
std::string PrintfFloat(float v) {
  char buffer[512];
  // Six decimals, whose trailing zeros are cut below: 2 is first "2.000000", then "2." and finally
  // "2". Small values can vanish, as 1e-7 becomes "0".
  std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
  std::string s = buffer;
  // Infinity and NaN have no point and are kept as printf spells them. The check also ensures that
  // zeros are cut from the decimals and not from a whole number.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

TEST(FbxAsciiFormatTest, Examples) {
  const struct {
    float value;
    const char* text;
  } floats[] = {{1.5f, "1.5"}, {2.0f, "2"},   {0.0f, "0"},  {100.25f, "100.25"},      {0.1f, "0.1"},
                {3.0f, "3"},   {-0.0f, "-0"}, {1e-7f, "0"}, {0.0078125f, "0.007812"}, {1e20f, "100000002004087734272"}};
  for (const auto& c : floats) EXPECT_EQ(Float(c.value), c.text) << c.value;
  const struct {
    double value;
    const char* text;
  } doubles[] = {{3.0, "3"},
                 {0.1, "0.1"},
                 {1.0 / 3.0, "0.333333333333333"},
                 {1e15, "1e+15"},
                 {123456789012345.0, "123456789012345"},
                 {1e-5, "1e-05"},
                 {0.0001, "0.0001"},
                 {-2.5, "-2.5"},
                 {46186158000.0, "46186158000"}};
  for (const auto& c : doubles) EXPECT_EQ(Double(c.value), c.text) << c.value;
}

TEST(FbxAsciiFormatTest, MatchesPrintfOnRandomAndSpecialValues) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> exponent(-30.0, 30.0);
  for (int i = 0; i < 200000; ++i) {
    // Raw bits reach the whole range of doubles, including tiny, huge and NaN patterns. The scaled
    // values beside them cover the ordinary sizes that raw bits seldom hit.
    uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    const double scaled =
        std::ldexp(static_cast<double>(random() % 2000001) - 1000000.0, static_cast<int>(exponent(random)));
    for (double v : {any, scaled, std::round(scaled), scaled / 1000.0}) {
      // The hexadecimal form shows the exact value, so a failing number can be put into a test
      // again without rounding.
      ASSERT_EQ(Double(v), PrintfDouble(v)) << std::hexfloat << v;
      const float f = static_cast<float>(v);
      ASSERT_EQ(Float(f), PrintfFloat(f)) << std::hexfloat << f;
    }
    uint32_t fbits = static_cast<uint32_t>(bits);
    float anyFloat;
    std::memcpy(&anyFloat, &fbits, sizeof anyFloat);
    ASSERT_EQ(Float(anyFloat), PrintfFloat(anyFloat)) << std::hexfloat << anyFloat;
  }
  // Decimals of 14 to 17 significant digits: around the point where the
  // shortest digits stop being the 15-digit rounding.
  for (int i = 0; i < 100000; ++i) {
    const int digits = 14 + static_cast<int>(random() % 4);
    // The first digit is 1 to 9, so the text really has the chosen number of significant digits.
    std::string text = std::to_string(1 + random() % 9);
    for (int d = 1; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    text += "e" + std::to_string(static_cast<int>(random() % 80) - 40);
    const double v = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(Double(v), PrintfDouble(v)) << text;
    ASSERT_EQ(Double(-v), PrintfDouble(-v)) << text;
  }
  // Near 15-digit midpoints and carries through nines.
  const char* tails[] = {"5", "49", "51", "4999", "5001", "50", "9", "1"};
  for (int i = 0; i < 50000; ++i) {
    std::string text =
        i % 7 == 0 ? "999999999999999" : std::to_string(100000000000000ULL + random() % 900000000000000ULL);
    text += tails[random() % 8];
    text += "e" + std::to_string(static_cast<int>(random() % 60) - 30);
    const double v = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(Double(v), PrintfDouble(v)) << text;
  }
  // Exact halves at the 15th digit, in the range spelled by scaling.
  for (int i = 0; i < 20000; ++i) {
    // These numbers lie below 2^50, where doubles are 1/8 apart, so adding a quarter, a half or
    // three quarters is exact and the half is a true tie.
    const double m = static_cast<double>(100000000000000ULL + random() % 900000000000000ULL);
    for (double v : {m + 0.5, m - 0.5, m + 0.25, m + 0.75, -(m + 0.5), (m + 0.5) / 1024.0}) {
      ASSERT_EQ(Double(v), PrintfDouble(v)) << std::hexfloat << v;
    }
  }
  // Exact ties at the sixth decimal (k / 2^7) and the 15th significant digit.
  for (int k = -2000; k <= 2000; ++k) {
    // 1/128 is 0.0078125, with seven decimals ending in 5, so an odd k lies exactly between two
    // six-decimal texts.
    const float tie = static_cast<float>(k) / 128.0f;
    ASSERT_EQ(Float(tie), PrintfFloat(tie)) << k;
    // Just above 1 the fifteenth digit counts steps of 1e-14, so odd multiples of half that step
    // fall as close to the middle as a double allows.
    const double dtie = static_cast<double>(k) * 0.5e-14 + 1.0;
    ASSERT_EQ(Double(dtie), PrintfDouble(dtie)) << k;
  }
  const double specials[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::lowest(),
                             0.0,
                             -0.0};
  for (double v : specials) {
    EXPECT_EQ(Double(v), PrintfDouble(v));
    EXPECT_EQ(Float(static_cast<float>(v)), PrintfFloat(static_cast<float>(v)));
  }
  // None of the doubles above turns into the largest float, so it is checked on its own.
  EXPECT_EQ(Float(std::numeric_limits<float>::max()), PrintfFloat(std::numeric_limits<float>::max()));
}

// Buffers for many numbers are sized by the longest text a number takes:
// no number may be longer, and the bounds are reached (so they say what
// the widest numbers need, not more).
TEST(FbxAsciiFormatTest, NumberTextsStayWithinTheirBounds) {
  char buffer[kFbxNumberBufferSize];
  size_t longestInt = 0, longestDouble = 0;
  for (int64_t v : {int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{0}, int64_t{-1}, int64_t{-1000000000}})
    longestInt = std::max(longestInt, FbxFormatInt(v, buffer));
  std::mt19937_64 random(777);
  // The values are negative so that the sign counts towards the length. The first one, as written
  // here, takes 24 characters: sign, 17 digits, point and a five-character exponent.
  std::vector<double> doubles = {-2.2250738585072014e-308,
                                 -std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::max(),
                                 -1.2345678901234567e-100,
                                 -std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::infinity(),
                                 -0.0001234567890123456,
                                 -123456789012345.67};
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    doubles.push_back(any);
    // Dropping 11 bits leaves 53, which a double holds exactly, so these are long numbers of
    // moderate size.
    doubles.push_back(std::ldexp(-static_cast<double>(bits >> 11), static_cast<int>(random() % 100) - 60));
  }
  for (double v : doubles) {
    const size_t g = FbxFormatDouble(v, buffer);
    ASSERT_LE(g, kFbxDoubleTextMax) << std::string(buffer, g);
    // Both spellings share one limit, so the longer of the two decides the maximum.
    const size_t shortest = FbxFormatDoubleShortest(v, buffer);
    ASSERT_LE(shortest, kFbxDoubleTextMax) << std::string(buffer, shortest);
    longestDouble = std::max({longestDouble, g, shortest});
  }
  EXPECT_EQ(longestInt, kFbxInt32TextMax);
  // Equality, not just staying below: a limit larger than needed fails as well.
  EXPECT_EQ(longestDouble, kFbxDoubleTextMax);
}

TEST(FbxAsciiFormatTest, TextEscapesRoundTrip) {
  const std::string texts[] = {"", "plain", "\"", "a\"b\r\nc", "&quot; stays", "\n\n", "&lf;&"};
  for (const std::string& text : texts) {
    const std::string escaped = FbxEscapeText(text.data(), text.size());
    // The size function has to agree with the real result, since a caller may reserve room by it
    // before escaping.
    EXPECT_EQ(escaped.size(), FbxEscapedSize(text.data(), text.size()));
    EXPECT_EQ(escaped.find_first_of("\"\r\n"), std::string::npos);
    // Texts with an ampersand are left out of the way back: an entity already in the text cannot
    // be told from one made by escaping.
    if (text.find('&') == std::string::npos) {
      EXPECT_EQ(FbxUnescapeText(escaped), text);
    }
  }
  EXPECT_EQ(FbxEscapeText("a\"b\r\n", 5), "a&quot;b&cr;&lf;");
}

}  // namespace
}  // namespace rigloft
