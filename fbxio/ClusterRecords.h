// What a cluster's record holds in every file format: its weights and its
// matrices. Each bind matrix is rebuilt from its translation, Euler
// rotation and signed scaling (RecomposeTrs, which drops any shear a
// reader could not represent), and the mesh matrices are taken relative to
// the link's.
#pragma once

#include "scene/AffineTransform.h"

namespace rigloft {

class KFbx;
class KFbxCluster;

// The cluster's records after the head of its format's record: "Mode" for
// an additive or total-1 link, "UserData", "Indexes" and "Weights" (lists,
// laid out by the stream), "Transform" and "TransformLink", the associate
// model's matrix when it has one, "TransformParent" when it has one. Each
// matrix is 16 doubles, row by row, from ClusterMatricesOf.
void WriteClusterBody(KFbx& stream, const KFbxCluster& cluster);

struct ClusterMatrices {
  AffineTransform transform;        // Transform x inverse(TransformLink)
  AffineTransform transformLink;    // TransformLink
  AffineTransform associateModel;   // TransformAssociateModel x inverse(TransformLink)
  AffineTransform transformParent;  // TransformParent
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
