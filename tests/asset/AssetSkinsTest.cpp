// Skinned meshes as an importer finds them: the mesh node where nothing
// moves it, one cluster per joint that weighs a vertex with the asset's
// weights and its bind matrices (the joint's bind global, the inverse of the
// inverse bind matrix, and the mesh's relative to it), the bind pose, and
// the skinned vertices at the scene's pose where glTF puts them (a reader
// skins with the bone's global times the cluster's "Transform").
#include <gtest/gtest.h>

#include <set>

#include <map>

#include "tests/asset/AssetFixtures.h"

namespace rigloft::test {
namespace {

constexpr double kTolerance = 1e-9;

const std::vector<std::array<float, 3>> kBody = {{0, 0.5f, 0}, {0.5f, 1.5f, 0}, {0, 2.5f, 0.5f}, {-0.5f, 3, 0}};

struct Rig {
  AssetBuilder b;
  int armature, hips, spine, tip, body;
  Matrix bindHips, bindSpine, bindTip;  // the joints' globals when the mesh was bound
};

// Armature (turned) > hips > spine (bent in the scene) > tip, and "body"
// under the armature with a transform of its own, which glTF ignores for a
// skinned mesh. Vertex 3 names the spine twice.
Rig MakeRig() {
  Rig r;
  AssetBuilder& b = r.b;
  r.armature = b.Node("Armature", -1, {0, 0, 1}, AxisAngle({0, 1, 0}, 10), {1, 1, 1});
  r.hips = b.Node("hips", r.armature, {0, 1, 0});
  r.spine = b.Node("spine", r.hips, {0, 1, 0}, AxisAngle({1, 0, 0}, 30), {1, 1, 1});
  r.tip = b.Node("tip", r.spine, {0, 1, 0});
  r.body = b.Node("body", r.armature, {5, 0, 0}, AxisAngle({0, 0, 1}, 45), {2, 2, 2});
  r.bindHips = FromTrsQuaternion({0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1});
  r.bindSpine = FromTrsQuaternion({0, 2, 0}, AxisAngle({0, 0, 1}, 5), {1, 1, 1});
  r.bindTip = FromTrsQuaternion({0, 3, 0}, {0, 0, 0, 1}, {1, 1, 1});
  const int skin = b.Skin({r.hips, r.spine, r.tip}, {Inverse(r.bindHips), Inverse(r.bindSpine), Inverse(r.bindTip)});
  input::AssetMesh mesh = TriangleMesh("body mesh", kBody, {{0, 1, 2}, {0, 2, 3}});
  SetInfluences(mesh, {{{0, 1}}, {{0, 0.5f}, {1, 0.5f}}, {{1, 1}}, {{1, 0.75f}, {1, 0.25f}}});
  b.scene.nodes[static_cast<size_t>(r.body)].mesh = b.Mesh(mesh);
  b.scene.nodes[static_cast<size_t>(r.body)].skin = skin;
  return r;
}

// Per bone name: vertex -> weight.
std::map<std::string, std::map<int, double>> WeightsOf(const ImportedScene& file) {
  std::map<std::string, std::map<int, double>> out;
  for (const ImportedCluster& c : file.clusters) {
    auto& weights = out[file.nodes.at(static_cast<size_t>(c.bone)).name];
    for (size_t i = 0; i < c.indices.size(); ++i) weights[c.indices[i]] += c.weights.at(i);
  }
  return out;
}

TEST(AssetSkins, ClustersAndTheBindPoseComeFromTheInverseBindMatrices) {
  const Rig r = MakeRig();
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(r.b.scene, format, "skin.fbx");
    ASSERT_TRUE(c.written) << c.error;
    ASSERT_TRUE(c.file.ok) << c.file.error;
    const ImportedScene& file = c.file;

    // The mesh node stands at the top, at the origin; the tree keeps the rest.
    const int body = file.Find("body");
    ASSERT_GE(body, 0);
    EXPECT_EQ(file.nodes[static_cast<size_t>(body)].type, "Mesh");
    EXPECT_EQ(file.nodes[static_cast<size_t>(body)].parent, -1);
    EXPECT_LT(MaxDifference(file.nodes[static_cast<size_t>(body)].world, IdentityMatrix()), kTolerance);
    EXPECT_EQ(file.Node("Armature")->type, "Null");
    EXPECT_EQ(file.nodes[static_cast<size_t>(file.Node("hips")->parent)].name, "Armature");

    // One cluster per joint that weighs something, with the asset's weights.
    EXPECT_EQ(WeightsOf(file), (std::map<std::string, std::map<int, double>>{
                                   {"hips", {{0, 1.0}, {1, 0.5}}}, {"spine", {{1, 0.5}, {2, 1.0}, {3, 1.0}}}}));
    const std::map<std::string, Matrix> bind = {{"hips", r.bindHips}, {"spine", r.bindSpine}, {"tip", r.bindTip}};
    for (const ImportedCluster& cluster : file.clusters) {
      const std::string bone = file.nodes.at(static_cast<size_t>(cluster.bone)).name;
      SCOPED_TRACE(bone);
      EXPECT_EQ(cluster.meshNode, body);
      // The file holds the mesh's bind global relative to the bone's (the
      // mesh stands at the origin): the asset's inverse bind matrix.
      EXPECT_LT(MaxDifference(cluster.transform, Inverse(bind.at(bone))), kTolerance);
      EXPECT_LT(MaxDifference(cluster.transformLink, bind.at(bone)), kTolerance);
    }

    // The bind pose: every joint where it was bound, the mesh at the origin.
    ASSERT_EQ(file.bindPose.size(), 4u);
    for (const auto& [bone, matrix] : bind)
      EXPECT_LT(MaxDifference(file.bindPose.at(file.Find(bone)), matrix), kTolerance) << bone;
    EXPECT_LT(MaxDifference(file.bindPose.at(body), IdentityMatrix()), kTolerance);

    // Skinned at the scene's pose, each vertex lands where glTF puts it:
    // sum of weight x joint global x inverse bind x position.
    const ImportedMesh* mesh = file.MeshOf("body");
    ASSERT_NE(mesh, nullptr);
    const input::AssetMesh& source = r.b.scene.meshes[0];
    const input::AssetSkin& skin = r.b.scene.skins[0];
    for (size_t v = 0; v < kBody.size(); ++v) {
      const Vector3 p{kBody[v][0], kBody[v][1], kBody[v][2]};
      Vector3 expected{}, read{};
      for (uint32_t k = source.influenceStart[v]; k < source.influenceStart[v + 1]; ++k) {
        const input::AssetInfluence& in = source.influences[k];
        const Vector3 q = Transform(r.b.World(skin.joints[in.joint]) * Matrix(skin.inverseBind[in.joint]), p);
        for (size_t i = 0; i < 3; ++i) expected[i] += in.weight * q[i];
      }
      for (const ImportedCluster& cluster : file.clusters)
        for (size_t i = 0; i < cluster.indices.size(); ++i) {
          if (cluster.indices[i] != static_cast<int>(v)) continue;
          const Matrix& bone = file.nodes.at(static_cast<size_t>(cluster.bone)).world;
          const Vector3 q = Transform(bone * cluster.transform, mesh->vertices[v]);
          for (size_t k = 0; k < 3; ++k) read[k] += cluster.weights[i] * q[k];
        }
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(read[k], expected[k], kTolerance) << "vertex " << v;
    }
  }
}

// A skinned node with children keeps its place in the tree (its children
// below it); its mesh is drawn from beside the tree, named after the mesh.
// Readers tie bones to nodes by name: a joint without a name, or with an
// earlier node's, gets one of its own (assimp crashed on the unnamed bones
// of a public sample), while other nodes keep theirs as they are.
TEST(AssetSkins, EveryJointHasANameOfItsOwnAndOtherNodesKeepTheirs) {
  Rig r = MakeRig();
  auto& nodes = r.b.scene.nodes;
  nodes[static_cast<size_t>(r.hips)].name = "";
  nodes[static_cast<size_t>(r.spine)].name = "Armature";  // the name of a null before it
  nodes[static_cast<size_t>(r.tip)].name = "node1";       // the name the unnamed joint would take
  nodes[static_cast<size_t>(r.body)].name = "";
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(r.b.scene, format, "names.fbx");
    ASSERT_TRUE(c.written) << c.error;
    ASSERT_TRUE(c.file.ok) << c.file.error;
    std::set<std::string> bones;
    for (const ImportedCluster& cluster : c.file.clusters)
      bones.insert(c.file.nodes.at(static_cast<size_t>(cluster.bone)).name);
    EXPECT_EQ(bones, (std::set<std::string>{"node1_1", "Armature_1"}));  // the tip weighs no vertex
    EXPECT_NE(c.file.Find("node1"), -1);
    EXPECT_EQ(WeightsOf(c.file)["Armature_1"], (std::map<int, double>{{1, 0.5}, {2, 1}, {3, 1}}));
    EXPECT_NE(c.file.Find("Armature"), -1);
    if (format.version == FbxFileVersion::kFbx74) {
      EXPECT_NE(c.file.Find(""), -1) << "the unnamed mesh node";
    }
    EXPECT_EQ(c.notes, (std::vector<std::string>{
                           "joint 1 (unnamed): written as \"node1_1\", since readers tell bones apart by their names",
                           "joint \"Armature\": written as \"Armature_1\", since readers tell bones of one name "
                           "apart by nothing"}));
  }
}

