// glTF rigs in, FBX out, through the product's plug-in: generated rigs (rest
// rotations on the joints, helper nodes between joints, a scaled and
// animated armature, several skins sharing joints, one bound in another
// space, two animations with linear, step and cubic spline keys) are
// converted, exported keyed and baked, and read back. At every frame of each
// animation the skinned vertex positions computed from the file (its
// clusters' Transform records, the bind pose and the take curves)
// must equal those computed from the glTF rig itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "input/GltfFile.h"
#include "reader/FbxReader.h"
#include "stream/KTime.h"
#include "tests/support/DialogScript.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;
using test::GltfBuilder;

// ---------------------------------------------------------------------------
// Math of the test's own: column-major matrices for the glTF side, row-major
// row-vector matrices for the FBX side.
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

// Row-major product a * b (row vectors): the same arithmetic on transposes.
M4 MulR(const M4& a, const M4& b) {
  M4 r{};
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) r[row * 4 + c] += a[row * 4 + k] * b[k * 4 + c];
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

// Row-vector rotation of Euler angles in degrees, X then Y then Z.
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
// The FBX side
// ---------------------------------------------------------------------------

std::vector<double> Numbers(const FbxRecord* r, size_t from = 0) {
  std::vector<double> out;
  if (!r) return out;
  for (size_t i = from; i < r->values.size(); ++i) out.push_back(test::Number(r->values[i]));
  return out;
}

M4 ToM4(const std::vector<double>& v) {
  M4 m{};
  for (size_t i = 0; i < 16 && i < v.size(); ++i) m[i] = v[i];
  return m;
}

int64_t FrameTicks(int frame) {
  KTime t;
  t.SetSeconds(frame / 60.0);
  return t.Ticks();
}

// A curve's value at a time: its keys interpolated linearly, held outside.
double CurveAt(const std::vector<test::CurveKey>& keys, int64_t time, double fallback) {
  if (keys.empty()) return fallback;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  size_t k = 0;
  while (keys[k + 1].time < time) ++k;
  const double u = static_cast<double>(time - keys[k].time) / static_cast<double>(keys[k + 1].time - keys[k].time);
  return keys[k].value + (keys[k + 1].value - keys[k].value) * u;
}

struct FbxRig {
  FbxRecord root;
  std::map<std::string, const FbxRecord*> objects;
  std::map<std::string, std::vector<std::string>> sources;  // destination -> sources
  std::map<std::string, std::string> parent;                // model -> parent model
  std::vector<std::string> bones;                           // limb nodes, file order
  const FbxRecord* pose = nullptr;

  bool Load(const std::string& path) {
    FbxReader reader;
    if (!reader.ReadTree(path, root, FbxReadOptions::Strict())) {
      ADD_FAILURE() << reader.Error();
      return false;
    }
    for (const FbxRecord& r : root.Find("Objects")->children) {
      if (r.values.empty()) continue;
      objects[r.values[0].Text()] = &r;
      if (r.name == "Pose") pose = &r;
      if (r.name == "Model" && r.values.size() > 1 && r.values[1].Text() == "LimbNode")
        bones.push_back(r.values[0].Text());
    }
    for (const FbxRecord& c : root.Find("Connections")->children) {
      const std::string from = c.values.at(1).Text(), to = c.values.at(2).Text();
      sources[to].push_back(from);
      if (from.rfind("Model::", 0) == 0 && to.rfind("Model::", 0) == 0) parent[from] = to;
    }
    return true;
  }

  std::vector<double> Property(const std::string& model, const char* name) const {
    for (const FbxRecord& p : objects.at(model)->Find("Properties60")->children)
      if (p.values.at(0).Text() == name) return Numbers(&p, 3);
    return {};
  }

  // The cluster of a mesh's skin that a bone drives.
  const FbxRecord* ClusterOf(const std::string& mesh, const std::string& bone) const {
    for (const std::string& skin : sources.at(mesh)) {
      if (skin.rfind("Deformer::", 0) != 0) continue;
      for (const std::string& cluster : sources.at(skin)) {
        const auto& links = sources.at(cluster);
        if (std::find(links.begin(), links.end(), bone) != links.end()) return objects.at(cluster);
      }
    }
    return nullptr;
  }

  // Row-vector globals of every bone at a frame of a take (null: rest).
  std::map<std::string, M4> Globals(const FbxRecord* take, int frame) const {
    std::map<std::string, M4> local, global;
    for (const std::string& bone : bones) {
      std::vector<double> t = Property(bone, "Lcl Translation"), r = Property(bone, "Lcl Rotation");
      const FbxRecord* model = take ? test::Child(take, "Model", bone) : nullptr;
      for (int axis = 0; axis < 3; ++axis) {
        t[static_cast<size_t>(axis)] =
            CurveAt(test::TransformCurve(model, "T", axis), FrameTicks(frame), t[static_cast<size_t>(axis)]);
        r[static_cast<size_t>(axis)] =
            CurveAt(test::TransformCurve(model, "R", axis), FrameTicks(frame), r[static_cast<size_t>(axis)]);
      }
      M4 m = EulerRow(r[0], r[1], r[2]);
      m[12] = t[0], m[13] = t[1], m[14] = t[2];
      local[bone] = m;
    }
    for (const std::string& bone : bones) {  // parents come first in the file
      auto p = parent.find(bone);
      global[bone] = p != parent.end() && global.count(p->second) ? MulR(local[bone], global[p->second]) : local[bone];
    }
    return global;
  }

