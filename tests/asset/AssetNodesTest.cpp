// The asset's node tree as an importer finds it in every form of file: each
// node with its kind, its parent and its global matrix (the product of the
// written local transforms), compared with the asset's own matrices.
#include <gtest/gtest.h>

#include "tests/asset/AssetFixtures.h"

namespace rigloft::test {
namespace {

constexpr double kTolerance = 1e-9;

// A root with a non-uniform scale, a turned joint under it (whose global
// shows whether the scale is taken along the parent's axes), a null below
// that, a static mesh node, and a second root.
AssetBuilder Tree() {
  AssetBuilder b;
  const int armature = b.Node("Armature", -1, {0.5, 1, -2}, AxisAngle({0, 0, 1}, 30), {1, 2.5, 0.5});
  const int bone = b.Node("Ünïcödé-bone", armature, {0, 1, 0}, AxisAngle({0.6, 0, 0.8}, 50), {1, 1, 1});
  b.Node("❤", bone, {0.25, 0, 0}, AxisAngle({0, 1, 0}, -120), {2, 2, 2});
  const int box = b.Node("box", -1, {3, 0, 0}, AxisAngle({1, 0, 0}, 90), {1, 1, 1});
  b.scene.nodes[static_cast<size_t>(box)].mesh =
      b.Mesh(TriangleMesh("box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  b.Node("", -1, {0, 0, 1});  // an unnamed node keeps its empty name
  b.Skin({bone}, {IdentityMatrix()});
  return b;
}

TEST(AssetNodes, TheTreeAndEveryGlobalAreTheAssets) {
  const AssetBuilder b = Tree();
  const struct {
    std::string name, type, parent;
  } expected[] = {{"Armature", "Null", ""},
                  {"Ünïcödé-bone", "LimbNode", "Armature"},
                  {"❤", "Null", "Ünïcödé-bone"},
                  {"box", "Mesh", ""},
                  {"", "Null", ""}};
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(b.scene, format, "tree.fbx");
    ASSERT_TRUE(c.written) << c.error;
    ASSERT_TRUE(c.file.ok) << c.file.error;
    EXPECT_EQ(c.file.nodes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(expected[i].name);
      const ImportedNode* node = c.file.Node(expected[i].name);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->type, expected[i].type);
      EXPECT_EQ(node->parent < 0 ? "" : c.file.nodes[static_cast<size_t>(node->parent)].name, expected[i].parent);
      EXPECT_EQ(node->inheritType, 1) << "a parent's scale is taken as glTF takes it";
      EXPECT_EQ(node->rotationOrder, 0);
      EXPECT_LT(MaxDifference(node->world, b.World(static_cast<int>(i))), kTolerance);
    }
    // A static scale, uniform or not, is held exactly.
    EXPECT_EQ(c.file.Node("Armature")->scaling, (Vector3{1, 2.5, 0.5}));
    EXPECT_EQ(c.file.Node("❤")->scaling, (Vector3{2, 2, 2}));
    EXPECT_TRUE(c.notes.empty()) << c.notes.front();
  }
}

// A matrix with a shear has no translation, rotation and scale; a mirror
// has, with a negative scale.
TEST(AssetNodes, AShearIsTheNearestTransformWithANoteAndAMirrorIsExact) {
  AssetBuilder b;
  Matrix sheared = FromTrsQuaternion({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
  sheared[4] = 0.5;  // y axis leans toward x
  b.MatrixNode("leaning", -1, sheared, {1, 2, 3}, {0, 0, 0, 1}, {1, 1.118033988749895, 1});
  Matrix mirror = FromTrsQuaternion({0, 1, 0}, AxisAngle({0, 1, 0}, 40), {-1, 2, 3});
  b.MatrixNode("mirrored", -1, mirror, {0, 1, 0}, {0, 0, 0, 1}, {1, 2, 3});
  b.Node("mesh holder", -1);
  b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("t", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(b.scene, format, "shear.fbx");
    ASSERT_TRUE(c.written) << c.error;
    ASSERT_EQ(c.notes.size(), 1u);
    EXPECT_EQ(c.notes[0],
              "node \"leaning\": its matrix has a shear, which an FBX node cannot hold; written as its nearest "
              "translation, rotation and scale");
    const ImportedNode* leaning = c.file.Node("leaning");
    ASSERT_NE(leaning, nullptr);
    EXPECT_EQ(leaning->translation, (Vector3{1, 2, 3}));
    // 6.1 text files hold 15 digits.
    EXPECT_NEAR(leaning->scaling[1], 1.118033988749895,
                format.ascii && format.version == FbxFileVersion::kFbx61 ? 1e-14 : 0);
    EXPECT_LT(MaxDifference(c.file.Node("mirrored")->world, mirror), kTolerance);
  }
}

// Names are the asset's: as given where the file ties objects by id (7.4,
// twins included, and the geometry named after the mesh), unique where it
// ties them by name (6.1).
TEST(AssetNodes, NamesAreTheAssetsWhereTheFormatAllows) {
  AssetBuilder b;
  b.Node("twin", -1, {1, 0, 0});
  b.Node("twin", -1, {2, 0, 0});
  b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("Ünïcödé mesh", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(b.scene, format, "names.fbx");
    ASSERT_TRUE(c.written) << c.error;
    std::vector<std::string> names;
    for (const ImportedNode& n : c.file.nodes) names.push_back(n.name);
    if (format.version == FbxFileVersion::kFbx74) {
      EXPECT_EQ(names, (std::vector<std::string>{"twin", "twin"}));
      ASSERT_EQ(c.file.meshes.size(), 1u);
      EXPECT_EQ(c.file.meshes[0].geometryName, "Ünïcödé mesh");
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"twin", "twin_1"}));
    }
    // Whichever name, each keeps its own place and mesh.
    EXPECT_EQ(c.file.nodes[0].translation, (Vector3{1, 0, 0}));
    EXPECT_EQ(c.file.nodes[1].translation, (Vector3{2, 0, 0}));
    EXPECT_EQ(c.file.nodes[1].type, "Mesh");
  }
}

}  // namespace
}  // namespace rigloft::test
