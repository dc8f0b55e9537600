// glTF rigs in, FBX out, on the command's road for assets (ReadGltfAsset,
// then ExportAsset): generated rigs (rest rotations on the joints, helper
// nodes between joints, a scaled and animated armature, several skins
// sharing joints, one bound in another space, two animations with linear,
// step and cubic spline keys) are exported keyed and baked, in 7.4 and 6.1,
// and read back. At every frame of each animation the skinned vertex
// positions computed from the file as an importer computes them (the node
// tree's local transforms and take curves, the clusters' Transform and
// TransformLink) must equal those computed from the glTF rig itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/GltfAsset.h"
#include "reader/FbxReader.h"
#include "stream/FbxFileFormat.h"
#include "stream/KTime.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/AssetExport.h"
#include "tools/rigloft/Commands.h"

namespace rigloft {
namespace {

using test::GltfBuilder;

// ---------------------------------------------------------------------------
// Math of the test's own: column-major matrices for column vectors.
// ---------------------------------------------------------------------------

using M4 = std::array<double, 16>;
struct Q {
  double x = 0, y = 0, z = 0, w = 1;
};

M4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Column-major product a * b (column vectors).
M4 MulC(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
  return r;
}

// Inverse of an affine matrix in either layout (Gauss-Jordan, general).
M4 Inverse(const M4& m) {
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? m[r * 4 + c] : (c - 4 == r);
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    const double d = a[c][c];
    for (double& v : a[c]) v /= d;
    for (int r = 0; r < 4; ++r)
      if (r != c) {
        const double f = a[r][c];
        for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
      }
  }
  M4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = a[r][c + 4];
  return out;
}

Q AxisAngle(double x, double y, double z, double angle) {
  const double n = std::sqrt(x * x + y * y + z * z), s = std::sin(angle / 2) / n;
  return {x * s, y * s, z * s, std::cos(angle / 2)};
}

Q Mul(const Q& a, const Q& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Q Normalized(Q q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Column-major T * R * S.
M4 Trs(const std::array<double, 3>& t, Q q, const std::array<double, 3>& s) {
  q = Normalized(q);
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  M4 m = Identity();
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) m[c * 4 + row] = r[row][c] * s[static_cast<size_t>(c)];
    m[12 + row] = t[static_cast<size_t>(row)];
  }
  return m;
}

Q Slerp(Q a, Q b, double u) {
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d < 0) b = {-b.x, -b.y, -b.z, -b.w}, d = -d;
  if (d > 0.99999)
    return Normalized({a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u, a.w + (b.w - a.w) * u});
  const double th = std::acos(d), s = std::sin(th), wa = std::sin((1 - u) * th) / s, wb = std::sin(u * th) / s;
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// Rotation of Euler angles in degrees, X then Y then Z (column vectors).
M4 EulerRow(double ex, double ey, double ez) {
  const double d = 3.14159265358979323846 / 180.0;
  const double cx = std::cos(ex * d), sx = std::sin(ex * d), cy = std::cos(ey * d), sy = std::sin(ey * d),
               cz = std::cos(ez * d), sz = std::sin(ez * d);
  return {cz * cy,
          cy * sz,
          -sy,
          0,
          sy * sx * cz - cx * sz,
          sy * sx * sz + cx * cz,
          sx * cy,
          0,
          sx * sz + cz * sy * cx,
          sz * sy * cx - sx * cz,
          cx * cy,
          0,
          0,
          0,
          0,
          1};
}

// ---------------------------------------------------------------------------
// A rig, kept in the test's own terms and written as glTF.
// ---------------------------------------------------------------------------

struct RigNode {
  std::string name;
  int parent = -1;
  std::array<double, 3> t{0, 0, 0}, s{1, 1, 1};
  Q r;
  bool joint = true;
};

struct RigChannel {
  int node;
  const char* path;                  // "translation", "rotation"
  const char* interp;                // "LINEAR", "STEP", "CUBICSPLINE"
  std::vector<float> times, values;  // cubic spline: in-tangent, value, out-tangent per key
};

struct RigSkin {
  std::vector<int> joints;  // node indices
  M4 space = Identity();    // the mesh is stored in this space (column-major)
  std::vector<M4> inverseBind;
};

struct RigMesh {
  std::string name;
  int skin;
  std::vector<float> positions;  // in the skin's space
  std::vector<uint32_t> joints;  // 4 per vertex, into the skin's joints
  std::vector<float> weights;
  std::vector<uint32_t> indices;
};

struct Rig {
  std::vector<RigNode> nodes;
  std::vector<RigSkin> skins;
  std::vector<RigMesh> meshes;
  std::vector<std::pair<std::string, std::vector<RigChannel>>> animations;
  double size = 1;
};

std::vector<M4> Globals(const Rig& rig, const std::vector<RigNode>& nodes) {
  std::vector<M4> g(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {  // parents come first in every rig here
    const M4 local = Trs(nodes[i].t, nodes[i].r, nodes[i].s);
    g[i] = nodes[i].parent >= 0 ? MulC(g[static_cast<size_t>(nodes[i].parent)], local) : local;
  }
  (void)rig;
  return g;
}

double Value(const RigChannel& c, size_t key, size_t component, size_t width, size_t part) {
  const size_t stride = std::string(c.interp) == "CUBICSPLINE" ? 3 : 1;
  return c.values[(key * stride + part) * width + component];
}

// The node poses of an animation at time t.
std::vector<RigNode> Pose(const Rig& rig, const std::vector<RigChannel>& channels, double t) {
  std::vector<RigNode> nodes = rig.nodes;
  for (const RigChannel& c : channels) {
    const size_t width = std::string(c.path) == "rotation" ? 4 : 3;
    const bool cubic = std::string(c.interp) == "CUBICSPLINE";
    double v[4];
    size_t k = 0;
    while (k + 1 < c.times.size() && c.times[k + 1] <= t) ++k;
    if (t <= c.times.front() || k + 1 == c.times.size() || std::string(c.interp) == "STEP") {
      for (size_t i = 0; i < width; ++i) v[i] = Value(c, k, i, width, cubic ? 1 : 0);
    } else {
      const double span = c.times[k + 1] - c.times[k], u = (t - c.times[k]) / span;
      if (cubic) {
        const double u2 = u * u, u3 = u2 * u;
        for (size_t i = 0; i < width; ++i)
          v[i] = (2 * u3 - 3 * u2 + 1) * Value(c, k, i, width, 1) +
                 (u3 - 2 * u2 + u) * span * Value(c, k, i, width, 2) +
                 (-2 * u3 + 3 * u2) * Value(c, k + 1, i, width, 1) + (u3 - u2) * span * Value(c, k + 1, i, width, 0);
      } else if (width == 4) {
        const Q q = Slerp(
            {Value(c, k, 0, 4, 0), Value(c, k, 1, 4, 0), Value(c, k, 2, 4, 0), Value(c, k, 3, 4, 0)},
            {Value(c, k + 1, 0, 4, 0), Value(c, k + 1, 1, 4, 0), Value(c, k + 1, 2, 4, 0), Value(c, k + 1, 3, 4, 0)},
            u);
        v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
      } else {
        for (size_t i = 0; i < width; ++i)
          v[i] = Value(c, k, i, width, 0) + (Value(c, k + 1, i, width, 0) - Value(c, k, i, width, 0)) * u;
      }
    }
    RigNode& n = nodes[static_cast<size_t>(c.node)];
    if (width == 4) n.r = Normalized({v[0], v[1], v[2], v[3]});
    else n.t = {v[0], v[1], v[2]};
  }
  return nodes;
}

// Skinned positions of every mesh (vertices in mesh order, meshes in order).
std::vector<std::array<double, 3>> SkinnedGltf(const Rig& rig, const std::vector<RigNode>& pose) {
  const std::vector<M4> g = Globals(rig, pose);
  std::vector<std::array<double, 3>> out;
  for (const RigMesh& mesh : rig.meshes) {
    const RigSkin& skin = rig.skins[static_cast<size_t>(mesh.skin)];
    for (size_t v = 0; v * 3 < mesh.positions.size(); ++v) {
      std::array<double, 3> p{0, 0, 0};
      for (size_t e = 0; e < 4; ++e) {
        const double w = mesh.weights[v * 4 + e];
        if (w == 0) continue;
        const size_t j = mesh.joints[v * 4 + e];
        const M4 s = MulC(g[static_cast<size_t>(skin.joints[j])], skin.inverseBind[j]);
        for (int r = 0; r < 3; ++r)
          p[static_cast<size_t>(r)] += w * (s[r] * mesh.positions[v * 3] + s[4 + r] * mesh.positions[v * 3 + 1] +
                                            s[8 + r] * mesh.positions[v * 3 + 2] + s[12 + r]);
      }
      out.push_back(p);
    }
  }
  return out;
}

std::string BuildGlb(const Rig& rig) {
  GltfBuilder b;
  for (const RigNode& n : rig.nodes) {
    GltfBuilder::json node = {{"name", n.name}, {"translation", n.t}, {"rotation", {n.r.x, n.r.y, n.r.z, n.r.w}}};
    if (n.s != std::array<double, 3>{1, 1, 1}) node["scale"] = n.s;
    b.Add("nodes", node);
  }
  for (size_t i = 0; i < rig.nodes.size(); ++i)
    if (rig.nodes[i].parent >= 0) b.doc["nodes"][static_cast<size_t>(rig.nodes[i].parent)]["children"].push_back(i);
  for (const RigSkin& s : rig.skins) {
    std::vector<float> ibm;
    for (const M4& m : s.inverseBind)
      for (double v : m) ibm.push_back(static_cast<float>(v));
    b.Add("skins", {{"joints", s.joints}, {"inverseBindMatrices", b.Floats(ibm, "MAT4")}});
  }
  b.Add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.6, 0.5, 1}}}}});
  for (const RigMesh& m : rig.meshes) {
    // Two primitives per mesh: the first half of the triangles and the rest.
    const size_t half = m.indices.size() / 6 * 3;
    GltfBuilder::json attributes = {{"POSITION", b.Floats(m.positions, "VEC3", true)},
                                    {"JOINTS_0", b.Unsigned(m.joints, 5121, "VEC4")},
                                    {"WEIGHTS_0", b.Floats(m.weights, "VEC4")}};
    const std::vector<uint32_t> first(m.indices.begin(), m.indices.begin() + static_cast<long>(half)),
        second(m.indices.begin() + static_cast<long>(half), m.indices.end());
    const int mesh = b.Add(
        "meshes", {{"primitives",
                    {{{"attributes", attributes}, {"indices", b.Unsigned(first, 5123, "SCALAR")}, {"material", 0}},
                     {{"attributes", attributes}, {"indices", b.Unsigned(second, 5125, "SCALAR")}}}}});
    // The mesh node's own transform does not move a skinned mesh.
    b.Add("nodes", {{"name", m.name}, {"mesh", mesh}, {"skin", m.skin}, {"translation", {5, 0, 0}}});
  }
  for (const auto& [name, channels] : rig.animations) {
    GltfBuilder::json samplers = GltfBuilder::json::array(), list = GltfBuilder::json::array();
    for (const RigChannel& c : channels) {
      list.push_back({{"sampler", samplers.size()}, {"target", {{"node", c.node}, {"path", c.path}}}});
      samplers.push_back({{"input", b.Floats(c.times, "SCALAR", true)},
                          {"output", b.Floats(c.values, std::string(c.path) == "rotation" ? "VEC4" : "VEC3")},
                          {"interpolation", c.interp}});
    }
    b.Add("animations", {{"name", name}, {"channels", list}, {"samplers", samplers}});
  }
  return b.Glb();
}

