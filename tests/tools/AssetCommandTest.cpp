// glTF assets through `rigloft export`, read back as an importer reads the
// file and compared with the asset as the test reads it itself (its JSON and
// its buffers): a public sample's skin, and small built assets for what the
// reader and the conversion do together (a prop under a hand, UTF-8 names,
// true size, exact scale, texture transforms in the UVs, colours).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/asset/ImportedScene.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/Commands.h"

namespace rigloft::tools {
namespace {

using test::ImportedScene;
using test::Matrix;
using test::Vector3;
using test::operator*;

struct Form {
  const char* label;
  std::vector<std::string> flags;
  double slack;  // 6.1 text files hold 15 digits
};
const Form kForms[] = {{"7.4 binary", {}, 0},
                       {"7.4 ASCII", {"--ascii"}, 0},
                       {"6.1 binary", {"--fbx", "6.1"}, 0},
                       {"6.1 ASCII", {"--fbx", "6.1", "--ascii"}, 1e-14}};

// Runs the command in-process; the file it wrote, read back.
ImportedScene Export(const std::string& input, const Form& form, std::string* err = nullptr) {
  std::vector<std::string> args = {"export", input, "out.fbx"};
  args.insert(args.end(), form.flags.begin(), form.flags.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const int status = RunExportCommand(static_cast<int>(argv.size()), argv.data());
  ::testing::internal::GetCapturedStdout();
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, kExitSuccess) << stderrText;
  if (err) *err = stderrText;
  ImportedScene file = test::ImportFbx("out.fbx");
  EXPECT_TRUE(file.ok) << file.error;
  return file;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The floats of an accessor of a sample with external buffers, as stored.
std::vector<float> AccessorFloats(const nlohmann::json& doc, const std::string& folder, int accessor) {
  const auto& a = doc["accessors"][accessor];
  const auto& view = doc["bufferViews"][a["bufferView"].get<int>()];
  const std::string buffer =
      ReadAll(folder + "/" + doc["buffers"][view["buffer"].get<int>()]["uri"].get<std::string>());
  const std::map<std::string, size_t> widths = {{"SCALAR", 1}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
  const size_t width = widths.at(a["type"]), count = a["count"];
  const size_t stride = view.value("byteStride", static_cast<size_t>(width * 4));
  const size_t start = view.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
  std::vector<float> out(count * width);
  for (size_t i = 0; i < count; ++i) std::memcpy(&out[i * width], buffer.data() + start + i * stride, width * 4);
  return out;
}

class AssetCommandTest : public ::testing::Test {
 protected:
  test::ScopedTempDir directory_{true};
};

// SimpleSkin: a strip skinned to two joints. Its clusters bind where the
// asset's inverse bind matrices say, its weights are the asset's, and the
// skinned strip at the scene's pose is where glTF puts it.
TEST_F(AssetCommandTest, APublicSamplesSkinIsTheAssets) {
  const std::string folder = std::string(RIGLOFT_GLTF_SAMPLES) + "/SimpleSkin";
  const nlohmann::json doc = nlohmann::json::parse(ReadAll(folder + "/SimpleSkin.gltf"));
  const std::vector<float> positions = AccessorFloats(doc, folder, 1), weights = AccessorFloats(doc, folder, 3),
                           inverseBind = AccessorFloats(doc, folder, 4);
  // The joints: node 1 (at the origin) and its child node 2, one up.
  const Matrix bindRoot = test::Inverse(Matrix{inverseBind[0], inverseBind[1], inverseBind[2], inverseBind[3],
                                               inverseBind[4], inverseBind[5], inverseBind[6], inverseBind[7],
                                               inverseBind[8], inverseBind[9], inverseBind[10], inverseBind[11],
                                               inverseBind[12], inverseBind[13], inverseBind[14], inverseBind[15]});
  Matrix bindChild{};
  for (size_t i = 0; i < 16; ++i) bindChild[i] = inverseBind[16 + i];
  bindChild = test::Inverse(bindChild);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.label);
    const ImportedScene file = Export(folder + "/SimpleSkin.gltf", form);
    int mesh = -1, root = -1, child = -1;
    for (size_t i = 0; i < file.nodes.size(); ++i) {
      const test::ImportedNode& n = file.nodes[i];
      if (n.type == "Mesh") mesh = static_cast<int>(i);
      if (n.type == "LimbNode" && n.parent < 0) root = static_cast<int>(i);
      if (n.type == "LimbNode" && n.parent >= 0) child = static_cast<int>(i);
    }
    ASSERT_EQ(file.nodes.size(), 3u);
    ASSERT_GE(mesh, 0);
    ASSERT_GE(root, 0);
    ASSERT_GE(child, 0);
    EXPECT_EQ(file.nodes[static_cast<size_t>(child)].parent, root);
    EXPECT_EQ(file.nodes[static_cast<size_t>(child)].translation, (Vector3{0, 1, 0}));
    ASSERT_EQ(file.clusters.size(), 2u);
    const test::ImportedMesh& strip = file.meshes.at(static_cast<size_t>(file.nodes[static_cast<size_t>(mesh)].mesh));
    ASSERT_EQ(strip.vertices.size(), 10u);
    for (const test::ImportedCluster& cluster : file.clusters) {
      const bool isRoot = cluster.bone == root;
      EXPECT_LT(test::MaxDifference(cluster.transformLink, isRoot ? bindRoot : bindChild), 1e-6);
      EXPECT_EQ(cluster.meshNode, mesh);
      // Each weighted control point is one of the asset's vertices, with
      // the weight the asset gives it for this joint.
      for (size_t k = 0; k < cluster.indices.size(); ++k) {
        const Vector3& p = strip.vertices.at(static_cast<size_t>(cluster.indices[k]));
        size_t v = 0;
        while (v < 10 && !(positions[v * 3] == p[0] && positions[v * 3 + 1] == p[1] && positions[v * 3 + 2] == p[2]))
          ++v;
        ASSERT_LT(v, 10u);
        EXPECT_NEAR(cluster.weights[k], weights[v * 4 + (isRoot ? 0 : 1)], 1e-7) << "vertex " << v;
      }
    }
    EXPECT_EQ(file.globalSettings.at("UnitScaleFactor"), std::vector<double>{100});
  }
}

// A prop in a hand, named in UTF-8, and a non-uniform scale; a body
// skinned to the arm.
test::GltfBuilder PropInAHand() {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "Ünïcödé-bone"}, {"children", {1}}, {"translation", {0, 1, 0}}});
  b.Add("nodes", {{"name", "❤ hand"},
                  {"children", {2}},
                  {"translation", {0.5, 0, 0}},
                  {"rotation", {0, 0, 0.38268343236508984, 0.9238795325112867}},
                  {"scale", {1, 2.5, 0.5}}});
  b.Add("nodes", {{"name", "sword"}, {"mesh", 0}, {"translation", {0, 0.25, 0}}});
  b.Add("skins", {{"joints", {0, 1}}});
  b.Add("meshes", {{"name", "sword mesh"},
                   {"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats({0, 0, 0, 0.1f, 0, 0, 0, 1, 0}, "VEC3", true)},
                        {"COLOR_0", b.Floats({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f}, "VEC4")},
                        {"TEXCOORD_0", b.Floats({0, 0, 1, 0, 0, 1}, "VEC2")},
                        {"TEXCOORD_1", b.Floats({0.5f, 0.5f, 1, 0.5f, 0.5f, 1}, "VEC2")}}}}}}});
  // A body skinned to both, which makes them joints.
  b.Add("meshes", {{"name", "body"},
                   {"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                        {"JOINTS_0", b.Unsigned({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4")},
                        {"WEIGHTS_0", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")}}}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 1}, {"skin", 0}});
  b.doc["scenes"] = {{{"nodes", {0, 3}}}};
  return b;
}

TEST_F(AssetCommandTest, APropInAHandStaysThereAtTrueSizeWithItsNamesAndSets) {
  test::WriteFileBytes("hand.glb", PropInAHand().Glb());
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.label);
    std::string err;
    const ImportedScene file = Export("hand.glb", form, &err);
    EXPECT_EQ(err, "");
    const test::ImportedNode* bone = file.Node("Ünïcödé-bone");
    const test::ImportedNode* hand = file.Node("❤ hand");
    const test::ImportedNode* sword = file.Node("sword");
    ASSERT_NE(bone, nullptr);
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(bone->type, "LimbNode");
    EXPECT_EQ(hand->type, "LimbNode");
    EXPECT_EQ(sword->type, "Mesh");
    EXPECT_EQ(file.nodes[static_cast<size_t>(sword->parent)].name, "❤ hand");
    EXPECT_EQ(hand->scaling, (Vector3{1, 2.5, 0.5}));
    // Where glTF puts the sword's tip: bone x hand x sword x (0, 1, 0).
    const Matrix world =
        test::FromTrsQuaternion({0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}) *
        test::FromTrsQuaternion({0.5, 0, 0}, {0, 0, 0.38268343236508984, 0.9238795325112867}, {1, 2.5, 0.5}) *
        test::FromTrsQuaternion({0, 0.25, 0}, {0, 0, 0, 1}, {1, 1, 1});
    const test::ImportedMesh* mesh = file.MeshOf("sword");
    ASSERT_NE(mesh, nullptr);
    const Vector3 tip = test::Transform(sword->world, mesh->vertices.at(2));
    const Vector3 expected = test::Transform(world, {0, 1, 0});
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(tip[k], expected[k], 1e-12);
    // Metres, and the numbers as the asset's.
    EXPECT_EQ(file.globalSettings.at("UnitScaleFactor"), std::vector<double>{100});
    EXPECT_EQ(bone->translation, (Vector3{0, 1, 0}));
    // Both UV sets (v as FBX stores it) and the colours.
    const auto uvs = mesh->Elements("LayerElementUV");
    ASSERT_EQ(uvs.size(), 2u);
    EXPECT_EQ(uvs[0]->name, "UVMap");
    EXPECT_EQ(uvs[1]->name, "UVMap1");
    EXPECT_EQ(uvs[0]->direct, (std::vector<double>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(uvs[1]->direct, (std::vector<double>{0.5, 0.5, 1, 0.5, 0.5, 0}));
    const auto colors = mesh->Elements("LayerElementColor");
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors[0]->direct, (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5}));
  }
}

