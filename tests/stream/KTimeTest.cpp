/*
 * Pins the arithmetic of a 64-bit time counted at 46186158000 ticks per second. Seconds go in as
 * doubles and are compared as exact integer ticks, then the edges of the range are tried. Last
 * comes a table of frame rates, each checked against its name and frame length in ticks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stream/KTime.h"

namespace rigloft {
namespace {

TEST(KTimeTest, SecondsConvertByTruncation) {
  KTime t;
  t.SetSeconds(1.0);
  EXPECT_EQ(t.Ticks(), 46186158000);
  t.SetSeconds(11.0 / 60.0);
  // 11.0 / 60.0 is not exact in binary, so the product lands just under 8467462300 and the cut
  // drops a whole tick.
  EXPECT_EQ(t.Ticks(), 8467462299);  // one less than 11 * 769769300
  t.SetSeconds(-11.0 / 60.0);
  EXPECT_EQ(t.Ticks(), -8467462299);  // toward zero
  EXPECT_EQ(KTime(769769300).Seconds(), 1.0 / 60.0);
  EXPECT_EQ(KTime(-46186158000).Seconds(), -1.0);
}

TEST(KTimeTest, SpecialValuesAndSaturation) {
  EXPECT_EQ(KTime::Infinite().Ticks(), 0x7FFFFFFFFFFFFFFFLL);
  // This is -0x7FFFFFFFFFFFFFFF, the exact negative of Infinite and one above the smallest
  // int64_t.
  EXPECT_EQ(static_cast<uint64_t>(KTime::MinusInfinite().Ticks()), 0x8000000000000001ULL);
  EXPECT_LT(KTime::MinusInfinite(), KTime(0));
  EXPECT_GT(KTime::Infinite(), KTime(0));
  KTime t;
  // Converting an out-of-range double to int64_t is undefined in C++, so the limit must apply
  // before the cast.
  t.SetSeconds(1e300);
  EXPECT_EQ(t, KTime::Infinite());
  t.SetSeconds(-1e300);
  EXPECT_EQ(t, KTime::MinusInfinite());
  t.SetSeconds(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(t.Ticks(), 0);
  t.SetTicks(5);
  EXPECT_TRUE(t == KTime(5) && t != KTime(6) && t <= KTime(5) && t >= KTime(5) && t < KTime(6) && t > KTime(4));
}

TEST(KTimeTest, TimeModesHaveTheirRatesNamesAndFrameLengths) {
  const struct {
    int mode;
    double rate;
    const char* name;
    // 0 marks a row whose length is computed from its rate below.
    int64_t ticks;
  } cases[] = {
      {1, 120, "120", 384884650},     {2, 100, "100", 461861580},        {3, 60, "60", 769769300},
      {4, 50, "50", 923723160},       {5, 48, "48", 962211625},          {6, 30, "30", 1539538600},
      {7, 30, "30 Drop", 1539538600}, {8, 29.97002617, "29.97 drop", 0}, {9, 29.97002617, "29.97 full", 0},
      {10, 25, "25", 1847446320},     {11, 24, "24", 1924423250},        {12, 30, "", 1539538600},
      {13, 23.976, "23.976", 0},      {0, 30, "", 1539538600},           {14, 30, "", 1539538600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KTimeModeFrameRate(c.mode), c.rate) << c.mode;
    EXPECT_STREQ(KTimeModeName(c.mode), c.name) << c.mode;
    const int64_t ticks = KTimeModeFrameTicks(c.mode);
    if (c.ticks != 0) {
      EXPECT_EQ(ticks, c.ticks) << c.mode;
    } else {
      // Frame lengths round to nearest, whereas SetSeconds truncates.
      EXPECT_EQ(ticks, std::llround(46186158000.0 / c.rate)) << c.mode;
    }
  }
  EXPECT_EQ(KTimeModeFrameRate(kTimeModeCustom, 12.5), 12.5);
  // A zero rate yields zero ticks, not a division.
  EXPECT_EQ(KTimeModeFrameTicks(kTimeModeCustom, 0.0), 0);
}

}  // namespace
}  // namespace rigloft
