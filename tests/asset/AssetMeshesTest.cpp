// Mesh content as an importer finds it, a case per capability: where the
// vertices are in the world, the polygons and their winding, normals, every
// UV set (v as FBX stores it), colours only where the asset has them, the
// material mapping, a static mesh under a joint, a mesh two nodes share.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/asset/AssetFixtures.h"

namespace rigloft::test {
namespace {

// 6.1 text files hold 15 significant digits; every other form the double.
double Slack(const FbxFileFormat& f) { return f.ascii && f.version == FbxFileVersion::kFbx61 ? 1e-14 : 0; }

// The last corner is lifted to z = 0.25, so the quad is not flat and a mix-up of axes or corners
// shows in the positions. All the coordinates are exact as floats.
const std::vector<std::array<float, 3>> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.25f}};
const std::vector<std::array<uint32_t, 3>> kQuadTriangles = {{0, 1, 2}, {0, 2, 3}};

// The vertices of a node's mesh in the world, as an importer places them.
std::vector<Vector3> WorldVertices(const ImportedScene& file, const std::string& node) {
  // A missing node or mesh gives an empty list, which then fails the size check in
  // ExpectVerticesAt instead of being dereferenced here.
  std::vector<Vector3> out;
  const ImportedNode* n = file.Node(node);
  const ImportedMesh* mesh = file.MeshOf(node);
  if (!n || !mesh) return out;
  for (const Vector3& v : mesh->vertices) out.push_back(Transform(n->world, v));
  return out;
}

// The node is an index in the builder, not in the file. The expected place comes from the asset's
// own matrices, independently of the transforms the file holds.
void ExpectVerticesAt(const std::vector<Vector3>& read, const AssetBuilder& b, int node,
                      const std::vector<std::array<float, 3>>& positions) {
  ASSERT_EQ(read.size(), positions.size());
  for (size_t i = 0; i < read.size(); ++i) {
    const Vector3 expected = Transform(b.World(node), {positions[i][0], positions[i][1], positions[i][2]});
    // The file's world matrix is put together from separate transform parts, so rounding is
    // allowed for here even in forms that keep full doubles.
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(read[i][k], expected[k], 1e-12) << "vertex " << i;
  }
}

// A layer element's direct values compared one by one.
void ExpectValues(const ImportedElement* e, const std::vector<double>& expected, double slack) {
  // These assertions return from this helper only; they guard the reads below, while the calling
  // check carries on.
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->direct.size(), expected.size()) << e->record;
  // Slack is relative above 1 and absolute below it. With a slack of 0 the values must be equal
  // exactly.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(e->direct[i], expected[i], slack * std::max(1.0, std::fabs(expected[i]))) << e->record << " " << i;
}

// One capability: build fills the asset once, then check runs for each format on the file read
// back. Check also gets the builder, and its node indices follow the order of the Node calls in
// build.
struct MeshCase {
  const char* what;
  std::function<void(AssetBuilder&)> build;
  std::function<void(const AssetBuilder&, const ImportedScene&, const FbxFileFormat&)> check;
};

