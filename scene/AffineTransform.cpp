/*
 * Builds, splits and combines 4x4 transforms for row vectors: the axes are rows 0 to 2 and the
 * translation is row 3. The matrix is the only state; the part getters derive translation,
 * rotation and scaling from it. Each part setter reads the other two parts back and rebuilds the
 * matrix, so shear is lost even when only the translation changes.
 */
#include "scene/AffineTransform.h"

#include <cmath>
#include <utility>

namespace rigloft {

namespace {

Matrix44 Identity() {
  Matrix44 m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
  return m;
}

double Det3(const Matrix44& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

AffineTransform::AffineTransform() : m_(Identity()) {}

void AffineTransform::SetIdentity() { m_ = Identity(); }

// Angles are in degrees, and X turns first, then Y, then Z. With rz = 90 alone, row 0 becomes (0,
// 1, 0): the x axis turns to y.
Matrix44 AffineTransform::EulerMatrix(double rx, double ry, double rz) {
  const double x = rx * kDegToRad, y = ry * kDegToRad, z = rz * kDegToRad;
  const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
               sz = std::sin(z);
  Matrix44 m = Identity();
  m[0][0] = cz * cy;
  m[0][1] = cy * sz;
  m[0][2] = -sy;
  m[1][0] = sy * sx * cz - cx * sz;
  m[1][1] = sy * sx * sz + cx * cz;
  m[1][2] = sx * cy;
  m[2][0] = sx * sz + cz * sy * cx;
  m[2][1] = sz * sy * cx - sx * cz;
  m[2][2] = cx * cy;
  return m;
}

Matrix44 AffineTransform::QuaternionMatrix(const Double4& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double n = x * x + y * y + z * z + w * w;
  // Dividing by the squared length lets q have any length: (0, 0, 1, 1) gives s = 1 and a 90
  // degree turn about z. A zero q gives the identity.
  const double s = n == 0.0 ? 0.0 : 2.0 / n;
  Matrix44 m = Identity();
  m[0][0] = 1 - s * (y * y + z * z);
  m[0][1] = s * (x * y + z * w);
  m[0][2] = s * (x * z - y * w);
  m[1][0] = s * (x * y - z * w);
  m[1][1] = 1 - s * (x * x + z * z);
  m[1][2] = s * (y * z + x * w);
  m[2][0] = s * (x * z + y * w);
  m[2][1] = s * (y * z - x * w);
  m[2][2] = 1 - s * (x * x + y * y);
  return m;
}

Double4 AffineTransform::TranslationPart() const { return {m_[3][0], m_[3][1], m_[3][2], 1.0}; }

Double4 AffineTransform::ScalingPart() const {
  Double4 s{};
  for (int r = 0; r < 3; ++r) s[r] = std::sqrt(m_[r][0] * m_[r][0] + m_[r][1] * m_[r][1] + m_[r][2] * m_[r][2]);
  // Lengths cannot show a mirror, so a negative determinant negates all three factors, leaving a
  // proper rotation. A scaling of (-1, 1, 1) reads back as (-1, -1, -1) with a half turn about x.
  if (Det3(m_) < 0) {
    for (int r = 0; r < 3; ++r) s[r] = -s[r];
  }
  s[3] = 1.0;
  return s;
}

Double4 AffineTransform::RotationPart() const {
  const Double4 s = ScalingPart();
  double m[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = s[r] != 0.0 ? m_[r][c] / s[r] : 0.0;
  }
  double rx, ry, rz;
  // Near ry = -90 or 90, X and Z turn about the same line, so rz is set to 0 and rx takes both:
  // (30, 90, 10) reads back as (20, 90, 0). These branches also keep values rounded past 1 away
  // from asin.
  if (m[0][2] >= 0.999999) {
    rx = std::atan2(-m[2][1], -m[2][0]) * kRadToDeg;
    ry = -90.0;
    rz = 0.0;
  } else if (m[0][2] <= -0.999999) {
    rx = std::atan2(m[1][0], m[1][1]) * kRadToDeg;
    ry = 90.0;
    rz = 0.0;
  } else {
    rx = std::atan2(m[1][2], m[2][2]) * kRadToDeg;
    ry = -std::asin(m[0][2]) * kRadToDeg;
    rz = std::atan2(m[0][1], m[0][0]) * kRadToDeg;
  }
  return {rx, ry, rz, 1.0};
}

void AffineTransform::Rebuild(const Double4& t, const Matrix44& rotation, const Double4& s) {
  m_ = Identity();
  for (int r = 0; r < 3; ++r) {
    // Scaling whole rows applies the scaling before the rotation.
    for (int c = 0; c < 3; ++c) m_[r][c] = rotation[r][c] * s[r];
  }
  m_[3][0] = t[0];
  m_[3][1] = t[1];
  m_[3][2] = t[2];
}

void AffineTransform::SetTranslation(const Double4& t) {
  const Double4 r = RotationPart();
  Rebuild(t, EulerMatrix(r[0], r[1], r[2]), ScalingPart());
}

void AffineTransform::SetRotation(const Double4& e) {
  Rebuild(TranslationPart(), EulerMatrix(e[0], e[1], e[2]), ScalingPart());
}

void AffineTransform::SetRotationQuaternion(const Double4& q) {
  Rebuild(TranslationPart(), QuaternionMatrix(q), ScalingPart());
}

void AffineTransform::SetScaling(const Double4& s) {
  const Double4 r = RotationPart();
  Rebuild(TranslationPart(), EulerMatrix(r[0], r[1], r[2]), s);
}

// The left transform acts first: a move by (1, 0, 0) times a scaling by 2 moves by (2, 0, 0).
AffineTransform AffineTransform::operator*(const AffineTransform& o) const {
  Matrix44 p{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += m_[r][k] * o.m_[k][c];
      p[r][c] = sum;
    }
  }
  return AffineTransform(p);
}

AffineTransform AffineTransform::Inverse() const {
  Matrix44 a = m_;
  Matrix44 inv = Identity();
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    // A singular matrix, such as one with a zero scale, yields the identity, which callers cannot
    // tell from a real result.
    if (std::fabs(a[pivot][col]) < 1e-300) return AffineTransform();
    std::swap(a[pivot], a[col]);
    std::swap(inv[pivot], inv[col]);
    // Copied because the loop below turns a[col][col] into 1 while still dividing by it.
    const double d = a[col][col];
    for (int c = 0; c < 4; ++c) {
      a[col][c] /= d;
      inv[col][c] /= d;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      if (f == 0.0) continue;
      for (int c = 0; c < 4; ++c) {
        a[r][c] -= f * a[col][c];
        inv[r][c] -= f * inv[col][c];
      }
    }
  }
  return AffineTransform(inv);
}

}  // namespace rigloft
