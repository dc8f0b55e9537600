/*
 * Turns seconds into ticks and answers the rate, name and frame length of a time mode. The rate
 * and the name come from one table searched by mode number, and the frame length is worked out
 * from the rate, so a new fixed-rate mode needs a single row. The custom mode has no row: the rate
 * function answers it before the search, and the length follows from that.
 */
#include "stream/KTime.h"

#include <cmath>

namespace rigloft {

void KTime::SetSeconds(double seconds) {
  const double ticks = seconds * static_cast<double>(kTicksPerSecond);
  // The cast is undefined outside the int64 range; saturate instead.
  if (std::isnan(ticks)) {
    ticks_ = 0;
  } else if (ticks >= 9223372036854775807.0) {
    ticks_ = Infinite().Ticks();
  } else if (ticks <= -9223372036854775807.0) {
    ticks_ = MinusInfinite().Ticks();
  } else {
    ticks_ = static_cast<int64_t>(ticks);  // truncates toward zero
  }
}

namespace {

struct ModeInfo {
  int mode;
  double rate;
  const char* name;
};

constexpr ModeInfo kModes[] = {
    {kTimeMode120, 120.0, "120"},
    {kTimeMode100, 100.0, "100"},
    {kTimeMode60, 60.0, "60"},
    {kTimeMode50, 50.0, "50"},
    {kTimeMode48, 48.0, "48"},
    {kTimeMode30, 30.0, "30"},
    {kTimeMode30Drop, 30.0, "30 Drop"},
    {kTimeModeNtscDrop, 29.97002617, "29.97 drop"},
    {kTimeModeNtscFull, 29.97002617, "29.97 full"},
    {kTimeModePal, 25.0, "25"},
    {kTimeMode24, 24.0, "24"},
    {kTimeMode23976, 23.976, "23.976"},
};

const ModeInfo* FindMode(int mode) {
  for (const ModeInfo& info : kModes) {
    if (info.mode == mode) return &info;
  }
  return nullptr;
}

}  // namespace

double KTimeModeFrameRate(int mode, double customRate) {
  if (mode == kTimeModeCustom) return customRate;
  const ModeInfo* info = FindMode(mode);
  return info ? info->rate : 30.0;
}

const char* KTimeModeName(int mode) {
  const ModeInfo* info = FindMode(mode);
  return info ? info->name : "";
}

int64_t KTimeModeFrameTicks(int mode, double customRate) {
  const double rate = KTimeModeFrameRate(mode, customRate);
  // The negated comparison refuses a NaN rate along with zero and negative ones.
  if (!(rate > 0.0) || !std::isfinite(rate)) return 0;
  const double integral = std::floor(rate);
  // 30 divides the second exactly and gives 1539538600 ticks; 23.976 is not whole and takes the
  // rounded division below.
  if (integral == rate && KTime::kTicksPerSecond % static_cast<int64_t>(rate) == 0) {
    return KTime::kTicksPerSecond / static_cast<int64_t>(rate);
  }
  return static_cast<int64_t>(std::llround(static_cast<double>(KTime::kTicksPerSecond) / rate));
}

}  // namespace rigloft