TEST(AssetSkins, ASkinnedNodeWithChildrenKeepsItsPlace) {
  Rig r = MakeRig();
  r.b.Node("badge", r.body, {0, 0, 1});
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(r.b.scene, format, "parent.fbx");
    ASSERT_TRUE(c.written) << c.error;
    const ImportedNode* body = c.file.Node("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type, "Null");
    EXPECT_LT(MaxDifference(body->world, r.b.World(r.body)), kTolerance);
    EXPECT_EQ(c.file.nodes[static_cast<size_t>(c.file.Node("badge")->parent)].name, "body");
    const ImportedNode* mesh = c.file.Node("body mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->type, "Mesh");
    EXPECT_EQ(mesh->parent, -1);
    EXPECT_EQ(c.file.clusters.size(), 2u);
    for (const ImportedCluster& cluster : c.file.clusters) EXPECT_EQ(cluster.meshNode, c.file.Find("body mesh"));
  }
}

// Two nodes that show one skinned mesh with one skin show one mesh, skinned
// once.
TEST(AssetSkins, AMeshTwoNodesShowIsSkinnedOnce) {
  Rig r = MakeRig();
  const int twin = r.b.Node("twin body", r.armature);
  r.b.scene.nodes[static_cast<size_t>(twin)].mesh = r.b.scene.nodes[static_cast<size_t>(r.body)].mesh;
  r.b.scene.nodes[static_cast<size_t>(twin)].skin = r.b.scene.nodes[static_cast<size_t>(r.body)].skin;
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(r.b.scene, format, "twins.fbx");
    ASSERT_TRUE(c.written) << c.error;
    EXPECT_EQ(c.file.Node("body")->type, "Mesh");
    EXPECT_EQ(c.file.Node("twin body")->type, "Mesh");
    EXPECT_EQ(c.file.clusters.size(), 2u);
    EXPECT_EQ(WeightsOf(c.file).at("spine").size(), 3u);
    if (format.version == FbxFileVersion::kFbx74) {
      EXPECT_EQ(c.file.meshes.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace rigloft::test
