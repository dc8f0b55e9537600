/*
 * Turns quaternions into 3x3 matrices and back, and interpolates between two rotations. The
 * functions share no state and can be called in any order. A quaternion of zero length yields the
 * identity rotation, so no caller has to rule it out first.
 */
#include "input/Rotation.h"

#include <algorithm>
#include <cmath>

namespace rigloft::input {

Quaternion Normalized(const Quaternion& q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as !(n > 0) so that a NaN length is caught along with zero.
  if (!(n > 0) || !std::isfinite(n)) return {};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b0, double t) {
  Quaternion b = b0;
  double dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (dot < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  double wa = 1 - t, wb = t;
  // At theta = 60 degrees and t = 0.5 both weights are 0.5 / 0.866 = 0.577.
  if (dot <= 0.9995) {
    const double theta = std::acos(std::min(dot, 1.0));
    const double s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  const Quaternion q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return n > 0 ? Quaternion{q.x / n, q.y / n, q.z / n, q.w / n} : Quaternion{};
}

Quaternion FromRotationMatrix(const double r[3][3]) {
  Quaternion q;
  const double trace = r[0][0] + r[1][1] + r[2][2];
  // In each branch s is four times one component, chosen so that the divisor is not near zero. A
  // half turn about x has the diagonal 1, -1, -1, hence s = 4 and x = 1.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
    q = {s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
    q = {(r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4, (r[1][0] - r[0][1]) / s};
  }
  return Normalized(q);
}

void ToRotationMatrix(const Quaternion& q, double r[3][3]) {
  const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Dividing by the squared length cancels the scale of q; a zero q gives k = 0 and so the
  // identity matrix.
  const double k = n > 0 ? 2 / n : 0;
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  r[0][0] = 1 - k * (y * y + z * z), r[0][1] = k * (x * y - z * w), r[0][2] = k * (x * z + y * w);
  r[1][0] = k * (x * y + z * w), r[1][1] = 1 - k * (x * x + z * z), r[1][2] = k * (y * z - x * w);
  r[2][0] = k * (x * z - y * w), r[2][1] = k * (y * z + x * w), r[2][2] = 1 - k * (x * x + y * y);
}

}  // namespace rigloft::input
