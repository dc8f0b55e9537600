#include "convert/MeshNormals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace rigloft {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kNone = UINT32_MAX;

double Dot(const Double3& a, const Double3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool IsZero(const Double3& n) { return n[0] == 0 && n[1] == 0 && n[2] == 0; }

// The unit vector along v; false when v is too short to have a direction
// (a sum of unit normals that cancelled), or not finite.
bool Normalised(const Double3& v, Double3& out) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 1e-12) || !std::isfinite(length)) return false;
  out = {v[0] / length, v[1] / length, v[2] / length};
  return true;
}

std::array<float, 3> Packed(const Double3& n) {
  return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

// Newell's normal of a face, unit length, or zero for a face of no area.
// Points are taken relative to the first corner's, so that a face far from
// the origin keeps the precision of its own size.
Double3 FaceNormal(const BulkVector<Double4>& points, const int* corners, int count) {
  const Double4& o = points[static_cast<size_t>(corners[0])];
  double n[3] = {0, 0, 0};
  double scale = 0;  // the longest edge, squared
  for (int k = 0; k < count; ++k) {
    const Double4& p = points[static_cast<size_t>(corners[k])];
    const Double4& q = points[static_cast<size_t>(corners[k + 1 == count ? 0 : k + 1])];
    const double a[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    const double b[3] = {q[0] - o[0], q[1] - o[1], q[2] - o[2]};
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    scale = std::max(scale, e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  }
  // |n| is twice the area: of no area, to within rounding, when it is below
  // a millionth of a millionth of the longest edge squared (a sliver whose
  // height is that share of its length), or when a point is not finite.
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 1e-12 * scale) || !std::isfinite(length)) return {0, 0, 0};
  return {n[0] / length, n[1] / length, n[2] / length};
}

// Union-find over the corners at one vertex: the smaller root wins, so the
// groups do not depend on the order edges are met in.
uint32_t Find(std::vector<uint32_t>& parent, uint32_t i) {
  uint32_t root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) {
    const uint32_t next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

void Join(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
  a = Find(parent, a);
  b = Find(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

}  // namespace

NormalRule NormalRuleOf(uint32_t shading, float smoothAngle, bool* unusable) {
  NormalRule rule;
  rule.smooth = shading != 0;
  bool bad = true;
  if (std::isnan(smoothAngle)) rule.smoothAngle = 59.5;
  else if (smoothAngle < 0) rule.smoothAngle = 0;
  else if (smoothAngle > 180) rule.smoothAngle = 180;
  else rule.smoothAngle = smoothAngle, bad = false;
  if (unusable) *unusable = bad;
  return rule;
}

bool MakeCornerNormals(const BulkVector<Double4>& points, const BulkVector<int>& cornerVertex,
                       const BulkVector<ObjectMeshFace>& faces, const NormalRule& rule,
                       BulkVector<std::array<float, 3>>& normals) {
  normals.clear();
  const size_t cornerCount = cornerVertex.size(), vertexCount = points.size();
  if (cornerCount >= kNone || vertexCount >= kNone) return false;
  for (const ObjectMeshFace& f : faces) {
    if (f.firstCorner < 0 || f.cornerCount < 1 ||
        static_cast<size_t>(f.firstCorner) + static_cast<size_t>(f.cornerCount) > cornerCount)
      return false;
  }
  for (const int v : cornerVertex)
    if (v < 0 || static_cast<size_t>(v) >= vertexCount) return false;

  // Corners of no face (the converter makes none) keep (0, 0, 1).
  normals.assign(cornerCount, {0, 0, 1});
  BulkVector<Double3> faceNormal(faces.size());
  bool noArea = false;
  for (size_t f = 0; f < faces.size(); ++f) {
    faceNormal[f] = FaceNormal(points, &cornerVertex[static_cast<size_t>(faces[f].firstCorner)], faces[f].cornerCount);
    noArea = noArea || IsZero(faceNormal[f]);
  }
  const bool smooth = rule.smooth && rule.smoothAngle > 0;
  if (!smooth && !noArea) {
    for (size_t f = 0; f < faces.size(); ++f) {
      const size_t first = static_cast<size_t>(faces[f].firstCorner);
      std::fill_n(normals.begin() + static_cast<ptrdiff_t>(first), faces[f].cornerCount, Packed(faceNormal[f]));
    }
    return true;
  }
  // Faces meet at less than the angle when their unit normals' dot product
  // is above its cosine (at 180 degrees, anything but opposite normals).
  const double cosLimit = std::cos(std::min(rule.smoothAngle, 180.0) * kPi / 180.0);

  // The corners at each vertex, in corner order: corners of vertex v are
  // at[start[v]] to at[start[v + 1]].
  BulkVector<uint32_t> cornerFace(cornerCount, kNone);
  for (size_t f = 0; f < faces.size(); ++f) {
    const size_t first = static_cast<size_t>(faces[f].firstCorner);
    std::fill_n(cornerFace.begin() + static_cast<ptrdiff_t>(first), faces[f].cornerCount, static_cast<uint32_t>(f));
  }
  BulkVector<uint32_t> start(vertexCount + 1, 0);
  for (size_t c = 0; c < cornerCount; ++c)
    if (cornerFace[c] != kNone) ++start[static_cast<size_t>(cornerVertex[c]) + 1];
  for (size_t v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
  BulkVector<uint32_t> at(start[vertexCount]);
  {
    BulkVector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t c = 0; c < cornerCount; ++c)
      if (cornerFace[c] != kNone) at[next[static_cast<size_t>(cornerVertex[c])]++] = static_cast<uint32_t>(c);
  }

  // Scratch for one vertex, sized by the busiest.
  std::vector<std::pair<int, uint32_t>> ends;  // (vertex at the other end of an edge, local corner)
  std::vector<uint32_t> parent, neighbour;     // neighbour: for a corner of a face of no area
  std::vector<Double3> sum;
  for (size_t v = 0; v < vertexCount; ++v) {
    const uint32_t* local = at.data() + start[v];
    const uint32_t k = start[v + 1] - start[v];
    if (k == 0) continue;
    const auto faceOf = [&](uint32_t i) { return static_cast<size_t>(cornerFace[local[i]]); };
    if (k == 1 && !IsZero(faceNormal[faceOf(0)])) {
      normals[local[0]] = Packed(faceNormal[faceOf(0)]);
      continue;
    }
    // Each corner has two edges here: to the corner before it in its face
    // and to the one after. An edge is shared where two corners at this
    // vertex reach the same vertex.
    ends.clear();
    for (uint32_t i = 0; i < k; ++i) {
      const ObjectMeshFace& face = faces[faceOf(i)];
      const size_t c = local[i], first = static_cast<size_t>(face.firstCorner);
      const size_t last = first + static_cast<size_t>(face.cornerCount) - 1;
      ends.emplace_back(cornerVertex[c == last ? first : c + 1], i);
      ends.emplace_back(cornerVertex[c == first ? last : c - 1], i);
    }
    std::sort(ends.begin(), ends.end());
    parent.resize(k);
    neighbour.assign(k, kNone);
    for (uint32_t i = 0; i < k; ++i) parent[i] = i;
    for (size_t e = 0; e < ends.size();) {
      size_t run = e + 1;
      while (run < ends.size() && ends[run].first == ends[e].first) ++run;
      // Exactly two ends: an edge between two faces (or twice along one).
      if (run - e == 2 && ends[e].second != ends[e + 1].second) {
        const uint32_t a = ends[e].second, b = ends[e + 1].second;
        const Double3& na = faceNormal[faceOf(a)];
        const Double3& nb = faceNormal[faceOf(b)];
        if (IsZero(na) != IsZero(nb)) {
          uint32_t& n = neighbour[IsZero(na) ? a : b];
          if (n == kNone) n = IsZero(na) ? b : a;
        } else if (!IsZero(na) && smooth && Dot(na, nb) > cosLimit) {
          Join(parent, a, b);
        }
      }
      e = run;
    }
    sum.assign(k, Double3{0, 0, 0});
    Double3 around{0, 0, 0};
    for (uint32_t i = 0; i < k; ++i) {
      const Double3& n = faceNormal[faceOf(i)];
      Double3& s = sum[Find(parent, i)];
      for (size_t c = 0; c < 3; ++c) s[c] += n[c], around[c] += n[c];
    }
    for (uint32_t i = 0; i < k; ++i) {
      const Double3& own = faceNormal[faceOf(i)];
      if (IsZero(own)) continue;
      Double3 n;
      normals[local[i]] = Packed(Normalised(sum[Find(parent, i)], n) ? n : own);
    }
    Double3 mean;
    const bool hasMean = Normalised(around, mean);
    for (uint32_t i = 0; i < k; ++i) {
      if (!IsZero(faceNormal[faceOf(i)])) continue;
      if (neighbour[i] != kNone) normals[local[i]] = normals[local[neighbour[i]]];
      else if (hasMean) normals[local[i]] = Packed(mean);
    }
  }
  return true;
}

}  // namespace rigloft
