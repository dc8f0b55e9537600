// Rotations as unit quaternions (x, y, z, w), the one module both the
// substitute bone plug-in's posing and the glTF reader's sampling use, so
// that both interpolate alike.
#pragma once

namespace rigloft::input {

struct Quaternion {
  double x = 0, y = 0, z = 0, w = 1;
};

// q divided by its length; the identity when q has no length (or none that
// is a finite number).
Quaternion Normalized(const Quaternion& q);

// Spherical interpolation from a (t = 0) to b (t = 1) the short way round
// (q and -q are the same rotation), normalised. Nearly equal rotations are
// blended linearly, where sin(theta) would vanish.
Quaternion Slerp(const Quaternion& a, const Quaternion& b, double t);

// The rotation of an orthonormal 3x3 block r[row][column] for column vectors
// (Shepperd's method), normalised.
Quaternion FromRotationMatrix(const double r[3][3]);

// The 3x3 block of q for column vectors, r[row][column]; q need not be unit
// length (the block is of q's direction).
void ToRotationMatrix(const Quaternion& q, double r[3][3]);

}  // namespace rigloft::input