const MeshCase kCases[] = {
    {"vertices in the world and the winding kept",
     [](AssetBuilder& b) {
       // Unequal scale, a turn and a shift together make the order of T x R x S matter: corner (1,
       // 0, 0) scales to (2, 0, 0), turns to (0, 0, -2) and lands at (1, 2, 1).
       b.Node("quad", -1, {1, 2, 3}, AxisAngle({0, 1, 0}, 90), {2, 1, 0.5});
       // The mesh goes on the node added just before. Mesh appends to another list, so
       // nodes.back() still refers to that node.
       b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("quad", kQuad, kQuadTriangles));
     },
     [](const AssetBuilder& b, const ImportedScene& file, const FbxFileFormat&) {
       ExpectVerticesAt(WorldVertices(file, "quad"), b, 0, kQuad);
       const ImportedMesh* mesh = file.MeshOf("quad");
       ASSERT_NE(mesh, nullptr);
       // The corner order is compared exactly, since a swapped pair would turn the face over while
       // leaving every vertex in place.
       EXPECT_EQ(mesh->polygons, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}}));
       EXPECT_EQ(file.Node("quad")->type, "Mesh");
     }},
    {"normals by control point",
     [](AssetBuilder& b) {
       input::AssetMesh mesh = TriangleMesh("lit", kQuad, kQuadTriangles);
       // All four normals differ, so a normal given to the wrong vertex is caught.
       mesh.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.8f, 0, 0.6f}, {0, -1, 0}};
       b.Node("lit", -1);
       b.scene.nodes.back().mesh = b.Mesh(mesh);
     },
     [](const AssetBuilder&, const ImportedScene& file, const FbxFileFormat& f) {
       const auto normals = file.MeshOf("lit")->Elements("LayerElementNormal");
       ASSERT_EQ(normals.size(), 1u);
       EXPECT_EQ(normals[0]->mapping, "ByVertice");
       EXPECT_EQ(normals[0]->reference, "Direct");
       EXPECT_EQ(normals[0]->layer, 0);
       // The expected values are float literals widened to double, as the asset stores them. A
       // plain 0.6 differs from 0.6f by about 2e-8 and would fail at these tolerances.
       ExpectValues(normals[0], {0, 0, 1, 0, 0.6f, 0.8f, 0.8f, 0, 0.6f, 0, -1, 0}, Slack(f));
     }},
    {"every UV set in its own layer, v up",
     [](AssetBuilder& b) {
       input::AssetMesh mesh = TriangleMesh("uvs", kQuad, kQuadTriangles);
       // The second set has other coordinates than the first, so sets swapped or written twice do
       // not pass.
       mesh.uvSets = {{0, {{0, 0}, {1, 0}, {1, 1}, {0.25f, 0.75f}}},
                      {1, {{0.5f, 0.5f}, {1, 0.5f}, {1, 1}, {0.1f, 0.3f}}}};
       b.Node("uvs", -1);
       b.scene.nodes.back().mesh = b.Mesh(mesh);
     },
     [](const AssetBuilder&, const ImportedScene& file, const FbxFileFormat& f) {
       const auto uvs = file.MeshOf("uvs")->Elements("LayerElementUV");
       ASSERT_EQ(uvs.size(), 2u);
       EXPECT_EQ(uvs[0]->name, "UVMap");
       EXPECT_EQ(uvs[1]->name, "UVMap1");
       EXPECT_EQ(uvs[0]->layer, 0);
       EXPECT_EQ(uvs[1]->layer, 1);
       for (const ImportedElement* e : uvs) EXPECT_EQ(e->mapping + " " + e->reference, "ByVertice Direct");
       // FBX counts v from the bottom, so 0.75 becomes 0.25. The float is widened before the
       // subtraction, which keeps float rounding out of the expected value.
       const auto up = [](float v) { return 1.0 - static_cast<double>(v); };
       ExpectValues(uvs[0], {0, 1, 1, 1, 1, 0, 0.25f, up(0.75f)}, Slack(f));
       ExpectValues(uvs[1], {0.5f, up(0.5f), 1, up(0.5f), 1, 0, 0.1f, up(0.3f)}, Slack(f));
     }},
    {"colours where the asset has them",
     [](AssetBuilder& b) {
       input::AssetMesh coloured = TriangleMesh("coloured", kQuad, kQuadTriangles);
       // Alphas of 0.5 and 0 are included so that a lost or forced alpha shows up.
       coloured.colors = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 0}};
       b.Node("coloured", -1);
       b.scene.nodes.back().mesh = b.Mesh(coloured);
       b.Node("plain", -1);
       b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("plain", kQuad, kQuadTriangles));
     },
     [](const AssetBuilder&, const ImportedScene& file, const FbxFileFormat& f) {
       const auto colors = file.MeshOf("coloured")->Elements("LayerElementColor");
       ASSERT_EQ(colors.size(), 1u);
       EXPECT_EQ(colors[0]->mapping + " " + colors[0]->reference, "ByVertice Direct");
       ExpectValues(colors[0], {1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 0}, Slack(f));
       // The plain mesh shares the scene with the coloured one, so this also shows that colours do
       // not spread from one mesh to the other.
       EXPECT_TRUE(file.MeshOf("plain")->Elements("LayerElementColor").empty());
     }},
    {"materials by polygon, or all the same",
     [](AssetBuilder& b) {
       input::AssetMaterial red, blue;
       red.name = "red";
       blue.name = "blue";
       const int r = b.Material(red), u = b.Material(blue);
       input::AssetMesh two = TriangleMesh("two", kQuad, kQuadTriangles);
       // Red is material 0 and blue 1 in the asset, and the triangles use them in the opposite
       // order, so asset indices and the node's own slots cannot be confused.
       two.triangleMaterial = {u, r};
       b.Node("two", -1);
       b.scene.nodes.back().mesh = b.Mesh(two);
       input::AssetMesh one = TriangleMesh("one", kQuad, kQuadTriangles);
       one.triangleMaterial = {r, r};
       b.Node("one", -1);
       b.scene.nodes.back().mesh = b.Mesh(one);
     },
     [](const AssetBuilder&, const ImportedScene& file, const FbxFileFormat&) {
       const auto names = [&file](const std::string& node) {
         std::vector<std::string> out;
         // A node lists indices into the file's materials; they are turned into names so that the
         // check does not depend on the file's material order.
         for (int m : file.Node(node)->materials) out.push_back(file.materials[static_cast<size_t>(m)].name);
         return out;
       };
       const auto two = file.MeshOf("two")->Elements("LayerElementMaterial");
       ASSERT_EQ(two.size(), 1u);
       EXPECT_EQ(two[0]->mapping, "ByPolygon");
       // The values are slots in the node's list, not asset indices: triangle 0 uses asset
       // material 1, written as slot 0, which is "blue" in the list below.
       EXPECT_EQ(two[0]->direct, (std::vector<double>{0, 1}));
       EXPECT_EQ(names("two"), (std::vector<std::string>{"blue", "red"}));
       const auto one = file.MeshOf("one")->Elements("LayerElementMaterial");
       ASSERT_EQ(one.size(), 1u);
       EXPECT_EQ(one[0]->mapping, "AllSame");
       // With one material throughout, a single slot stands for both triangles.
       EXPECT_EQ(one[0]->direct, (std::vector<double>{0}));
       EXPECT_EQ(names("one"), (std::vector<std::string>{"red"}));
     }},
    {"a static mesh under a joint stays under that bone",
     [](AssetBuilder& b) {
       const int hips = b.Node("hips", -1, {0, 1, 0});
       const int hand = b.Node("hand", hips, {0.5, 0.25, 0}, AxisAngle({0, 0, 1}, -45), {1, 1, 1});
       // No mesh uses this skin. It is here because Skin marks both nodes as joints, which is what
       // makes them bones in the file.
       b.Skin({hips, hand}, {IdentityMatrix(), IdentityMatrix()});
       b.scene.nodes[static_cast<size_t>(hand)].mesh = b.Mesh(TriangleMesh("sword", kQuad, kQuadTriangles));
     },
     [](const AssetBuilder& b, const ImportedScene& file, const FbxFileFormat&) {
       const ImportedNode* sword = file.Node("sword");
       ASSERT_NE(sword, nullptr);
       EXPECT_EQ(sword->type, "Mesh");
       // The asset has no node called "sword": the mesh gets a node of its own, named after the
       // mesh and placed under the bone, with the identity transform checked below.
       EXPECT_EQ(file.nodes[static_cast<size_t>(sword->parent)].name, "hand");
       EXPECT_EQ(file.Node("hand")->type, "LimbNode");
       EXPECT_EQ(sword->translation, (Vector3{0, 0, 0}));
       EXPECT_EQ(sword->rotation, (Vector3{0, 0, 0}));
       EXPECT_EQ(sword->scaling, (Vector3{1, 1, 1}));
       // Node 1 is the hand, whose matrix the mesh must still follow. Corner (0, 0, 0) ends up at
       // (0.5, 1.25, 0), the sum of both joints' shifts.
       ExpectVerticesAt(WorldVertices(file, "sword"), b, 1, kQuad);
     }},
    {"a mesh two nodes share is in both",
     [](AssetBuilder& b) {
       // Added once, and its index given to both nodes, so the sharing is in the asset itself.
       const int mesh = b.Mesh(TriangleMesh("leaf", kQuad, kQuadTriangles));
       b.Node("left", -1, {-1, 0, 0});
       b.scene.nodes.back().mesh = mesh;
       b.Node("right", -1, {1, 0, 0}, AxisAngle({0, 1, 0}, 180), {1, 1, 1});
       b.scene.nodes.back().mesh = mesh;
     },
     [](const AssetBuilder& b, const ImportedScene& file, const FbxFileFormat& f) {
       ExpectVerticesAt(WorldVertices(file, "left"), b, 0, kQuad);
       // The half turn sends corner (0, 1, 0.25) to (1, 1, -0.25) on this node, so the two uses
       // cannot be mistaken for each other.
       ExpectVerticesAt(WorldVertices(file, "right"), b, 1, kQuad);
       // One geometry where the file ties objects by id, a copy in each model
       // where it does not.
       const bool v7 = f.version == FbxFileVersion::kFbx74;
       EXPECT_EQ(file.meshes.size(), v7 ? 1u : 2u);
       // Both nodes name the same mesh in 7.4 and different ones in 6.1, so the comparison itself
       // must equal v7.
       EXPECT_EQ(file.Node("left")->mesh == file.Node("right")->mesh, v7);
       if (v7) {
         EXPECT_EQ(file.meshes[0].geometryName, "leaf");
       }
     }},
    {"tangents and binormals in 7.4",
     [](AssetBuilder& b) {
       input::AssetMesh mesh = TriangleMesh("bumpy", kQuad, kQuadTriangles);
       mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, 1}};
       // The fourth number is the sign of the binormal. It is -1 on vertex 1 only, so a writer
       // that ignored it would fail there.
       mesh.tangents = {{1, 0, 0, 1}, {1, 0, 0, -1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
       b.Node("bumpy", -1);
       b.scene.nodes.back().mesh = b.Mesh(mesh);
     },
     [](const AssetBuilder& b, const ImportedScene& file, const FbxFileFormat& f) {
       const ImportedMesh* mesh = file.MeshOf("bumpy");
       const auto tangents = mesh->Elements("LayerElementTangent");
       const auto binormals = mesh->Elements("LayerElementBinormal");
       // In 6.1 neither element is written although the asset has tangents; their absence is all
       // there is to check.
       if (f.version == FbxFileVersion::kFbx61) {
         EXPECT_TRUE(tangents.empty());
         EXPECT_TRUE(binormals.empty());
         return;
       }
       ASSERT_EQ(tangents.size(), 1u);
       ASSERT_EQ(binormals.size(), 1u);
       EXPECT_EQ(tangents[0]->mapping + " " + tangents[0]->reference, "ByVertice Direct");
       EXPECT_EQ(tangents[0]->layer, 0);
       // Three numbers per vertex: the sign is not part of the tangent in the file and shows only
       // in the binormal.
       ExpectValues(tangents[0], {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}, Slack(f));
       // The binormal the tangent's sign makes with the normal: w (n x t).
       std::vector<double> expected;
       const input::AssetMesh& source = b.scene.meshes[0];
       for (size_t v = 0; v < 4; ++v) {
         const auto& n = source.normals[v];
         const auto& t = source.tangents[v];
         // Worked in float like the source data, because the comparison has no slack in 7.4.
         // Vertex 1 has n = (0, 0, 1) and t = (1, 0, 0), so n x t is (0, 1, 0), and its sign of -1
         // makes the binormal (0, -1, 0).
         const float x = n[1] * t[2] - n[2] * t[1], y = n[2] * t[0] - n[0] * t[2], z = n[0] * t[1] - n[1] * t[0];
         expected.insert(expected.end(), {t[3] * x, t[3] * y, t[3] * z});
       }
       ExpectValues(binormals[0], expected, Slack(f));
       EXPECT_EQ(binormals[0]->mapping, "ByVertice");
     }},
};