struct Shape {
  const char* label;
  std::vector<int> parents;  // joints and helpers, parents first
  std::vector<int> helpers;  // nodes that are no joints
  bool restRotations;
  double armatureScale;                 // the armature node above the roots
  std::vector<std::vector<int>> skins;  // node indices per skin
  bool secondSkinElsewhere;             // the second skin's mesh is stored in another space
};

// The rig of a shape: nodes laid out along a curling path, a mesh per skin
// with a few vertices around each of its joints, and two animations.
Rig MakeRig(const Shape& shape) {
  Rig rig;
  RigNode armature;
  armature.name = "Armature";
  armature.joint = false;
  armature.t = {0.5, -0.25, 0.1};
  armature.r = AxisAngle(0, 1, 0, 0.4);
  armature.s = {shape.armatureScale, shape.armatureScale, shape.armatureScale};
  rig.nodes.push_back(armature);
  for (size_t i = 0; i < shape.parents.size(); ++i) {
    RigNode n;
    n.name = "j" + std::to_string(i);
    n.parent = shape.parents[i] < 0 ? 0 : shape.parents[i] + 1;
    n.t = shape.parents[i] < 0
              ? std::array<double, 3>{0.1 * static_cast<double>(i), 1, 0}
              : std::array<double, 3>{0.15 * static_cast<double>(i % 3), 0.6, 0.05 * static_cast<double>(i % 2)};
    if (shape.restRotations) n.r = AxisAngle(1, 0.3 * static_cast<double>(i), 0.5, 0.3 + 0.2 * static_cast<double>(i));
    n.joint = std::count(shape.helpers.begin(), shape.helpers.end(), static_cast<int>(i)) == 0;
    if (!n.joint) n.name = "helper" + std::to_string(i);
    rig.nodes.push_back(n);
  }
  const std::vector<M4> bind = Globals(rig, rig.nodes);
  for (size_t s = 0; s < shape.skins.size(); ++s) {
    RigSkin skin;
    if (s == 1 && shape.secondSkinElsewhere) skin.space = Trs({0.3, 0.2, -0.4}, AxisAngle(0, 0, 1, 0.7), {1, 1, 1});
    for (int j : shape.skins[s]) {
      skin.joints.push_back(j + 1);
      // Inverse bind of a mesh stored in `space`: (bind global)^-1 * space.
      skin.inverseBind.push_back(MulC(Inverse(bind[static_cast<size_t>(j + 1)]), skin.space));
    }
    RigMesh mesh;
    mesh.name = "body" + std::to_string(s);
    mesh.skin = static_cast<int>(s);
    const M4 toSkinSpace = Inverse(skin.space);
    for (size_t k = 0; k < skin.joints.size(); ++k) {
      const M4& g = bind[static_cast<size_t>(skin.joints[k])];
      const uint32_t base = static_cast<uint32_t>(mesh.positions.size() / 3);
      const double corner[4][3] = {{0.1, 0.05, 0}, {-0.1, 0.1, 0.02}, {0, 0.3, 0.1}, {0.05, 0.2, -0.1}};
      for (const auto& c : corner) {
        const double world[3] = {g[0] * c[0] + g[4] * c[1] + g[8] * c[2] + g[12],
                                 g[1] * c[0] + g[5] * c[1] + g[9] * c[2] + g[13],
                                 g[2] * c[0] + g[6] * c[1] + g[10] * c[2] + g[14]};
        for (int r = 0; r < 3; ++r)
          mesh.positions.push_back(static_cast<float>(toSkinSpace[r] * world[0] + toSkinSpace[4 + r] * world[1] +
                                                      toSkinSpace[8 + r] * world[2] + toSkinSpace[12 + r]));
        // Its own joint and the next one of the skin.
        const uint32_t next = static_cast<uint32_t>((k + 1) % skin.joints.size());
        mesh.joints.insert(mesh.joints.end(), {static_cast<uint32_t>(k), next, 0, 0});
        mesh.weights.insert(mesh.weights.end(), {0.7f, 0.3f, 0, 0});
      }
      mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    rig.skins.push_back(skin);
    rig.meshes.push_back(mesh);
  }

  // Wave: every joint turns (linear, keys between frames), the first joint
  // also moves. Jump: starts at 0.5 s; step and cubic spline keys, and the
  // armature node above the skeleton moves.
  std::vector<RigChannel> wave, jump;
  for (size_t n = 1; n < rig.nodes.size(); ++n) {
    RigChannel c{static_cast<int>(n), "rotation", "LINEAR", {0, 0.31f, 0.77f, 1.2f}, {}};
    for (int k = 0; k < 4; ++k) {
      const Q q = Mul(rig.nodes[n].r,
                      AxisAngle(0.2, 1, 0.4 * static_cast<double>(n), 0.6 * std::sin(k + static_cast<double>(n))));
      c.values.insert(c.values.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                       static_cast<float>(q.w)});
    }
    wave.push_back(c);
  }
  wave.push_back({1, "translation", "LINEAR", {0, 1.2f}, {0.1f, 1, 0, 0.3f, 1.2f, -0.2f}});
  {
    RigChannel step{1, "rotation", "STEP", {0.5f, 0.9f, 1.4f}, {}};
    for (int k = 0; k < 3; ++k) {
      const Q q = Mul(rig.nodes[1].r, AxisAngle(1, 0, 0, 0.5 * k));
      step.values.insert(step.values.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                             static_cast<float>(q.w)});
    }
    jump.push_back(step);
    const size_t last = rig.nodes.size() - 1;
    RigChannel cubic{static_cast<int>(last), "translation", "CUBICSPLINE", {0.5f, 1.0f, 1.5f}, {}};
    const auto& t = rig.nodes[last].t;
    for (int k = 0; k < 3; ++k) {
      const float y = static_cast<float>(t[1] + 0.2 * k);
      cubic.values.insert(cubic.values.end(),
                          {0.5f, 0.2f, 0, static_cast<float>(t[0]), y, static_cast<float>(t[2]), -0.3f, 0.4f, 0.1f});
    }
    jump.push_back(cubic);
    jump.push_back({0, "translation", "LINEAR", {0.5f, 1.5f}, {0.5f, -0.25f, 0.1f, 0.5f, 0.75f, 0.1f}});
  }
  rig.animations = {{"Wave", wave}, {"Jump", jump}};

  // The model's size: the extent of its vertices in the bind pose.
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (const auto& p : SkinnedGltf(rig, rig.nodes))
    for (int c = 0; c < 3; ++c)
      lo[c] = std::min(lo[c], p[static_cast<size_t>(c)]), hi[c] = std::max(hi[c], p[static_cast<size_t>(c)]);
  rig.size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                       (hi[2] - lo[2]) * (hi[2] - lo[2]));
  return rig;
}

