// Meshes and skins: the joints of all skins become bones, each skinned mesh
// node one host object with its weights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "input/GltfConvert.h"
#include "input/SceneFile.h"

namespace rigloft::input::gltf {

namespace {

constexpr size_t kMaxWeightSets = 8;

struct Influence {
  int bone;
  float weight;
};

uint32_t PackColor(const float* c, size_t width) {
  const auto byte = [](float v) {
    return static_cast<uint32_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f));
  };
  const uint32_t alpha = width == 4 ? byte(c[3]) : 255;
  return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | alpha << 24;
}

// The one place faces are stored into the host scene: a triangle in glTF
// order (counter-clockwise seen from its front), stored in host order, which
// the plug-in reverses on the way to the file.
void AddTriangle(SceneObject& object, const int (&v)[3], const std::array<float, 2> (&uv)[3], int material,
                 const uint32_t* colors) {
  const int vertex[3] = {v[0], v[2], v[1]};
  const std::array<float, 2> corners[3] = {uv[0], uv[2], uv[1]};
  const uint32_t colorOf[3] = {colors ? colors[0] : 0, colors ? colors[2] : 0, colors ? colors[1] : 0};
  object.AddFace(vertex, 3, material, corners, colors ? colorOf : nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Bones
// ---------------------------------------------------------------------------

void Converter::Bones() {
  const size_t nodes = m_.nodes.size();
  std::vector<char> hasBind(nodes, 0);
  inverseBind_.assign(nodes, Mat4{});
  skinCorrection_.assign(m_.skins.size(), Mat4{});
  for (size_t k = 0; k < m_.skins.size(); ++k) {
    const Skin& skin = m_.skins[k];
    const std::string what = Object("skins", k, skin.name);
    std::vector<Mat4> ibm(skin.joints.size());
    if (skin.inverseBindMatrices >= 0) {
      std::vector<float> values;
      const size_t count =
          accessors_.Floats(skin.inverseBindMatrices, {kMat4}, false, values, what + ".inverseBindMatrices");
      if (count < skin.joints.size())
        Fail(what + ".inverseBindMatrices: " + std::to_string(count) + " matrices for " +
             std::to_string(skin.joints.size()) + " joints");
      for (size_t j = 0; j < ibm.size(); ++j) {
        for (int e = 0; e < 16; ++e) ibm[j].m[e] = values[j * 16 + static_cast<size_t>(e)];
        if (!IsAffine(ibm[j])) Fail(what + ".inverseBindMatrices[" + std::to_string(j) + "]: not an affine transform");
      }
    }
    std::set<int> seen;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      const int joint = skin.joints[j];
      if (joint < 0 || static_cast<size_t>(joint) >= nodes)
        Fail(what + ".joints[" + std::to_string(j) + "]: node " + std::to_string(joint) + " does not exist (" +
             std::to_string(nodes) + " nodes)");
      if (!seen.insert(joint).second)
        Fail(what + ".joints[" + std::to_string(j) + "]: " + NodeName(joint) + " is listed twice");
    }
    // A skin bound in another space than an earlier skin sharing its
    // joints gets its vertices moved into that space (correction C, with
    // the earlier inverse bind I_j: I_j * C = this skin's inverse bind).
    Mat4 correction;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      const size_t n = static_cast<size_t>(skin.joints[j]);
      if (!hasBind[n]) continue;
      Mat4 bind;
      if (!InvertAffine(inverseBind_[n], bind)) Fail(what + ": singular inverse bind matrix");
      correction = Mul(bind, ibm[j]);
      break;
    }
    Mat4 undo;
    if (!InvertAffine(correction, undo)) Fail(what + ".inverseBindMatrices: singular inverse bind matrix");
    skinCorrection_[k] = correction;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      const size_t n = static_cast<size_t>(skin.joints[j]);
      const Mat4 expected = Mul(ibm[j], undo);
      if (!hasBind[n]) {
        Mat4 check;
        if (!InvertAffine(expected, check))
          Fail(what + ".inverseBindMatrices[" + std::to_string(j) + "]: singular matrix");
        inverseBind_[n] = expected;
        hasBind[n] = 1;
        continue;
      }
      double scale = 1;
      for (double v : expected.m) scale = std::max(scale, std::fabs(v));
      if (!NearlyEqual(expected, inverseBind_[n], 1e-4 * scale))
        Fail(what + ".inverseBindMatrices[" + std::to_string(j) + "]: binds " + NodeName(n) +
             " differently from an earlier skin sharing it, in a way one transform of the mesh cannot reconcile");
    }
  }

  // Bones in depth-first order; a bone's parent is its nearest joint above.
  boneOfNode_.assign(nodes, -1);
  std::vector<int> jointAbove(nodes, -1);
  for (int n : order_) {
    const size_t node = static_cast<size_t>(n);
    const int p = parent_[node];
    if (p >= 0) jointAbove[node] = boneOfNode_[static_cast<size_t>(p)] >= 0 ? p : jointAbove[static_cast<size_t>(p)];
    if (!hasBind[node]) continue;
    boneOfNode_[node] = static_cast<int>(out_.scene.bones.size());
    boneNode_.push_back(n);
    SceneBone bone;
    bone.name = FitHostText(m_.nodes[node].name.empty() ? "node" + std::to_string(node) : m_.nodes[node].name,
                            SceneFile::kNameCapacity, NodeName(node), out_.notes);
    bone.parent = jointAbove[node] >= 0 ? boneOfNode_[static_cast<size_t>(jointAbove[node])] : -1;
    Mat4 bind;
    InvertAffine(inverseBind_[node], bind);
    for (int c = 0; c < 3; ++c) bone.head[static_cast<size_t>(c)] = static_cast<float>(bind.at(c, 3));
    for (int c = 0; c < 3; ++c) {
      const double y = bind.at(c, 1);
      bindY_.push_back(y);
    }
    out_.scene.bones.push_back(bone);
  }
  FoldStaticScale();
}

