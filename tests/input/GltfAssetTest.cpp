// The glTF asset reader on its own: what small assets become in the asset
// model (the scene chosen, the node tree and transforms, meshes read once,
// triangles of every mode with their winding, vertex attributes of every
// kind, texture transforms, influences, materials, images and their file
// names, animations), each compared with values worked out by hand from the
// fixture, never with the reader's own helpers; the notes it gives; two
// public sample assets; and a table of bad assets that must fail with one
// line naming the file and the glTF object, leaving the result untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "input/GltfAsset.h"
#include "input/InputFile.h"
#include "tests/support/DracoAsset.h"
#include "tests/support/GltfBuilder.h"

namespace rigloft::input {
namespace {

using test::GltfBuilder;
using json = GltfBuilder::json;
using Uv = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;

constexpr double kPi = 3.14159265358979323846;
// Eight signature bytes followed by text that is no picture. Tests that embed it expect the same
// bytes back, so the reader has to pass image data on without decoding it.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg";

// A material's texture slots, in the order the material lists them.
enum Slot { kBaseColor, kMetallicRoughness, kNormal, kOcclusion, kEmissive, kSlotCount };

// Reads an asset held in memory. The path does not have to exist: it serves to name the asset in
// messages and to place relative URIs, which is why some tests pass another one. A scene index of
// -1 leaves the choice to the asset.
bool Read(const std::string& content, AssetScene& scene, std::string& error, int sceneIndex = -1,
          const std::string& path = "asset.glb") {
  GltfAssetOptions options;
  options.scene = sceneIndex;
  return ReadGltfAsset(content, path, options, scene, error);
}

// The asset read, or an empty scene and a test failure.
AssetScene MustRead(const GltfBuilder& b, int sceneIndex = -1, const std::string& path = "asset.glb") {
  // A failed read is reported but does not end the calling test, which gets back whatever the
  // scene holds. Callers therefore check list sizes with ASSERT or use at() before they index.
  AssetScene scene;
  std::string error;
  EXPECT_TRUE(Read(b.Glb(), scene, error, sceneIndex, path)) << error;
  return scene;
}

// Builds a primitive's JSON. Members at their default are left out rather than written: -1 means
// no indices or no material, and mode 4, triangles, is what glTF assumes when none is given. Most
// tests thus read primitives that rely on the default mode.
json Primitive(const json& attributes, int indices = -1, int mode = 4, int material = -1) {
  json p = {{"attributes", attributes}};
  if (indices >= 0) p["indices"] = indices;
  if (mode != 4) p["mode"] = mode;
  if (material >= 0) p["material"] = material;
  return p;
}

// One node with one mesh of the given primitives.
int MeshNode(GltfBuilder& b, const std::vector<json>& primitives, const std::string& name = "m") {
  // The mesh is added first because the node needs its index. The "-node" ending keeps the two
  // names apart in the notes, as in "lines" and "lines-node".
  const int mesh = b.Add("meshes", {{"name", name}, {"primitives", primitives}});
  return b.Add("nodes", {{"name", name + "-node"}, {"mesh", mesh}});
}

// A triangle in the XY plane, counter-clockwise seen from +Z.
int Triangle(GltfBuilder& b) { return b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true); }

// Lists the names in the order of the scene's own node list, so comparing them checks both which
// nodes were read and how they were ordered.
std::vector<std::string> NamesOf(const AssetScene& scene) {
  std::vector<std::string> names;
  for (const AssetNode& n : scene.nodes) names.push_back(n.name);
  return names;
}

// The overload for UVs with a label. A string as third argument chooses this one, while a number
// or no third argument chooses the template below.
void ExpectNear(const Uv& a, const Uv& b, const std::string& what) {
  EXPECT_NEAR(a[0], b[0], 1e-6) << what;
  EXPECT_NEAR(a[1], b[1], 1e-6) << what;
}

// Compares arrays of any length component by component, with the length deduced from the
// arguments. Here the third argument is a tolerance, not a label.
template <size_t N>
void ExpectNear(const std::array<float, N>& a, const std::array<float, N>& b, double tolerance = 1e-6) {
  for (size_t c = 0; c < N; ++c) EXPECT_NEAR(a[c], b[c], tolerance) << "component " << c;
}

// ---------------------------------------------------------------------------
// The scene and the node tree
// ---------------------------------------------------------------------------

// Four nodes: "a"; "b" with child "c"; "d". scenes[0] ("First") holds a,
// scenes[1] ("Second") b and d.
GltfBuilder TwoScenes() {
  // The nodes get indices 0 to 3 in the order added, so b's child 2 is c although c is added after
  // it. No "scene" member is set, so the document has no default scene until a test gives it one.
  GltfBuilder b;
  b.Add("nodes", {{"name", "a"}});
  b.Add("nodes", {{"name", "b"}, {"children", {2}}});
  b.Add("nodes", {{"name", "c"}});
  b.Add("nodes", {{"name", "d"}});
  b.doc["scenes"] = {{{"name", "First"}, {"nodes", {0}}}, {{"name", "Second"}, {"nodes", {1, 3}}}};
  return b;
}

// Expected roots are indices into the nodes read, not into the document. Reading "Second" gives b,
// c, d as 0, 1, 2, so its roots b and d are 0 and 2 although the document numbers them 1 and 3.
TEST(GltfAsset, TheSceneReadIsTheOneAskedForElseTheDefaultElseTheFirstElseEveryRoot) {
  const struct {
    const char* label;
    int option;       // GltfAssetOptions::scene
    int docScene;     // the asset's "scene"; -1 for none
    bool withScenes;  // false: the asset lists no scenes
    std::vector<std::string> names;
    std::vector<int> roots;
  } cases[] = {
      {"the asset's default scene", -1, 1, true, {"b", "c", "d"}, {0, 2}},
      {"no default: the first scene", -1, -1, true, {"a"}, {0}},
      {"asked for, over the default", 0, 1, true, {"a"}, {0}},
      {"asked for", 1, -1, true, {"b", "c", "d"}, {0, 2}},
      {"no scenes: every node without a parent", -1, -1, false, {"a", "b", "c", "d"}, {0, 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b = TwoScenes();
    // Without this member the asset has no default scene, which is what a docScene of -1 stands
    // for.
    if (c.docScene >= 0) b.doc["scene"] = c.docScene;
    if (!c.withScenes) b.doc.erase("scenes");
    const AssetScene scene = MustRead(b, c.option);
    EXPECT_EQ(NamesOf(scene), c.names);
    EXPECT_EQ(scene.roots, c.roots);
  }
}

// Reads scenes[1], which holds b, c and d. Walk loses its channel on a and keeps the one on c.
// Wave has nothing left once its single channel is dropped, so the animation itself is left out,
// and it accounts for two of the three notes.
TEST(GltfAsset, ChannelsOnNodesOutsideTheSceneAreDropped) {
  GltfBuilder b = TwoScenes();
  const int times = b.Floats({0, 1}, "SCALAR", true);
  const int moves = b.Floats({0, 0, 0, 1, 2, 3}, "VEC3");
  // Both channels of Walk share this sampler, so dropping one channel must not disturb the data of
  // the other.
  const json sampler = {{"input", times}, {"output", moves}};
  // Walk moves a (scenes[0]) and c (scenes[1]); Wave moves a alone.
  b.Add("animations", {{"name", "Walk"},
                       {"channels",
                        {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                         {{"sampler", 0}, {"target", {{"node", 2}, {"path", "translation"}}}}}},
                       {"samplers", {sampler}}});
  b.Add("animations", {{"name", "Wave"},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}},
                       {"samplers", {sampler}}});
  const AssetScene scene = MustRead(b, 1);
  ASSERT_EQ(scene.animations.size(), 1u);
  EXPECT_EQ(scene.animations[0].name, "Walk");
  ASSERT_EQ(scene.animations[0].channels.size(), 1u);
  EXPECT_EQ(scene.animations[0].channels[0].node, 1);  // c, the second node of the scene read
  EXPECT_EQ(scene.notes,
            (std::vector<std::string>{"animations[0] (\"Walk\"): 1 channel of nodes outside the scene read dropped",
                                      "animations[1] (\"Wave\"): 1 channel of nodes outside the scene read dropped",
                                      "animations[1] (\"Wave\"): moves no node of the scene read; left out"}));
}

// The root lists its children as 2, 1, and the nodes are read depth first in that order: root,
// right, leaf, left. Document nodes 0, 2, 3, 1 thus become 0, 1, 2, 3, and the parents and
// children checked below are in the new numbers.
TEST(GltfAsset, NodesComeParentsFirstWithTheirChildrenCamerasAndMeshes) {
  GltfBuilder b;
  b.Add("nodes", {{"name", "root"}, {"children", {2, 1}}});
  b.Add("nodes", {{"name", "left"}, {"mesh", 0}});
  b.Add("nodes", {{"name", "right"}, {"children", {3}}});
  b.Add("nodes", {{"name", "leaf"}, {"camera", 0}});
  // The node above already refers to mesh 0. That works because indices are plain numbers in the
  // JSON until the finished document is read.
  b.Add("meshes", {{"primitives", {Primitive({{"POSITION", Triangle(b)}})}}});
  b.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 1}, {"znear", 0.1}}}}};
  const AssetScene scene = MustRead(b);
  EXPECT_EQ(NamesOf(scene), (std::vector<std::string>{"root", "right", "leaf", "left"}));
  std::vector<int> parents;
  for (const AssetNode& n : scene.nodes) parents.push_back(n.parent);
  EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 0}));
  EXPECT_EQ(scene.nodes[0].children, (std::vector<int>{1, 3}));  // right, then left, as listed
  EXPECT_EQ(scene.nodes[1].children, (std::vector<int>{2}));
  EXPECT_EQ(scene.nodes[2].camera, 0);
  EXPECT_EQ(scene.nodes[3].mesh, 0);
  // A node without a mesh has -1, so index 0 always means the first mesh.
  EXPECT_EQ(scene.nodes[0].mesh, -1);
  EXPECT_EQ(scene.roots, (std::vector<int>{0}));
}