const Shape kShapes[] = {
    {"chain with rest rotations", {-1, 0, 1, 2}, {}, true, 1, {{0, 1, 2, 3}}, false},
    {"tree, two skins sharing joints, one bound elsewhere",
     {-1, 0, 0, 1, 1, 2, 2},
     {},
     true,
     1,
     {{0, 1, 3, 4}, {6, 5, 2, 0, 1}},
     true},
    {"two roots, no rest rotations", {-1, 0, -1, 2}, {}, false, 1, {{0, 1}, {2, 3}, {1, 3}}, false},
    {"helper node between joints, scaled armature", {-1, 0, 1, 2, 3}, {2}, true, 0.5, {{0, 1, 3, 4}}, false},
};

// ---------------------------------------------------------------------------
// The FBX side, as an importer evaluates it: every node's local transform
// from its properties and take curves, global = parent global x T x R x S;
// a skinned vertex = sum of w x global(link) x Transform x v, the file's
// Transform being inverse(TransformLink) x the mesh's bind global. Matrices here are column-major for column vectors,
// which are the sixteen numbers FBX writes for its row-vector matrices.
// ---------------------------------------------------------------------------

std::vector<double> Numbers(const FbxRecord* r) { return test::NumbersOf(r); }

M4 ToM4(const std::vector<double>& v) {
  M4 m{};
  EXPECT_EQ(v.size(), 16u);
  for (size_t i = 0; i < 16 && i < v.size(); ++i) m[i] = v[i];
  return m;
}

