// The glTF reader on its own: what a small asset becomes in the host scene
// (objects, faces in host order, UVs, corner colours, materials and their
// textures, weights), the notes it gives, telling glTF from scene files, and
// a table of bad and unsupported assets that must fail with one line naming
// the file and the glTF object.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>

#include "input/GltfFile.h"
#include "tests/support/DracoAsset.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/TestFiles.h"

namespace rigloft::input {
namespace {

using test::GltfBuilder;
using json = GltfBuilder::json;

// Two joints (root at the origin, child at y = 1, both without rotation), a
// skinned quad of two triangles with UVs, colours and a material, an
// unskinned prop, and one animation turning the child.
GltfBuilder SmallAsset() {
  GltfBuilder b;
  const std::vector<float> ibm = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                  1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  b.Add("nodes", {{"name", "root"}, {"children", {1}}});
  b.Add("nodes", {{"name", "tip"}, {"translation", {0, 1, 0}}});
  b.Add("skins", {{"joints", {0, 1}}, {"inverseBindMatrices", b.Floats(ibm, "MAT4")}});
  const int position = b.Floats({0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0}, "VEC3", true);
  const int uv = b.Floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
  const int color = b.Unsigned({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 255, 255, 255, 255}, 5121, "VEC4");
  b.doc["accessors"][static_cast<size_t>(color)]["normalized"] = true;
  const int joints = b.Unsigned({0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4");
  const int weights = b.Floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 0.75f, 0.25f, 0, 0}, "VEC4");
  const int indices = b.Unsigned({0, 1, 2, 0, 2, 3}, 5123, "SCALAR");
  b.Add("meshes", {{"name", "quad"},
                   {"primitives",
                    {{{"attributes",
                       {{"POSITION", position},
                        {"TEXCOORD_0", uv},
                        {"COLOR_0", color},
                        {"JOINTS_0", joints},
                        {"WEIGHTS_0", weights}}},
                      {"indices", indices},
                      {"material", 0}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  b.Add("nodes", {{"name", "prop"}, {"mesh", 0}});
  b.Add("materials", {{"name", "cloth"},
                      {"pbrMetallicRoughness",
                       {{"baseColorFactor", {0.5, 0.25, 1, 0.5}}, {"roughnessFactor", 0.5}, {"metallicFactor", 0}}},
                      {"alphaMode", "BLEND"}});
  b.Add("materials", {{"name", "matte"}});
  const int times = b.Floats({0, 1}, "SCALAR", true);
  const int turns = b.Floats({0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f}, "VEC4");
  b.Add("animations", {{"name", "Turn"},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}},
                       {"samplers", {{{"input", times}, {"output", turns}}}}});
  return b;
}

bool Parse(const std::string& content, SceneImport& import, std::string& error, const std::string& name = "rig.glb") {
  return GltfFile::Parse(content, name, "out/rig.fbx", import, error);
}

TEST(GltfFile, SmallAssetBecomesTheHostScene) {
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Parse(SmallAsset().Glb(), import, error)) << error;
  const HostScene& scene = import.scene;

  ASSERT_EQ(scene.bones.size(), 2u);
  EXPECT_EQ(scene.bones[0].name, "root");
  EXPECT_EQ(scene.bones[0].parent, -1);
  EXPECT_EQ(scene.bones[1].parent, 0);
  EXPECT_EQ(scene.bones[1].head, (Vec3{0, 1, 0}));
  EXPECT_EQ(scene.bones[0].tail, (Vec3{0, 1, 0}));  // its child's head
  // A leaf steps along its bind Y axis, half its distance from the parent.
  EXPECT_EQ(scene.bones[1].tail, (Vec3{0, 1.5f, 0}));

  ASSERT_EQ(scene.objects.size(), 1u);  // the prop has no skin
  const SceneObject& body = scene.objects[0];
  EXPECT_EQ(body.name, "body");
  ASSERT_EQ(body.vertices.size(), 4u);
  EXPECT_EQ(body.vertices[2], (Vec3{1, 2, 0}));
  ASSERT_EQ(body.FaceCount(), 2u);
  // Host order is the reverse of glTF's counter-clockwise order.
  EXPECT_EQ(body.faceStart, (std::vector<uint32_t>{0, 3, 6}));
  EXPECT_EQ(body.cornerVertex, (std::vector<int>{0, 2, 1, 0, 3, 2}));
  EXPECT_EQ(body.cornerUv[1], (std::array<float, 2>{1, 1}));
  EXPECT_EQ(body.faceMaterial, (std::vector<int>{0, 0}));
  EXPECT_EQ(std::vector<uint32_t>(body.cornerColor.begin(), body.cornerColor.begin() + 3),
            (std::vector<uint32_t>{0xFF0000FFu, 0x80FF0000u, 0xFF00FF00u}));

  ASSERT_EQ(scene.skins.size(), 1u);
  EXPECT_EQ(scene.skins[0].object, 0);
  ASSERT_EQ(scene.skins[0].weights.size(), 4u);
  ASSERT_EQ(scene.skins[0].weights[3].size(), 2u);
  EXPECT_EQ(scene.skins[0].weights[3][0].bone, 1);
  EXPECT_FLOAT_EQ(scene.skins[0].weights[3][0].weight, 0.75f);

  ASSERT_EQ(scene.materials.size(), 2u);
  const SceneMaterial& cloth = scene.materials[0];
  EXPECT_EQ(cloth.color, (Vec3{0.5f, 0.25f, 1}));
  EXPECT_FLOAT_EQ(cloth.alpha, 0.5f);
  EXPECT_EQ(cloth.shader, 3);  // smooth: Phong
  EXPECT_TRUE(cloth.vertexColor);
  EXPECT_GT(cloth.specular, 0);
  EXPECT_EQ(scene.materials[1].shader, 2);  // fully rough by default: Lambert
  EXPECT_FALSE(scene.materials[1].vertexColor);

  ASSERT_EQ(scene.animations.size(), 1u);
  const SceneAnimation& turn = scene.animations[0];
  EXPECT_EQ(turn.name, "Turn");
  ASSERT_EQ(turn.tracks.size(), 2u);
  // The root never moves: first and last key only; the tip has all 61.
  EXPECT_EQ(turn.tracks[0].rotation.size(), 2u);
  EXPECT_EQ(turn.tracks[0].rotation.back().frame, 60);
  ASSERT_EQ(turn.tracks[1].rotation.size(), 61u);
  EXPECT_NEAR(turn.tracks[1].rotation[60].z, 0.7071068, 1e-6);
  EXPECT_NEAR(turn.tracks[1].rotation[30].z, std::sin(3.14159265358979 / 8), 1e-6);  // slerp half way

  ASSERT_EQ(import.notes.size(), 1u);
  EXPECT_EQ(import.notes[0],
            "nodes[3] (\"prop\"): mesh without a skin, skipped (the plug-in writes skinned meshes only)");
}

// glTF asks for flat normals where a primitive has none; where it has them
// (not read yet), smooth shading over the asset's own vertices at 180
// degrees. A mesh whose primitives disagree is flat, as those without ask.
TEST(GltfFile, ShadingFollowsWhetherThePrimitivesHaveNormals) {
  const struct {
    const char* what;
    bool normal, secondWithout;
    Shading shading;
    float angle;
  } cases[] = {
      {"no NORMAL", false, false, Shading::kFlat, 59.5f},
      {"NORMAL", true, false, Shading::kSmooth, 180.0f},
      {"NORMAL, and a primitive without", true, true, Shading::kFlat, 59.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GltfBuilder b = SmallAsset();
    json& primitives = b.doc["meshes"][0]["primitives"];
    if (c.normal) primitives[0]["attributes"]["NORMAL"] = b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    if (c.secondWithout) {
      json second = primitives[0];
      second["attributes"].erase("NORMAL");
      primitives.push_back(second);
    }
    SceneImport import;
    std::string error;
    ASSERT_TRUE(Parse(b.Glb(), import, error)) << error;
    ASSERT_EQ(import.scene.objects.size(), 1u);
    EXPECT_EQ(import.scene.objects[0].shading, c.shading);
    EXPECT_EQ(import.scene.objects[0].smoothAngle, c.angle);
  }
}

TEST(GltfFile, MoreThanFourInfluencesKeepTheLargestRenormalised) {
  GltfBuilder b = SmallAsset();
  // Vertex 0 of the quad gets eight influences through a second set.
  const int joints = b.Unsigned({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4");
  const int weights = b.Floats({0.1f, 0.2f, 0.3f, 0.05f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC4");
  auto& attributes = b.doc["meshes"][0]["primitives"][0]["attributes"];
  attributes["JOINTS_1"] = joints;
  attributes["WEIGHTS_1"] = weights;
  const int j0 = b.Unsigned({0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4");
  const int w0 = b.Floats({0.4f, 0.3f, 0.2f, 0.1f, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 0.75f, 0.25f, 0, 0}, "VEC4");
  attributes["JOINTS_0"] = j0;
  attributes["WEIGHTS_0"] = w0;
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Parse(b.Glb(), import, error)) << error;
  // Joint 0: 0.4 + 0.2 + 0.2 + 0 + ..., joint 1: 0.3 + 0.1 + 0.1 + 0.3 + 0.05: the
  // same joint in several entries adds up, so two influences remain.
  const auto& w = import.scene.skins[0].weights[0];
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(w[0].weight + w[1].weight, 1.0, 1e-6);

  // Six distinct bones are needed for a reduction: a skin of six joints.
  GltfBuilder c;
  std::vector<float> ibm;
  for (int j = 0; j < 6; ++j) {
    c.Add("nodes", {{"name", "j" + std::to_string(j)}});
    ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  }
  c.Add("skins", {{"joints", {0, 1, 2, 3, 4, 5}}, {"inverseBindMatrices", c.Floats(ibm, "MAT4")}});
  c.Add("meshes", {{"primitives",
                    {{{"attributes",
                       {{"POSITION", c.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                        {"JOINTS_0", c.Unsigned({0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4")},
                        {"WEIGHTS_0", c.Floats({0.1f, 0.2f, 0.05f, 0.25f, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")},
                        {"JOINTS_1", c.Unsigned({4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4")},
                        {"WEIGHTS_1", c.Floats({0.3f, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC4")}}}}}}});
  c.Add("nodes", {{"name", "m"}, {"mesh", 0}, {"skin", 0}});
  ASSERT_TRUE(Parse(c.Glb(), import, error)) << error;
  const auto& reduced = import.scene.skins[0].weights[0];
  ASSERT_EQ(reduced.size(), 4u);
  // Kept: bone 4 (0.3), 3 (0.25), 1 (0.2) and, of the two of 0.1, bone 0
  // listed before bone 5; over a sum of 0.85.
  const int bones[] = {4, 3, 1, 0};
  const float expected[] = {0.3f / 0.85f, 0.25f / 0.85f, 0.2f / 0.85f, 0.1f / 0.85f};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reduced[i].bone, bones[i]);
    EXPECT_NEAR(reduced[i].weight, expected[i], 1e-6);
  }
  EXPECT_EQ(import.notes,
            (std::vector<std::string>{"nodes[6] (\"m\"): vertices with more than 4 influences keep their 4 largest"}));
}

TEST(GltfFile, TexturesExternalAndEmbedded) {
  GltfBuilder b = SmallAsset();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  b.bin += std::string((4 - b.bin.size() % 4) % 4, '\0');
  const size_t offset = b.bin.size();
  b.bin += png;
  const int view = b.Add("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", png.size()}});
  b.doc["images"] = {{{"bufferView", view}, {"mimeType", "image/png"}}, {{"uri", "tex/matte%20skin.jpg"}}};
  b.doc["textures"] = {{{"source", 0}}, {{"source", 1}}};
  b.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
  b.doc["materials"][1]["pbrMetallicRoughness"] = {{"baseColorTexture", {{"index", 1}}}};
  SceneImport import;
  std::string error;
  ASSERT_TRUE(GltfFile::Parse(b.Glb(), "assets/rig.glb", "assets/out/rig.fbx", import, error)) << error;
  EXPECT_EQ(import.scene.materials[0].texture, "cloth.png");
  // From where the plug-in reads it: the current directory.
  EXPECT_EQ(import.scene.materials[1].texture, "assets/tex/matte skin.jpg");
  ASSERT_EQ(import.images.size(), 1u);
  EXPECT_EQ(import.images[0].path, "assets/out/cloth.png");
  EXPECT_EQ(import.images[0].bytes, png);
  EXPECT_EQ(import.images[0].material, 0);  // whose texture names it
}

TEST(GltfFile, NamesTheHostCannotHoldAreAdaptedWithANote) {
  GltfBuilder b = SmallAsset();
  b.doc["nodes"][0]["name"] = "root\xF0\x9F\x98\x80" + std::string(70, 'x');  // an emoji, and too long
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Parse(b.Glb(), import, error)) << error;
  EXPECT_EQ(import.scene.bones[0].name, "root_" + std::string(58, 'x'));
  ASSERT_EQ(import.notes.size(), 2u);
  EXPECT_EQ(import.notes[0].rfind("nodes[0] (\"root", 0), 0u) << import.notes[0];
}

TEST(GltfFile, SparseAccessorsAreApplied) {
  GltfBuilder b = SmallAsset();
  // POSITION of the quad: zeros, with vertex 2 and 3 given sparsely.
  json& position =
      b.doc["accessors"][static_cast<size_t>(b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>())];
  position.erase("bufferView");
  const int indices = b.Unsigned({2, 3}, 5121, "SCALAR");
  const int values = b.Floats({4, 5, 6, 7, 8, 9}, "VEC3");
  position["sparse"] = {
      {"count", 2},
      {"indices",
       {{"bufferView", b.doc["accessors"][static_cast<size_t>(indices)]["bufferView"]}, {"componentType", 5121}}},
      {"values", {{"bufferView", b.doc["accessors"][static_cast<size_t>(values)]["bufferView"]}}}};
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Parse(b.Glb(), import, error)) << error;
  EXPECT_EQ(import.scene.objects[0].vertices, (std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}, {4, 5, 6}, {7, 8, 9}}));
}

TEST(GltfFile, TellsGltfFromSceneFilesByContent) {
  const std::pair<const char*, bool> cases[] = {
      {"glTF\x02\0\0\0", true},
      {R"({"asset": {"version": "2.0"}})", true},
      {R"({"scene": 0, "nodes": [{"name": "format"}], "asset": {"version": "2.0"}})", true},
      {R"({"format": "rigloft-scene", "version": 1, "asset": 1})", false},
      {R"({"format": "rigloft-scene", "version": 1})", false},
      {R"([1, 2])", false},
      {R"({"asset": )", true},  // the key decides; the reader reports the rest
      {"not json", false},
      {"", false},
  };
  for (const auto& [text, gltf] : cases)
    EXPECT_EQ(GltfFile::IsGltf(std::string_view(text, std::strlen(text) ? std::strlen(text) : 0)), gltf) << text;
  EXPECT_TRUE(GltfFile::IsGltf(std::string_view("glTF\x02\0\0\0", 8)));
}

// Bad and unsupported assets: one line naming the file and the glTF object.
TEST(GltfFile, BadAssetsFailNamingTheFileAndObject) {
  struct Case {
    const char* label;
    std::function<void(GltfBuilder&)> spoil;
    const char* message;  // after "rig.glb: "
  };
  const auto prim = [](GltfBuilder& b) -> json& { return b.doc["meshes"][0]["primitives"][0]; };
  const auto accessorOf = [&](GltfBuilder& b, const char* attribute) -> json& {
    return b.doc["accessors"][static_cast<size_t>(prim(b)["attributes"][attribute].get<int>())];
  };
  const Case cases[] = {
      {"unknown extension required", [](GltfBuilder& b) { b.doc["extensionsRequired"] = {"EXT_unknown"}; },
       "extensionsRequired: \"EXT_unknown\" is not supported by this build"},
      {"Draco primitive without fallback",
       [&](GltfBuilder& b) {
         prim(b)["extensions"] = {
             {"KHR_draco_mesh_compression", {{"bufferView", 0}, {"attributes", {{"POSITION", 0}}}}}};
         accessorOf(b, "POSITION").erase("bufferView");
       },
#if defined(RIGLOFT_HAVE_DRACO)
       "meshes[0] (\"quad\").primitives[0].extensions.KHR_draco_mesh_compression: the compressed mesh cannot be "
       "decoded (Not a Draco file.)"},
#else
       "meshes[0] (\"quad\").primitives[0]: KHR_draco_mesh_compression is not supported by this build"},
#endif
      {"other required extension", [](GltfBuilder& b) { b.doc["extensionsRequired"] = {"EXT_meshopt_compression"}; },
       "extensionsRequired: \"EXT_meshopt_compression\" (meshopt compression) is not supported by this build"},
      {"morph targets",
       [&](GltfBuilder& b) {
         prim(b)["targets"] = {{{"POSITION", 0}}};
       },
       "meshes[0] (\"quad\").primitives[0]: morph targets are not supported"},
      {"morph weights animated",
       [](GltfBuilder& b) { b.doc["animations"][0]["channels"][0]["target"]["path"] = "weights"; },
       "animations[0] (\"Turn\").channels[0]: morph target weights are not supported"},
      {"index out of range",
       [&](GltfBuilder& b) {
         prim(b)["indices"] = b.Unsigned({0, 1, 2, 0, 2, 4}, 5121, "SCALAR");
       },
       "meshes[0] (\"quad\").primitives[0].indices: index 4 is out of range (4 vertices)"},
      {"accessor beyond its view", [&](GltfBuilder& b) { accessorOf(b, "POSITION")["count"] = 5; },
       "meshes[0] (\"quad\").primitives[0].attributes.POSITION (accessors[1]): 5 elements from byte 0 do not fit in "
       "their buffer view (48 bytes)"},
      {"view beyond its buffer", [](GltfBuilder& b) { b.doc["bufferViews"][3]["byteLength"] = 100000; },
       "bufferViews[3]: bytes 208 to 100208 lie outside buffers[0] (356 bytes)"},
      {"sparse index out of range",
       [&](GltfBuilder& b) {
         const int indices = b.Unsigned({7}, 5121, "SCALAR"), values = b.Floats({1, 1, 1}, "VEC3");
         accessorOf(b, "POSITION")["sparse"] = {
             {"count", 1},
             {"indices",
              {{"bufferView", b.doc["accessors"][static_cast<size_t>(indices)]["bufferView"]},
               {"componentType", 5121}}},
             {"values", {{"bufferView", b.doc["accessors"][static_cast<size_t>(values)]["bufferView"]}}}};
       },
       "meshes[0] (\"quad\").primitives[0].attributes.POSITION (accessors[1]).sparse.indices: index 7 is out of range "
       "(4 elements)"},
      {"joint out of range",
       [&](GltfBuilder& b) {
         prim(b)["attributes"]["JOINTS_0"] = b.Unsigned({0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4");
       },
       "meshes[0] (\"quad\").primitives[0].attributes.JOINTS_0: joint 2 of vertex 1 is out of range (skins[0] has 2 "
       "joints)"},
      {"node cycle", [](GltfBuilder& b) { b.doc["nodes"][1]["children"] = {0}; },
       "nodes[0] (\"root\"): its parents form a cycle"},
      {"two parents", [](GltfBuilder& b) { b.doc["nodes"][2]["children"] = {1}; },
       "nodes[1] (\"tip\"): is a child of both nodes[0] (\"root\") and nodes[2] (\"body\")"},
      {"missing skin", [](GltfBuilder& b) { b.doc["nodes"][2]["skin"] = 4; },
       "nodes[2] (\"body\").skin: skin 4 does not exist (1 skins)"},
      {"key times not increasing",
       [](GltfBuilder& b) {
         b.doc["animations"][0]["samplers"][0]["input"] = b.Floats({1, 0}, "SCALAR", true);
       },
       "animations[0] (\"Turn\").samplers[0].input: key times do not increase (key 1)"},
      {"weights without joints", [&](GltfBuilder& b) { prim(b)["attributes"].erase("JOINTS_0"); },
       "meshes[0] (\"quad\").primitives[0].attributes: WEIGHTS_0 without JOINTS_0"},
      {"glTF 1", [](GltfBuilder& b) { b.doc["asset"]["version"] = "1.0"; }, "asset.version: \"1.0\" is not glTF 2.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b = SmallAsset();
    c.spoil(b);
    SceneImport import;
    import.notes.push_back("untouched");
    std::string error;
    EXPECT_FALSE(Parse(b.Glb(), import, error));
    EXPECT_EQ(error, std::string("rig.glb: ") + c.message);
    EXPECT_EQ(import.notes, std::vector<std::string>{"untouched"});
  }
}

// The same lies about a vertex attribute's data, told by an asset whose
// accessors read from their views and by the same asset compressed with
// Draco, are refused alike, naming the attribute and its accessor. Where the
// plain form cannot tell a lie (its accessor is the only word on its bytes,
// which fit), the row has no plain message.
TEST(GltfFile, AttributesThatLieAboutTheirDataAreRefusedCompressedOrNot) {
  // The small asset with quantized UVs (normalized unsigned shorts). Its
  // accessors: POSITION 1, COLOR_0 3, JOINTS_0 4, WEIGHTS_0 5, TEXCOORD_0 9;
  // compressed, the attributes 0 to 4 in the order COLOR_0, JOINTS_0,
  // POSITION, TEXCOORD_0, WEIGHTS_0.
  const auto asset = [](bool compressed) {
    GltfBuilder b = SmallAsset();
    const int uv = b.Unsigned({0, 0, 65535, 0, 65535, 65535, 0, 65535}, 5123, "VEC2");
    b.doc["accessors"][static_cast<size_t>(uv)]["normalized"] = true;
    b.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = uv;
#if defined(RIGLOFT_HAVE_DRACO)
    if (compressed) test::CompressPrimitive(b);
#else
    EXPECT_FALSE(compressed);
#endif
    return b;
  };
  const auto prim = [](GltfBuilder& b) -> json& { return b.doc["meshes"][0]["primitives"][0]; };
  const auto accessorOf = [&](GltfBuilder& b, const char* key) -> json& {
    return b.doc["accessors"][static_cast<size_t>(prim(b)["attributes"][key].get<int>())];
  };
  const auto ids = [&](GltfBuilder& b) -> json* {
    json& p = prim(b);
    return p.contains("extensions") ? &p["extensions"]["KHR_draco_mesh_compression"]["attributes"] : nullptr;
  };
  // Attribute `key` takes the accessor and the data of attribute `from`.
  const auto retarget = [&](GltfBuilder& b, const char* key, const char* from) {
    prim(b)["attributes"][key] = prim(b)["attributes"][from];
    if (json* compressed = ids(b)) (*compressed)[key] = (*compressed)[from];
  };
  // Attribute `key` keeps its accessor over the data of attribute `from`.
  const auto redata = [&](GltfBuilder& b, const char* key, const char* from) {
    if (json* compressed = ids(b)) (*compressed)[key] = (*compressed)[from];
    else accessorOf(b, key)["bufferView"] = accessorOf(b, from)["bufferView"];
  };
  struct Lie {
    const char* label;
    std::function<void(GltfBuilder&)> spoil;
    const char* plain;       // after "rig.glb: meshes[0] ("quad").primitives[0]"; null: not a lie it can tell
    const char* compressed;  // the same for the compressed form
  };
  const Lie lies[] = {
      {"floats as JOINTS_0", [&](GltfBuilder& b) { retarget(b, "JOINTS_0", "WEIGHTS_0"); },
       ".attributes.JOINTS_0 (accessors[5]): component type 5126 (32-bit floats), where JOINTS_0 holds unsigned 8-, "
       "16- or 32-bit integers, not normalized",
       ".attributes.JOINTS_0 (accessors[5]): component type 5126 (32-bit floats), where JOINTS_0 holds unsigned 8-, "
       "16- or 32-bit integers, not normalized"},
      {"float data under the joints' accessor", [&](GltfBuilder& b) { redata(b, "JOINTS_0", "WEIGHTS_0"); }, nullptr,
       ".attributes.JOINTS_0 (accessors[4]): component type 5121 (unsigned 8-bit integers), but compressed "
       "attribute 4 holds 32-bit floats"},
      {"joints as WEIGHTS_0", [&](GltfBuilder& b) { retarget(b, "WEIGHTS_0", "JOINTS_0"); },
       ".attributes.WEIGHTS_0 (accessors[4]): component type 5121 (unsigned 8-bit integers), where WEIGHTS_0 holds "
       "32-bit floats or normalized unsigned 8- or 16-bit integers",
       ".attributes.WEIGHTS_0 (accessors[4]): component type 5121 (unsigned 8-bit integers), where WEIGHTS_0 holds "
       "32-bit floats or normalized unsigned 8- or 16-bit integers"},
      {"joint data under the weights' accessor", [&](GltfBuilder& b) { redata(b, "WEIGHTS_0", "JOINTS_0"); },
       ".attributes.WEIGHTS_0 (accessors[5]): 4 elements from byte 0 do not fit in their buffer view (16 bytes)",
       ".attributes.WEIGHTS_0 (accessors[5]): component type 5126 (32-bit floats), but compressed attribute 1 holds "
       "unsigned 8-bit integers"},
      {"count 4294967295", [&](GltfBuilder& b) { accessorOf(b, "JOINTS_0")["count"] = 4294967295u; },
       ".attributes.JOINTS_0 (accessors[4]): 4294967295 elements from byte 0 do not fit in their buffer view (16 "
       "bytes)",
       ".attributes.JOINTS_0 (accessors[4]): count 4294967295, but the compressed mesh decodes 4 points"},
      {"count one short", [&](GltfBuilder& b) { accessorOf(b, "WEIGHTS_0")["count"] = 3; },
       ".attributes.WEIGHTS_0: 3 elements for 4 vertices",
       ".attributes.WEIGHTS_0 (accessors[5]): count 3, but the compressed mesh decodes 4 points"},
      {"count one over", [&](GltfBuilder& b) { accessorOf(b, "POSITION")["count"] = 5; },
       ".attributes.POSITION (accessors[1]): 5 elements from byte 0 do not fit in their buffer view (48 bytes)",
       ".attributes.POSITION (accessors[1]): count 5, but the compressed mesh decodes 4 points"},
      {"wrong element type", [&](GltfBuilder& b) { accessorOf(b, "JOINTS_0")["type"] = "VEC3"; },
       ".attributes.JOINTS_0 (accessors[4]): VEC3, where JOINTS_0 is VEC4",
       ".attributes.JOINTS_0 (accessors[4]): VEC3, where JOINTS_0 is VEC4"},
      {"fewer components than the data", [&](GltfBuilder& b) { accessorOf(b, "COLOR_0")["type"] = "VEC3"; }, nullptr,
       ".attributes.COLOR_0 (accessors[3]): VEC3, but compressed attribute 0 holds 4 components a point"},
      {"colours not normalized", [&](GltfBuilder& b) { accessorOf(b, "COLOR_0")["normalized"] = false; },
       ".attributes.COLOR_0 (accessors[3]): component type 5121 (unsigned 8-bit integers), where COLOR_0 holds "
       "32-bit floats or normalized unsigned 8- or 16-bit integers",
       ".attributes.COLOR_0 (accessors[3]): component type 5121 (unsigned 8-bit integers), where COLOR_0 holds "
       "32-bit floats or normalized unsigned 8- or 16-bit integers"},
      {"joints normalized", [&](GltfBuilder& b) { accessorOf(b, "JOINTS_0")["normalized"] = true; },
       ".attributes.JOINTS_0 (accessors[4]): component type 5121 (unsigned 8-bit integers), normalized, where "
       "JOINTS_0 holds unsigned 8-, 16- or 32-bit integers, not normalized",
       ".attributes.JOINTS_0 (accessors[4]): component type 5121 (unsigned 8-bit integers), normalized, where "
       "JOINTS_0 holds unsigned 8-, 16- or 32-bit integers, not normalized"},
      {"normalized data said not to be", [&](GltfBuilder& b) { accessorOf(b, "TEXCOORD_0")["normalized"] = false; },
       nullptr, ".attributes.TEXCOORD_0 (accessors[9]): not normalized, but compressed attribute 3 is"},
      {"unsigned data said to be signed", [&](GltfBuilder& b) { accessorOf(b, "TEXCOORD_0")["componentType"] = 5122; },
       nullptr,
       ".attributes.TEXCOORD_0 (accessors[9]): component type 5122 (16-bit integers), but compressed attribute 3 "
       "holds unsigned 16-bit integers"},
      {"an attribute the compressed mesh lacks",
       [&](GltfBuilder& b) {
         if (json* compressed = ids(b)) (*compressed)["JOINTS_0"] = 7;
       },
       nullptr,
       ".extensions.KHR_draco_mesh_compression.attributes.JOINTS_0: attribute 7 is not in the compressed mesh"},
  };
  std::vector<bool> forms = {false};
#if defined(RIGLOFT_HAVE_DRACO)
  forms.push_back(true);
#endif
  for (const bool compressed : forms) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    // Told the truth, both forms read, the quantized UVs normalized.
    {
      GltfBuilder b = asset(compressed);
      SceneImport import;
      std::string error;
      ASSERT_TRUE(Parse(b.Glb(), import, error)) << error;
      const SceneObject& body = import.scene.objects.at(0);
      ASSERT_EQ(body.cornerVertex.size(), 6u);
      for (size_t c = 0; c < body.cornerVertex.size(); ++c) {
        const Vec3& p = body.vertices.at(static_cast<size_t>(body.cornerVertex[c]));
        // The quad's corners (0 0), (1 0), (1 2), (0 2) carry UVs (0 0), (1 0), (1 1), (0 1).
        EXPECT_EQ(body.cornerUv[c], (std::array<float, 2>{p[0], p[1] / 2})) << c;
      }
    }
    for (const Lie& lie : lies) {
      const char* message = compressed ? lie.compressed : lie.plain;
      if (!message) continue;
      SCOPED_TRACE(lie.label);
      GltfBuilder b = asset(compressed);
      lie.spoil(b);
      SceneImport import;
      std::string error;
      EXPECT_FALSE(Parse(b.Glb(), import, error));
      EXPECT_EQ(error, std::string("rig.glb: meshes[0] (\"quad\").primitives[0]") + message);
    }
  }
}

#if defined(RIGLOFT_HAVE_DRACO)
// A compressed primitive decodes to a triangle list whatever its mode:
// TRIANGLE_STRIP (5) only tells a decoder it may hand the same triangles out
// as a strip, so the triangles are taken as they are. The extension allows
// no other mode.
TEST(GltfFile, ACompressedStripIsTheDecodedTriangles) {
  GltfBuilder b = SmallAsset();
  const std::string bytes = test::CompressPrimitive(b);
  b.doc["meshes"][0]["primitives"][0]["mode"] = 5;
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Parse(b.Glb(), import, error)) << error;
  const SceneObject& body = import.scene.objects.at(0);
  // The decoded triangles, each as its corners' positions from its first
  // corner in glTF order; the host's faces list them reversed.
  const std::unique_ptr<draco::Mesh> mesh = test::DecodeDraco(bytes);
  ASSERT_TRUE(mesh);
  const draco::PointAttribute* position = mesh->GetNamedAttribute(draco::GeometryAttribute::POSITION);
  std::multiset<std::vector<float>> decoded, read;
  for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
    std::vector<float> corners;
    for (int c = 0; c < 3; ++c) {
      std::array<float, 3> p;
      position->GetMappedValue(mesh->face(f)[c], p.data());
      corners.insert(corners.end(), p.begin(), p.end());
    }
    decoded.insert(corners);
  }
  ASSERT_EQ(body.FaceCount(), 2u);
  for (size_t f = 0; f < body.FaceCount(); ++f) {
    std::vector<float> corners;
    for (const size_t c : {0, 2, 1})
      for (float x : body.vertices.at(static_cast<size_t>(body.cornerVertex[body.FaceBegin(f) + c])))
        corners.push_back(x);
    read.insert(corners);
  }
  EXPECT_EQ(read, decoded);

  // A fan (or any mode but 4 and 5) with the extension is refused.
  b.doc["meshes"][0]["primitives"][0]["mode"] = 6;
  EXPECT_FALSE(Parse(b.Glb(), import, error));
  EXPECT_EQ(error,
            "rig.glb: meshes[0] (\"quad\").primitives[0].mode: 6 (triangle fan), where "
            "KHR_draco_mesh_compression allows 4 (triangles) or 5 (triangle strip)");
}
#endif

TEST(GltfFile, MissingBufferNamesIt) {
  test::ScopedTempDir dir(true);
  GltfBuilder b = SmallAsset();
  test::WriteFileBytes("rig.gltf", b.Gltf("rig.bin"));  // rig.bin is not written
  SceneImport import;
  std::string error;
  // The file as the asset names it, after the asset's own path, however
  // deep the folder.
  EXPECT_FALSE(GltfFile::Parse(test::ReadFileBytes("rig.gltf"), dir.File("rig.gltf"), "out.fbx", import, error));
  EXPECT_EQ(error, dir.File("rig.gltf") + ": buffers[0]: file \"rig.bin\" not found");

  // The same with the buffer beside it, or embedded, reads.
  test::WriteFileBytes("rig.bin", b.bin);
  EXPECT_TRUE(GltfFile::Parse(test::ReadFileBytes("rig.gltf"), dir.Path() + "/rig.gltf", "out.fbx", import, error))
      << error;
  EXPECT_TRUE(GltfFile::Parse(b.Gltf(), "embedded.gltf", "out.fbx", import, error)) << error;
  EXPECT_EQ(import.scene.objects.at(0).vertices.size(), 4u);

  // Not JSON at all, and a broken container.
  EXPECT_FALSE(GltfFile::Parse("{\"asset\": ", "bad.gltf", "out.fbx", import, error));
  EXPECT_EQ(error.rfind("bad.gltf: not a readable glTF 2.0 asset: ", 0), 0u) << error;
  EXPECT_FALSE(GltfFile::Parse(b.Glb().substr(0, 30), "cut.glb", "out.fbx", import, error));
  EXPECT_EQ(error.rfind("cut.glb: the binary container's header gives ", 0), 0u) << error;
}

}  // namespace
}  // namespace rigloft::input
