/*
 * Edits and samples one animation curve whose keys stay sorted by time. An edit changes the key
 * vector first and then records a notice, which goes out at once or, inside a key edit, when the
 * outermost edit ends. Evaluation relies on the sort order for its binary search, and adding a key
 * samples the curve to get the new key's value. Code that changes a key's time through the mutable
 * accessor must keep that order itself.
 */
#include "anim/KFCurve.h"

#include <algorithm>
#include <cmath>

namespace rigloft {

int16_t KFCurveKey::WeightToFixed(double weight) {
  const double fixed = std::round(weight * kWeightDivisor);
  // Range checks come before the cast, since converting an out-of-range double to int16_t is
  // undefined. A weight of 1/3 gives 3333, while 4.0 gives 39996 and is held at 32767.
  if (!(fixed > -32768.0)) return -32768;  // also NaN
  if (fixed > 32767.0) return 32767;
  return static_cast<int16_t>(fixed);
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

void KFCurve::Notify(KFCurveChange::Kind kind, int index) {
  // Nobody to tell: keep nothing. A bake of thousands of frames would
  // otherwise hold two notices per key until its edit ends.
  if (listeners_.empty()) return;
  pending_.push_back({kind, index});
  if (editDepth_ == 0) {
    std::vector<KFCurveChange> changes;
    // Emptying the list before the calls lets a listener edit this curve without seeing these
    // notices delivered again.
    changes.swap(pending_);
    for (const Listener& listener : listeners_) listener(changes);
  }
}

void KFCurve::EndKeyEdit() {
  if (editDepth_ == 0) return;  // unmatched: nothing to deliver twice
  if (--editDepth_ > 0 || pending_.empty()) return;
  std::vector<KFCurveChange> changes;
  changes.swap(pending_);
  for (const Listener& listener : listeners_) listener(changes);
}

int KFCurve::AddKey(KTime time) {
  KFCurveKey key;
  key.time = time;
  // Sampled before the key goes in, so that the new key's own value cannot affect the result.
  key.value = Evaluate(time);
  // Keys usually arrive in time order: look at the end first.
  auto place = keys_.end();
  if (!keys_.empty() && keys_.back().time >= time) {
    place = std::lower_bound(keys_.begin(), keys_.end(), time, [](const KFCurveKey& k, KTime t) { return k.time < t; });
  }
  // Taken before the insert, which may invalidate the iterator. With keys at 10, 20 and 30, time
  // 20 replaces index 1 and time 25 is inserted at index 2.
  const int index = static_cast<int>(place - keys_.begin());
  if (place != keys_.end() && place->time == time) {
    *place = key;
    Notify(KFCurveChange::kKeyReplaced, index);
  } else {
    keys_.insert(place, key);
    Notify(KFCurveChange::kKeyAdded, index);
  }
  return index;
}

void KFCurve::SetKeyValue(int index, float value) {
  if (index < 0 || index >= KeyCount()) return;
  keys_[static_cast<size_t>(index)].value = value;
  Notify(KFCurveChange::kKeyValueChanged, index);
}

void KFCurve::SetColor(float red, float green, float blue) {
  color_[0] = red;
  color_[1] = green;
  color_[2] = blue;
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

float KFCurve::Evaluate(KTime time) const {
  if (keys_.empty()) return defaultValue_;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The end checks above leave a time strictly between the first and last keys, so both neighbours
  // exist and the span is positive. A time exactly on an inner key makes that key the left one.
  const auto right =
      std::upper_bound(keys_.begin(), keys_.end(), time, [](KTime t, const KFCurveKey& k) { return t < k.time; });
  const KFCurveKey& a = *(right - 1);
  const KFCurveKey& b = *right;
  const double span = static_cast<double>(b.time.Ticks() - a.time.Ticks());
  const double u = static_cast<double>(time.Ticks() - a.time.Ticks()) / span;
  switch (a.interpolation) {
    case KFCurveKey::kConstant: return a.constantNext ? b.value : a.value;
    case KFCurveKey::kLinear: return static_cast<float>(a.value + (b.value - a.value) * u);
    default: {
      // Hermite segment; slopes are per second, the segment spans `seconds`.
      const double seconds = span / static_cast<double>(KTime::kTicksPerSecond);
      // Scales the slopes to the segment's length: 2 per second over half a second becomes 1.
      const double m0 = a.rightSlope * seconds, m1 = a.nextLeftSlope * seconds;
      const double u2 = u * u, u3 = u2 * u;
      // With flat slopes and values 0 and 10, u = 0.5 weighs both ends by one half and gives 5.
      return static_cast<float>((2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * m0 +
                                (-2 * u3 + 3 * u2) * b.value + (u3 - u2) * m1);
    }
  }
}

}  // namespace rigloft