int64_t FrameTicks(int frame) {
  KTime t;
  t.SetSeconds(frame / 60.0);
  return t.Ticks();
}

// A curve's value at a time: its keys interpolated linearly (constant keys
// held), held outside. Every take here keys every frame, which the checks
// sample, so the value read is a key's own.
double CurveAt(const std::vector<test::CurveKey>& keys, int64_t time, double fallback) {
  if (keys.empty()) return fallback;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  size_t k = 0;
  while (keys[k + 1].time <= time) ++k;
  if (keys[k].interpolation == 'C') return keys[k].value;
  const double u = static_cast<double>(time - keys[k].time) / static_cast<double>(keys[k + 1].time - keys[k].time);
  return keys[k].value + (keys[k + 1].value - keys[k].value) * u;
}

// Column-vector rotation of the file's Euler angles (degrees, X then Y then Z).
M4 Euler(const std::vector<double>& degrees) { return EulerRow(degrees[0], degrees[1], degrees[2]); }

const char* const kParts[3] = {"T", "R", "S"};

struct FileNode {
  std::string name, type, parent;  // parent: the key of the parent node, empty at the root
  std::vector<double> p[3] = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};  // Lcl Translation, Rotation, Scaling
  std::vector<double> preRotation{0, 0, 0}, postRotation{0, 0, 0};
  int inheritType = 0, rotationOrder = 0;
};

