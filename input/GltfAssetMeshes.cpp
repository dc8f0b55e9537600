// Meshes: each mesh the scene's nodes use, read once, however many nodes
// use it. Its triangle primitives (lists, strips, fans; compressed ones
// decoded) one after another, each with the vertices its triangles use and
// every attribute the asset gives them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>

#include "input/GltfAssetReader.h"
#include "input/GltfPrimitives.h"

namespace rigloft::input::gltf {

namespace {

// n of an attribute named TEXCOORD_n; -1 for any other name.
int UvSetOf(const std::string& key) {
  constexpr size_t kPrefix = 9;  // "TEXCOORD_"
  if (key.compare(0, kPrefix, "TEXCOORD_") != 0 || key.size() == kPrefix || key.size() > kPrefix + 9) return -1;
  if (key[kPrefix] == '0' && key.size() > kPrefix + 1) return -1;
  int n = 0;
  for (size_t i = kPrefix; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return -1;
    n = n * 10 + (key[i] - '0');
  }
  return n;
}

std::string UvKey(int set) { return "TEXCOORD_" + std::to_string(set); }

bool IsTriangles(int mode) { return mode == kTriangles || mode == kTriangleStrip || mode == kTriangleFan; }

// The corners of the triangles of a list, strip or fan, each triangle
// counter-clockwise from its front, as glTF defines them.
void CornersOf(std::vector<uint32_t>& indices, int mode, const std::string& where, std::vector<uint32_t>& corners) {
  const size_t n = indices.size();
  if (mode == kTriangles) {
    if (n % 3 != 0) Fail(where + ": " + std::to_string(n) + " indices are no whole number of triangles");
    corners.swap(indices);
    return;
  }
  corners.clear();
  if (n < 3) return;
  corners.reserve(3 * (n - 2));
  for (size_t i = 0; i + 2 < n; ++i) {
    if (mode == kTriangleStrip) {
      // Every other triangle of a strip turns the other way round.
      const bool odd = i % 2 != 0;
      corners.insert(corners.end(), {indices[i], indices[odd ? i + 2 : i + 1], indices[odd ? i + 1 : i + 2]});
    } else {
      corners.insert(corners.end(), {indices[i + 1], indices[i + 2], indices[0]});
    }
  }
}

// The vertices the corners use, ascending, into used; the corners then
// index used. Costs the corners, not the vertices, where there are fewer of
// them (primitives that each use a part of one large vertex list).
void Compact(std::vector<uint32_t>& corners, size_t vertexCount, std::vector<uint32_t>& used) {
  used.clear();
  if (corners.size() >= vertexCount) {
    std::vector<uint32_t> slot(vertexCount, UINT32_MAX);
    for (uint32_t c : corners) slot[c] = 0;
    for (size_t v = 0; v < vertexCount; ++v)
      if (slot[v] == 0) {
        slot[v] = static_cast<uint32_t>(used.size());
        used.push_back(static_cast<uint32_t>(v));
      }
    for (uint32_t& c : corners) c = slot[c];
    return;
  }
  used = corners;
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (uint32_t& c : corners) c = static_cast<uint32_t>(std::lower_bound(used.begin(), used.end(), c) - used.begin());
}

template <size_t N>
void Normalize(std::array<float, N>& v, size_t components) {
  double length = 0;
  for (size_t c = 0; c < components; ++c) length += static_cast<double>(v[c]) * v[c];
  length = std::sqrt(length);
  if (!(length > 0)) return;  // a zero normal stays zero: it has no direction to keep
  for (size_t c = 0; c < components; ++c) v[c] = static_cast<float>(v[c] / length);
}

// values[v * width ...] of each used vertex as an array of N (the rest of
// the array, past width, filled from fill).
template <size_t N>
std::vector<std::array<float, N>> Gather(const std::vector<float>& values, size_t width,
                                         const std::vector<uint32_t>& used, const std::array<float, N>& fill) {
  std::vector<std::array<float, N>> out(used.size(), fill);
  const size_t n = std::min(width, N);
  for (size_t i = 0; i < used.size(); ++i)
    for (size_t c = 0; c < n; ++c) out[i][c] = values[used[i] * width + c];
  return out;
}

template <typename T>
void UnweldArray(std::vector<T>& values, const std::vector<uint32_t>& corners) {
  if (values.empty()) return;
  std::vector<T> out;
  out.reserve(corners.size());
  for (uint32_t c : corners) out.push_back(values[c]);
  values.swap(out);
}

}  // namespace

// A cached accessor's values, or those a compressed primitive decodes.
struct AttributeData {
  std::vector<float> floats;
  std::vector<uint32_t> unsigneds;
  size_t width = 0;
  size_t count = 0;
};

// One mesh as it is read: what its primitives hold together, the accessor
// values its primitives share (read once for all of them), and the sets
// that some primitives lack.
struct AssetReader::MeshBuild {
  MeshBuild(size_t i, std::string name, const Mesh& m) : index(i), what(std::move(name)), mesh(m) {}