// The bone model holds rotation and translation only. A joint whose
// skinning matrix at rest scales uniformly by k (a scaled skeleton, or a
// scaled parent its inverse bind matrices leave out) shows the mesh k times
// its bind size: the bone's head and the vertices it moves are scaled by k
// here, and the animation keys are taken of the skinning matrix with k
// divided out, so that the export poses exactly as the asset does as long
// as k does not change. Scale that changes over time stays, and the
// animation warns about it (see AnimationOf).
void Converter::FoldStaticScale() {
  const size_t nodes = m_.nodes.size(), bones = out_.scene.bones.size();
  std::vector<Mat4> restGlobal(nodes);
  for (int n : order_) {
    const size_t i = static_cast<size_t>(n);
    restGlobal[i] = parent_[i] >= 0 ? Mul(restGlobal[static_cast<size_t>(parent_[i])], restLocal_[i]) : restLocal_[i];
  }
  boneScale_.assign(bones, 1.0);
  std::string folded;
  size_t foldedCount = 0;
  for (size_t b = 0; b < bones; ++b) {
    const size_t node = static_cast<size_t>(boneNode_[b]);
    const double k = UniformScale(Mul(restGlobal[node], inverseBind_[node]));
    if (std::fabs(k - 1) < 1e-5) continue;
    boneScale_[b] = k;
    for (float& c : out_.scene.bones[b].head) c = static_cast<float>(c * k);
    if (foldedCount++ < 3) folded += (folded.empty() ? "" : ", ") + NodeName(node) + " " + std::to_string(k);
  }
  if (foldedCount)
    out_.notes.push_back(
        "a scale that does not change is folded into the bind positions, vertices and bone "
        "translations (" +
        folded + (foldedCount > 3 ? " and " + std::to_string(foldedCount - 3) + " more joints" : "") + ")");
}

