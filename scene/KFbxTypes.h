// Plain value types shared by the scene library: double vectors, colours and
// 4x4 matrices. Matrices are row by row with the translation in row 3; a
// point is the row vector (x, y, z, 1) multiplied on the right.
#pragma once

#include <array>

#include "platform/BulkAllocator.h"

namespace rigloft {

using Double2 = std::array<double, 2>;
using Double3 = std::array<double, 3>;
using Double4 = std::array<double, 4>;
using Matrix44 = std::array<std::array<double, 4>, 4>;

// The scene's arrays that grow with the mesh (per vertex, corner, polygon or
// weight) take their storage from the bulk allocator, in huge pages where
// the system has them: first-touch page faults were the largest cost of
// building a large scene.
using platform::BulkVector;

}  // namespace rigloft