// A texture transform the reader applies to the UVs: the file's UVs are
// the transformed ones, v up, and the texture holds none of it.
TEST_F(AssetCommandTest, ATextureTransformIsInTheUVs) {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "quad"}, {"mesh", 0}});
  b.bin = std::string("\x89PNG\r\n\x1a\n", 8);
  b.Add("bufferViews", {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 8}});
  b.doc["images"] = {{{"bufferView", 0}, {"mimeType", "image/png"}, {"name", "pic"}}};
  b.doc["textures"] = {{{"source", 0}, {"name", "pic texture"}}};
  b.doc["extensionsUsed"] = {"KHR_texture_transform"};
  b.Add("materials",
        {{"name", "moved"},
         {"pbrMetallicRoughness",
          {{"baseColorTexture",
            {{"index", 0},
             {"extensions",
              {{"KHR_texture_transform", {{"offset", {0.25, 0.5}}, {"rotation", 0.5}, {"scale", {2, 3}}}}}}}}}}});
  const std::vector<float> uv = {0, 0, 1, 0, 0.25f, 0.75f};
  b.Add("meshes",
        {{"primitives",
          {{{"attributes",
             {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)}, {"TEXCOORD_0", b.Floats(uv, "VEC2")}}},
            {"material", 0}}}}});
  test::WriteFileBytes("moved.glb", b.Glb());
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.label);
    const ImportedScene file = Export("moved.glb", form);
    const auto uvs = file.MeshOf("quad")->Elements("LayerElementUV");
    ASSERT_EQ(uvs.size(), 1u);
    const double c = std::cos(0.5), s = std::sin(0.5);
    for (size_t i = 0; i < 3; ++i) {
      const double u = uv[i * 2], v = uv[i * 2 + 1];
      const double tu = c * 2 * u + s * 3 * v + 0.25, tv = -s * 2 * u + c * 3 * v + 0.5;
      // Held as floats on the way, then widened.
      EXPECT_NEAR(uvs[0]->direct.at(i * 2), tu, 1e-6);
      EXPECT_NEAR(uvs[0]->direct.at(i * 2 + 1), 1 - tv, 1e-6);
    }
    ASSERT_EQ(file.textures.size(), 1u);
    EXPECT_EQ(file.textures[0].name, "pic texture");
    EXPECT_EQ(file.textures[0].numbers.at("Translation"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(file.textures[0].numbers.at("Scaling"), (std::vector<double>{1, 1, 1}));
  }
}

}  // namespace
}  // namespace rigloft::tools
