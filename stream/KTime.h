// KTime: a point in time (or a duration) as a signed 64-bit count of ticks.
//
// One second is 46186158000 ticks, a number divisible by every common frame
// rate (120, 100, 60, 50, 48, 30, 25, 24), so frame times are exact integers.
// The field stream writes a KTime as its raw tick count (KFbx::WriteTime).
//
// Time modes: the frame rate settings of a scene, identified by the small
// integers written into files. Free functions below give each mode's rate,
// name and frame length.
#pragma once

#include <cstdint>

namespace rigloft {

class KTime {
 public:
  static constexpr int64_t kTicksPerSecond = 46186158000LL;

  constexpr KTime(int64_t ticks = 0) : ticks_(ticks) {}

  // Bounds of time spans: an empty span starts at Infinite and stops at
  // MinusInfinite, so widening it by any time takes that time.
  static constexpr KTime Infinite() { return KTime(INT64_MAX); }
  static constexpr KTime MinusInfinite() { return KTime(INT64_MIN + 1); }

  // ticks = s * kTicksPerSecond in double precision, truncated toward zero
  // (11/60 s gives 8467462299, one less than 11 frames at 60 fps, because
  // 11/60 is itself a rounded double). Out-of-range inputs saturate to the
  // special values instead of overflowing; NaN gives 0.
  void SetSeconds(double seconds);
  double Seconds() const { return static_cast<double>(ticks_) / static_cast<double>(kTicksPerSecond); }

  constexpr int64_t Ticks() const { return ticks_; }
  constexpr void SetTicks(int64_t ticks) { ticks_ = ticks; }

  friend constexpr bool operator==(KTime a, KTime b) { return a.ticks_ == b.ticks_; }
  friend constexpr bool operator!=(KTime a, KTime b) { return a.ticks_ != b.ticks_; }
  friend constexpr bool operator<(KTime a, KTime b) { return a.ticks_ < b.ticks_; }
  friend constexpr bool operator<=(KTime a, KTime b) { return a.ticks_ <= b.ticks_; }
  friend constexpr bool operator>(KTime a, KTime b) { return a.ticks_ > b.ticks_; }
  friend constexpr bool operator>=(KTime a, KTime b) { return a.ticks_ >= b.ticks_; }

 private:
  int64_t ticks_;
};

// ---------------------------------------------------------------------------
// Time modes
// ---------------------------------------------------------------------------

enum KTimeMode : int {
  kTimeMode120 = 1,
  kTimeMode100 = 2,
  kTimeMode60 = 3,
  kTimeMode50 = 4,
  kTimeMode48 = 5,
  kTimeMode30 = 6,  // the mode a scene's time settings start in
  kTimeMode30Drop = 7,
  kTimeModeNtscDrop = 8,  // 29.97002617 drop frame
  kTimeModeNtscFull = 9,  // 29.97002617
  kTimeModePal = 10,      // 25
  kTimeMode24 = 11,
  kTimeModeCustom = 12,
  kTimeMode23976 = 13,
};

// Frames per second of a mode. The custom mode (12) answers customRate;
// modes outside the table answer 30.
double KTimeModeFrameRate(int mode, double customRate = 30.0);
// The name written for a mode ("120", "30 Drop", "29.97 full"...); the
// custom mode and unknown modes have the empty name. Never null.
const char* KTimeModeName(int mode);
// Ticks per frame: exact for every integral rate, rounded to the nearest
// tick for the fractional rates.
int64_t KTimeModeFrameTicks(int mode, double customRate = 30.0);

}  // namespace rigloft