struct FileCluster {
  std::string bone;  // node key
  std::vector<double> indexes, weights;
  M4 transform{}, transformLink{};
};

struct FileMesh {
  std::vector<double> vertices;
  std::vector<FileCluster> clusters;
};

struct FbxRig {
  FbxRecord root;
  std::map<std::string, FileNode> nodes;                      // by key: "Model::name" (6.1) or the id (7.4)
  std::map<std::string, FileMesh> meshes;                     // by the mesh node's name
  std::map<std::string, M4> bindPose;                         // node key -> matrix
  std::map<std::string, std::vector<test::CurveKey>> curves;  // "take|node key|part|axis"
  std::vector<std::string> takes;

  static std::string CurveKey(const std::string& take, const std::string& node, int part, int axis) {
    return take + "|" + node + "|" + kParts[part] + "|" + std::to_string(axis);
  }
  static std::string Unprefixed(const std::string& text) {
    const size_t colons = text.find("::");
    return colons == std::string::npos ? text : text.substr(colons + 2);
  }
  static void ReadProperty(FileNode& n, const std::string& name, const std::vector<double>& v) {
    if (name == "Lcl Translation") n.p[0] = v;
    if (name == "Lcl Rotation") n.p[1] = v;
    if (name == "Lcl Scaling") n.p[2] = v;
    if (name == "PreRotation") n.preRotation = v;
    if (name == "PostRotation") n.postRotation = v;
    if (name == "InheritType" && !v.empty()) n.inheritType = static_cast<int>(v[0]);
    if (name == "RotationOrder" && !v.empty()) n.rotationOrder = static_cast<int>(v[0]);
  }
  static std::vector<double> PropertyNumbers(const FbxRecord& p, size_t from) {
    std::vector<double> v;
    for (size_t i = from; i < p.values.size(); ++i)
      if (p.values[i].IsNumber() || p.values[i].IsInteger()) v.push_back(test::Number(p.values[i]));
    return v;
  }

  bool Load(const std::string& path) {
    FbxReader reader;
    if (!reader.ReadTree(path, root, FbxReadOptions::Strict())) {
      ADD_FAILURE() << reader.Error();
      return false;
    }
    if (!root.Find("Objects") || !root.Find("Connections")) {
      ADD_FAILURE() << "no objects or connections";
      return false;
    }
    const FbxRecord* header = root.Find("FBXHeaderExtension");
    const FbxRecord* version = header ? header->Find("FBXVersion") : nullptr;
    if (!version || version->values.empty()) {
      ADD_FAILURE() << "no FBXVersion";
      return false;
    }
    return version->values[0].integer < 7000 ? Load61() : Load74();
  }

  bool Load61() {
    std::map<std::string, const FbxRecord*> objects;
    std::map<std::string, std::vector<std::string>> sources;
    for (const FbxRecord& r : root.Find("Objects")->children) {
      if (r.values.empty()) continue;
      objects[r.values[0].Text()] = &r;
      if (r.name == "Model") {
        FileNode& n = nodes[r.values[0].Text()];
        n.name = Unprefixed(r.values[0].Text());
        n.type = r.values.size() > 1 ? r.values[1].Text() : "";
        if (const FbxRecord* props = r.Find("Properties60"))
          for (const FbxRecord& p : props->children) ReadProperty(n, p.values.at(0).Text(), PropertyNumbers(p, 3));
      }
    }
    for (const FbxRecord& c : root.Find("Connections")->children) {
      const std::string from = c.values.at(1).Text(), to = c.values.at(2).Text();
      sources[to].push_back(from);
      if (nodes.count(from) && nodes.count(to)) nodes[from].parent = to;
    }
    for (const FbxRecord& r : root.Find("Objects")->children) {
      if (r.name == "Model" && r.Find("Vertices"))
        ReadMesh(Unprefixed(r.values[0].Text()), Numbers(r.Find("Vertices")), sources[r.values[0].Text()], sources,
                 objects);
      if (r.name == "Pose")
        for (const FbxRecord& node : r.children)
          if (node.name == "PoseNode")
            bindPose[node.Find("Node")->values.at(0).Text()] = ToM4(Numbers(node.Find("Matrix")));
    }
    for (const FbxRecord& take : root.Find("Takes")->children) {
      if (take.name != "Take") continue;
      takes.push_back(take.values.at(0).Text());
      for (const FbxRecord& model : take.children)
        if (model.name == "Model")
          for (int part = 0; part < 3; ++part)
            for (int axis = 0; axis < 3; ++axis) {
              auto keys = test::TransformCurve(&model, kParts[part], axis);
              if (!keys.empty()) curves[CurveKey(takes.back(), model.values.at(0).Text(), part, axis)] = keys;
            }
    }
    return true;
  }

