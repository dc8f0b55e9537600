// One normal per polygon corner, made by the modeller's own shading rule, so
// that a reader shades a mesh as the modeller shows it (without normals,
// engines shade every mesh flat).
//
// Flat: every corner takes its face's normal. Smooth: at each vertex the
// corners there fall into groups, joined across an edge that exactly two
// faces share and whose faces meet at an angle (between their normals)
// below the smoothing angle. An edge of one face, an edge of three or more,
// or one whose faces meet at the angle or more splits. Each group's corners
// take the normalised sum of its faces' unit normals, every face counting
// once, whatever its size.
//
// A face's normal is Newell's over its corners in the order given, which is
// the order written: by the right-hand rule about that order it points to
// the side readers take as the front, and a non-planar polygon gets the
// normal of its mean plane. A face of no area (to within rounding of its
// size; points that are not finite make one too) has no normal: it counts in
// no sum, and each of its corners takes the normal of a corner of another
// face that shares an edge with it at that vertex; without one, the
// normalised sum of the normals of the faces at the vertex; without those,
// (0, 0, 1). A group whose sum vanishes (faces at a vertex whose normals
// cancel) gives each corner its own face's normal. No normal is ever NaN.
//
// Cost: one pass over the faces and the corners, and a sort of the few
// edge ends at each vertex; the scratch (24 bytes a face, 8 a corner, 4 a
// vertex) is freed on return. The normals take 12 bytes a corner.
#pragma once

#include <array>

#include "convert/ObjectMesh.h"
#include "scene/KFbxTypes.h"

namespace rigloft {

struct NormalRule {
  bool smooth = true;
  double smoothAngle = 59.5;  // degrees, 0 to 180; 0 smooths nothing
};

// The rule for the modeller's answers: shading 0 is flat, anything else
// smooth; an angle outside 0 to 180 is taken to the nearer end, and one that
// is no number is the modeller's default, 59.5 (either sets *unusable when
// given).
NormalRule NormalRuleOf(uint32_t shading, float smoothAngle, bool* unusable = nullptr);

// Fills normals with one entry per corner of cornerVertex, by the rule.
// Faces name consecutive corners, corners name points; false, with normals
// empty, when one does not (nothing is read outside the arrays).
bool MakeCornerNormals(const BulkVector<Double4>& points, const BulkVector<int>& cornerVertex,
                       const BulkVector<ObjectMeshFace>& faces, const NormalRule& rule,
                       BulkVector<std::array<float, 3>>& normals);

}  // namespace rigloft
