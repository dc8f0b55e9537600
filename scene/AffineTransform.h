// AffineTransform: a 4x4 double matrix in row-vector convention. A point
// (x, y, z, 1) maps to p * M; rows 0-2 are the transformed axes, row 3 the
// translation; A * B applies A first, then B. Euler angles are degrees in the
// order X, Y, Z (R = Rx * Ry * Rz).
//
// The part setters decompose the matrix into translation, rotation and
// scaling, replace one part and rebuild it (any shear is lost).
#pragma once

#include "scene/KFbxTypes.h"

namespace rigloft {

class AffineTransform {
 public:
  AffineTransform();  // identity
  explicit AffineTransform(const Matrix44& m) : m_(m) {}

  void SetIdentity();
  void SetTranslation(const Double4& t);
  void SetRotation(const Double4& eulerDegrees);
  void SetRotationQuaternion(const Double4& q);  // (x, y, z, w)
  void SetScaling(const Double4& s);

  Double4 TranslationPart() const;  // (x, y, z, 1)
  Double4 RotationPart() const;     // (rx, ry, rz, 1) in degrees
  Double4 ScalingPart() const;      // (sx, sy, sz, 1); negated when det < 0

  AffineTransform operator*(const AffineTransform& other) const;
  // General 4x4 inverse (Gauss-Jordan, partial pivoting); a singular matrix
  // gives the identity.
  AffineTransform Inverse() const;

  double At(int row, int column) const { return m_[row][column]; }
  double& At(int row, int column) { return m_[row][column]; }
  const Matrix44& Matrix() const { return m_; }

  // The 3x3 rotation block of Euler angles (degrees), in a 4x4 identity.
  static Matrix44 EulerMatrix(double rx, double ry, double rz);

  static constexpr double kDegToRad = 0.017453292519943295;
  static constexpr double kRadToDeg = 57.29577951308232;

 private:
  void Rebuild(const Double4& t, const Matrix44& rotation, const Double4& s);
  static Matrix44 QuaternionMatrix(const Double4& q);
  Matrix44 m_;
};

}  // namespace rigloft