  // The skin deformers among a mesh's sources, their clusters and links.
  template <typename Key>
  void ReadMesh(const std::string& name, std::vector<double> vertices, const std::vector<Key>& meshSources,
                std::map<Key, std::vector<Key>>& sources, std::map<Key, const FbxRecord*>& objects) {
    FileMesh& mesh = meshes[name];
    mesh.vertices = std::move(vertices);
    for (const Key& skin : meshSources) {
      const FbxRecord* s = objects[skin];
      if (!s || s->name != "Deformer") continue;
      for (const Key& clusterKey : sources[skin]) {
        const FbxRecord* cluster = objects[clusterKey];
        if (!cluster || cluster->name != "Deformer") continue;
        FileCluster c;
        for (const Key& link : sources[clusterKey])
          if (objects[link] && objects[link]->name == "Model") c.bone = KeyText(link);
        c.indexes = Numbers(cluster->Find("Indexes"));
        c.weights = Numbers(cluster->Find("Weights"));
        c.transform = ToM4(Numbers(cluster->Find("Transform")));
        c.transformLink = ToM4(Numbers(cluster->Find("TransformLink")));
        mesh.clusters.push_back(c);
      }
    }
  }
  static std::string KeyText(const std::string& key) { return key; }
  static std::string KeyText(int64_t key) { return std::to_string(key); }

  bool Load74() {
    std::map<int64_t, const FbxRecord*> objects;
    std::map<int64_t, std::vector<int64_t>> sources;
    for (const FbxRecord& r : root.Find("Objects")->children) {
      if (r.values.empty() || !r.values[0].IsInteger()) continue;
      objects[r.values[0].integer] = &r;
      if (r.name == "Model") {
        FileNode& n = nodes[std::to_string(r.values[0].integer)];
        n.name = Unprefixed(r.values.at(1).Text());
        n.type = r.values.size() > 2 ? r.values[2].Text() : "";
        if (const FbxRecord* props = r.Find("Properties70"))
          for (const FbxRecord& p : props->children) ReadProperty(n, p.values.at(0).Text(), PropertyNumbers(p, 4));
      }
    }
    std::map<int64_t, std::pair<int64_t, std::string>> curveNodeOf, modelOf;
    std::map<int64_t, int64_t> layerOf, stackOf;
    for (const FbxRecord& c : root.Find("Connections")->children) {
      const int64_t child = c.values.at(1).integer, parent = c.values.at(2).integer;
      sources[parent].push_back(child);
      const FbxRecord* from = objects.count(child) ? objects[child] : nullptr;
      const FbxRecord* to = objects.count(parent) ? objects[parent] : nullptr;
      if (!from || !to) continue;
      const std::string property = c.values.size() > 3 ? c.values[3].Text() : "";
      if (from->name == "Model" && to->name == "Model") nodes[std::to_string(child)].parent = std::to_string(parent);
      if (from->name == "AnimationCurve" && to->name == "AnimationCurveNode") curveNodeOf[child] = {parent, property};
      if (from->name == "AnimationCurveNode" && to->name == "Model") modelOf[child] = {parent, property};
      if (from->name == "AnimationCurveNode" && to->name == "AnimationLayer") layerOf[child] = parent;
      if (from->name == "AnimationLayer" && to->name == "AnimationStack") stackOf[child] = parent;
    }
    for (const auto& [id, r] : objects) {
      if (r->name == "Geometry")
        for (const auto& [model, models] : sources)
          if (std::count(models.begin(), models.end(), id) && objects.count(model) && objects[model]->name == "Model")
            ReadMesh(Unprefixed(objects[model]->values.at(1).Text()), Numbers(r->Find("Vertices")), sources[id],
                     sources, objects);
      if (r->name == "Pose")
        for (const FbxRecord& node : r->children)
          if (node.name == "PoseNode")
            bindPose[std::to_string(node.Find("Node")->values.at(0).integer)] = ToM4(Numbers(node.Find("Matrix")));
      if (r->name == "AnimationStack") takes.push_back(Unprefixed(r->values.at(1).Text()));
    }
    for (const auto& [curveId, node] : curveNodeOf) {
      const auto model = modelOf.find(node.first);
      const auto layer = layerOf.find(node.first);
      if (model == modelOf.end() || layer == layerOf.end()) {
        ADD_FAILURE() << "curve " << curveId << " drives no node in a take";
        continue;
      }
      const std::string& property = model->second.second;
      const int part = property == "Lcl Translation" ? 0
                       : property == "Lcl Rotation"  ? 1
                       : property == "Lcl Scaling"   ? 2
                                                     : -1;
      const int axis = node.second == "d|X" ? 0 : node.second == "d|Y" ? 1 : node.second == "d|Z" ? 2 : -1;
      EXPECT_TRUE(part >= 0 && axis >= 0) << property << " " << node.second;
      if (part < 0 || axis < 0) continue;
      const std::string take = Unprefixed(objects.at(stackOf.at(layer->second))->values.at(1).Text());
      const FbxRecord& curve = *objects.at(curveId);
      const std::vector<int64_t> times = curve.Find("KeyTime")->values.at(0).Integers();
      const std::vector<double> values = curve.Find("KeyValueFloat")->values.at(0).Numbers();
      EXPECT_EQ(times.size(), values.size());
      std::vector<test::CurveKey>& keys = curves[CurveKey(take, std::to_string(model->second.first), part, axis)];
      EXPECT_TRUE(keys.empty()) << "two curves for one component";
      for (size_t k = 0; k < std::min(times.size(), values.size()); ++k) keys.push_back({times[k], values[k], 'L'});
    }
    return true;
  }

