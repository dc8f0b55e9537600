/*
 * Builds, multiplies, inverts, tests and splits 4x4 transforms in double precision, with no state
 * shared between calls. Results start from the identity Mat4, so code that fills just the upper
 * three rows still ends with the bottom row 0 0 0 1. InvertAffine, UniformScale and Decompose read
 * no bottom row, so input from a file has to pass IsAffine first, as Bones does with inverse bind
 * matrices.
 */
#include "input/GltfMatrices.h"

#include <algorithm>
#include <cmath>

namespace rigloft::input::gltf {

// Column vectors make the product apply b first, then a.
Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
      r.at(row, c) = s;
    }
  return r;
}

Mat4 Translation(double x, double y, double z) {
  Mat4 r;
  r.at(0, 3) = x;
  r.at(1, 3) = y;
  r.at(2, 3) = z;
  return r;
}

Mat4 Compose(const Vec3d& t, const Quaternion& q, const Vec3d& s) {
  double rot[3][3];
  ToRotationMatrix(q, rot);
  Mat4 r;
  for (int row = 0; row < 3; ++row) {
    // Scaling column c, not row c, puts the scale before the rotation.
    for (int c = 0; c < 3; ++c) r.at(row, c) = rot[row][c] * s[static_cast<size_t>(c)];
    r.at(row, 3) = t[static_cast<size_t>(row)];
  }
  return r;
}

bool InvertAffine(const Mat4& a, Mat4& out) {
  const double m00 = a.at(0, 0), m01 = a.at(0, 1), m02 = a.at(0, 2), m10 = a.at(1, 0), m11 = a.at(1, 1),
               m12 = a.at(1, 2), m20 = a.at(2, 0), m21 = a.at(2, 1), m22 = a.at(2, 2);
  const double c00 = m11 * m22 - m12 * m21, c01 = m02 * m21 - m01 * m22, c02 = m01 * m12 - m02 * m11;
  const double det = m00 * c00 + m10 * c01 + m20 * c02;
  double scale = 0;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(a.at(row, c)));
  // The determinant grows with the cube of the entries, so the limit does too: a uniform scale of
  // 0.001 gives 1e-9 against a limit of 1e-21 and still inverts.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale * scale * scale || scale == 0) return false;
  const double inv[3][3] = {
      {c00 / det, c01 / det, c02 / det},
      {(m12 * m20 - m10 * m22) / det, (m00 * m22 - m02 * m20) / det, (m02 * m10 - m00 * m12) / det},
      {(m10 * m21 - m11 * m20) / det, (m01 * m20 - m00 * m21) / det, (m00 * m11 - m01 * m10) / det}};
  Mat4 r;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) r.at(row, c) = inv[row][c];
    // The translation is undone after the block: scale 2 with offset 6 inverts to scale 0.5 with
    // offset -3.
    r.at(row, 3) = -(inv[row][0] * a.at(0, 3) + inv[row][1] * a.at(1, 3) + inv[row][2] * a.at(2, 3));
  }
  // Written on success only; a failed call leaves out as it was.
  out = r;
  return true;
}

bool IsAffine(const Mat4& a) {
  for (double v : a.m)
    if (!std::isfinite(v)) return false;
  return std::fabs(a.at(3, 0)) < 1e-6 && std::fabs(a.at(3, 1)) < 1e-6 && std::fabs(a.at(3, 2)) < 1e-6 &&
         std::fabs(a.at(3, 3) - 1) < 1e-6;
}

bool NearlyEqual(const Mat4& a, const Mat4& b, double tolerance) {
  // The tolerance is absolute per entry, so Bones multiplies it by the largest entry.
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > tolerance) return false;
  return true;
}

double UniformScale(const Mat4& a) {
  const double det = a.at(0, 0) * (a.at(1, 1) * a.at(2, 2) - a.at(1, 2) * a.at(2, 1)) -
                     a.at(0, 1) * (a.at(1, 0) * a.at(2, 2) - a.at(1, 2) * a.at(2, 0)) +
                     a.at(0, 2) * (a.at(1, 0) * a.at(2, 1) - a.at(1, 1) * a.at(2, 0));
  // Scales 1, 2 and 4 give determinant 8 and so 2; a mirror gives the same through fabs.
  const double k = std::cbrt(std::fabs(det));
  return k > 0 && std::isfinite(k) ? k : 1;
}

void Decompose(const Mat4& a, Vec3d& t, Quaternion& q, Vec3d& s, bool& exact) {
  double r[3][3];
  exact = true;
  for (int c = 0; c < 3; ++c) {
    const double len = std::sqrt(a.at(0, c) * a.at(0, c) + a.at(1, c) * a.at(1, c) + a.at(2, c) * a.at(2, c));
    s[static_cast<size_t>(c)] = len;
    // A column of length zero takes the identity axis, which avoids dividing by zero.
    for (int row = 0; row < 3; ++row) r[row][c] = len > 0 ? a.at(row, c) / len : (row == c ? 1 : 0);
  }
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // With unit columns, shear pulls the determinant towards 0 and a mirror makes it negative.
  if (std::fabs(det - 1) > 1e-4) exact = false;
  q = FromRotationMatrix(r);
  t = {a.at(0, 3), a.at(1, 3), a.at(2, 3)};
}

}  // namespace rigloft::input::gltf