  size_t index;
  std::string what;
  const Mesh& mesh;
  AssetMesh out;
  std::vector<int> uvSets;  // every TEXCOORD_n of its triangle primitives, ascending
  bool anyColor = false, anyJoints = false, normals = false, tangents = false;
  size_t trianglePrimitives = 0, withNormals = 0, withTangents = 0, skipped = 0, morphed = 0;
  size_t jointLimit = SIZE_MAX;  // joints of the smallest skin it is used with
  std::string jointSkin;         // that skin, for messages
  std::set<int> filledUv;
  bool filledColor = false;
  std::map<std::pair<int, bool>, AttributeData> cache;  // by accessor, and whether read as unsigned
};

// One triangle primitive as it is read, in the vertices its triangles use.
struct AssetReader::PrimitiveBuild {
  PrimitiveBuild(const Primitive& p, std::string w) : prim(p), where(std::move(w)), mode(p.mode) {}

  const Primitive& prim;
  std::string where;
  int mode;
  std::unique_ptr<DracoPrimitive> draco;
  std::map<std::string, AttributeData> decoded;  // by attribute, for a compressed primitive
  size_t vertexCount = 0;                        // in the asset's primitive
  std::vector<uint32_t> used;                    // the asset's vertices the triangles use, ascending
  std::vector<uint32_t> corners;                 // three a triangle, into used
  std::vector<std::array<float, 3>> positions, normals;
  std::vector<std::array<float, 4>> tangents, colors;
  std::vector<std::pair<int, std::vector<std::array<float, 2>>>> uvs;
  std::vector<uint32_t> influenceStart;  // one a vertex, and one past the last
  std::vector<AssetInfluence> influences;
};

void AssetReader::Meshes() {
  meshIndex_.assign(doc_.meshes.size(), -1);
  meshRead_.assign(doc_.meshes.size(), 0);
  meshSkins_.assign(doc_.meshes.size(), {});
  materialUsed_.assign(doc_.materials.size(), 0);
  for (const int a : assetNode_) {
    const Node& node = doc_.nodes[static_cast<size_t>(a)];
    if (node.mesh >= 0 && node.skin >= 0) meshSkins_[static_cast<size_t>(node.mesh)].insert(node.skin);
  }
  for (size_t i = 0; i < assetNode_.size(); ++i) {
    const size_t n = static_cast<size_t>(assetNode_[i]);
    const int m = doc_.nodes[n].mesh;
    if (m < 0) continue;
    const size_t mesh = static_cast<size_t>(m);
    if (!meshRead_[mesh]) {
      meshRead_[mesh] = 1;
      meshIndex_[mesh] = MeshOf(mesh);
    }
    if (meshIndex_[mesh] < 0)
      out_.notes.push_back(NodeName(n) + ": " + MeshName(mesh) + " has no triangles; the node is read without a mesh");
    out_.nodes[i].mesh = meshIndex_[mesh];
  }
}

int AssetReader::MeshOf(size_t m) {
  MeshBuild build(m, MeshName(m), doc_.meshes[m]);
  for (const int k : meshSkins_[m]) {
    const size_t joints = doc_.skins[static_cast<size_t>(k)].joints.size();
    if (joints < build.jointLimit) {
      build.jointLimit = joints;
      build.jointSkin = Object("skins", static_cast<size_t>(k), doc_.skins[static_cast<size_t>(k)].name);
    }
  }
  SurveyPrimitives(build);
  if (build.trianglePrimitives == 0) return -1;
  build.out.name = build.mesh.name;
  for (const int set : build.uvSets) build.out.uvSets.push_back({set, {}});
  // Every primitive read first, so that the mesh is sized once for all of
  // them: arrays grown as they go would hold up to twice their vertices.
  std::vector<PrimitiveBuild> primitives;
  for (size_t p = 0; p < build.mesh.primitives.size(); ++p) PrimitiveOf(build, p, primitives);
  build.cache.clear();
  Reserve(build, primitives);
  for (PrimitiveBuild& pb : primitives) AppendPrimitive(build, pb);
  if (build.anyJoints) {
    build.out.influenceStart.push_back(static_cast<uint32_t>(build.out.influences.size()));
  }
  NoteFilledSets(build);
  if (build.out.triangles.empty()) return -1;
  out_.meshes.push_back(std::move(build.out));
  return static_cast<int>(out_.meshes.size()) - 1;
}

// What the primitives hold together, from their attribute lists alone:
// which UV sets, colours, normals, tangents and influences the mesh has.
void AssetReader::SurveyPrimitives(MeshBuild& build) const {
  std::set<int> sets;
  for (size_t p = 0; p < build.mesh.primitives.size(); ++p) {
    const Primitive& prim = build.mesh.primitives[p];
    const std::string where = build.what + ".primitives[" + std::to_string(p) + "]";
    if (!IsTriangles(prim.mode)) {
      ++build.skipped;
      continue;
    }
    if (!prim.attributes.count("POSITION")) Fail(where + ": has no POSITION");
    ++build.trianglePrimitives;
    // The base shape is the mesh as the asset shows it with no target
    // weighed in; a character with blend shapes still converts.
    build.morphed += prim.morphTargets;
    for (const auto& [key, accessor] : prim.attributes) {
      (void)accessor;
      if (const int set = UvSetOf(key); set >= 0) sets.insert(set);
      build.anyColor = build.anyColor || key == "COLOR_0";
      build.anyJoints = build.anyJoints || key.rfind("JOINTS_", 0) == 0 || key.rfind("WEIGHTS_", 0) == 0;
      build.withNormals += key == "NORMAL";
      build.withTangents += key == "TANGENT";
    }
  }
  if (sets.size() > kMaxUvSets)
    Fail(build.what + ": " + std::to_string(sets.size()) + " sets of TEXCOORD_n (at most " +
         std::to_string(kMaxUvSets) + " are read)");
  build.uvSets.assign(sets.begin(), sets.end());
  build.normals = build.withNormals > 0;
  build.tangents = build.withTangents > 0 && build.withTangents == build.trianglePrimitives;
  if (build.skipped)
    out_.notes.push_back(build.what + ": " + std::to_string(build.skipped) +
                         (build.skipped == 1 ? " primitive" : " primitives") + " of points or lines skipped");
  if (build.morphed)
    out_.notes.push_back(build.what + ": the morph targets of " + std::to_string(build.morphed) +
                         (build.morphed == 1 ? " primitive are" : " primitives are") +
                         " not read; the mesh keeps its base shape");
  if (build.normals && build.withNormals < build.trianglePrimitives)
    out_.notes.push_back(build.what +
                         ": NORMAL is missing from some primitives; their triangles get flat normals, as glTF asks");
  if (build.withTangents > 0 && !build.tangents)
    out_.notes.push_back(build.what + ": TANGENT is missing from some primitives; the mesh is read without tangents");
}

void AssetReader::PrimitiveOf(MeshBuild& build, size_t p, std::vector<PrimitiveBuild>& primitives) {
  const Primitive& prim = build.mesh.primitives[p];
  if (!IsTriangles(prim.mode)) return;
  primitives.emplace_back(prim, build.what + ".primitives[" + std::to_string(p) + "]");
  PrimitiveBuild& pb = primitives.back();
  if (prim.material >= 0 && static_cast<size_t>(prim.material) >= doc_.materials.size())
    Fail(pb.where + ".material: material " + std::to_string(prim.material) + " does not exist (" +
         std::to_string(doc_.materials.size()) + " materials)");
  pb.draco = DecodedOrFallback(accessors_, prim, pb.mode, pb.where);
  if (pb.draco && !decodedViews_.insert(prim.dracoView).second) {
    // The same compressed view decoded again costs what it decodes to.
    size_t bytes = pb.draco->indices.size() * 4;
    for (const auto& [key, attribute] : pb.draco->attributes) bytes += attribute.bytes.size();
    budget_.Charge(bytes, 1, pb.where + ".extensions." + kDraco);
  }
  const AttributeReader read(accessors_, prim, pb.draco.get(), pb.where);
  ReadVertices(build, pb, read);
  ReadInfluences(build, pb, read);
  if (prim.material >= 0) TransformUvs(pb);
  if (build.normals && pb.normals.empty()) FlatNormals(pb);
  // What only the reading needed goes now: the decoded mesh above all.
  pb.draco.reset();
  pb.decoded.clear();
  std::vector<uint32_t>().swap(pb.used);
}

void AssetReader::Reserve(MeshBuild& build, const std::vector<PrimitiveBuild>& primitives) {
  size_t vertices = 0, triangles = 0, influences = 0;
  for (const PrimitiveBuild& pb : primitives) {
    vertices += pb.positions.size();
    triangles += pb.corners.size() / 3;
    influences += pb.influences.size();
  }
  // Vertices and influences are numbered in 32 bits.
  if (vertices > UINT32_MAX - 1 || influences > UINT32_MAX) Fail(build.what + ": too many vertices for one mesh");
  AssetMesh& out = build.out;
  out.positions.reserve(vertices);
  if (build.normals) out.normals.reserve(vertices);
  if (build.tangents) out.tangents.reserve(vertices);
  for (AssetUVSet& set : out.uvSets) set.uv.reserve(vertices);
  if (build.anyColor) out.colors.reserve(vertices);
  if (build.anyJoints) {
    out.influenceStart.reserve(vertices + 1);
    out.influences.reserve(influences);
  }
  out.triangles.reserve(triangles);
  out.triangleMaterial.reserve(triangles);
}

// The texture transforms of the primitive's material that go into its UVs.
void AssetReader::TransformUvs(PrimitiveBuild& pb) {
  const UvPlan& plan = PlanOf(static_cast<size_t>(pb.prim.material));
  for (auto& [set, uvs] : pb.uvs) {
    const auto it = plan.applied.find(set);
    if (it == plan.applied.end()) continue;
    const auto& m = it->second.m;
    for (auto& uv : uvs) {
      const double u = uv[0], v = uv[1];
      uv = {static_cast<float>(m[0] * u + m[1] * v + m[2]), static_cast<float>(m[3] * u + m[4] * v + m[5])};
      if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        Fail(pb.where + ".attributes." + UvKey(set) + ": the texture transform of " +
             Object("materials", static_cast<size_t>(pb.prim.material),
                    doc_.materials[static_cast<size_t>(pb.prim.material)].name) +
             " takes a UV past what a 32-bit float holds");
    }
  }
}

// glTF's flat normals for a primitive without NORMAL: every corner a vertex
// of its own, with its triangle's normal.
void AssetReader::FlatNormals(PrimitiveBuild& pb) {
  UnweldArray(pb.positions, pb.corners);
  UnweldArray(pb.tangents, pb.corners);
  UnweldArray(pb.colors, pb.corners);
  for (auto& [set, uvs] : pb.uvs) UnweldArray(uvs, pb.corners);
  if (!pb.influenceStart.empty()) {
    std::vector<uint32_t> start;
    std::vector<AssetInfluence> influences;
    for (uint32_t c : pb.corners) {
      start.push_back(static_cast<uint32_t>(influences.size()));
      influences.insert(influences.end(), pb.influences.begin() + pb.influenceStart[c],
                        pb.influences.begin() + pb.influenceStart[c + 1]);
    }
    start.push_back(static_cast<uint32_t>(influences.size()));
    pb.influenceStart.swap(start);
    pb.influences.swap(influences);
  }
  pb.normals.resize(pb.corners.size());
  for (size_t c = 0; c < pb.corners.size(); c += 3) {
    const auto& a = pb.positions[c];
    const auto& b = pb.positions[c + 1];
    const auto& d = pb.positions[c + 2];
    const double e1[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
    const double e2[3] = {double{d[0]} - a[0], double{d[1]} - a[1], double{d[2]} - a[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle of no area has no direction: its normal stays zero.
    std::array<float, 3> unit = {0, 0, 0};
    if (length > 0 && std::isfinite(length))
      for (size_t k = 0; k < 3; ++k) unit[k] = static_cast<float>(n[k] / length);
    pb.normals[c] = pb.normals[c + 1] = pb.normals[c + 2] = unit;
  }
  for (size_t c = 0; c < pb.corners.size(); ++c) pb.corners[c] = static_cast<uint32_t>(c);
}

// An attribute's values: read once per mesh from its accessor (and charged
// to the budget then), or taken from the decoded primitive. Checked to hold
// one element a vertex of the primitive.
const AttributeData& AssetReader::AttributeValues(MeshBuild& build, PrimitiveBuild& pb, const AttributeReader& read,
                                                  const std::string& key, bool unsignedValues) {
  const Accessor& a = read.Checked(key);
  AttributeData* values = nullptr;
  if (read.Decoded(key)) {
    values = &pb.decoded[key];
  } else {
    const int index = read.Index(key);
    const auto known = build.cache.find({index, unsignedValues});
    if (known != build.cache.end()) {
      values = &known->second;
    } else {
      const std::string what = pb.where + ".attributes." + key;
      budget_.Charge(a.count, ComponentCount(a.type) * 4, accessors_.Named(index, what));
      values = &build.cache[{index, unsignedValues}];
    }
  }
  if (values->width == 0) {
    values->count =
        unsignedValues ? read.Unsigned(key, values->unsigneds) : read.Floats(key, values->floats, &values->width);
    values->width = ComponentCount(a.type);
  }
  if (pb.vertexCount && values->count != pb.vertexCount)
    Fail(pb.where + ".attributes." + key + ": " + std::to_string(values->count) + " elements for " +
         std::to_string(pb.vertexCount) + " vertices");
  return *values;
}

// The primitive's vertices the triangles use, each with every attribute the
// asset gives it: normals made unit length, tangents too (w the sign of the
// bitangent), colours RGBA.
void AssetReader::ReadVertices(MeshBuild& build, PrimitiveBuild& pb, const AttributeReader& read) {
  const AttributeData& position = AttributeValues(build, pb, read, "POSITION", false);
  pb.vertexCount = position.count;
  std::vector<uint32_t> indices;
  if (!pb.draco && pb.prim.indices >= 0) {
    const std::string where = pb.where + ".indices";
    budget_.Charge(accessors_.Get(pb.prim.indices, where).count, 4, accessors_.Named(pb.prim.indices, where));
  }
  IndicesOf(accessors_, pb.prim, pb.draco.get(), pb.vertexCount, pb.where, indices);
  CornersOf(indices, pb.mode, pb.where + ".indices", pb.corners);
  Compact(pb.corners, pb.vertexCount, pb.used);
  pb.positions = Gather<3>(position.floats, position.width, pb.used, {0, 0, 0});
  if (read.Index("NORMAL") >= 0) {
    const AttributeData& normals = AttributeValues(build, pb, read, "NORMAL", false);
    pb.normals = Gather<3>(normals.floats, normals.width, pb.used, {0, 0, 0});
    for (auto& n : pb.normals) Normalize(n, 3);
  }
  if (build.tangents) {
    const AttributeData& tangents = AttributeValues(build, pb, read, "TANGENT", false);
    pb.tangents = Gather<4>(tangents.floats, tangents.width, pb.used, {1, 0, 0, 1});
    for (auto& t : pb.tangents) {
      Normalize(t, 3);
      t[3] = t[3] < 0 ? -1.0f : 1.0f;
    }
  }
  for (const int set : build.uvSets) {
    if (read.Index(UvKey(set)) < 0) continue;
    const AttributeData& uvs = AttributeValues(build, pb, read, UvKey(set), false);
    pb.uvs.emplace_back(set, Gather<2>(uvs.floats, uvs.width, pb.used, {0, 0}));
  }
  if (read.Index("COLOR_0") >= 0) {
    // RGB gets alpha 1.
    const AttributeData& colors = AttributeValues(build, pb, read, "COLOR_0", false);
    pb.colors = Gather<4>(colors.floats, colors.width, pb.used, {1, 1, 1, 1});
  }
}

// The influences of the used vertices from every JOINTS_n/WEIGHTS_n set:
// weights that are not positive dropped, a joint named twice for one vertex
// taking the sum of its weights, each vertex's weights scaled to sum 1.
// Every joint that carries weight is one of every skin the mesh is used
// with.
void AssetReader::ReadInfluences(MeshBuild& build, PrimitiveBuild& pb, const AttributeReader& read) {
  const auto joints = [](size_t s) { return "JOINTS_" + std::to_string(s); };
  const auto weights = [](size_t s) { return "WEIGHTS_" + std::to_string(s); };
  size_t sets = 0;
  while (read.Index(joints(sets)) >= 0 || read.Index(weights(sets)) >= 0) ++sets;
  if (sets > kMaxWeightSets)
    Fail(pb.where + ".attributes: " + std::to_string(sets) + " sets of JOINTS_n and WEIGHTS_n (at most " +
         std::to_string(kMaxWeightSets) + " are read)");
  // A set after a gap would be left unread: its weights lost without a word.
  for (const auto& entry : pb.prim.attributes) {
    const std::string& key = entry.first;
    if (key.rfind("JOINTS_", 0) != 0 && key.rfind("WEIGHTS_", 0) != 0) continue;
    bool counted = false;
    for (size_t s = 0; s < sets && !counted; ++s) counted = key == joints(s) || key == weights(s);
    if (!counted)
      Fail(pb.where + ".attributes." + key + ": a set after a gap (JOINTS_n and WEIGHTS_n are numbered from 0)");
  }
  if (sets == 0) return;
  std::vector<const AttributeData*> j(sets), w(sets);
  for (size_t s = 0; s < sets; ++s) {
    const bool hasJoints = read.Index(joints(s)) >= 0, hasWeights = read.Index(weights(s)) >= 0;
    if (!hasJoints || !hasWeights)
      Fail(pb.where +
           ".attributes: " + (hasJoints ? joints(s) + " without " + weights(s) : weights(s) + " without " + joints(s)));
    j[s] = &AttributeValues(build, pb, read, joints(s), true);
    w[s] = &AttributeValues(build, pb, read, weights(s), false);
  }
  pb.influenceStart.reserve(pb.used.size() + 1);
  for (const uint32_t v : pb.used) {
    const size_t start = pb.influences.size();
    pb.influenceStart.push_back(static_cast<uint32_t>(start));
    for (size_t s = 0; s < sets; ++s)
      for (size_t e = 0; e < 4; ++e) {
        const float weight = w[s]->floats[v * 4 + e];
        if (!(weight > 0)) continue;
        const uint32_t joint = j[s]->unsigneds[v * 4 + e];
        if (joint >= build.jointLimit)
          Fail(pb.where + ".attributes." + joints(s) + ": joint " + std::to_string(joint) + " of vertex " +
               std::to_string(v) + " is out of range (" + build.jointSkin + " has " + std::to_string(build.jointLimit) +
               " joints)");
        const auto begin = pb.influences.begin() + static_cast<std::ptrdiff_t>(start);
        const auto same =
            std::find_if(begin, pb.influences.end(), [joint](const AssetInfluence& i) { return i.joint == joint; });
        if (same != pb.influences.end()) same->weight += weight;
        else pb.influences.push_back({joint, weight});
      }
    double sum = 0;
    for (size_t i = start; i < pb.influences.size(); ++i) sum += pb.influences[i].weight;
    for (size_t i = start; i < pb.influences.size(); ++i)
      pb.influences[i].weight = static_cast<float>(pb.influences[i].weight / sum);
  }
  pb.influenceStart.push_back(static_cast<uint32_t>(pb.influences.size()));
}

// The primitive's vertices and triangles after those of the mesh's earlier
// primitives; a UV set or colours it lacks and others have are zeros (UV)
// or white there.
void AssetReader::AppendPrimitive(MeshBuild& build, PrimitiveBuild& pb) {
  // Each of the primitive's arrays goes as soon as the mesh holds it.
  const auto append = [](auto& to, auto& from) {
    to.insert(to.end(), from.begin(), from.end());
    std::remove_reference_t<decltype(from)>().swap(from);
  };
  AssetMesh& out = build.out;
  const size_t base = out.positions.size(), count = pb.positions.size();
  append(out.positions, pb.positions);
  if (build.normals) append(out.normals, pb.normals);
  if (build.tangents) append(out.tangents, pb.tangents);
  for (AssetUVSet& set : out.uvSets) {
    const auto own = std::find_if(pb.uvs.begin(), pb.uvs.end(), [&](const auto& s) { return s.first == set.set; });
    if (own != pb.uvs.end()) {
      append(set.uv, own->second);
    } else {
      set.uv.resize(set.uv.size() + count, {0, 0});
      build.filledUv.insert(set.set);
    }
  }
  if (build.anyColor) {
    if (pb.colors.empty()) {
      out.colors.resize(out.colors.size() + count, {1, 1, 1, 1});
      build.filledColor = true;
    }
    append(out.colors, pb.colors);
  }
  if (build.anyJoints) {
    const size_t offset = out.influences.size();
    for (size_t v = 0; v < count; ++v)
      out.influenceStart.push_back(
          static_cast<uint32_t>(offset + (pb.influenceStart.empty() ? 0 : pb.influenceStart[v])));
    append(out.influences, pb.influences);
  }
  const size_t triangles = pb.corners.size() / 3;
  for (size_t t = 0; t < triangles; ++t)
    out.triangles.push_back({static_cast<uint32_t>(base + pb.corners[3 * t]),
                             static_cast<uint32_t>(base + pb.corners[3 * t + 1]),
                             static_cast<uint32_t>(base + pb.corners[3 * t + 2])});
  out.triangleMaterial.insert(out.triangleMaterial.end(), triangles, pb.prim.material);
  std::vector<uint32_t>().swap(pb.corners);
}

void AssetReader::NoteFilledSets(const MeshBuild& build) {
  for (const int set : build.filledUv)
    out_.notes.push_back(build.what + ": " + UvKey(set) +
                         " is missing from some primitives; their vertices get UV (0, 0)");
  if (build.filledColor)
    out_.notes.push_back(build.what + ": COLOR_0 is missing from some primitives; their vertices are white");
}

}  // namespace rigloft::input::gltf