  // A node's global matrix at a frame of a take (empty take: rest).
  M4 Global(const std::string& key, const std::string& take, int frame, std::map<std::string, M4>& done) const {
    if (const auto found = done.find(key); found != done.end()) return found->second;
    const FileNode& n = nodes.at(key);
    std::vector<double> p[3] = {n.p[0], n.p[1], n.p[2]};
    if (!take.empty())
      for (int part = 0; part < 3; ++part)
        for (int axis = 0; axis < 3; ++axis) {
          const auto curve = curves.find(CurveKey(take, key, part, axis));
          if (curve != curves.end())
            p[part][static_cast<size_t>(axis)] =
                CurveAt(curve->second, FrameTicks(frame), p[part][static_cast<size_t>(axis)]);
        }
    M4 local = MulC(MulC(Euler(n.preRotation), Euler(p[1])), Inverse(Euler(n.postRotation)));
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row) local[c * 4 + row] *= p[2][static_cast<size_t>(c)];
    for (int row = 0; row < 3; ++row) local[12 + row] = p[0][static_cast<size_t>(row)];
    const M4 global = n.parent.empty() ? local : MulC(Global(n.parent, take, frame, done), local);
    return done[key] = global;
  }

  // Skinned positions of a mesh's control points at a frame of a take.
  std::vector<std::array<double, 3>> Skinned(const std::string& meshName, const std::string& take, int frame) const {
    std::map<std::string, M4> done;
    const FileMesh& mesh = meshes.at(meshName);
    std::vector<std::array<double, 3>> skinned(mesh.vertices.size() / 3, {0, 0, 0});
    for (const FileCluster& cluster : mesh.clusters) {
      // The Transform record holds inverse(TransformLink) x the mesh's bind
      // global, as importers read it (Check holds it to that).
      const M4 m = MulC(Global(cluster.bone, take, frame, done), cluster.transform);
      for (size_t i = 0; i < cluster.indexes.size() && i < cluster.weights.size(); ++i) {
        const size_t k = static_cast<size_t>(cluster.indexes[i]);
        if (k >= skinned.size()) {
          ADD_FAILURE() << meshName << ": cluster index " << k << " past the control points";
          continue;
        }
        const double* v = &mesh.vertices[k * 3];
        for (int r = 0; r < 3; ++r)
          skinned[k][static_cast<size_t>(r)] +=
              cluster.weights[i] * (m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r]);
      }
    }
    return skinned;
  }
};

// Each control point of a written mesh is one of the rig mesh's vertices
// (the converter may repeat or reorder them): found by its position, which
// the file keeps as the asset's float.
std::vector<size_t> RigVertexOfEach(const RigMesh& rig, const std::vector<double>& vertices) {
  std::map<std::array<float, 3>, size_t> byPosition;
  for (size_t v = 0; v * 3 < rig.positions.size(); ++v)
    byPosition.insert({{rig.positions[v * 3], rig.positions[v * 3 + 1], rig.positions[v * 3 + 2]}, v});
  std::vector<size_t> out;
  for (size_t k = 0; k * 3 + 2 < vertices.size(); ++k) {
    const auto found = byPosition.find({static_cast<float>(vertices[k * 3]), static_cast<float>(vertices[k * 3 + 1]),
                                        static_cast<float>(vertices[k * 3 + 2])});
    EXPECT_NE(found, byPosition.end()) << "control point " << k << " is no vertex of " << rig.name;
    out.push_back(found == byPosition.end() ? 0 : found->second);
  }
  return out;
}

struct RoundTripCase {
  FbxFileFormat format;
  bool bake;
};

