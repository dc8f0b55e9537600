// The matrices a cluster is written with, the same in every file format:
// each bind matrix is rebuilt from its translation, Euler rotation and
// signed scaling (RecomposeTrs, which drops any shear a reader could not
// represent), and the mesh matrices are taken relative to the link's.
#pragma once

#include "scene/AffineTransform.h"

namespace rigloft {

class KFbxCluster;

struct ClusterMatrices {
  AffineTransform transform;         // Transform x inverse(TransformLink)
  AffineTransform transformLink;     // TransformLink
  AffineTransform associateModel;    // TransformAssociateModel x inverse(TransformLink)
  AffineTransform transformParent;   // TransformParent
};

ClusterMatrices ClusterMatricesOf(const KFbxCluster& cluster);

// The matrix rebuilt from its translation, Euler rotation (X, Y, Z) and
// signed scaling: equal to m up to rounding for any rotation, scale and
// translation (mirrors included), without m's shear.
AffineTransform RecomposeTrs(const AffineTransform& m);
// The inverse of a matrix with orthogonal axis rows (any RecomposeTrs
// result): transposed block, column j divided by the squared length of row j.
AffineTransform InverseOfOrthogonalRows(const AffineTransform& m);

}  // namespace rigloft