double Converter::ModelSize() const {
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  const auto grow = [&](const Vec3& p) {
    for (size_t c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
  };
  for (const SceneObject& o : out_.scene.objects)
    for (const Vec3& v : o.vertices) grow(v);
  for (const SceneBone& b : out_.scene.bones) grow(b.head);
  double size = 0;
  if (lo[0] <= hi[0])
    size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
  if (!(size > 0)) size = 1;
  return size;
}

void Converter::Tails() {
  auto& bones = out_.scene.bones;
  // The model's size, for the step of a lonely leaf.
  const double size = ModelSize();
  std::vector<Vec3d> sum(bones.size(), {0, 0, 0});
  std::vector<int> children(bones.size(), 0);
  for (const SceneBone& b : bones) {
    if (b.parent < 0) continue;
    const size_t p = static_cast<size_t>(b.parent);
    for (size_t c = 0; c < 3; ++c) sum[p][c] += b.head[c];
    ++children[p];
  }
  for (size_t i = 0; i < bones.size(); ++i) {
    SceneBone& b = bones[i];
    double tail[3], length = 0;
    for (size_t c = 0; c < 3; ++c) {
      tail[c] = children[i] ? sum[i][c] / children[i] : b.head[c];
      length += (tail[c] - b.head[c]) * (tail[c] - b.head[c]);
    }
    if (std::sqrt(length) <= 1e-6 * size) {
      double step = 0.05 * size;
      if (b.parent >= 0) {
        const Vec3& ph = bones[static_cast<size_t>(b.parent)].head;
        double d = 0;
        for (size_t c = 0; c < 3; ++c) d += (b.head[c] - ph[c]) * (b.head[c] - ph[c]);
        if (std::sqrt(d) > 1e-6 * size) step = 0.5 * std::sqrt(d);
      }
      double dir[3] = {bindY_[i * 3], bindY_[i * 3 + 1], bindY_[i * 3 + 2]};
      const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      if (n > 0) {
        for (double& d : dir) d /= n;
      } else {
        dir[0] = 0, dir[1] = 1, dir[2] = 0;
      }
      for (size_t c = 0; c < 3; ++c) tail[c] = b.head[c] + step * dir[c];
    }
    for (size_t c = 0; c < 3; ++c) b.tail[c] = static_cast<float>(tail[c]);
  }
}

namespace {

// A primitive's attribute holds one element per vertex.
void CheckCount(size_t count, size_t vertexCount, const std::string& where, const std::string& key) {
  if (count != vertexCount)
    Fail(where + ".attributes." + key + ": " + std::to_string(count) + " elements for " + std::to_string(vertexCount) +
         " vertices");
}

// Vertices, in the space of the skins' shared binding.
void AddVertices(SceneObject& object, const std::vector<float>& positions, size_t vertexCount, const Mat4& correction) {
  object.vertices.reserve(object.vertices.size() + vertexCount);
  for (size_t v = 0; v < vertexCount; ++v) {
    const double x = positions[v * 3], y = positions[v * 3 + 1], z = positions[v * 3 + 2];
    Vec3 out;
    for (int r = 0; r < 3; ++r)
      out[static_cast<size_t>(r)] = static_cast<float>(correction.at(r, 0) * x + correction.at(r, 1) * y +
                                                       correction.at(r, 2) * z + correction.at(r, 3));
    object.vertices.push_back(out);
  }
}

// A primitive's JOINTS_n/WEIGHTS_n sets, each checked as it is read (both
// attributes there, one element a vertex, every joint that carries weight
// one of the skin's), gathered into one list of influences a vertex.
GatheredWeights ReadWeights(const AttributeReader& read, size_t vertexCount, const std::vector<int>& boneOfJoint,
                            const std::string& skinName, const std::string& where) {
  size_t sets = 0;
  while (read.Index("JOINTS_" + std::to_string(sets)) >= 0 || read.Index("WEIGHTS_" + std::to_string(sets)) >= 0)
    ++sets;
  // Each set costs 4 slots per vertex, whatever accessor it repeats.
  if (sets > kMaxWeightSets)
    Fail(where + ".attributes: " + std::to_string(sets) + " sets of JOINTS_n and WEIGHTS_n (at most " +
         std::to_string(kMaxWeightSets) + " are read)");
  const auto readSet = [&](size_t set, std::vector<uint32_t>& joints, std::vector<float>& weights) {
    const std::string jk = "JOINTS_" + std::to_string(set), wk = "WEIGHTS_" + std::to_string(set);
    const int ja = read.Index(jk), wa = read.Index(wk);
    if (ja < 0 || wa < 0) Fail(where + ".attributes: " + (ja < 0 ? wk + " without " + jk : jk + " without " + wk));
    CheckCount(read.Unsigned(jk, joints), vertexCount, where, jk);
    CheckCount(read.Floats(wk, weights), vertexCount, where, wk);
    for (size_t v = 0; v < vertexCount; ++v)
      for (size_t e = 0; e < 4; ++e)
        if (weights[v * 4 + e] > 0 && joints[v * 4 + e] >= boneOfJoint.size())
          Fail(where + ".attributes." + jk + ": joint " + std::to_string(joints[v * 4 + e]) + " of vertex " +
               std::to_string(v) + " is out of range (" + skinName + " has " + std::to_string(boneOfJoint.size()) +
               " joints)");
  };
  return GatherWeights(vertexCount, sets, boneOfJoint, readSet);
}

// The static scale of the bones that move each vertex (one scale when they
// agree, as they do in a uniformly scaled skeleton), folded into its position.
void FoldBoneScale(Vec3* vertices, const std::vector<SceneInfluence>* weights, size_t count,
                   const std::vector<double>& boneScale) {
  for (size_t v = 0; v < count; ++v) {
    double k = 0, sum = 0;
    for (const SceneInfluence& i : weights[v]) {
      k += i.weight * boneScale[static_cast<size_t>(i.bone)];
      sum += i.weight;
    }
    if (!(sum > 0) || k == sum) continue;
    for (float& c : vertices[v]) c = static_cast<float>(c * (k / sum));
  }
}

// Each bone's reach: the farthest of the vertices it moves, from its head.
void ExtendReach(const Vec3* vertices, const std::vector<SceneInfluence>* weights, size_t count,
                 const std::vector<SceneBone>& bones, std::vector<double>& reach) {
  for (size_t v = 0; v < count; ++v)
    for (const SceneInfluence& i : weights[v]) {
      const Vec3& p = vertices[v];
      const Vec3& h = bones[static_cast<size_t>(i.bone)].head;
      const double d =
          std::sqrt((p[0] - h[0]) * (p[0] - h[0]) + (p[1] - h[1]) * (p[1] - h[1]) + (p[2] - h[2]) * (p[2] - h[2]));
      double& r = reach[static_cast<size_t>(i.bone)];
      r = std::max(r, d);
    }
}

// The triangles of a list, strip or fan of indices into the vertices from
// base on; uvs (two a vertex) and colours (packed, one a vertex) are null
// when the primitive has none.
void AddTriangles(SceneObject& object, const std::vector<uint32_t>& indices, int mode, size_t base, const float* uvs,
                  const uint32_t* colors, int material, const std::string& where) {
  const auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t idx[3] = {a, b, c};
    int v[3];
    std::array<float, 2> uv[3];
    uint32_t corner[3];
    for (int k = 0; k < 3; ++k) {
      v[k] = static_cast<int>(base + idx[k]);
      uv[k] = uvs ? std::array<float, 2>{uvs[idx[k] * 2], uvs[idx[k] * 2 + 1]} : std::array<float, 2>{0, 0};
      if (colors) corner[k] = colors[idx[k]];
    }
    AddTriangle(object, v, uv, material, colors ? corner : nullptr);
  };
  // Sized once: arrays grown by doubling would hold up to twice the
  // corners, resident all through the export.
  const size_t triangles = mode == kTriangles ? indices.size() / 3 : indices.size() >= 3 ? indices.size() - 2 : 0;
  object.faceStart.reserve(object.faceStart.size() + triangles);
  object.faceMaterial.reserve(object.faceMaterial.size() + triangles);
  object.cornerVertex.reserve(object.cornerVertex.size() + 3 * triangles);
  object.cornerUv.reserve(object.cornerUv.size() + 3 * triangles);
  object.cornerColor.reserve(object.cornerColor.size() + 3 * triangles);
  if (mode == kTriangles) {
    if (indices.size() % 3 != 0)
      Fail(where + ": " + std::to_string(indices.size()) + " indices are no whole number of triangles");
    for (size_t i = 0; i + 2 < indices.size(); i += 3) triangle(indices[i], indices[i + 1], indices[i + 2]);
  } else if (mode == kTriangleStrip) {
    for (size_t i = 0; i + 2 < indices.size(); ++i) {
      if (i % 2 == 0) triangle(indices[i], indices[i + 1], indices[i + 2]);
      else triangle(indices[i + 1], indices[i], indices[i + 2]);
    }
  } else {
    for (size_t i = 1; i + 1 < indices.size(); ++i) triangle(indices[i], indices[i + 1], indices[0]);
  }
}

}  // namespace