class GltfRoundTrip : public ::testing::Test {
 protected:
  void Check(const Shape& shape, const RoundTripCase& form) {
    const std::string label = std::string(shape.label) +
                              (form.format.version == FbxFileVersion::kFbx74 ? ", 7.4" : ", 6.1") +
                              (form.format.ascii ? " ASCII" : " binary") + (form.bake ? ", baked" : ", keyed");
    SCOPED_TRACE(label);
    const Rig rig = MakeRig(shape);
    input::AssetScene asset;
    std::string error;
    ASSERT_TRUE(input::ReadGltfAsset(BuildGlb(rig), "rig.glb", {}, asset, error)) << error;
    EXPECT_TRUE(asset.notes.empty()) << ::testing::PrintToString(asset.notes);
    const std::string path = test::TestDir() + "/rig.fbx";
    tools::AssetExportRequest request;
    request.format = form.format;
    request.bake = form.bake;
    std::ostringstream out, err;
    ASSERT_EQ(tools::ExportAsset(asset, "rig.glb", path, request, out, err), tools::kExitSuccess) << err.str();
    // The one note a rig may give: shared joints bound elsewhere by a
    // second skin, which the bind pose cannot hold twice.
    if (shape.secondSkinElsewhere) EXPECT_NE(err.str().find("bound at different places"), std::string::npos);
    else EXPECT_EQ(err.str(), "");

    FbxRig file;
    ASSERT_TRUE(file.Load(path));
    // Every node of the asset, joints as limb nodes, composed as a plain
    // product of parent and child (inheritance RSrs) in X Y Z order.
    size_t written = 0;
    for (const RigNode& n : rig.nodes)
      for (const auto& [key, node] : file.nodes)
        if (node.name == n.name) {
          ++written;
          EXPECT_EQ(node.type, n.joint ? "LimbNode" : "Null") << n.name;
          EXPECT_EQ(node.inheritType, 1) << n.name;
          EXPECT_EQ(node.rotationOrder, 0) << n.name;
        }
    EXPECT_EQ(written, rig.nodes.size());

    // The bind pose holds each bone's TransformLink. The bind pose keeps the
    // inverse of the asset's matrix to the last bit, the cluster's
    // TransformLink within 1e-7 of it (seen: 2.3e-8), so they are held to
    // float32 resolution here and the positions below to the rig's tolerance.
    std::map<std::string, const FileCluster*> clusterOf;
    // (Of the first skin: the second of a shape may bind elsewhere.)
    for (const FileCluster& c : file.meshes[rig.meshes[0].name].clusters) clusterOf[c.bone] = &c;
    ASSERT_FALSE(file.bindPose.empty());
    for (const auto& [bone, cluster] : clusterOf) {
      ASSERT_TRUE(file.bindPose.count(bone)) << file.nodes.at(bone).name;
      for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(file.bindPose.at(bone)[i], cluster->transformLink[i], 1e-7) << file.nodes.at(bone).name;
    }

    // Transform and TransformLink agree on where the mesh was bound: the
    // skinned mesh nodes stand at the origin, as their bind pose says.
    for (const RigMesh& m : rig.meshes)
      for (const FileCluster& c : file.meshes[m.name].clusters) {
        const M4 meshBind = MulC(c.transformLink, c.transform);
        for (size_t i = 0; i < 16; ++i)
          EXPECT_NEAR(meshBind[i], Identity()[i], 1e-6) << m.name << " cluster of " << file.nodes.at(c.bone).name;
      }
    const double tolerance = 1e-4 * rig.size;
    std::vector<std::vector<size_t>> rigVertex;
    for (const RigMesh& m : rig.meshes) {
      ASSERT_TRUE(file.meshes.count(m.name)) << m.name;
      rigVertex.push_back(RigVertexOfEach(m, file.meshes.at(m.name).vertices));
      std::set<size_t> covered(rigVertex.back().begin(), rigVertex.back().end());
      EXPECT_EQ(covered.size(), m.positions.size() / 3) << m.name;
    }
    if (HasFailure()) return;
    // Both sides, every mesh's control points in order.
    const auto compare = [&](const std::vector<RigNode>& pose, const std::string& take, int frame,
                             const std::string& where) {
      const std::vector<std::array<double, 3>> expected = SkinnedGltf(rig, pose);
      double worst = 0;
      size_t first = 0;
      for (size_t m = 0; m < rig.meshes.size(); ++m) {
        const std::vector<std::array<double, 3>> actual = file.Skinned(rig.meshes[m].name, take, frame);
        for (size_t k = 0; k < actual.size(); ++k)
          for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(expected[first + rigVertex[m][k]][c] - actual[k][c]));
        first += rig.meshes[m].positions.size() / 3;
      }
      EXPECT_LE(worst, tolerance) << where;
    };
    // At rest the file gives back the bind shape.
    compare(rig.nodes, "", 0, "rest");

    for (const auto& [name, channels] : rig.animations) {
      ASSERT_NE(std::find(file.takes.begin(), file.takes.end(), name), file.takes.end()) << name;
      double first = 1e9, last = -1e9;
      for (const RigChannel& c : channels)
        first = std::min<double>(first, c.times.front()), last = std::max<double>(last, c.times.back());
      const int f0 = static_cast<int>(std::floor(first * 60 + 1e-6)),
                f1 = static_cast<int>(std::ceil(last * 60 - 1e-6));
      for (int f = f0; f <= f1; ++f) {
        const double t = std::min(std::max(f / 60.0, first), last);
        compare(Pose(rig, channels, t), name, f, name + " frame " + std::to_string(f));
        if (HasFailure()) return;
      }
    }
  }
};

TEST_F(GltfRoundTrip, SkinnedPositionsMatchAtEveryFrameKeyedAndBaked) {
  const RoundTripCase kForms[] = {{{FbxFileVersion::kFbx74, false}, false}, {{FbxFileVersion::kFbx74, false}, true},
                                  {{FbxFileVersion::kFbx74, true}, false},  {{FbxFileVersion::kFbx61, false}, false},
                                  {{FbxFileVersion::kFbx61, false}, true},  {{FbxFileVersion::kFbx61, true}, true}};
  for (const Shape& shape : kShapes)
    for (const RoundTripCase& form : kForms) {
      Check(shape, form);
      if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace rigloft
