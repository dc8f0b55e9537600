// 4x4 matrices as glTF stores them (column-major, for column vectors) and
// the few operations the glTF readers need on node transforms and inverse
// bind matrices. Internal to the glTF readers.
#pragma once

#include <array>

#include "input/Rotation.h"

namespace rigloft::input::gltf {

// Matrices: column-major and for column vectors, as glTF stores them.
struct Mat4 {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double& at(int row, int col) { return m[col * 4 + row]; }
  double at(int row, int col) const { return m[col * 4 + row]; }
};
using Vec3d = std::array<double, 3>;

Mat4 Mul(const Mat4& a, const Mat4& b);
Mat4 Translation(double x, double y, double z);
// T * R * S.
Mat4 Compose(const Vec3d& t, const Quaternion& q, const Vec3d& s);
// Inverse of an affine matrix (last row 0 0 0 1); false when singular.
bool InvertAffine(const Mat4& a, Mat4& out);
bool IsAffine(const Mat4& a);
bool NearlyEqual(const Mat4& a, const Mat4& b, double tolerance);
// The uniform scale of an affine matrix's 3x3 block (cube root of its
// determinant's magnitude); 1 when it has none that is a finite number.
double UniformScale(const Mat4& a);
// Splits an affine matrix into translation, rotation and per-axis scale.
// exact is false when the block is not a rotation times a positive scale
// (shear or a mirror), which the rotation can then only approximate.
void Decompose(const Mat4& a, Vec3d& t, Quaternion& q, Vec3d& s, bool& exact);

}  // namespace rigloft::input::gltf