TEST(GltfAsset, TransformsAreKeptAsGivenAndMatricesSplitWhereTheyAreMadeOfParts) {
  // The sine and cosine of 45 degrees. A quarter turn about Z has half of its 90 degrees in the
  // quaternion, so it is (0, 0, h, h).
  const double h = std::sqrt(0.5);
  // Matrices are listed column by column, so the translation sits in elements 12 to 14. The
  // expected scales are the lengths of the columns: with a shear of 0.5 the second column is (0.5,
  // 1, 0), of length sqrt(1.25). A mirror sets the sheared flag as well, although its columns are
  // at right angles.
  const struct {
    const char* label;
    json node;
    std::array<double, 3> t;
    std::array<double, 4> q;  // up to sign
    std::array<double, 3> s;
    bool sheared;
    AssetMatrix matrix;
  } cases[] = {
      {"nothing", json::object(), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, false, kAssetIdentity},
      // Rotation (0, 0, 2, 0) is half a turn about Z once made unit length.
      {"translation, rotation, non-uniform scale",
       {{"translation", {1, 2, 3}}, {"rotation", {0, 0, 2, 0}}, {"scale", {2, 3, 4}}},
       {1, 2, 3},
       {0, 0, 1, 0},
       {2, 3, 4},
       false,
       {-2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}},
      {"negative scale given as such",
       {{"scale", {-1, 1, 1}}},
       {0, 0, 0},
       {0, 0, 0, 1},
       {-1, 1, 1},
       false,
       {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      // T(1, 2, 3) x a quarter turn about Z x S(2, 3, 4): X goes to Y, Y to -X.
      {"a matrix of parts",
       {{"matrix", {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}}},
       {1, 2, 3},
       {0, 0, h, h},
       {2, 3, 4},
       false,
       {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}},
      {"a sheared matrix",
       {{"matrix", {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
       {0, 0, 0},
       {0, 0, 0, 1},
       {1, std::sqrt(1.25), 1},
       true,
       {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      // Too slight a shear for the columns' lengths to show it.
      {"a slightly sheared matrix",
       {{"matrix", {1, 0, 0, 0, 0.01, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
       {0, 0, 0},
       {0, 0, 0, 1},
       {1, std::sqrt(1.0001), 1},
       true,
       {1, 0, 0, 0, 0.01, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"a mirroring matrix",
       {{"matrix", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}}},
       {5, 0, 0},
       {0, 0, 0, 1},
       {-1, 1, 1},
       true,
       {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b;
    json node = c.node;
    // The name is added here rather than in each row, so the "nothing" row is a node without any
    // transform member.
    node["name"] = "n";
    b.Add("nodes", node);
    const AssetScene scene = MustRead(b);
    ASSERT_EQ(scene.nodes.size(), 1u);
    const AssetTransform& t = scene.nodes[0].local;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(t.translation[i], c.t[i], 1e-9);
      EXPECT_NEAR(t.scale[i], c.s[i], 1e-6);
    }
    // The rotation of a shear is only the nearest one.
    const double dot =
        t.rotation[0] * c.q[0] + t.rotation[1] * c.q[1] + t.rotation[2] * c.q[2] + t.rotation[3] * c.q[3];
    // Checks the rotation for unsheared rows and, through the scale of exactly 1, for the mirror;
    // the two real shears are passed over. The absolute value is taken because q and -q are the
    // same turn.
    if (!c.sheared || c.s[1] == 1) {
      EXPECT_NEAR(std::fabs(dot), 1, 1e-6);
    }
    EXPECT_EQ(t.sheared, c.sheared);
    // The matrix is compared for the sheared rows too: there it is the form that still holds the
    // whole transform, since the parts alone cannot rebuild a shear.
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(t.matrix[i], c.matrix[i], 1e-9) << i;
    EXPECT_EQ(scene.notes.size(), c.sheared ? 1u : 0u);
  }
}

TEST(GltfAsset, MatricesThatAreNoPartsAreNotedOnce) {
  GltfBuilder b;
  // Column 1 is (1, 1, 0), which is not at right angles to column 0, so all five nodes are
  // sheared. The single note names three of them and counts the other two.
  for (int i = 0; i < 5; ++i)
    b.Add("nodes", {{"name", "s" + std::to_string(i)}, {"matrix", {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}});
  const AssetScene scene = MustRead(b);
  EXPECT_EQ(scene.notes,
            (std::vector<std::string>{"nodes[0] (\"s0\"), nodes[1] (\"s1\"), nodes[2] (\"s2\") and 2 more: their "
                                      "matrices are no translation, rotation and positive scale (a shear or a "
                                      "mirror), kept as matrices"}));
}

// ---------------------------------------------------------------------------
// Meshes and triangles
// ---------------------------------------------------------------------------

TEST(GltfAsset, AMeshIsReadOnceHoweverManyNodesUseItAndOnlyIfOneDoes) {
  // Two nodes share mesh 0 and a third, outside the scene, uses mesh 1. The sharing nodes must
  // both point at the one mesh read; the translation of "two" stays on its node and gives no
  // reason for a second copy.
  GltfBuilder b;
  const int position = Triangle(b);
  b.Add("meshes", {{"name", "shared"}, {"primitives", {Primitive({{"POSITION", position}})}}});
  // A mesh no node of the scene uses is not read: its morph targets,
  // refused where read, do not matter.
  json unused = Primitive({{"POSITION", position}});
  // A POSITION target makes this a morphed primitive. No note is checked here; what counts is that
  // the mesh does not appear in the result.
  unused["targets"] = {{{"POSITION", position}}};
  b.Add("meshes", {{"name", "unused"}, {"primitives", {unused}}});
  b.Add("nodes", {{"name", "one"}, {"mesh", 0}});
  b.Add("nodes", {{"name", "two"}, {"mesh", 0}, {"translation", {1, 0, 0}}});
  b.Add("nodes", {{"name", "elsewhere"}, {"mesh", 1}});
  // Listing nodes 0 and 1 leaves "elsewhere" out. Without this line it would be a root as well,
  // and its mesh would be read.
  b.doc["scenes"] = {{{"nodes", {0, 1}}}};
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].name, "shared");
  EXPECT_EQ(scene.nodes[0].mesh, 0);
  EXPECT_EQ(scene.nodes[1].mesh, 0);
}

TEST(GltfAsset, TrianglesOfListsStripsAndFansAreCounterClockwiseAsGltfDefinesThem) {
  // A unit square in the XY plane: 0 (0, 0), 1 (1, 0), 2 (1, 1), 3 (0, 1).
  const std::vector<Vec3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The expected triangles use the numbers of the square's corners, not positions in the index
  // list. For the strip 0 1 3 2 the second triangle is v1 v3 v2, which is corners 1, 2, 3. For the
  // fan the centre comes last, so its first triangle is 1, 2, 0.
  const struct {
    const char* label;
    int mode;
    std::vector<uint32_t> indices;              // empty: none, the vertices in order
    std::vector<std::array<int, 3>> triangles;  // of the square's corners
  } cases[] = {
      {"list", 4, {0, 1, 2, 0, 2, 3}, {{0, 1, 2}, {0, 2, 3}}},
      {"list without indices", 4, {}, {{0, 1, 2}}},
      // Strip: (v0 v1 v2), then (v1 v3 v2): every other one turned back.
      {"strip", 5, {0, 1, 3, 2}, {{0, 1, 3}, {1, 2, 3}}},
      // Fan: (v1 v2 v0), (v2 v3 v0).
      {"fan", 6, {0, 1, 2, 3}, {{1, 2, 0}, {2, 3, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b;
    // Without indices the vertices are taken in threes, so that row gets three vertices; the
    // square's fourth would leave an incomplete triangle.
    const std::vector<float> positions = c.indices.empty() ? std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}
                                                           : std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int position = b.Floats(positions, "VEC3", true);
    const int indices = c.indices.empty() ? -1 : b.Unsigned(c.indices, 5123, "SCALAR");
    MeshNode(b, {Primitive({{"POSITION", position}}, indices, c.mode)});
    const AssetScene scene = MustRead(b);
    ASSERT_EQ(scene.meshes.size(), 1u);
    const AssetMesh& mesh = scene.meshes[0];
    ASSERT_EQ(mesh.triangles.size(), c.triangles.size());
    for (size_t t = 0; t < c.triangles.size(); ++t) {
      // Compares positions rather than index values, so the reader is free to renumber the
      // vertices as long as each corner lands on the right point in the right order.
      for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(mesh.positions.at(mesh.triangles[t][k]), square[static_cast<size_t>(c.triangles[t][k])])
            << "triangle " << t << " corner " << k;
      // Counter-clockwise from +Z: the cross product of its edges points up.
      const Vec3f& p0 = mesh.positions[mesh.triangles[t][0]];
      const Vec3f& p1 = mesh.positions[mesh.triangles[t][1]];
      const Vec3f& p2 = mesh.positions[mesh.triangles[t][2]];
      // For the strip's second triangle, (1, 0), (1, 1), (0, 1), this is 0 * 1 - 1 * (-1) = 1. Had
      // the strip's alternate turn been missed, the result would be -1.
      EXPECT_GT((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]), 0) << "triangle " << t;
    }
    // A primitive without a material gives -1 for each of its triangles.
    EXPECT_EQ(mesh.triangleMaterial, std::vector<int>(c.triangles.size(), -1));
  }
}

TEST(GltfAsset, PrimitivesSharingOneLargeVertexListHoldOnlyTheVerticesTheyUse) {
  // 300000 vertices (3.6 MB) shared by 60 primitives of one triangle each,
  // as exporters write one mesh of many materials: read once, and each
  // primitive keeps its own three vertices.
  GltfBuilder b;
  // Only x is set, to the vertex's own number, so a position read back tells which source vertex
  // it came from. All points lie on the X axis, so the triangles have no area; they are expected
  // to be kept all the same.
  std::vector<float> positions(300000 * 3);
  for (size_t v = 0; v < 300000; ++v) positions[v * 3] = static_cast<float>(v);
  const int position = b.Floats(positions, "VEC3");
  std::vector<json> primitives;
  // Primitive p uses vertices 5000p, 5000p + 2 and 5000p + 1. The last primitive reaches 295002,
  // which is past 16 bits, so the indices are stored as 32-bit numbers.
  for (uint32_t p = 0; p < 60; ++p)
    primitives.push_back(
        Primitive({{"POSITION", position}}, b.Unsigned({p * 5000, p * 5000 + 2, p * 5000 + 1}, 5125, "SCALAR")));
  MeshNode(b, primitives);
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AssetMesh& mesh = scene.meshes[0];
  // 60 primitives of 3 vertices each. If a primitive brought the whole shared list along, this
  // would be 18 million.
  ASSERT_EQ(mesh.positions.size(), 180u);
  ASSERT_EQ(mesh.triangles.size(), 60u);
  // Reads triangle p as primitive p, so the order of the primitives is checked too. The middle
  // corner must be the one at + 2, which shows the corner order survived the renumbering.
  for (uint32_t p = 0; p < 60; ++p) {
    EXPECT_EQ(mesh.positions[mesh.triangles[p][0]][0], static_cast<float>(p * 5000));
    EXPECT_EQ(mesh.positions[mesh.triangles[p][1]][0], static_cast<float>(p * 5000 + 2));
    EXPECT_EQ(mesh.positions[mesh.triangles[p][2]][0], static_cast<float>(p * 5000 + 1));
  }
}

#if defined(RIGLOFT_HAVE_DRACO)
// A compressed primitive reads as the triangles it decodes to, each corner
// with its own UV: a quad of corners (x, y) with UVs (x, y / 2). Two meshes
// sharing the compressed primitive both read it.
TEST(GltfAsset, CompressedPrimitivesReadAsTheirDecodedTriangles) {
  // The quad is 1 wide and 2 high while its UVs run from 0 to 1 both ways, which is why v is y /
  // 2. That relation lets the loop check a vertex's UV from its position alone, whatever number
  // the decoder gave the vertex.
  GltfBuilder b;
  const int position = b.Floats({0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0}, "VEC3", true);
  const int uv = b.Floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
  MeshNode(b,
           {Primitive({{"POSITION", position}, {"TEXCOORD_0", uv}}, b.Unsigned({0, 1, 2, 0, 2, 3}, 5121, "SCALAR"))});
  test::CompressPrimitive(b);
  // Copies the mesh after it was compressed, so both meshes refer to the same compressed data.
  // Copied earlier, the second mesh would be an uncompressed one.
  b.Add("meshes", b.doc["meshes"][0]);
  b.Add("nodes", {{"name", "again"}, {"mesh", 1}});
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 2u);
  for (const AssetMesh& mesh : scene.meshes) {
    ASSERT_EQ(mesh.triangles.size(), 2u);
    ASSERT_EQ(mesh.uvSets.size(), 1u);
    // Decoding may reorder triangles and choose another first corner. Rotating the lowest corner
    // to the front and collecting in a set removes both differences, yet a reversed triangle would
    // still fail, since a rotation keeps the winding.
    std::set<std::vector<float>> triangles;  // corners (x, y), from the lowest
    for (const auto& t : mesh.triangles) {
      std::vector<std::vector<float>> corners;
      for (uint32_t v : t) {
        const Vec3f& p = mesh.positions.at(v);
        EXPECT_EQ(mesh.uvSets[0].uv.at(v), (Uv{p[0], p[1] / 2}));
        corners.push_back({p[0], p[1]});
      }
      std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
      std::vector<float> flat;
      for (const auto& corner : corners) flat.insert(flat.end(), corner.begin(), corner.end());
      triangles.insert(flat);
    }
    // The two halves of the quad: (0, 0), (1, 0), (1, 2) and (0, 0), (1, 2), (0, 2).
    EXPECT_EQ(triangles, (std::set<std::vector<float>>{{0, 0, 1, 0, 1, 2}, {0, 0, 1, 2, 0, 2}}));
  }
}
#endif

// "mixed" holds one triangle primitive besides points and lines, so it survives with that
// triangle. "lines" has none, so no mesh is made of it, and its node is kept with mesh -1. That
// costs two notes, one for the mesh and one for the node.
TEST(GltfAsset, PointsAndLinesAreSkippedWithOneNotePerMesh) {
  GltfBuilder b;
  const int position = Triangle(b);
  const int indices = b.Unsigned({0, 1, 1, 2}, 5121, "SCALAR");
  MeshNode(b,
           {Primitive({{"POSITION", position}}), Primitive({{"POSITION", position}}, -1, 0),
            Primitive({{"POSITION", position}}, indices, 1)},
           "mixed");
  MeshNode(b, {Primitive({{"POSITION", position}}, -1, 3)}, "lines");
  const AssetScene scene = MustRead(b);
  // Meshes are numbered as read, so a mesh that is left out takes no index.
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].triangles.size(), 1u);
  EXPECT_EQ(scene.nodes[0].mesh, 0);
  EXPECT_EQ(scene.nodes[1].mesh, -1);
  EXPECT_EQ(scene.notes, (std::vector<std::string>{
                             "meshes[0] (\"mixed\"): 2 primitives of points or lines skipped",
                             "meshes[1] (\"lines\"): 1 primitive of points or lines skipped",
                             "nodes[1] (\"lines-node\"): meshes[1] (\"lines\") has no triangles; the node is read "
                             "without a mesh"}));
}

// The target would move each vertex by 5 along Z, so a z other than 0 would show that it had been
// applied. Two of the three primitives have a target, which is the count in the note, and the
// third is an ordinary one.
TEST(GltfAsset, MorphTargetsAreLeftOutWithOneNotePerMeshAndTheBaseShapeKept) {
  GltfBuilder b;
  const int position = Triangle(b);
  const int offsets = b.Floats({0, 0, 5, 0, 0, 5, 0, 0, 5}, "VEC3");
  // A mutable copy is needed, as the target is added to the finished primitive.
  json morphed = Primitive({{"POSITION", position}});
  morphed["targets"] = {{{"POSITION", offsets}}};
  MeshNode(b, {morphed, morphed, Primitive({{"POSITION", position}})}, "face");
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].triangles.size(), 3u);
  for (const auto& p : scene.meshes[0].positions) EXPECT_EQ(p[2], 0.0f);  // no target weighed in
  EXPECT_EQ(scene.notes, (std::vector<std::string>{"meshes[0] (\"face\"): the morph targets of 2 primitives are "
                                                   "not read; the mesh keeps its base shape"}));
}

// ---------------------------------------------------------------------------
// Vertex attributes
// ---------------------------------------------------------------------------

TEST(GltfAsset, NormalsAreUnitLengthInEveryFormTheAssetMayStoreThem) {
  // The accessor is built by a function because each row needs a new builder. The last byte
  // normal, (127, 127, 0), becomes (1, 1, 0) and has length 1.414 until it is scaled, which gives
  // 0.707 twice. So normalized storage alone does not make a normal unit length.
  const struct {
    const char* label;
    std::function<int(GltfBuilder&)> accessor;
    std::vector<Vec3f> normals;
  } cases[] = {
      {"floats of any length",
       [](GltfBuilder& b) {
         // Lengths 2, 3 and 4: the reader has to divide by them, keeping the sign of -4.
         return b.Floats({0, 0, 2, 0, 3, 0, -4, 0, 0}, "VEC3");
       },
       {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
      // Normalized signed bytes: c / 127, and -128 is -1 too.
      {"normalized bytes",
       [](GltfBuilder& b) {
         return b.Integers({0, 0, 127, 0, -128, 0, 127, 127, 0}, 5120, "VEC3", true);
       },
       {{0, 0, 1}, {0, -1, 0}, {static_cast<float>(std::sqrt(0.5)), static_cast<float>(std::sqrt(0.5)), 0}}},
      {"normalized shorts",
       [](GltfBuilder& b) {
         return b.Integers({0, 32767, 0, 0, 0, -32767, 32767, 0, 0}, 5122, "VEC3", true);
       },
       {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b;
    // Core glTF stores normals as floats, so the byte and short rows need this extension. It is
    // set for the float row as well, where it changes nothing.
    b.doc["extensionsRequired"] = {"KHR_mesh_quantization"};
    MeshNode(b, {Primitive({{"POSITION", Triangle(b)}, {"NORMAL", c.accessor(b)}})});
    const AssetScene scene = MustRead(b);
    ASSERT_EQ(scene.meshes.size(), 1u);
    // One normal per vertex of the triangle, so that the row's three results can be compared by
    // index.
    ASSERT_EQ(scene.meshes[0].normals.size(), 3u);
    for (size_t v = 0; v < 3; ++v) ExpectNear(scene.meshes[0].normals[v], c.normals[v]);
  }
}

// Normals cannot be half present in a mesh, since the list runs parallel to the positions. Here
// the gap is filled by computing normals, unlike tangents, which are dropped for the whole mesh in
// the same situation.
TEST(GltfAsset, APrimitiveWithoutNormalsBesideOthersWithGetsFlatNormals) {
  GltfBuilder b;
  const int position = b.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", true);
  const int indices = b.Unsigned({0, 1, 2, 0, 2, 3}, 5121, "SCALAR");
  // The first primitive's normals lean; the second has none: each of its
  // corners becomes a vertex of its own, facing +Z like its triangle.
  const int normals = b.Floats({1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}, "VEC3");
  MeshNode(b, {Primitive({{"POSITION", position}, {"NORMAL", normals}}, indices),
               Primitive({{"POSITION", position}}, indices)});
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AssetMesh& mesh = scene.meshes[0];
  // The first primitive keeps its 4 shared vertices. The second becomes 2 triangles of 3 separate
  // corners, so 6 more follow.
  ASSERT_EQ(mesh.positions.size(), 4u + 6u);
  ASSERT_EQ(mesh.normals.size(), 10u);
  for (size_t v = 0; v < 4; ++v) EXPECT_EQ(mesh.normals[v], (Vec3f{1, 0, 0}));
  for (size_t v = 4; v < 10; ++v) EXPECT_EQ(mesh.normals[v], (Vec3f{0, 0, 1}));
  ASSERT_EQ(mesh.triangles.size(), 4u);
  // The split vertices are numbered in corner order after the first primitive's: triangle 2 is 4,
  // 5, 6 and triangle 3 is 7, 8, 9. The check below takes vertex 8, which came from source vertex
  // 2 at (1, 1, 0).
  EXPECT_EQ(mesh.triangles[2], (std::array<uint32_t, 3>{4, 5, 6}));
  EXPECT_EQ(mesh.positions[mesh.triangles[3][1]], (Vec3f{1, 1, 0}));
  EXPECT_EQ(scene.notes,
            (std::vector<std::string>{
                "meshes[0] (\"m\"): NORMAL is missing from some primitives; their triangles get flat normals, as "
                "glTF asks"}));
}

// The tangent (2, 0, 0, -0.5) must come back as (1, 0, 0, -1): the first three components are
// scaled to length 1 and w becomes plus or minus 1. In the mesh "some" one primitive has no
// tangents, so the mesh ends with an empty list.
TEST(GltfAsset, TangentsAreUnitWithTheirSignAndKeptOnlyWhereEveryPrimitiveHasThem) {
  GltfBuilder b;
  const int position = Triangle(b);
  // w is the bitangent's sign: its sign is what counts.
  const int tangents = b.Floats({2, 0, 0, -0.5f, 0, 3, 0, 1, 0, 0, 0.5f, 0.25f}, "VEC4");
  MeshNode(b, {Primitive({{"POSITION", position}, {"TANGENT", tangents}})}, "all");
  MeshNode(b, {Primitive({{"POSITION", position}, {"TANGENT", tangents}}), Primitive({{"POSITION", position}})},
           "some");
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 2u);
  EXPECT_EQ(scene.meshes[0].tangents, (std::vector<Vec4f>{{1, 0, 0, -1}, {0, 1, 0, 1}, {0, 0, 1, 1}}));
  EXPECT_TRUE(scene.meshes[1].tangents.empty());
  EXPECT_EQ(scene.notes, (std::vector<std::string>{"meshes[1] (\"some\"): TANGENT is missing from some primitives; "
                                                   "the mesh is read without tangents"}));
}

// The sets used are 0 and 2. A gap in the numbering is accepted here, and the set number is kept
// beside the values: index 1 of uvSets is TEXCOORD_2. Joints and weights, by contrast, must be
// numbered without gaps.
TEST(GltfAsset, EveryUvSetIsReadAndOneSomePrimitivesLackIsZerosThere) {
  GltfBuilder b;
  const int position = Triangle(b);
  const int uv0 = b.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
  const int uv2 = b.Floats({0.5f, 0.5f, 0.25f, 0.75f, 1, 1}, "VEC2");
  const int uvOther = b.Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, "VEC2");
  // TEXCOORD_2 is listed before TEXCOORD_0, yet the result is expected in the order of the set
  // numbers.
  MeshNode(b, {Primitive({{"POSITION", position}, {"TEXCOORD_2", uv2}, {"TEXCOORD_0", uv0}}),
               Primitive({{"POSITION", position}, {"TEXCOORD_0", uvOther}})});
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AssetMesh& mesh = scene.meshes[0];
  ASSERT_EQ(mesh.uvSets.size(), 2u);
  EXPECT_EQ(mesh.uvSets[0].set, 0);
  // Values 0 to 2 come from the first primitive and 3 to 5 from the second, which is also where
  // set 2 has its zeros below.
  EXPECT_EQ(mesh.uvSets[0].uv, (std::vector<Uv>{{0, 0}, {1, 0}, {0, 1}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}));
  EXPECT_EQ(mesh.uvSets[1].set, 2);
  EXPECT_EQ(mesh.uvSets[1].uv, (std::vector<Uv>{{0.5f, 0.5f}, {0.25f, 0.75f}, {1, 1}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_TRUE(mesh.colors.empty());
  EXPECT_TRUE(mesh.normals.empty());
  // Sized once for all the primitives: nothing held twice.
  EXPECT_EQ(mesh.positions.capacity(), mesh.positions.size());
  EXPECT_EQ(mesh.uvSets[1].uv.capacity(), mesh.uvSets[1].uv.size());
  EXPECT_EQ(mesh.triangles.capacity(), mesh.triangles.size());
  EXPECT_EQ(scene.notes, (std::vector<std::string>{"meshes[0] (\"m\"): TEXCOORD_2 is missing from some primitives; "
                                                   "their vertices get UV (0, 0)"}));
}

TEST(GltfAsset, ColoursAreRgbaWhereTheAssetHasThemAndWhiteWhereSomePrimitivesLackThem) {
  // In the byte row, 51 / 255 is 0.2 and 102 / 255 is 0.4, so alpha is read and scaled like the
  // colours. Three-component colours have no alpha of their own and get 1.
  const struct {
    const char* label;
    std::function<int(GltfBuilder&)> accessor;  // -1: no COLOR_0
    std::vector<Vec4f> colors;
  } cases[] = {
      {"none", [](GltfBuilder&) { return -1; }, {}},
      {"RGB floats get alpha 1",
       [](GltfBuilder& b) {
         return b.Floats({1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0.5f}, "VEC3");
       },
       {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}}},
      {"RGBA normalized bytes",
       [](GltfBuilder& b) {
         return b.Integers({255, 0, 51, 102, 0, 255, 0, 255, 0, 0, 0, 0}, 5121, "VEC4", true);
       },
       {{1, 0, 0.2f, 0.4f}, {0, 1, 0, 1}, {0, 0, 0, 0}}},
      {"RGB normalized shorts",
       [](GltfBuilder& b) {
         return b.Integers({65535, 0, 0, 0, 65535, 0, 0, 0, 65535}, 5123, "VEC3", true);
       },
       {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b;
    // The position comes from the same builder as the colour, so the primitive is complete even in
    // the row without colours, where the mesh must have an empty colour list and not three white
    // entries.
    json attributes = {{"POSITION", Triangle(b)}};
    const int color = c.accessor(b);
    if (color >= 0) attributes["COLOR_0"] = color;
    MeshNode(b, {Primitive(attributes)});
    const AssetScene scene = MustRead(b);
    ASSERT_EQ(scene.meshes.size(), 1u);
    ASSERT_EQ(scene.meshes[0].colors.size(), c.colors.size());
    for (size_t v = 0; v < c.colors.size(); ++v) ExpectNear(scene.meshes[0].colors[v], c.colors[v]);
  }
  // The mixed case apart from the table. The first primitive has no colours, the second has black
  // ones without alpha. White for the first and black with alpha 1 for the second keeps the
  // filled-in values apart from the stored ones.
  GltfBuilder b;
  const int position = Triangle(b);
  MeshNode(b, {Primitive({{"POSITION", position}}),
               Primitive({{"POSITION", position}, {"COLOR_0", b.Floats({0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3")}})});
  const AssetScene scene = MustRead(b);
  EXPECT_EQ(scene.meshes.at(0).colors,
            (std::vector<Vec4f>{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}));
  EXPECT_EQ(scene.notes, (std::vector<std::string>{
                             "meshes[0] (\"m\"): COLOR_0 is missing from some primitives; their vertices are white"}));
}

// Plain integers are taken at their own value, so the short 100 is the position 100. Normalized
// ones are divided by the type's largest value, so the byte 64 becomes 64 / 127, about 0.504. The
// transform then takes the stored UV (250, 1000) to (0.25, 1).
TEST(GltfAsset, QuantizedPositionsAndUvsAreTheirNumbersAndTheTextureTransformScalesThem) {
  GltfBuilder b;
  b.doc["extensionsRequired"] = {"KHR_mesh_quantization", "KHR_texture_transform"};
  // Positions as plain shorts; UV set 0 as plain unsigned shorts of 0..1000
  // that the texture transform scales by 1/1000; set 1 as normalized bytes.
  const int position = b.Integers({0, 0, 0, 100, 0, 0, 0, -200, 300}, 5122, "VEC3");
  const int uv0 = b.Integers({0, 0, 1000, 0, 250, 1000}, 5123, "VEC2");
  const int uv1 = b.Integers({127, 0, -127, 64, 0, 127}, 5120, "VEC2", true);
  b.Add("textures", {{"source", 0}});
  b.doc["images"] = {{{"uri", "t.png"}}};
  // The reference names no texCoord, so the transform belongs to set 0. Set 1 must come through
  // without it.
  b.Add("materials", {{"pbrMetallicRoughness",
                       {{"baseColorTexture",
                         {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"scale", {0.001, 0.001}}}}}}}}}}});
  MeshNode(b, {Primitive({{"POSITION", position}, {"TEXCOORD_0", uv0}, {"TEXCOORD_1", uv1}}, -1, 4, 0)});
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AssetMesh& mesh = scene.meshes[0];
  EXPECT_EQ(mesh.positions, (std::vector<Vec3f>{{0, 0, 0}, {100, 0, 0}, {0, -200, 300}}));
  ASSERT_EQ(mesh.uvSets.size(), 2u);
  const std::vector<Uv> uv0Expected = {{0, 0}, {1, 0}, {0.25f, 1}};
  const std::vector<Uv> uv1Expected = {{1, 0}, {-1, 64 / 127.0f}, {0, 1}};
  for (size_t v = 0; v < 3; ++v) {
    ExpectNear(mesh.uvSets[0].uv[v], uv0Expected[v], "set 0 vertex " + std::to_string(v));
    ExpectNear(mesh.uvSets[1].uv[v], uv1Expected[v], "set 1 vertex " + std::to_string(v));
  }
  // The UVs already hold the scale, so the reference has to go back to 1. If it kept 0.001,
  // whoever applies it would scale the UVs a second time.
  const AssetTextureRef& ref = scene.materials.at(0).baseColorTexture;
  EXPECT_EQ(ref.scale, (std::array<double, 2>{1, 1}));
}

// ---------------------------------------------------------------------------
// Texture transforms
// ---------------------------------------------------------------------------

json TextureRef(int texture, const json& transform = nullptr, int texCoord = 0) {
  json ref = {{"index", texture}};
  // Set 0 is glTF's default and is left out, so most references also check that a missing texCoord
  // means set 0.
  if (texCoord) ref["texCoord"] = texCoord;
  // A null transform leaves the extension out altogether, which must act like a transform that
  // changes nothing.
  if (!transform.is_null()) ref["extensions"] = {{"KHR_texture_transform", transform}};
  return ref;
}

// The transforms of a material's texture references meet the UVs of the
// primitives that use it: the UVs take a transform all the references of
// their set agree on; where they differ, the base colour's (else the
// first's), and each other reference keeps what takes those UVs to its own.
// UVs (0, 0), (1, 0), (0, 1); every value worked out by hand from glTF's
// uv' = T * R * S * uv with R turning counter-clockwise in UV space:
// u' = cos r sx u + sin r sy v + ox, v' = -sin r sx u + cos r sy v + oy.
TEST(GltfAsset, TextureTransformsGoIntoTheUvsWhereTheyCan) {
  // What one texture slot should still hold after the UVs have taken their part: the UV set it
  // reads and a remaining offset, rotation and scale. A slot missing from a row's list is expected
  // to read set 0 with nothing remaining.
  struct Kept {
    Slot slot;
    int uvSet;
    std::array<double, 2> offset;
    double rotation;
    std::array<double, 2> scale;
  };
  // Takes (0, 1) through the three steps: scaled it stays (0, 1), turned it is (1, 0), moved it is
  // (1.5, 0), which is the third UV in the rows that use it.
  const json quarterTurn = {{"rotation", kPi / 2}, {"scale", {2, 1}}, {"offset", {0.5, 0}}};
  // In the row without a base colour, occlusionTexture is written first but normalTexture's
  // transform is taken: the order is that of the material's slots, not of the JSON. The UVs gain
  // 0.25, so the untransformed occlusion map keeps -0.25. In the row with scale (0, 0) the
  // transform has no inverse, so nothing can be kept relative to it and the UVs stay as they are.
  const struct {
    const char* label;
    json pbr, material;  // the material's pbrMetallicRoughness and other members
    std::vector<Uv> set0, set1;
    std::vector<Kept> kept;  // references with what they keep; the others keep nothing
    const char* note;
  } cases[] = {
      {"offset",
       {{"baseColorTexture", TextureRef(0, {{"offset", {0.5, 0.25}}})}},
       json::object(),
       {{0.5f, 0.25f}, {1.5f, 0.25f}, {0.5f, 1.25f}},
       {{0, 0}, {1, 0}, {0, 1}},
       {},
       nullptr},
      // (1, 0): scaled (2, 0), turned (0, -2), moved (0.5, -2).
      {"rotation, scale and offset",
       {{"baseColorTexture", TextureRef(0, quarterTurn)}},
       json::object(),
       {{0.5f, 0}, {0.5f, -2}, {1.5f, 0}},
       {{0, 0}, {1, 0}, {0, 1}},
       {},
       nullptr},
      {"two references that agree",
       {{"baseColorTexture", TextureRef(0, quarterTurn)}},
       {{"normalTexture", TextureRef(1, quarterTurn)}},
       {{0.5f, 0}, {0.5f, -2}, {1.5f, 0}},
       {{0, 0}, {1, 0}, {0, 1}},
       {},
       nullptr},
      {"a texCoord override",
       {{"baseColorTexture", TextureRef(0, {{"offset", {1, 0}}, {"texCoord", 1}})}},
       json::object(),
       {{0, 0}, {1, 0}, {0, 1}},
       {{1, 0}, {2, 0}, {1, 1}},
       {{kBaseColor, 1, {0, 0}, 0, {1, 1}}},
       nullptr},
      // The normal map wants 2 uv, the UVs hold uv + (0.5, 0): it keeps 2 uv' - (1, 0).
      {"two that differ: the base colour's goes in",
       {{"baseColorTexture", TextureRef(0, {{"offset", {0.5, 0}}})}},
       {{"normalTexture", TextureRef(1, {{"scale", {2, 2}}})}},
       {{0.5f, 0}, {1.5f, 0}, {0.5f, 1}},
       {{0, 0}, {1, 0}, {0, 1}},
       {{kNormal, 0, {-1, 0}, 0, {2, 2}}},
       "materials[0] (\"mat\"): its textures on TEXCOORD_0 have different transforms; the UVs take "
       "baseColorTexture's, and normalTexture keeps its own relative to it"},
      {"two that differ, no base colour: the first's goes in",
       json::object(),
       {{"occlusionTexture", TextureRef(1)}, {"normalTexture", TextureRef(1, {{"offset", {0.25, 0}}})}},
       {{0.25f, 0}, {1.25f, 0}, {0.25f, 1}},
       {{0, 0}, {1, 0}, {0, 1}},
       {{kOcclusion, 0, {-0.25, 0}, 0, {1, 1}}},
       "materials[0] (\"mat\"): its textures on TEXCOORD_0 have different transforms; the UVs take "
       "normalTexture's, and occlusionTexture keeps its own relative to it"},
      // The UVs turned a quarter: (u, v) -> (v, -u); the emissive map turns them back.
      {"a turn that differs",
       {{"baseColorTexture", TextureRef(0, {{"rotation", kPi / 2}})}},
       {{"emissiveTexture", TextureRef(1)}},
       {{0, 0}, {0, -1}, {1, 0}},
       {{0, 0}, {1, 0}, {0, 1}},
       {{kEmissive, 0, {0, 0}, -kPi / 2, {1, 1}}},
       "materials[0] (\"mat\"): its textures on TEXCOORD_0 have different transforms; the UVs take "
       "baseColorTexture's, and emissiveTexture keeps its own relative to it"},
      {"two that differ where the first scales to nothing: none goes in",
       {{"baseColorTexture", TextureRef(0, {{"scale", {0, 0}}})}},
       {{"normalTexture", TextureRef(1, {{"offset", {0.5, 0}}})}},
       {{0, 0}, {1, 0}, {0, 1}},
       {{0, 0}, {1, 0}, {0, 1}},
       {{kBaseColor, 0, {0, 0}, 0, {0, 0}}, {kNormal, 0, {0.5, 0}, 0, {1, 1}}},
       "materials[0] (\"mat\"): its textures on TEXCOORD_0 have different transforms, and baseColorTexture's "
       "cannot be undone; the UVs stay as stored and each texture keeps its own"},
      {"references on different sets each go into their own",
       {{"baseColorTexture", TextureRef(0, {{"offset", {1, 0}}})},
        {"metallicRoughnessTexture", TextureRef(1, {{"offset", {0, 1}}}, 1)}},
       json::object(),
       {{1, 0}, {2, 0}, {1, 1}},
       {{0, 1}, {1, 1}, {0, 2}},
       {{kMetallicRoughness, 1, {0, 0}, 0, {1, 1}}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b;
    b.doc["images"] = {{{"uri", "a.png"}}};
    // Two textures on the same image, so a row can give its references different textures without
    // needing more files.
    b.doc["textures"] = {{{"source", 0}}, {{"source", 0}}};
    json material = c.material;
    material["name"] = "mat";
    // An empty member is not written, so the rows without a base colour have no
    // pbrMetallicRoughness at all.
    if (!c.pbr.empty()) material["pbrMetallicRoughness"] = c.pbr;
    b.Add("materials", material);
    const int uv = b.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
    // Both sets use one accessor and so start from the same numbers. A transform meant for one set
    // must not show in the other, though they share their source data.
    MeshNode(b, {Primitive({{"POSITION", Triangle(b)}, {"TEXCOORD_0", uv}, {"TEXCOORD_1", uv}}, -1, 4, 0)});
    const AssetScene scene = MustRead(b);
    ASSERT_EQ(scene.meshes.size(), 1u);
    const AssetMesh& mesh = scene.meshes[0];
    ASSERT_EQ(mesh.uvSets.size(), 2u);
    for (size_t v = 0; v < 3; ++v) {
      ExpectNear(mesh.uvSets[0].uv[v], c.set0[v], "set 0 vertex " + std::to_string(v));
      ExpectNear(mesh.uvSets[1].uv[v], c.set1[v], "set 1 vertex " + std::to_string(v));
    }
    const AssetMaterial& m = scene.materials.at(0);
    // Indexed by Slot below, so the order here must be that of the enum; otherwise a kept
    // transform would be checked on the wrong texture.
    const AssetTextureRef* refs[kSlotCount] = {&m.baseColorTexture, &m.metallicRoughnessTexture, &m.normalTexture,
                                               &m.occlusionTexture, &m.emissiveTexture};
    for (int slot = 0; slot < kSlotCount; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      const AssetTextureRef& ref = *refs[slot];
      // Starts as the untouched reference and is replaced if the row names this slot. Slots
      // without a texture are checked in the same way.
      Kept expected{static_cast<Slot>(slot), 0, {0, 0}, 0, {1, 1}};
      for (const Kept& k : c.kept)
        if (k.slot == slot) expected = k;
      EXPECT_EQ(ref.uvSet, expected.uvSet);
      // The tolerance is that of doubles. The remaining values come from combining one transform
      // with the inverse of another, so they may miss the round number by a last digit.
      EXPECT_NEAR(ref.offset[0], expected.offset[0], 1e-12);
      EXPECT_NEAR(ref.offset[1], expected.offset[1], 1e-12);
      EXPECT_NEAR(ref.rotation, expected.rotation, 1e-12);
      EXPECT_NEAR(ref.scale[0], expected.scale[0], 1e-12);
      EXPECT_NEAR(ref.scale[1], expected.scale[1], 1e-12);
    }
    // A row with null expects no notes at all, so a needless message fails as well.
    EXPECT_EQ(scene.notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
  }
}

// The primitive names no material, so no UVs exist for the transform to go into. The reference
// must keep offset and rotation for whoever uses it later, and the mesh's UVs must stay as stored.
TEST(GltfAsset, AMaterialNoPrimitiveUsesKeepsItsTransforms) {
  GltfBuilder b;
  b.doc["images"] = {{{"uri", "a.png"}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.Add("materials",
        {{"pbrMetallicRoughness",
          {{"baseColorTexture", TextureRef(0, {{"offset", {0.5, 0}}, {"rotation", 1}, {"texCoord", 2}})}}}});
  MeshNode(b, {Primitive({{"POSITION", Triangle(b)}, {"TEXCOORD_0", b.Floats({0, 0, 1, 0, 0, 1}, "VEC2")}})});
  const AssetScene scene = MustRead(b);
  const AssetTextureRef& ref = scene.materials.at(0).baseColorTexture;
  // The texCoord inside the transform decides the set even though the transform itself was not
  // applied.
  EXPECT_EQ(ref.uvSet, 2);
  EXPECT_EQ(ref.offset, (std::array<double, 2>{0.5, 0}));
  EXPECT_EQ(ref.rotation, 1);
  EXPECT_EQ(scene.meshes.at(0).uvSets.at(0).uv, (std::vector<Uv>{{0, 0}, {1, 0}, {0, 1}}));
}

// ---------------------------------------------------------------------------
// Skins and influences
// ---------------------------------------------------------------------------

// A skin of six joints (nodes 1 to 6, children of node 0) and a skinned
// mesh node.
GltfBuilder SixJoints(const json& attributes) {
  // The base asset of the skin tests and of the table of bad assets. Its node numbers are relied
  // on there: 0 is "hips", 1 to 6 are "j0" to "j5", and 7 is "body". Inserting a node would shift
  // the expected messages.
  GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}, {"children", {1, 2, 3, 4, 5, 6}}});
  // Joint j stands j units up the Y axis, so its inverse bind matrix below moves by -j. The two
  // differ from joint to joint, which lets a test tell whether joints and matrices stay paired.
  for (int j = 0; j < 6; ++j) b.Add("nodes", {{"name", "j" + std::to_string(j)}, {"translation", {0, j, 0}}});
  std::vector<float> ibm;
  for (int j = 0; j < 6; ++j) ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -float(j), 0, 1});
  b.Add("skins", {{"name", "rig"},
                  {"joints", {1, 2, 3, 4, 5, 6}},
                  {"inverseBindMatrices", b.Floats(ibm, "MAT4")},
                  {"skeleton", 0}});
  // Callers pass {} for no further attributes, which is a null JSON value; assigning POSITION
  // below turns it into an object.
  json a = attributes;
  a["POSITION"] = Triangle(b);
  const int mesh = b.Add("meshes", {{"name", "body"}, {"primitives", {Primitive(a)}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", mesh}, {"skin", 0}});
  return b;
}

TEST(GltfAsset, InfluencesComeFromEverySetWithoutACap) {
  GltfBuilder b = SixJoints({});
  // A reference into the document, so the attributes are added to the skinned primitive itself
  // after it was built.
  auto& attributes = b.doc["meshes"][0]["primitives"][0]["attributes"];
  // Vertex 0: joints 0 1 2 3, then 4 5 1 0 with normalized bytes: joint 1
  // twice (its weights add up), the zero weights dropped; five joints,
  // scaled to sum 1. Vertex 1: no weight. Vertex 2: one joint, weight 2
  // scaled to 1.
  attributes["JOINTS_0"] = b.Unsigned({0, 1, 2, 3, 0, 0, 0, 0, 5, 0, 0, 0}, 5121, "VEC4");
  // Joint 2 has weight 0 on vertex 0 and must vanish, so that vertex goes from joint 1 straight to
  // joint 3 in the result.
  attributes["WEIGHTS_0"] = b.Floats({0.1f, 0.2f, 0, 0.3f, 0, 0, 0, 0, 2, 0, 0, 0}, "VEC4");
  attributes["JOINTS_1"] = b.Unsigned({4, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5123, "VEC4");
  attributes["WEIGHTS_1"] = b.Integers({38, 13, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4", true);
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AssetMesh& mesh = scene.meshes[0];
  // The influences of vertex v run from start[v] up to, but not including, start[v + 1]. Vertex 0
  // has 0 to 4, vertex 1 has none because both of its bounds are 5, and vertex 2 has the single
  // entry 5. The list therefore has one more entry than there are vertices.
  EXPECT_EQ(mesh.influenceStart, (std::vector<uint32_t>{0, 5, 5, 6}));
  ASSERT_EQ(mesh.influences.size(), 6u);
  const float w4 = 38 / 255.0f, w5 = 13 / 255.0f, w1 = 26 / 255.0f;
  // The weights before scaling come to 0.6 + 77 / 255, about 0.902. Joint 1 has 0.2 from the first
  // set and 26 / 255 from the second, together about 0.302, so it ends near 0.335.
  const double sum = 0.1 + 0.2 + 0.3 + w4 + w5 + w1;
  const uint32_t joints[] = {0, 1, 3, 4, 5, 5};
  const double weights[] = {0.1 / sum, (0.2 + w1) / sum, 0.3 / sum, w4 / sum, w5 / sum, 1};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(mesh.influences[i].joint, joints[i]) << i;
    EXPECT_NEAR(mesh.influences[i].weight, weights[i], 1e-6) << i;
  }
  ASSERT_EQ(scene.skins.size(), 1u);
  const AssetSkin& skin = scene.skins[0];
  EXPECT_EQ(skin.name, "rig");
  EXPECT_EQ(skin.joints, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(skin.skeleton, 0);
  // Matrix 3 belongs to j3, and element 13 is the Y of its translation in column order, so it must
  // be -3.
  EXPECT_EQ(skin.inverseBind[3][13], -3);
  // Nodes used as joints are marked. The hips are the skin's skeleton root but not in its joint
  // list, so node 0 is not marked.
  for (size_t n = 0; n < scene.nodes.size(); ++n) EXPECT_EQ(scene.nodes[n].joint, n >= 1 && n <= 6) << n;
  EXPECT_EQ(scene.nodes[7].skin, 0);
  EXPECT_EQ(scene.nodes[7].mesh, 0);
}

// Without the accessor the skin must still have one matrix per joint, so six identities are
// expected rather than an empty list. The mesh has no JOINTS or WEIGHTS here, and both influence
// lists must be empty: influenceStart holds no row of zeros.
TEST(GltfAsset, ASkinWithoutInverseBindMatricesBindsWithIdentities) {
  GltfBuilder b = SixJoints({});
  b.doc["skins"][0].erase("inverseBindMatrices");
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.skins.size(), 1u);
  EXPECT_EQ(scene.skins[0].inverseBind, std::vector<AssetMatrix>(6, kAssetIdentity));
  EXPECT_TRUE(scene.meshes.at(0).influences.empty());
  EXPECT_TRUE(scene.meshes.at(0).influenceStart.empty());
}

// ---------------------------------------------------------------------------
// Materials, textures, images
// ---------------------------------------------------------------------------

TEST(GltfAsset, MaterialsKeepEverySlotAndFactor) {
  GltfBuilder b;
  b.doc["extensionsUsed"] = {"KHR_materials_unlit", "KHR_materials_emissive_strength"};
  b.doc["images"] = {{{"uri", "a.png"}}, {{"uri", "b.png"}}};
  // The first sampler sets both directions, the second only wrapT, so its U direction checks the
  // default. A third texture below has no sampler at all.
  b.doc["samplers"] = {{{"wrapS", 33071}, {"wrapT", 33648}}, {{"wrapT", 33071}}};
  b.doc["textures"] = {{{"name", "albedo"}, {"source", 1}, {"sampler", 0}},
                       {{"name", "bumps"}, {"source", 0}, {"sampler", 1}},
                       {{"source", 0}}};
  b.Add("materials", {{"name", "full"},
                      {"pbrMetallicRoughness",
                       {{"baseColorFactor", {0.5, 0.25, 1, 0.75}},
                        {"baseColorTexture", {{"index", 0}, {"texCoord", 1}}},
                        {"metallicFactor", 0.3},
                        {"roughnessFactor", 0.6},
                        {"metallicRoughnessTexture", {{"index", 2}}}}},
                      {"normalTexture", {{"index", 1}, {"scale", 0.8}}},
                      {"occlusionTexture", {{"index", 2}, {"strength", 0.4}, {"texCoord", 1}}},
                      {"emissiveFactor", {1, 0.5, 0}},
                      {"emissiveTexture", {{"index", 0}}},
                      {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 4}}}}},
                      {"alphaMode", "MASK"},
                      {"alphaCutoff", 0.3},
                      {"doubleSided", true}});
  b.Add("materials", {{"name", "plain"}, {"extensions", {{"KHR_materials_unlit", json::object()}}}});
  b.Add("materials", {{"alphaMode", "BLEND"}});
  const AssetScene scene = MustRead(b);
  // Materials keep their document order, even though no mesh in this asset uses them.
  ASSERT_EQ(scene.materials.size(), 3u);
  const AssetMaterial& m = scene.materials[0];
  EXPECT_EQ(m.name, "full");
  EXPECT_EQ(m.baseColor, (std::array<double, 4>{0.5, 0.25, 1, 0.75}));
  EXPECT_EQ(m.baseColorTexture.texture, 0);
  EXPECT_EQ(m.baseColorTexture.uvSet, 1);
  EXPECT_EQ(m.metallic, 0.3);
  EXPECT_EQ(m.roughness, 0.6);
  EXPECT_EQ(m.metallicRoughnessTexture.texture, 2);
  EXPECT_EQ(m.normalTexture.texture, 1);
  EXPECT_EQ(m.normalTexture.strength, 0.8);
  EXPECT_EQ(m.occlusionTexture.texture, 2);
  EXPECT_EQ(m.occlusionTexture.strength, 0.4);
  EXPECT_EQ(m.occlusionTexture.uvSet, 1);
  // The strength is multiplied into the factor: (1, 0.5, 0) times 4. Results above 1 are expected
  // to stay as they are.
  EXPECT_EQ(m.emissive, (std::array<double, 3>{4, 2, 0}));
  EXPECT_EQ(m.emissiveTexture.texture, 0);
  EXPECT_EQ(m.alpha, AssetMaterial::Alpha::kMask);
  EXPECT_EQ(m.alphaCutoff, 0.3);
  EXPECT_TRUE(m.doubleSided);
  EXPECT_FALSE(m.unlit);
  const AssetMaterial& plain = scene.materials[1];
  EXPECT_TRUE(plain.unlit);
  // The second material sets nothing but the unlit extension, so the values from here on are the
  // defaults a material without those members must get, with -1 for a missing texture.
  EXPECT_EQ(plain.baseColor, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_EQ(plain.metallic, 1);
  EXPECT_EQ(plain.roughness, 1);
  EXPECT_EQ(plain.emissive, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(plain.baseColorTexture.texture, -1);
  EXPECT_EQ(plain.alpha, AssetMaterial::Alpha::kOpaque);
  EXPECT_EQ(plain.alphaCutoff, 0.5);
  EXPECT_FALSE(plain.doubleSided);
  EXPECT_EQ(scene.materials[2].alpha, AssetMaterial::Alpha::kBlend);
  // A missing name stays empty; no name is made up for the material.
  EXPECT_EQ(scene.materials[2].name, "");

  ASSERT_EQ(scene.textures.size(), 3u);
  EXPECT_EQ(scene.textures[0].name, "albedo");
  EXPECT_EQ(scene.textures[0].image, 1);
  EXPECT_FALSE(scene.textures[0].repeatU);  // clamped
  EXPECT_TRUE(scene.textures[0].repeatV);   // mirrored repeat is a repeat
  EXPECT_TRUE(scene.textures[1].repeatU);
  EXPECT_FALSE(scene.textures[1].repeatV);
  EXPECT_TRUE(scene.textures[2].repeatU && scene.textures[2].repeatV);  // no sampler: repeat
}

// Image names are kept exactly; embedded images get a plain file name,
// unique within the asset, from the image's name, its texture's or its
// index.
TEST(GltfAsset, ImagesKeepTheirNamesAndEmbeddedOnesGetSafeUniqueFileNames) {
  GltfBuilder b;
  // Embedded images need a file name that works on any system. In "../../etc/evil" each slash
  // becomes "_" and so does the leading dot, giving "_._.._etc_evil". "Duck.png" already has its
  // ending, so none is added, but it collides with the first image, and as "_1" is taken by "duck"
  // it gets "_2". "CON" is a device name on Windows and gets a prefix.
  const struct {
    json image;  // bufferView added for embedded: true
    bool embedded;
    std::string bytes;
    const char* fileName;
  } images[] = {
      {{{"name", "Duck"}, {"mimeType", "image/png"}}, true, kPng, "Duck.png"},
      {{{"name", "duck"}, {"mimeType", "image/png"}}, true, kPng, "duck_1.png"},  // the same on Windows
      {{{"name", "../../etc/evil"}, {"mimeType", "image/png"}}, true, kPng, "_._.._etc_evil.png"},
      {{{"mimeType", "image/png"}}, true, kPng, "Fallback.png"},  // its texture's name
      {{{"mimeType", "image/jpeg"}}, true, kJpeg, "image4.jpg"},
      {{{"name", "CON"}, {"mimeType", "image/png"}}, true, kPng, "_CON.png"},
      {{{"name", "Photo.JPEG"}, {"mimeType", "image/jpeg"}}, true, kJpeg, "Photo.JPEG"},
      {{{"name", "a\\b:c?"}, {"mimeType", "image/png"}}, true, kPng, "a_b_c_.png"},
      {{{"name", "\xE2\x9D\xA4"}, {"mimeType", "image/png"}}, true, kPng, "\xE2\x9D\xA4.png"},
      {{{"name", "Duck.png"}, {"mimeType", "image/png"}}, true, kPng, "Duck_2.png"},
  };
  for (const auto& image : images) {
    // A copy, because the buffer view depends on the builder, while the table's own JSON is still
    // needed for the comparison of names and types.
    json g = image.image;
    if (image.embedded) g["bufferView"] = b.Bytes(image.bytes);
    b.Add("images", g);
  }
  b.Add("images", {{"uri", "data:image/png;base64,iVBORw0KGgpwaXhlbHM="}});  // kPng
  b.Add("images", {{"name", "outside"}, {"uri", "tex/my%20skin.png"}});
  b.Add("images", {{"uri", "https://example.com/x.png"}});
  // The first texture's name must not be used, since image 0 has one of its own. The second names
  // image 3, which has none, and so supplies "Fallback.png". Image 4 has neither and is called
  // after its index.
  b.doc["textures"] = {{{"name", "Unused name"}, {"source", 0}}, {{"name", "Fallback"}, {"source", 3}}};
  // The folder in this path is what the relative image URI is joined to further down.
  const AssetScene scene = MustRead(b, -1, "assets/asset.glb");
  ASSERT_EQ(scene.images.size(), std::size(images) + 3);
  for (size_t i = 0; i < std::size(images); ++i) {
    SCOPED_TRACE(i);
    const AssetImage& image = scene.images[i];
    // The stored name stays as the asset wrote it, even where the file name had to be changed.
    EXPECT_EQ(image.name, images[i].image.contains("name") ? images[i].image["name"].get<std::string>() : "");
    EXPECT_EQ(image.fileName, images[i].fileName);
    EXPECT_EQ(image.bytes, images[i].bytes);
    EXPECT_EQ(image.mimeType, images[i].image["mimeType"].get<std::string>());
    // An embedded image has bytes and a file name but no path; an external one has a path and
    // neither of the others.
    EXPECT_TRUE(image.path.empty());
  }
  // Image 10 is the data URI. It is treated as embedded: the bytes are decoded, the type is taken
  // from the URI, and the index gives the file name because neither it nor a texture has a name.
  const AssetImage& data = scene.images[std::size(images)];
  EXPECT_EQ(data.bytes, kPng);
  EXPECT_EQ(data.mimeType, "image/png");
  EXPECT_EQ(data.fileName, "image10.png");
  // An external image, as reached from the current directory.
  const AssetImage& external = scene.images[std::size(images) + 1];
  // The escape %20 is decoded and the asset's folder put in front.
  EXPECT_EQ(external.path, "assets/tex/my skin.png");
  EXPECT_TRUE(external.bytes.empty());
  EXPECT_TRUE(external.fileName.empty());
  // Just the external image is listed: the embedded ones need no further file, and the web address
  // is not one.
  ASSERT_EQ(scene.inputFiles.size(), 1u);
  EXPECT_EQ(scene.inputFiles[0].path, "assets/tex/my skin.png");
  EXPECT_EQ(scene.inputFiles[0].what, "images[11] (\"outside\")");
  const AssetImage& web = scene.images[std::size(images) + 2];
  EXPECT_TRUE(web.path.empty() && web.bytes.empty());
  EXPECT_EQ(
      scene.notes,
      (std::vector<std::string>{"images[12]: \"https://example.com/x.png\" is not a file; the image is left out"}));
}

TEST(GltfAsset, NamesAreKeptExactlyInUtf8) {
  // The literal is split after some escapes because a hex escape takes in as many hex digits as
  // follow: written together, "\xAF" and "c" would be read as one number. Joining the pieces would
  // change the text or fail to compile.
  const std::string heart = "\xE2\x9D\xA4", unicode =
                                                "\xC3\x9Cn\xC3\xAF"
                                                "c\xC3\xB6"
                                                "d\xC3\xA9";  // ❤, Ünïcödé
  // The names are overwritten by index, so the layout of SixJoints matters: node 0 is the hips and
  // node 7 the skinned body.
  GltfBuilder b = SixJoints({});
  b.doc["nodes"][0]["name"] = heart;
  b.doc["nodes"][7]["name"] = unicode;
  b.doc["meshes"][0]["name"] = heart + unicode;
  b.doc["skins"][0]["name"] = unicode;
  b.doc["materials"] = {{{"name", heart}}};
  b.doc["images"] = {{{"name", unicode}, {"uri", "x.png"}}};
  b.doc["textures"] = {{{"name", heart}, {"source", 0}}};
  const int times = b.Floats({0, 1}, "SCALAR", true);
  // An animation that moves a node of the scene is needed, or it would be left out and its name
  // could not be checked.
  b.Add("animations", {{"name", heart + " " + unicode},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "scale"}}}}}},
                       {"samplers", {{{"input", times}, {"output", b.Floats({1, 1, 1, 2, 2, 2}, "VEC3")}}}}});
  const AssetScene scene = MustRead(b);
  EXPECT_EQ(scene.nodes.at(0).name, heart);
  EXPECT_EQ(scene.nodes.at(7).name, unicode);
  EXPECT_EQ(scene.meshes.at(0).name, heart + unicode);
  EXPECT_EQ(scene.skins.at(0).name, unicode);
  EXPECT_EQ(scene.materials.at(0).name, heart);
  EXPECT_EQ(scene.images.at(0).name, unicode);
  EXPECT_EQ(scene.textures.at(0).name, heart);
  EXPECT_EQ(scene.animations.at(0).name, heart + " " + unicode);
}

// ---------------------------------------------------------------------------
// Animations
// ---------------------------------------------------------------------------

TEST(GltfAsset, ChannelsKeepTheirInterpolationTimesAndValuesAsStored) {
  GltfBuilder b;
  b.doc["extensionsRequired"] = {"KHR_mesh_quantization"};
  b.Add("nodes", {{"name", "n"}});
  // Three keys that do not start at 0. The times must come back as they are, not shifted to begin
  // at zero.
  const int times = b.Floats({0.5f, 1, 2}, "SCALAR", true);
  const int translations = b.Floats({1, 2, 3, 4, 5, 6, 7, 8, 9}, "VEC3");
  // Rotations as normalized shorts: 32767 is 1.
  const int rotations = b.Integers({0, 0, 0, 32767, 0, 0, 32767, 0, 0, -32767, 0, 0}, 5122, "VEC4", true);
  // Three keys with three parts of three components make 27 numbers. Counting them up from 0 gives
  // each a value of its own, so any change of order or loss of the tangents is seen.
  std::vector<float> spline;  // in-tangent, value, out-tangent per key
  for (int i = 0; i < 27; ++i) spline.push_back(static_cast<float>(i));
  const int scales = b.Floats(spline, "VEC3");
  // The fourth channel animates morph weights and borrows sampler 0. It is dropped with a note, so
  // three channels are expected from four.
  b.Add("animations", {{"name", "Move"},
                       {"channels",
                        {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                         {{"sampler", 1}, {"target", {{"node", 0}, {"path", "rotation"}}}},
                         {{"sampler", 2}, {"target", {{"node", 0}, {"path", "scale"}}}},
                         {{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}}},
                       {"samplers",
                        {{{"input", times}, {"output", translations}},
                         {{"input", times}, {"output", rotations}, {"interpolation", "STEP"}},
                         {{"input", times}, {"output", scales}, {"interpolation", "CUBICSPLINE"}}}}});
  const AssetScene scene = MustRead(b);
  ASSERT_EQ(scene.animations.size(), 1u);
  const AssetAnimation& anim = scene.animations[0];
  EXPECT_EQ(anim.name, "Move");
  ASSERT_EQ(anim.channels.size(), 3u);
  const AssetChannel& t = anim.channels[0];
  EXPECT_EQ(t.node, 0);
  EXPECT_EQ(t.path, AssetChannel::Path::kTranslation);
  EXPECT_EQ(t.interpolation, AssetChannel::Interpolation::kLinear);
  EXPECT_EQ(t.times, (std::vector<float>{0.5f, 1, 2}));
  EXPECT_EQ(t.values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const AssetChannel& r = anim.channels[1];
  EXPECT_EQ(r.path, AssetChannel::Path::kRotation);
  EXPECT_EQ(r.interpolation, AssetChannel::Interpolation::kStep);
  // Normalized shorts are converted to floats, with -32767 giving -1. Quaternions come as four
  // numbers per key in a flat list.
  EXPECT_EQ(r.values, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0}));
  const AssetChannel& s = anim.channels[2];
  EXPECT_EQ(s.path, AssetChannel::Path::kScale);
  EXPECT_EQ(s.interpolation, AssetChannel::Interpolation::kCubicSpline);
  // The values keep the tangents beside the keys, so readers of a cubic channel must step over
  // nine numbers per key for a scale, not three.
  EXPECT_EQ(s.values, spline);
  EXPECT_EQ(scene.notes, (std::vector<std::string>{"animations[0] (\"Move\"): 1 channel of morph target weights "
                                                   "dropped (morph targets are not read)"}));
}

// ---------------------------------------------------------------------------
// Sample assets
// ---------------------------------------------------------------------------

AssetScene ReadSample(const std::string& file) {
  // RIGLOFT_GLTF_SAMPLES has to be defined as a string by the build. The full path is passed on to
  // the reader, because a sample's buffers and images are looked up beside the asset.
  const std::string path = std::string(RIGLOFT_GLTF_SAMPLES) + "/" + file;
  InputFile input;
  std::string error;
  AssetScene scene;
  // A sample that cannot be opened is reported here, and the tests then stop at their first ASSERT
  // on the sizes of the empty scene.
  EXPECT_TRUE(input.Open(path, false, error)) << error;
  EXPECT_TRUE(ReadGltfAsset(input.Bytes(), path, {}, scene, error)) << error;
  return scene;
}

// The values below were read out of the sample's files by hand (its
// accessors listed with a separate script), not by this reader.
TEST(GltfAsset, TheSimpleSkinSample) {
  const AssetScene scene = ReadSample("SimpleSkin/SimpleSkin.gltf");
  ASSERT_EQ(scene.nodes.size(), 3u);
  // Roots 0 and 1 are the skinned mesh's node and the first joint; the second joint hangs under
  // node 1, one unit above it.
  EXPECT_EQ(scene.roots, (std::vector<int>{0, 1}));
  EXPECT_EQ(scene.nodes[2].parent, 1);
  EXPECT_EQ(scene.nodes[2].local.translation, (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(scene.nodes[0].mesh, 0);
  EXPECT_EQ(scene.nodes[0].skin, 0);
  EXPECT_TRUE(scene.nodes[1].joint && scene.nodes[2].joint && !scene.nodes[0].joint);
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AssetMesh& mesh = scene.meshes[0];
  ASSERT_EQ(mesh.positions.size(), 10u);
  // The strip has two vertices a row: the even ones at x = -0.5, the odd ones at 0.5. The
  // whole-number division v / 2 gives the row, so vertices 4 and 5 lie at y = 1.
  for (size_t v = 0; v < 10; ++v)
    EXPECT_EQ(mesh.positions[v], (Vec3f{v % 2 ? 0.5f : -0.5f, 0.5f * static_cast<float>(v / 2), 0})) << v;
  const std::vector<std::array<uint32_t, 3>> triangles = {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4},
                                                          {4, 5, 7}, {4, 7, 6}, {6, 7, 9}, {6, 9, 8}};
  EXPECT_EQ(mesh.triangles, triangles);
  // Row r of the strip (vertices 2r, 2r + 1) is weighted 1 - r/4 to joint 0, r/4 to joint 1.
  ASSERT_EQ(mesh.influenceStart.size(), 11u);
  // Row 0 is bound to joint 0 alone and row 4 to joint 1 alone, since a weight of 0 is not kept;
  // the rows between have both. Quarters are exact in a float, so the pairs can be compared
  // without a tolerance.
  for (size_t v = 0; v < 10; ++v) {
    const float toSecond = 0.25f * static_cast<float>(v / 2);
    std::vector<std::pair<uint32_t, float>> expected;
    if (toSecond < 1) expected.push_back({0, 1 - toSecond});
    if (toSecond > 0) expected.push_back({1, toSecond});
    std::vector<std::pair<uint32_t, float>> read;
    for (uint32_t i = mesh.influenceStart[v]; i < mesh.influenceStart[v + 1]; ++i)
      read.push_back({mesh.influences[i].joint, mesh.influences[i].weight});
    EXPECT_EQ(read, expected) << v;
  }
  ASSERT_EQ(scene.skins.size(), 1u);
  EXPECT_EQ(scene.skins[0].joints, (std::vector<int>{1, 2}));
  EXPECT_EQ(scene.skins[0].inverseBind[0], kAssetIdentity);
  // The second joint stands at y = 1, so its inverse bind matrix moves by -1.
  EXPECT_EQ(scene.skins[0].inverseBind[1][13], -1);
  ASSERT_EQ(scene.animations.size(), 1u);
  const AssetChannel& turn = scene.animations[0].channels.at(0);
  EXPECT_EQ(turn.node, 2);
  EXPECT_EQ(turn.path, AssetChannel::Path::kRotation);
  ASSERT_EQ(turn.times.size(), 12u);
  EXPECT_EQ(turn.times[11], 5.5f);
  // Values are stored as x, y, z, w per key, so 4 * 2 + 2 is the z of key 2, and the next line
  // reads the z of key 7. The rotation is about Z.
  EXPECT_EQ(turn.values[4 * 2 + 2], 0.707f);
  EXPECT_EQ(turn.values[4 * 7 + 2], -0.383f);
  EXPECT_EQ(scene.inputFiles.size(), 4u);  // its four buffers
  EXPECT_TRUE(scene.notes.empty());
}

TEST(GltfAsset, TheMeshPrimitiveModesSample) {
  const AssetScene scene = ReadSample("MeshPrimitiveModes/MeshPrimitiveModes.gltf");
  ASSERT_EQ(scene.nodes.size(), 7u);
  // Points, lines, line loop and line strip: no mesh; then triangles, strip, fan.
  std::vector<int> meshes;
  // Node indices match the document here, as the nodes are all roots. The first four have -1
  // because their meshes hold no triangles, and the remaining meshes are numbered from 0.
  for (const AssetNode& n : scene.nodes) meshes.push_back(n.mesh);
  EXPECT_EQ(meshes, (std::vector<int>{-1, -1, -1, -1, 0, 1, 2}));
  EXPECT_EQ(scene.nodes[6].local.translation, (std::array<double, 3>{2, -3, 0}));
  // A hexagon around vertex 0: 0 (0 0), 1 (.866 -.5), 2 (.866 .5), 3 (0 1), 4 (-.866 .5), 5 (-.866 -.5), 6 (0 -1).
  const float s = 0.866f;
  // Listed by the sample's own vertex numbers, with the centre first, so the expected triangles
  // below can be checked against the file's indices.
  const std::vector<Vec3f> hexagon = {{0, 0, 0},     {s, -0.5f, 0},  {s, 0.5f, 0}, {0, 1, 0},
                                      {-s, 0.5f, 0}, {-s, -0.5f, 0}, {0, -1, 0}};
  // In the strip 2 3 1 4 6 5 the second triangle takes v1 v3 v2, which is 3, 4, 1, and the fourth
  // takes v3 v5 v4, which is 4, 5, 6. The fan's triangles end with the centre 0, while those of
  // the plain list begin with it.
  const std::vector<std::vector<std::array<int, 3>>> triangles = {
      {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}},
      {{2, 3, 1}, {3, 4, 1}, {1, 4, 6}, {4, 5, 6}},  // indices 2 3 1 4 6 5 as a strip
      {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 6, 0}, {6, 1, 0}}};
  ASSERT_EQ(scene.meshes.size(), 3u);
  EXPECT_EQ(scene.meshes[1].name, "mesh with GL_TRIANGLE_STRIP");
  for (size_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const AssetMesh& mesh = scene.meshes[m];
    ASSERT_EQ(mesh.triangles.size(), triangles[m].size());
    // Looks up positions, since the vertex numbers of the second mesh have shifted by the one it
    // does not use.
    for (size_t t = 0; t < mesh.triangles.size(); ++t)
      for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(mesh.positions.at(mesh.triangles[t][k]), hexagon[static_cast<size_t>(triangles[m][t][k])]);
  }
  EXPECT_EQ(scene.meshes[1].positions.size(), 6u);  // the strip leaves vertex 0 out
  EXPECT_EQ(scene.notes.size(), 8u);                // per mesh of points or lines: its primitive, its node
}

// ---------------------------------------------------------------------------
// Bad assets
// ---------------------------------------------------------------------------

// One line naming the file and the glTF object; the result untouched.
TEST(GltfAsset, BadAssetsFailNamingTheFileAndObject) {
  // One row spoils a single thing in an otherwise good asset, so the message can be put down to
  // that change. The scene index is used by the few rows whose fault lies in the request, not in
  // the asset.
  struct Case {
    const char* label;
    std::function<void(GltfBuilder&)> spoil;
    const char* message;  // after "asset.glb: "
    int scene = -1;
  };
  // Returns a reference into the document, so rows can write to the skinned mesh's primitive
  // directly.
  const auto prim = [](GltfBuilder& b) -> json& { return b.doc["meshes"][0]["primitives"][0]; };
  const Case cases[] = {
      {"scene asked for out of range",
       [](GltfBuilder& b) {
         // One scene and a request for number 3. The next row asks for scene 0 of an asset that
         // lists none: leaving the choice open is accepted there, but asking for a scene is not.
         b.doc["scenes"] = {{{"nodes", {0}}}};
       },
       "scene 3 does not exist (the asset has 1 scene)", 3},
      {"a scene asked for where there are none", [](GltfBuilder&) {}, "scene 0 does not exist (the asset has 0 scenes)",
       0},
      {"default scene out of range",
       [](GltfBuilder& b) {
         b.doc["scenes"] = {{{"nodes", {0}}}};
         b.doc["scene"] = 5;
       },
       "scene: scene 5 does not exist (1 scene)"},
      {"a scene's root that has a parent",
       [](GltfBuilder& b) {
         b.doc["scenes"] = {{{"nodes", {0, 1}}}};
       },
       "scenes[0].nodes[1]: nodes[1] (\"j0\") is no root: it is a child of nodes[0] (\"hips\")"},
      {"a scene's root listed twice",
       [](GltfBuilder& b) {
         b.doc["scenes"] = {{{"name", "S"}, {"nodes", {7, 7}}}};
       },
       "scenes[0] (\"S\").nodes[1]: nodes[7] (\"body\") is listed twice"},
      {"a scene's node out of range",
       [](GltfBuilder& b) {
         // The eight nodes are numbered 0 to 7. The message names the place in the scene's list as
         // well as the node number found there.
         b.doc["scenes"] = {{{"nodes", {9}}}};
       },
       "scenes[0].nodes[0]: node 9 does not exist (8 nodes)"},
      {"node cycle", [](GltfBuilder& b) { b.doc["nodes"][1]["children"] = {0}; },
       "nodes[0] (\"hips\"): its parents form a cycle"},
      {"two parents", [](GltfBuilder& b) { b.doc["nodes"][7]["children"] = {1}; },
       "nodes[1] (\"j0\"): is a child of both nodes[0] (\"hips\") and nodes[7] (\"body\")"},
      {"child out of range", [](GltfBuilder& b) { b.doc["nodes"][2]["children"] = {42}; },
       "nodes[2] (\"j1\").children: node 42 does not exist (8 nodes)"},
      {"mesh out of range", [](GltfBuilder& b) { b.doc["nodes"][7]["mesh"] = 3; },
       "nodes[7] (\"body\").mesh: mesh 3 does not exist (1 mesh)"},
      {"skin out of range", [](GltfBuilder& b) { b.doc["nodes"][7]["skin"] = 1; },
       "nodes[7] (\"body\").skin: skin 1 does not exist (1 skin)"},
      {"camera out of range", [](GltfBuilder& b) { b.doc["nodes"][2]["camera"] = 0; },
       "nodes[2] (\"j1\").camera: camera 0 does not exist (0 cameras)"},
      {"a rotation of no length",
       [](GltfBuilder& b) {
         // Four zeros cannot be scaled to unit length, unlike the (0, 0, 2, 0) that is accepted in
         // the transform test.
         b.doc["nodes"][2]["rotation"] = {0, 0, 0, 0};
       },
       "nodes[2] (\"j1\").rotation: not a rotation quaternion"},
      {"a matrix that projects",
       [](GltfBuilder& b) { b.doc["nodes"][2]["matrix"] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; },
       "nodes[2] (\"j1\").matrix: not an affine transform"},
      {"joint out of range",
       [&](GltfBuilder& b) {
         // Vertex 1 names joint 6, one past the last of the six, and with weight 1, so it is a
         // joint that would really be used.
         prim(b)["attributes"]["JOINTS_0"] = b.Unsigned({0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4");
         prim(b)["attributes"]["WEIGHTS_0"] = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
       },
       "meshes[0] (\"body\").primitives[0].attributes.JOINTS_0: joint 6 of vertex 1 is out of range (skins[0] "
       "(\"rig\") has 6 joints)"},
      {"weights without joints",
       [&](GltfBuilder& b) {
         prim(b)["attributes"]["WEIGHTS_0"] = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
       },
       "meshes[0] (\"body\").primitives[0].attributes: WEIGHTS_0 without JOINTS_0"},
      {"a weight set after a gap",
       [&](GltfBuilder& b) {
         // Set 1 is complete in itself; what is wrong is that there is no set 0.
         prim(b)["attributes"]["JOINTS_1"] = b.Unsigned({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4");
         prim(b)["attributes"]["WEIGHTS_1"] = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
       },
       "meshes[0] (\"body\").primitives[0].attributes.JOINTS_1: a set after a gap (JOINTS_n and WEIGHTS_n are "
       "numbered from 0)"},
      {"a skin's joint outside the scene",
       [](GltfBuilder& b) {
         // Taking node 6 from the hips makes it a root of its own, and the scene then lists only
         // nodes 0 and 7. The skin still names it as its last joint, which is what the message
         // reports.
         b.doc["nodes"][0]["children"] = {1, 2, 3, 4, 5};
         b.doc["scenes"] = {{{"name", "Main"}, {"nodes", {0, 7}}}};
       },
       "skins[0] (\"rig\").joints[5]: nodes[6] (\"j5\") is not in the scene read (scenes[0] (\"Main\"))"},
      {"a joint listed twice", [](GltfBuilder& b) { b.doc["skins"][0]["joints"][5] = 1; },
       "skins[0] (\"rig\").joints[5]: nodes[1] (\"j0\") is listed twice"},
      {"too few inverse bind matrices",
       [](GltfBuilder& b) { b.doc["skins"][0]["inverseBindMatrices"] = b.Floats(std::vector<float>(32, 0), "MAT4"); },
       "skins[0] (\"rig\").inverseBindMatrices: 2 matrices for 6 joints"},
      {"no POSITION", [&](GltfBuilder& b) { prim(b)["attributes"].erase("POSITION"); },
       "meshes[0] (\"body\").primitives[0]: has no POSITION"},
      {"index out of range",
       [&](GltfBuilder& b) {
         // Index 3 is the first one past a list of three vertices, so the check is tried at its
         // edge.
         prim(b)["indices"] = b.Unsigned({0, 1, 3}, 5121, "SCALAR");
       },
       "meshes[0] (\"body\").primitives[0].indices: index 3 is out of range (3 vertices)"},
      {"an attribute of another count",
       [&](GltfBuilder& b) {
         prim(b)["attributes"]["NORMAL"] = b.Floats({0, 0, 1, 0, 0, 1}, "VEC3");
       },
       "meshes[0] (\"body\").primitives[0].attributes.NORMAL: 2 elements for 3 vertices"},
      {"normals as plain bytes",
       [&](GltfBuilder& b) {
         prim(b)["attributes"]["NORMAL"] = b.Integers({0, 0, 1, 0, 0, 1, 0, 0, 1}, 5120, "VEC3");
       },
       "meshes[0] (\"body\").primitives[0].attributes.NORMAL (accessors[4]): component type 5120 (8-bit integers), "
       "where NORMAL holds 32-bit floats or normalized 8- or 16-bit integers"},
      {"nine UV sets",
       [&](GltfBuilder& b) {
         // The nine sets share one accessor, which is enough because it is their number that is
         // refused. Sets 0 to 7 would be the most allowed.
         const int uv = b.Floats({0, 0, 0, 0, 0, 0}, "VEC2");
         for (int s = 0; s < 9; ++s) prim(b)["attributes"]["TEXCOORD_" + std::to_string(s)] = uv;
       },
       "meshes[0] (\"body\"): 9 sets of TEXCOORD_n (at most 8 are read)"},
      {"material out of range", [&](GltfBuilder& b) { prim(b)["material"] = 2; },
       "meshes[0] (\"body\").primitives[0].material: material 2 does not exist (0 materials)"},
      {"texture out of range",
       [](GltfBuilder& b) {
         b.doc["materials"] = {{{"name", "m"}, {"normalTexture", {{"index", 4}}}}};
       },
       "materials[0] (\"m\").normalTexture: texture 4 does not exist (0 textures)"},
      {"image out of range",
       [](GltfBuilder& b) {
         b.doc["textures"] = {{{"source", 1}}};
       },
       "textures[0].source: image 1 does not exist (0 images)"},
      {"sampler out of range",
       [](GltfBuilder& b) {
         b.doc["textures"] = {{{"sampler", 0}}};
       },
       "textures[0].sampler: sampler 0 does not exist (0 samplers)"},
      {"a wrap mode glTF has not",
       [](GltfBuilder& b) {
         b.doc["samplers"] = {{{"wrapS", 1234}}};
       },
       "samplers[0].wrapS: 1234 is no wrap mode (33071, 33648 or 10497)"},
      {"a texture transform past what a float holds",
       [&](GltfBuilder& b) {
         // The scale 1e39 is a valid number in the JSON but beyond the largest float, about
         // 3.4e38. It fails once a UV is multiplied by it, so the primitive needs both the
         // material and UVs with a u of 1; a material nobody uses would not reach this check.
         b.doc["images"] = {{{"uri", "a.png"}}};
         b.doc["textures"] = {{{"source", 0}}};
         b.doc["materials"] = {
             {{"pbrMetallicRoughness",
               {{"baseColorTexture",
                 {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"scale", {1e39, 1}}}}}}}}}}}};
         prim(b)["material"] = 0;
         prim(b)["attributes"]["TEXCOORD_0"] = b.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
       },
       "meshes[0] (\"body\").primitives[0].attributes.TEXCOORD_0: the texture transform of materials[0] takes a UV "
       "past what a 32-bit float holds"},
      {"an emissive strength past what a number holds",
       [](GltfBuilder& b) {
         // Each number fits a double, but their product would be 1e600, far past the limit of
         // about 1.8e308, and becomes infinite.
         b.doc["materials"] = {{{"emissiveFactor", {1e300, 0, 0}},
                                {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 1e300}}}}}}};
       },
       "materials[0].emissiveFactor: times its emissive strength, not a finite number"},
      {"an alpha mode glTF has not",
       [](GltfBuilder& b) {
         b.doc["materials"] = {{{"alphaMode", "CUTOUT"}}};
       },
       "materials[0].alphaMode: \"CUTOUT\" is none of OPAQUE, MASK and BLEND"},
      {"an image of nothing",
       [](GltfBuilder& b) {
         b.doc["images"] = {{{"name", "void"}}};
       },
       "images[0] (\"void\"): has neither a uri nor a bufferView"},
      {"an image's data URI that is not base64",
       [](GltfBuilder& b) {
         b.doc["images"] = {{{"uri", "data:,x"}}};
       },
       "images[0].uri: a data URI that is not base64: \"data:,x\""},
      {"key times not increasing",
       [](GltfBuilder& b) {
         // Two equal times count as not increasing, so no two keys can share a moment.
         b.doc["animations"][0]["samplers"][0]["input"] = b.Floats({1, 1}, "SCALAR");
       },
       "animations[0] (\"A\").samplers[0].input: key times do not increase (key 1)"},
      {"values for other key times",
       [](GltfBuilder& b) {
         // Three floats are one translation, while the sampler has two key times.
         b.doc["animations"][0]["samplers"][0]["output"] = b.Floats({1, 1, 1}, "VEC3");
       },
       "animations[0] (\"A\").samplers[0].output: 1 values for 2 key times"},
      {"rotations as plain integers",
       [](GltfBuilder& b) {
         // The channel must be turned into a rotation first: four components would be wrong for a
         // translation, and the row is about the integers not being normalized.
         b.doc["animations"][0]["channels"][0]["target"]["path"] = "rotation";
         b.doc["animations"][0]["samplers"][0]["output"] = b.Integers({0, 0, 0, 1, 0, 0, 0, 1}, 5122, "VEC4");
       },
       "animations[0] (\"A\").samplers[0].output (accessors[4]): component type 5122, not normalized, where "
       "rotations are floats or normalized integers"},
      {"a node's path animated twice",
       [](GltfBuilder& b) { b.doc["animations"][0]["channels"].push_back(b.doc["animations"][0]["channels"][0]); },
       "animations[0] (\"A\").channels[1]: the translation of nodes[2] (\"j1\") is animated by an earlier channel too"},
      {"sampler out of range", [](GltfBuilder& b) { b.doc["animations"][0]["channels"][0]["sampler"] = 3; },
       "animations[0] (\"A\").channels[0].sampler: sampler 3 does not exist (1 samplers)"},
      {"an interpolation glTF has not",
       [](GltfBuilder& b) { b.doc["animations"][0]["samplers"][0]["interpolation"] = "BEZIER"; },
       "animations[0] (\"A\").samplers[0].interpolation: \"BEZIER\" is none of LINEAR, STEP and CUBICSPLINE"},
      {"an unknown required extension", [](GltfBuilder& b) { b.doc["extensionsRequired"] = {"EXT_unknown"}; },
       "extensionsRequired: \"EXT_unknown\" is not supported by this build"},
  };
  // Each round builds the base asset anew, adds an animation of j1, checks that it reads, spoils
  // it and reads it again. The first read matters: without it a mistake in the base asset could
  // pass for the fault under test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b = SixJoints({});
    // The base asset holds accessors 0 and 1, for the bind matrices and the positions; the times
    // become 2 and the translations 3. An accessor added by a row is therefore number 4, as some
    // messages say.
    const int times = b.Floats({0, 1}, "SCALAR", true);
    b.Add("animations", {{"name", "A"},
                         {"channels", {{{"sampler", 0}, {"target", {{"node", 2}, {"path", "translation"}}}}}},
                         {"samplers", {{{"input", times}, {"output", b.Floats({0, 0, 0, 1, 1, 1}, "VEC3")}}}}});
    {
      AssetScene scene;
      std::string error;
      ASSERT_TRUE(Read(b.Glb(), scene, error)) << error;  // sound before it is spoilt
    }
    c.spoil(b);
    AssetScene scene;
    // A marker that must survive the failed read. If the reader cleared or filled the caller's
    // scene before it was sure of success, this note would be gone or have company.
    scene.notes.push_back("untouched");
    std::string error;
    EXPECT_FALSE(Read(b.Glb(), scene, error, c.scene));
    // The whole message is compared, so a changed wording, a second line or a missing name fails
    // too.
    EXPECT_EQ(error, std::string("asset.glb: ") + c.message);
    EXPECT_EQ(scene.notes, std::vector<std::string>{"untouched"});
    EXPECT_TRUE(scene.nodes.empty());
  }
}

// An asset that reads the same large data over and over is refused before
// it asks for more than a bounded multiple of its own size: here two skins
// each read a 64 MB accessor that costs the file 65 bytes (zeros but for
// the identity its one joint binds with, given sparsely).
TEST(GltfAsset, DataReadOverAndOverIsBoundedByTheAssetsSize) {
  GltfBuilder b;
  b.Add("nodes", {{"name", "joint"}});
  // These two accessors serve to place one index byte and one 64-byte matrix in the file: together
  // the 65 bytes that the large accessor costs.
  const int index = b.Unsigned({0}, 5121, "SCALAR");
  const int identity = b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4");
  // The list built here takes the two bufferView numbers from the old accessors before it replaces
  // them. From then on accessor 0 is the large one: 1 << 20 matrices of 64 bytes are 64 MB, and
  // the sparse entry puts the identity in first place.
  b.doc["accessors"] = {
      {{"componentType", 5126},
       {"count", 1 << 20},
       {"type", "MAT4"},
       {"sparse",
        {{"count", 1},
         {"indices", {{"bufferView", b.doc["accessors"][index]["bufferView"]}, {"componentType", 5121}}},
         {"values", {{"bufferView", b.doc["accessors"][identity]["bufferView"]}}}}}}};
  // Each skin needs a node that uses it. The first skin's read is still allowed, and it is the
  // second that would go past the limit, which is why the message names skins[1].
  for (int k = 0; k < 2; ++k) {
    b.Add("skins", {{"joints", {0}}, {"inverseBindMatrices", 0}});
    b.Add("nodes", {{"name", "user" + std::to_string(k)}, {"skin", k}});
  }
  AssetScene scene;
  std::string error;
  EXPECT_FALSE(Read(b.Glb(), scene, error));
  // Finding the text at position 0 means that the message begins with it; what follows is left
  // open.
  EXPECT_EQ(error.rfind("asset.glb: skins[1].inverseBindMatrices (accessors[0]): reading it would take what is read "
                        "of the asset past 64 MB, 16 times the asset's size",
                        0),
            0u)
      << error;
  // One skin reads it once: within the budget.
  b.doc["skins"].erase(1);
  // Node 2 is the user of the skin just removed. Left in place, its skin index would be out of
  // range and the read would fail for another reason.
  b.doc["nodes"].erase(2);
  EXPECT_TRUE(Read(b.Glb(), scene, error)) << error;
}

}  // namespace
}  // namespace rigloft::input