GatheredWeights GatherWeights(size_t vertexCount, size_t sets, const std::vector<int>& boneOfJoint,
                              const WeightSetReader& readSet) {
  // Each vertex gathers at most 4 per set in its own slots of one array.
  const size_t slots = 4 * sets;
  std::vector<Influence> gathered(vertexCount * slots);
  std::vector<uint8_t> used(vertexCount, 0);
  std::vector<uint32_t> joints;
  std::vector<float> weights;
  for (size_t set = 0; set < sets; ++set) {
    readSet(set, joints, weights);
    for (size_t v = 0; v < vertexCount; ++v)
      for (size_t e = 0; e < 4; ++e) {
        const float w = weights[v * 4 + e];
        if (!(w > 0)) continue;
        const int bone = boneOfJoint[joints[v * 4 + e]];
        Influence* list = &gathered[v * slots];
        Influence* end = list + used[v];
        Influence* same = std::find_if(list, end, [bone](const Influence& i) { return i.bone == bone; });
        if (same != end) same->weight += w;
        else list[used[v]++] = {bone, w};
      }
  }
  GatheredWeights result;
  result.influences.reserve(vertexCount);
  for (size_t v = 0; v < vertexCount; ++v) {
    Influence* list = gathered.data() + v * slots;
    size_t n = used[v];
    if (n > 4) {
      result.reduced = true;
      std::stable_sort(list, list + n, [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
      n = 4;
    }
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += list[i].weight;
    std::vector<SceneInfluence> influences(n);
    for (size_t i = 0; i < n; ++i) influences[i] = {list[i].bone, static_cast<float>(list[i].weight / sum)};
    result.influences.push_back(std::move(influences));
  }
  return result;
}

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------

// What the primitives of one mesh node make together, and the buffers they
// reuse from one primitive to the next.
struct Converter::MeshBuild {
  MeshBuild(const Mesh& m, const Mat4& c, std::string meshObject, std::string skinObject)
      : mesh(m), correction(c), meshName(std::move(meshObject)), skinName(std::move(skinObject)) {}

  const Mesh& mesh;
  const Mat4& correction;  // into the skins' shared binding
  std::string meshName, skinName;
  std::vector<int> boneOfJoint;  // the skin's joints as bones
  SceneObject object;
  SceneSkin skin;
  std::map<std::map<std::string, int>, size_t> vertexSets;  // attributes -> first vertex
  // Whether every primitive of triangles gives its own normals (see ShadeObject).
  bool everyNormal = true;
  bool reduced = false;  // a vertex had more than 4 influences
  std::vector<float> positions, uvs, colors;
  std::vector<uint32_t> indices;
};

void Converter::Meshes() {
  boneReach_.assign(out_.scene.bones.size(), 0.0);
  for (size_t n = 0; n < m_.nodes.size(); ++n) {
    const Node& node = m_.nodes[n];
    if (node.mesh < 0) continue;
    if (static_cast<size_t>(node.mesh) >= m_.meshes.size())
      Fail(NodeName(n) + ".mesh: mesh " + std::to_string(node.mesh) + " does not exist (" +
           std::to_string(m_.meshes.size()) + " meshes)");
    if (node.skin < 0) {
      out_.notes.push_back(NodeName(n) + ": mesh without a skin, skipped (the plug-in writes skinned meshes only)");
      continue;
    }
    if (static_cast<size_t>(node.skin) >= m_.skins.size())
      Fail(NodeName(n) + ".skin: skin " + std::to_string(node.skin) + " does not exist (" +
           std::to_string(m_.skins.size()) + " skins)");
    MeshOf(n);
  }
}

void Converter::MeshOf(size_t nodeIndex) {
  const Node& node = m_.nodes[nodeIndex];
  const size_t meshIndex = static_cast<size_t>(node.mesh);
  const Mesh& mesh = m_.meshes[meshIndex];
  const Skin& skin = m_.skins[static_cast<size_t>(node.skin)];
  MeshBuild build(mesh, skinCorrection_[static_cast<size_t>(node.skin)], Object("meshes", meshIndex, mesh.name),
                  Object("skins", static_cast<size_t>(node.skin), skin.name));
  build.boneOfJoint.reserve(skin.joints.size());
  for (int joint : skin.joints) build.boneOfJoint.push_back(boneOfNode_[static_cast<size_t>(joint)]);

  const std::string name = !node.name.empty()   ? node.name
                           : !mesh.name.empty() ? mesh.name
                                                : "mesh" + std::to_string(nodeIndex);
  build.object.name = FitHostText(name, SceneFile::kNameCapacity, NodeName(nodeIndex), out_.notes);
  build.skin.name = build.object.name;
  const std::vector<double> reachBefore = boneReach_;
  build.skin.object = static_cast<int>(out_.scene.objects.size());

  for (size_t p = 0; p < mesh.primitives.size(); ++p) PrimitiveOf(build, p);
  // A node none of whose primitives gives a triangle (points and lines only,
  // or no primitives) has nothing the plug-in's polygon meshes can hold:
  // written, it would be a mesh without polygons, which readers show as
  // nothing. It goes like a mesh without a skin, said in a note.
  if (build.object.FaceCount() == 0) {
    boneReach_ = reachBefore;
    out_.notes.push_back(NodeName(nodeIndex) + ": no triangles, skipped (the plug-in writes polygon meshes only)");
    return;
  }
  if (build.reduced)
    out_.notes.push_back(NodeName(nodeIndex) + ": vertices with more than 4 influences keep their 4 largest");
  ShadeObject(build.object, build.everyNormal);
  objectNode_.push_back(static_cast<int>(nodeIndex));
  out_.scene.objects.push_back(std::move(build.object));
  out_.scene.skins.push_back(std::move(build.skin));
}

// The shading the plug-in makes normals by. Without NORMAL glTF tells a
// client to compute flat normals: flat shading. With NORMAL the asset's own
// normals are not read (yet); smooth shading at 180 degrees comes nearest
// to them, since glTF splits a vertex wherever its normal changes (a hard
// edge is two vertices here, and stays split). It also splits vertices at
// UV seams, where the asset's normals do not change and these do, a little.
// One object holds all of a mesh's primitives, so a mesh with and without
// normals is shaded flat, as glTF demands of those without.
void Converter::ShadeObject(SceneObject& object, bool everyNormal) {
  object.shading = everyNormal ? Shading::kSmooth : Shading::kFlat;
  object.smoothAngle = everyNormal ? 180.0f : kDefaultSmoothAngle;
}

void Converter::PrimitiveOf(MeshBuild& build, size_t p) {
  const Primitive& prim = build.mesh.primitives[p];
  const std::string where = build.meshName + ".primitives[" + std::to_string(p) + "]";
  if (prim.morphTargets) Fail(where + ": morph targets are not supported");
  const auto position = prim.attributes.find("POSITION");
  int mode = prim.mode;
  if (mode != kTriangles && mode != kTriangleStrip && mode != kTriangleFan) {
    out_.notes.push_back(where + ": points or lines, skipped");
    return;
  }
  if (position == prim.attributes.end()) Fail(where + ": has no POSITION");
  if (prim.attributes.find("NORMAL") == prim.attributes.end()) build.everyNormal = false;
  if (prim.material >= 0 && static_cast<size_t>(prim.material) >= m_.materials.size())
    Fail(where + ".material: material " + std::to_string(prim.material) + " does not exist (" +
         std::to_string(m_.materials.size()) + " materials)");
  const std::unique_ptr<DracoPrimitive> draco = DecodedOrFallback(accessors_, prim, mode, where);

  // Attributes.
  const AttributeReader read(accessors_, prim, draco.get(), where);
  const size_t vertexCount = read.Floats("POSITION", build.positions);
  // Primitives of the same vertices (one per material, say) share them.
  const auto known = draco ? build.vertexSets.end() : build.vertexSets.find(prim.attributes);
  const bool reuse = known != build.vertexSets.end();
  const size_t base = reuse ? known->second : build.object.vertices.size();
  if (!reuse && !draco) build.vertexSets.emplace(prim.attributes, base);
  if (base + vertexCount > static_cast<size_t>(std::numeric_limits<int>::max())) Fail(where + ": too many vertices");
  const bool hasUv = read.Index("TEXCOORD_0") >= 0;
  if (hasUv) CheckCount(read.Floats("TEXCOORD_0", build.uvs), vertexCount, where, "TEXCOORD_0");
  const bool hasColor = read.Index("COLOR_0") >= 0;
  std::vector<uint32_t> packed;
  if (hasColor) {
    size_t colorWidth = 0;
    CheckCount(read.Floats("COLOR_0", build.colors, &colorWidth), vertexCount, where, "COLOR_0");
    packed.resize(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) packed[v] = PackColor(&build.colors[v * colorWidth], colorWidth);
    if (prim.material >= 0) out_.scene.materials[static_cast<size_t>(prim.material)].vertexColor = true;
  }

  if (!reuse) {
    AddVertices(build.object, build.positions, vertexCount, build.correction);
    // Weights: every JOINTS_n/WEIGHTS_n set, the 4 largest kept.
    GatheredWeights gathered = ReadWeights(read, vertexCount, build.boneOfJoint, build.skinName, where);
    build.reduced = build.reduced || gathered.reduced;
    std::vector<std::vector<SceneInfluence>>& weights = build.skin.weights;
    if (weights.empty()) weights = std::move(gathered.influences);
    else
      weights.insert(weights.end(), std::make_move_iterator(gathered.influences.begin()),
                     std::make_move_iterator(gathered.influences.end()));
    FoldBoneScale(build.object.vertices.data() + base, weights.data() + base, vertexCount, boneScale_);
    ExtendReach(build.object.vertices.data() + base, weights.data() + base, vertexCount, out_.scene.bones, boneReach_);
  }

  // Faces.
  IndicesOf(accessors_, prim, draco.get(), vertexCount, where, build.indices);
  AddTriangles(build.object, build.indices, mode, base, hasUv ? build.uvs.data() : nullptr,
               hasColor ? packed.data() : nullptr, prim.material, where);
}

}  // namespace rigloft::input::gltf