// Runs every case in every format. A failed write or read ends the whole test, since its assertion
// stands in the test body, whereas an assertion inside a case's check leaves only that check and
// the loop goes on.
TEST(AssetMeshes, EachCapabilityReadsBackAsTheAssetHoldsIt) {
  for (const MeshCase& c : kCases) {
    SCOPED_TRACE(c.what);
    AssetBuilder b;
    c.build(b);
    for (const FbxFileFormat& format : kAssetFormats) {
      SCOPED_TRACE(FormatName(format));
      // The same name serves all formats, because ConvertAndRead adds the form to it and so keeps
      // their files apart.
      const Converted converted = ConvertAndRead(b.scene, format, "mesh.fbx");
      ASSERT_TRUE(converted.written) << converted.error;
      ASSERT_TRUE(converted.file.ok) << converted.file.error;
      c.check(b, converted.file, format);
    }
  }
}

// --no-normals: the asset's normals are left out.
TEST(AssetMeshes, NormalsCanBeLeftOut) {
  AssetBuilder b;
  input::AssetMesh mesh = TriangleMesh("lit", kQuad, kQuadTriangles);
  // The asset does carry normals, so their absence from the file can only come from the option.
  mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  b.Node("lit", -1);
  b.scene.nodes.back().mesh = b.Mesh(mesh);
  AssetConversionOptions options;
  options.normals = false;
  // Index 2 is binary 7.4, the only format tried here.
  const Converted c = ConvertAndRead(b.scene, kAssetFormats[2], "plain.fbx", options);
  ASSERT_TRUE(c.written) << c.error;
  EXPECT_TRUE(c.file.MeshOf("lit")->Elements("LayerElementNormal").empty());
}

}  // namespace
}  // namespace rigloft::test