  // Skinned positions of every mesh at a frame, meshes in the order given.
  std::vector<std::array<double, 3>> Skinned(const std::vector<std::string>& meshes, const FbxRecord* take,
                                             int frame) const {
    const std::map<std::string, M4> g = Globals(take, frame);
    std::vector<std::array<double, 3>> out;
    for (const std::string& mesh : meshes) {
      const std::vector<double> v = Numbers(objects.at(mesh)->Find("Vertices"));
      std::vector<std::array<double, 3>> skinned(v.size() / 3, {0, 0, 0});
      for (const std::string& skin : sources.at(mesh)) {
        if (skin.rfind("Deformer::", 0) != 0) continue;
        for (const std::string& clusterName : sources.at(skin)) {
          const FbxRecord* cluster = objects.at(clusterName);
          const std::vector<double> indexes = Numbers(cluster->Find("Indexes")),
                                    weights = Numbers(cluster->Find("Weights"));
          std::string bone;
          for (const std::string& s : sources.at(clusterName))
            if (s.rfind("Model::", 0) == 0) bone = s;
          // The file's Transform record is already the mesh's bind matrix
          // times the inverse of TransformLink, as importers read it.
          const M4 m = MulR(ToM4(Numbers(cluster->Find("Transform"))), g.at(bone));
          for (size_t i = 0; i < indexes.size(); ++i) {
            const size_t k = static_cast<size_t>(indexes[i]);
            for (int c = 0; c < 3; ++c)
              skinned[k][static_cast<size_t>(c)] +=
                  weights[i] * (v[k * 3] * m[c] + v[k * 3 + 1] * m[4 + c] + v[k * 3 + 2] * m[8 + c] + m[12 + c]);
          }
        }
      }
      out.insert(out.end(), skinned.begin(), skinned.end());
    }
    return out;
  }
};

class GltfRoundTrip : public LoadedPluginTest {
 protected:
  void SetUp() override { LoadPlugin(RIGLOFT_REAL_PLUGIN); }

  void Check(const Shape& shape, bool bake) {
    SCOPED_TRACE(std::string(shape.label) + (bake ? ", baked" : ", keyed"));
    const Rig rig = MakeRig(shape);
    input::SceneImport import;
    std::string error;
    ASSERT_TRUE(input::GltfFile::Parse(BuildGlb(rig), "rig.glb", "rig.fbx", import, error)) << error;
    EXPECT_TRUE(import.notes.empty()) << ::testing::PrintToString(import.notes);
    const input::HostScene scene = import.scene;
    auto document = HostDocument::Create(std::move(import.scene), error);
    ASSERT_TRUE(document) << error;
    host_ = std::make_unique<Host>(std::move(document));
    {
      ScopedCurrentHost current(*host_);
      ASSERT_EQ(driver_.Export(0, "rig.fbx", host_->Document().Handle(), bake ? test::Click(ui::kIdBake) + "ok" : "ok"),
                1);
    }
    FbxRig file;
    ASSERT_TRUE(file.Load("rig.fbx"));
    ASSERT_EQ(file.bones.size(), scene.bones.size());
    std::vector<std::string> meshes;
    for (const RigMesh& m : rig.meshes) meshes.push_back("Model::" + m.name);

    // The bind pose holds each bone's TransformLink.
    ASSERT_NE(file.pose, nullptr);
    for (const FbxRecord& node : file.pose->children) {
      if (node.name != "PoseNode") continue;
      const std::string bone = node.Find("Node")->values.at(0).Text();
      const FbxRecord* cluster = file.ClusterOf(meshes[0], bone);
      ASSERT_NE(cluster, nullptr) << bone;
      EXPECT_EQ(Numbers(node.Find("Matrix")), Numbers(cluster->Find("TransformLink"))) << bone;
    }

    // At rest the file gives back the bind shape.
    const double tolerance = 1e-4 * rig.size;
    const auto compare = [&](const std::vector<std::array<double, 3>>& expected,
                             const std::vector<std::array<double, 3>>& actual, const std::string& where) {
      ASSERT_EQ(expected.size(), actual.size()) << where;
      double worst = 0;
      for (size_t v = 0; v < expected.size(); ++v)
        for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(expected[v][c] - actual[v][c]));
      EXPECT_LE(worst, tolerance) << where;
    };
    compare(SkinnedGltf(rig, rig.nodes), file.Skinned(meshes, nullptr, 0), "rest");

    const FbxRecord* takes = file.root.Find("Takes");
    for (const auto& [name, channels] : rig.animations) {
      const FbxRecord* take = test::Child(takes, "Take", name);
      ASSERT_NE(take, nullptr) << name;
      double first = 1e9, last = -1e9;
      for (const RigChannel& c : channels)
        first = std::min<double>(first, c.times.front()), last = std::max<double>(last, c.times.back());
      const int f0 = static_cast<int>(std::floor(first * 60 + 1e-6)),
                f1 = static_cast<int>(std::ceil(last * 60 - 1e-6));
      int checked = 0;
      for (int f = f0; f <= f1; ++f, ++checked) {
        const double t = std::min(std::max(f / 60.0, first), last);
        compare(SkinnedGltf(rig, Pose(rig, channels, t)), file.Skinned(meshes, take, f),
                name + " frame " + std::to_string(f));
        if (HasFailure()) return;
      }
      EXPECT_EQ(checked, f1 - f0 + 1);
    }
  }
};

TEST_F(GltfRoundTrip, SkinnedPositionsMatchAtEveryFrameKeyedAndBaked) {
  for (const Shape& shape : kShapes) {
    Check(shape, false);
    Check(shape, true);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace rigloft::host

#endif  // RIGLOFT_REAL_PLUGIN
