/*
 * Computes the matrices a cluster is written with and writes the body of its record.
 * WriteClusterBody obtains the whole set from ClusterMatricesOf and hands each one to
 * MatrixRecord. ClusterMatricesOf passes each bind matrix through RecomposeTrs before anything
 * else, because InverseOfOrthogonalRows gives a true inverse only when the axis rows are
 * orthogonal. Nothing is kept between calls, and the caller opens and closes the record around the
 * body.
 */
#include "fbxio/ClusterRecords.h"

#include "scene/KFbxCluster.h"
#include "stream/KFbx.h"

namespace rigloft {

AffineTransform RecomposeTrs(const AffineTransform& m) {
  const Double4 t = m.TranslationPart();
  const Double4 r = m.RotationPart();
  const Double4 s = m.ScalingPart();
  Matrix44 out = AffineTransform::EulerMatrix(r[0], r[1], r[2]);
  for (int row = 0; row < 3; ++row) {
    // Scaling multiplies whole rows, since vectors are rows here: a scale of (2, 1, 1) doubles row
    // 0 and leaves the others.
    for (int col = 0; col < 3; ++col) out[row][col] *= s[static_cast<size_t>(row)];
  }
  out[3] = {t[0], t[1], t[2], 1.0};
  return AffineTransform(out);
}

AffineTransform InverseOfOrthogonalRows(const AffineTransform& m) {
  Matrix44 out{};
  for (int j = 0; j < 3; ++j) {
    const double len2 = m.At(j, 0) * m.At(j, 0) + m.At(j, 1) * m.At(j, 1) + m.At(j, 2) * m.At(j, 2);
    // A collapsed axis (scale 0) has no inverse: its column stays zero
    // rather than filling the file with NaN.
    if (len2 == 0) continue;
    // Row j = (2, 0, 0) has squared length 4, so the inverse gets 2 / 4 = 0.5.
    for (int i = 0; i < 3; ++i) out[i][j] = m.At(j, i) / len2;
  }
  for (int c = 0; c < 3; ++c) {
    // The translation goes back through the inverted block: x scaled by 2 and moved by 6 gives -(6
    // * 0.5) = -3.
    out[3][c] = -(m.At(3, 0) * out[0][c] + m.At(3, 1) * out[1][c] + m.At(3, 2) * out[2][c]);
  }
  out[3][3] = 1.0;
  return AffineTransform(out);
}

ClusterMatrices ClusterMatricesOf(const KFbxCluster& cluster) {
  ClusterMatrices out;
  out.transformLink = RecomposeTrs(cluster.TransformLink());
  const AffineTransform linkInverse = InverseOfOrthogonalRows(out.transformLink);
  // With the mesh at the origin this is just the link's inverse: an unrotated, unscaled link at x
  // = 5 gives a translation of -5.
  out.transform = RecomposeTrs(cluster.Transform()) * linkInverse;
  out.associateModel = RecomposeTrs(cluster.TransformAssociateModel()) * linkInverse;
  out.transformParent = RecomposeTrs(cluster.TransformParent());
  return out;
}

namespace {

void MatrixRecord(KFbx& s, const char* name, const AffineTransform& m) {
  double values[16];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) values[row * 4 + col] = m.At(row, col);
  }
  s.BeginRecord(name);
  s.WriteDoubleList(values, 16);
  s.EndRecord();
}

}  // namespace

void WriteClusterBody(KFbx& s, const KFbxCluster& cluster) {
  if (cluster.LinkModeCode() == KFbxCluster::eAdditive) s.WriteStringRecord("Mode", "Additive");
  if (cluster.LinkModeCode() == KFbxCluster::eTotal1) s.WriteStringRecord("Mode", "Total1");
  s.BeginRecord("UserData");
  s.WriteString(cluster.UserDataId());
  s.WriteString(cluster.UserData());
  s.EndRecord();
  // Indexes and Weights run in parallel: entry i of one belongs to entry i of the other.
  s.BeginRecord("Indexes");
  s.WriteIntList(cluster.ControlPointIndices().data(), cluster.ControlPointIndices().size());
  s.EndRecord();
  s.BeginRecord("Weights");
  s.WriteDoubleList(cluster.ControlPointWeights().data(), cluster.ControlPointWeights().size());
  s.EndRecord();
  const ClusterMatrices matrices = ClusterMatricesOf(cluster);
  MatrixRecord(s, "Transform", matrices.transform);
  MatrixRecord(s, "TransformLink", matrices.transformLink);
  if (cluster.AssociateModel()) {
    // The one record the formats shape differently: a block holding the
    // matrix in 6.1, a matrix record of its own in 7.x.
    if (s.IsVersion7()) {
      MatrixRecord(s, "TransformAssociateModel", matrices.associateModel);
    } else {
      s.BeginRecord("AssociateModel");
      s.BeginBlock();
      MatrixRecord(s, "Transform", matrices.associateModel);
      s.EndBlock();
      s.EndRecord();
    }
  }
  if (cluster.HasTransformParent()) MatrixRecord(s, "TransformParent", matrices.transformParent);
}

}  // namespace rigloft
