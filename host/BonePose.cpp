/*
 * Evaluates a bone's rotation and position keys at a fractional frame and packs a rotation and
 * translation into a matrix. Both samplers use the same lookup of the first later key and differ
 * in how they blend its neighbours. No state is kept between calls, but the keys must be sorted by
 * ascending frame, or the binary search lands on the wrong pair.
 */
#include "host/BonePose.h"

#include <algorithm>
#include <cmath>

namespace rigloft::host {

namespace {
template <typename Key>
size_t UpperKey(const std::vector<Key>& keys, double frame) {
  // First key whose frame is greater than frame.
  return static_cast<size_t>(
      std::upper_bound(keys.begin(), keys.end(), frame, [](double f, const Key& k) { return f < k.frame; }) -
      keys.begin());
}

input::Quaternion ToQuaternion(const input::SceneRotationKey& k) { return {k.x, k.y, k.z, k.w}; }
}  // namespace

input::Quaternion BonePose::SampleRotation(const std::vector<input::SceneRotationKey>& keys, double frame) {
  if (keys.empty()) return {};
  const size_t upper = UpperKey(keys, frame);
  if (upper == 0) return ToQuaternion(keys.front());
  const input::SceneRotationKey& before = keys[upper - 1];
  // The size test must stay ahead of the read of keys[upper] below, which has no element after the
  // last key.
  if (upper == keys.size() || frame == before.frame) return ToQuaternion(before);
  const input::SceneRotationKey& after = keys[upper];
  // With keys at frames 10 and 20, frame 12.5 gives t = 2.5 / 10 = 0.25. The divisor is above zero
  // because after.frame > frame > before.frame here.
  const double t = (frame - before.frame) / (static_cast<double>(after.frame) - before.frame);
  return input::Slerp(ToQuaternion(before), ToQuaternion(after), t);
}

input::Vec3 BonePose::SampleOffset(const std::vector<input::ScenePositionKey>& keys, double frame) {
  if (keys.empty()) return {0, 0, 0};
  const size_t upper = UpperKey(keys, frame);
  if (upper == 0) return {keys.front().x, keys.front().y, keys.front().z};
  const input::ScenePositionKey& before = keys[upper - 1];
  if (upper == keys.size() || frame == before.frame) return {before.x, before.y, before.z};
  const input::ScenePositionKey& after = keys[upper];
  const double t = (frame - before.frame) / (static_cast<double>(after.frame) - before.frame);
  const auto lerp = [t](float a, float b) { return static_cast<float>(a + (static_cast<double>(b) - a) * t); };
  return {lerp(before.x, after.x), lerp(before.y, after.y), lerp(before.z, after.z)};
}

std::array<float, 16> BonePose::Matrix(const input::Quaternion& q, const input::Vec3& t) {
  const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Dividing by the squared length gives a pure rotation even when q is not of unit length; a zero
  // quaternion gives s = 0 and thus the identity block.
  const double s = n > 0 ? 2 / n : 0;
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double m[16] = {1 - s * (y * y + z * z),
                        s * (x * y + z * w),
                        s * (x * z - y * w),
                        0,
                        s * (x * y - z * w),
                        1 - s * (x * x + z * z),
                        s * (y * z + x * w),
                        0,
                        s * (x * z + y * w),
                        s * (y * z - x * w),
                        1 - s * (x * x + y * y),
                        0,
                        t[0],
                        t[1],
                        t[2],
                        1};
  std::array<float, 16> out{};
  for (int i = 0; i < 16; ++i) out[static_cast<size_t>(i)] = static_cast<float>(m[i]);
  return out;
}

}  // namespace rigloft::host
