#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "input/SceneFile.h"
#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "tests/asset/ImportedScene.h"
#include "tests/support/DialogScript.h"
#include "tests/support/DracoAsset.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/DemoScene.h"
#include "tools/rigloft/ExportRunner.h"

namespace rigloft::tools {
namespace {

namespace fs = std::filesystem;
using host::testing::ScopedTempDirectory;

struct Outcome {
  int status;
  std::string out, err;
};

// Runs the command as main would, with "export" put in front as argv[0]. The arguments are taken
// by value because argv needs writable char pointers into strings that live until the call
// returns.
Outcome RunExport(std::vector<std::string> args) {
  args.insert(args.begin(), "export");
  std::vector<char*> argv;
  // The pointers go straight into the strings of args, so args must not grow or change from here
  // on; that is why "export" is inserted first.
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunExportCommand(static_cast<int>(argv.size()), argv.data());
  Outcome o{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return o;
}

// Text without a line break comes back whole, since find then gives npos and substr takes
// everything.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A file that cannot be opened reads as empty text, so a missing output shows up as a failed
// comparison in the caller. Binary mode keeps the carriage returns that some tests look for.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the content is on disk before the
// next line runs a command on it. An existing file is replaced.
void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Holds a directory with a valid scene.json in it. directory_ is constructed with the fixture,
// before SetUp writes the scene, and is destroyed after TearDown.
class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText("scene.json", host::testing::kSceneJson);
    // The variable outlives a test that sets it, so it is cleared both here and in TearDown: a
    // value from outside the program must not change a test, nor one test's mode the next.
    unsetenv("RIGLOFT_FAKE_MODE");
  }
  void TearDown() override { unsetenv("RIGLOFT_FAKE_MODE"); }
  // Exports scene.json with the fake plug-in; the extra flags come after --plugin, so they can be
  // anything the command accepts behind a complete command line.
  Outcome Export(std::vector<std::string> extra, const std::string& output = "out.fbx") {
    std::vector<std::string> args = {"scene.json", output, "--plugin", RIGLOFT_FAKE_PLUGIN};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunExport(args);
  }
  ScopedTempDirectory directory_;
};

TEST_F(ExportCommandTest, BadUsageExitsWithTwo) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "rigloft export: SCENE.json and OUT.fbx are required"},
      {{"scene.json"}, "rigloft export: SCENE.json and OUT.fbx are required"},
      {{"scene.json", "a.fbx", "b.fbx"}, "rigloft export: too many arguments"},
      {{"scene.json", "a.fbx", "--binary"}, "rigloft export: unknown option --binary"},
      {{"scene.json", "a.fbx", "--vertex-colors"}, "rigloft export: --vertex-colors needs a value"},
      {{"scene.json", "a.fbx", "--vertex-colors", "some"},
       "rigloft export: --vertex-colors takes all, checked or none, not 'some'"},
      {{"scene.json", "a.fbx", "--ascii=yes"}, "rigloft export: --ascii takes no value"},
      {{"scene.json", "a.fbx", "--fbx"}, "rigloft export: --fbx needs a value"},
      {{"scene.json", "a.fbx", "--fbx", "7"}, "rigloft export: --fbx takes 6.1 or 7.4, not '7'"},
      {{"scene.json", "a.fbx", "--fbx=7.5"}, "rigloft export: --fbx takes 6.1 or 7.4, not '7.5'"},
      {{"scene.json", "a.fbx", "--plugin="}, "rigloft export: --plugin needs a path"},
      {{"scene.json", "a.fbx", "--normals", "--no-normals"},
       "rigloft export: --normals and --no-normals exclude each other"},
      {{"scene.json", "a.fbx", "--no-normals=1"}, "rigloft export: --no-normals takes no value"},
      {{"scene.json", "a.fbx", "--processors", "0"},
       "rigloft export: --processors takes a count from 1 to 64, not '0'"},
      {{"scene.json", "a.fbx", "--processors=65"}, "rigloft export: --processors takes a count from 1 to 64, not '65'"},
      {{"scene.json", "a.fbx", "--processors", "-2"},
       "rigloft export: --processors takes a count from 1 to 64, not '-2'"},
      {{"scene.json", "a.fbx", "--processors="}, "rigloft export: --processors takes a count from 1 to 64, not ''"},
      // A plug-in without the pin would run on the machine's count unasked.
      {{"scene.json", "a.fbx", "--processors", "8", "--plugin", RIGLOFT_FAKE_PLUGIN},
       "rigloft: the plug-in cannot pin its processor count (it has no RigloftPinProcessorCount)"},
      {{"missing.json", "a.fbx"}, "rigloft export: missing.json: cannot be opened"},
      {{"scene.json", "a.fbx", "--skip-animation", "Run", "--plugin", RIGLOFT_FAKE_PLUGIN},
       "rigloft: --skip-animation: the scene has no animation named 'Run'"},
      {{"scene.json", "\xF0\x9F\x98\x80.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN},
       "rigloft: the output path '\xF0\x9F\x98\x80.fbx' cannot be written in code page 932, which the host uses"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome o = RunExport(args);
    EXPECT_EQ(o.status, kExitUsage) << message;
    EXPECT_EQ(FirstLine(o.err), message);
  }
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_FALSE(fs::exists("error.log"));
}

TEST_F(ExportCommandTest, BadSceneFileExitsWithTwoBeforeLoadingThePlugin) {
  WriteText("bad.json", R"({"format": "rigloft-scene", "version": 1, "bones": [{"name": "a"}]})");
  // The plug-in path does not exist either. Were it loaded first, the status would be kExitFailed,
  // as in PluginProblemsFailWithOne, so kExitUsage proves that the scene is checked before it.
  const Outcome o = RunExport({"bad.json", "out.fbx", "--plugin", "/nonexistent.so"});
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(o.err, "rigloft export: bad.json: $.bones[0]: missing required key \"head\"\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
}

// Only the eight signature bytes are PNG and the rest is plain text, so this serves tests that
// need an image recognised and copied, not decoded. The explicit length 8 covers exactly the
// signature.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// A glTF asset: one joint, a skinned triangle whose material has an
// embedded image (named as the material), an unskinned prop, and one
// animation.
test::GltfBuilder SmallAsset(const std::string& material = "skin", const std::string& image = kPng,
                             const char* mime = "image/png") {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}});
  b.Add("skins", {{"joints", {0}}});
  b.bin = image;
  b.Add("bufferViews", {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", image.size()}});
  b.doc["images"] = {{{"bufferView", 0}, {"mimeType", mime}, {"name", material}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.Add("materials", {{"name", material}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  b.Add("meshes", {{"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                        {"JOINTS_0", b.Unsigned({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4")},
                        {"WEIGHTS_0", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")}}},
                      {"material", 0}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  b.Add("nodes", {{"name", "prop"}, {"mesh", 0}});
  b.Add("animations",
        {{"name", "Idle"},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}},
         {"samplers",
          {{{"input", b.Floats({0, 0.5f}, "SCALAR", true)}, {"output", b.Floats({0, 0, 0, 0, 1, 0}, "VEC3")}}}}});
  return b;
}

// With unsupported set, the asset differs from the good one only in extensionsRequired, so a
// refusal can have no other cause.
std::string SmallGlb(bool unsupported = false) {
  test::GltfBuilder b = SmallAsset();
  if (unsupported) b.doc["extensionsRequired"] = {"EXT_meshopt_compression"};
  return b.Glb();
}

TEST_F(ExportCommandTest, GltfAssetsAreToldByContentAndExported) {
  // A glb under a name that says nothing, and the same asset as .gltf text,
  // converted without the plug-in (none is named) into FBX 7.4.
  WriteText("asset.dat", SmallGlb());
  WriteText("asset.txt", SmallAsset().Gltf());
  for (const char* input : {"asset.dat", "asset.txt"}) {
    SCOPED_TRACE(input);
    const Outcome o = RunExport({input, "out.fbx"});
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_EQ(o.err, "");
    const test::ImportedScene file = test::ImportFbx("out.fbx");
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.version, 7400);
    EXPECT_EQ(file.Node("hips")->type, "LimbNode");
    EXPECT_EQ(file.Node("body")->type, "Mesh");
    EXPECT_EQ(file.Node("prop")->type, "Mesh") << "a mesh without a skin is kept";
    ASSERT_EQ(file.clusters.size(), 1u);
    EXPECT_EQ(file.clusters[0].meshNode, file.Find("body"));
    ASSERT_EQ(file.textures.size(), 1u);
    EXPECT_EQ(file.textures[0].fileName, "skin.png");
    EXPECT_EQ(file.takes, std::vector<std::string>{"Idle"});
    // The embedded image lands beside the output once the export succeeded.
    EXPECT_EQ(ReadText("skin.png").substr(1, 3), "PNG");
    EXPECT_NE(o.out.find("image: skin.png"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("wrote: "), std::string::npos) << o.out;
  }
  // Asked for, FBX 6.1 as well.
  const Outcome old = RunExport({"asset.dat", "old.fbx", "--fbx", "6.1"});
  ASSERT_EQ(old.status, kExitSuccess) << old.err;
  EXPECT_EQ(test::ImportFbx("old.fbx").version, 6100);
}

// Options only one road knows are bad usage on the other, before anything
// is written.
TEST_F(ExportCommandTest, OptionsOfTheOtherRoadAreBadUsage) {
  WriteText("asset.glb", SmallGlb());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"asset.glb", "out.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN},
       "--plugin applies to scene files only (a glTF asset is converted without the plug-in)"},
      {{"asset.glb", "out.fbx", "--end-nodes"},
       "--end-nodes applies to scene files only (a glTF asset is converted without the plug-in)"},
      {{"asset.glb", "out.fbx", "--skip-animation", "Idle"},
       "--skip-animation applies to scene files only (a glTF asset is converted without the plug-in)"},
      {{"asset.glb", "out.fbx", "--cancel"},
       "--cancel applies to scene files only (a glTF asset is converted without the plug-in)"},
      {{"scene.json", "out.fbx", "--scene", "1"}, "--scene applies to glTF assets only"},
      {{"scene.json", "out.fbx", "--embed-textures"}, "--embed-textures applies to glTF assets only"},
      {{"asset.glb", "out.fbx", "--embed-textures", "--fbx", "6.1"},
       "--embed-textures needs FBX 7.4: a 6.1 file cannot hold images"},
      {{"asset.glb", "out.fbx", "--scene", "x"}, "--scene takes a scene number from 0, not 'x'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    const Outcome o = RunExport(args);
    EXPECT_EQ(o.status, kExitUsage);
    EXPECT_EQ(FirstLine(o.err), "rigloft export: " + message);
    EXPECT_FALSE(fs::exists("out.fbx"));
    EXPECT_FALSE(fs::exists("skin.png"));
  }
}

// --scene picks another scene of the asset; one it does not have is the
// input's fault.
TEST_F(ExportCommandTest, TheSceneOptionChoosesTheAssetsScene) {
  test::GltfBuilder b = SmallAsset();
  b.Add("nodes", {{"name", "other"}, {"mesh", 0}});
  b.doc["scenes"] = {{{"nodes", {0, 1, 2}}}, {{"nodes", {3}}}};
  b.doc["scene"] = 0;
  WriteText("scenes.glb", b.Glb());
  const Outcome second = RunExport({"scenes.glb", "second.fbx", "--scene", "1"});
  ASSERT_EQ(second.status, kExitSuccess) << second.err;
  const test::ImportedScene file = test::ImportFbx("second.fbx");
  ASSERT_EQ(file.nodes.size(), 1u);
  EXPECT_EQ(file.nodes[0].name, "other");
  const Outcome missing = RunExport({"scenes.glb", "none.fbx", "--scene", "2"});
  EXPECT_EQ(missing.status, kExitUsage) << missing.err;
  EXPECT_EQ(missing.err.rfind("rigloft export: scenes.glb: ", 0), 0u) << missing.err;
  EXPECT_FALSE(fs::exists("none.fbx"));
}

TEST_F(ExportCommandTest, BadGltfExitsWithTwoAndWritesNothing) {
  WriteText("rig.glb", SmallGlb(true));
  const Outcome o = RunExport({"rig.glb", "out.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN});
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(o.err,
            "rigloft export: rig.glb: extensionsRequired: \"EXT_meshopt_compression\" (meshopt "
            "compression) is not supported by this build\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
  EXPECT_FALSE(fs::exists("skin.png"));
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_FALSE(fs::exists("error.log"));
}

#if defined(RIGLOFT_HAVE_DRACO)
// A skinned strip of 188 triangles (2 rows of 47 quads) compressed with
// Draco, its primitive in mode 5 (TRIANGLE_STRIP); `compressed` gets the
// encoded mesh.
test::GltfBuilder DracoStrip(std::string& compressed) {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}});
  b.Add("skins", {{"joints", {0}}});
  const uint32_t columns = 47;
  std::vector<float> positions, weights;
  std::vector<uint32_t> joints, indices;
  for (uint32_t row = 0; row <= 2; ++row)
    for (uint32_t c = 0; c <= columns; ++c) {
      positions.insert(positions.end(),
                       {0.5f * static_cast<float>(c), static_cast<float>(row), 0.25f * static_cast<float>(c % 3)});
      joints.insert(joints.end(), {0, 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    }
  for (uint32_t row = 0; row < 2; ++row)
    for (uint32_t c = 0; c < columns; ++c) {
      const uint32_t v = row * (columns + 1) + c, above = v + columns + 1;
      indices.insert(indices.end(), {v, v + 1, above + 1, v, above + 1, above});
    }
  b.Add("meshes", {{"name", "strip"},
                   {"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats(positions, "VEC3", true)},
                        {"JOINTS_0", b.Unsigned(joints, 5121, "VEC4")},
                        {"WEIGHTS_0", b.Floats(weights, "VEC4")}}},
                      {"indices", b.Unsigned(indices, 5123, "SCALAR")}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  compressed = test::CompressPrimitive(b);
  b.doc["meshes"][0]["primitives"][0]["mode"] = 5;
  return b;
}

// A triangle as its corners' positions, from its least corner on: the same
// triangle with the same winding gives the same list.
using Triangle = std::array<std::array<double, 3>, 3>;
Triangle Canonical(Triangle t) {
  const auto least = std::min_element(t.begin(), t.end());
  std::rotate(t.begin(), least, t.end());
  return t;
}

// The compressed strip exports the triangles the decoder gives, as an
// importer reads them from the file: positions and winding of every polygon
// (not 562 triangles of the decoded list walked again as a strip).
TEST_F(ExportCommandTest, ADracoStripExportsItsDecodedTriangles) {
  std::string compressed;
  WriteText("strip.glb", DracoStrip(compressed).Glb());
  std::multiset<Triangle> decoded;
  const std::unique_ptr<draco::Mesh> mesh = test::DecodeDraco(compressed);
  ASSERT_TRUE(mesh);
  const draco::PointAttribute* position = mesh->GetNamedAttribute(draco::GeometryAttribute::POSITION);
  for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
    Triangle t;
    for (size_t c = 0; c < 3; ++c) {
      float p[3];
      position->GetMappedValue(mesh->face(f)[static_cast<int>(c)], p);
      t[c] = {p[0], p[1], p[2]};
    }
    decoded.insert(Canonical(t));
  }
  ASSERT_EQ(decoded.size(), 188u);

  for (const char* version : {"6.1", "7.4"}) {
    SCOPED_TRACE(version);
    const Outcome o = RunExport({"strip.glb", "strip.fbx", "--fbx", version});
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    FbxRecord root;
    FbxReader reader;
    ASSERT_TRUE(reader.ReadTree("strip.fbx", root)) << reader.Error();
    const FbxRecord* geometry = nullptr;  // the model in 6.1, the geometry in 7.4
    for (const FbxRecord& r : root.Find("Objects")->children)
      if (r.Find("PolygonVertexIndex")) geometry = &r;
    ASSERT_NE(geometry, nullptr);
    // An array value (binary 7.4) or a list of values (6.1).
    const auto numbers = [](const FbxRecord* r) {
      if (!r->values.empty() && r->values[0].IsArray()) return r->values[0].Numbers();
      std::vector<double> out;
      for (const FbxValue& v : r->values) out.push_back(v.IsInteger() ? static_cast<double>(v.integer) : v.number);
      return out;
    };
    const std::vector<double> vertices = numbers(geometry->Find("Vertices"));
    const std::vector<double> polygons = numbers(geometry->Find("PolygonVertexIndex"));
    std::multiset<Triangle> read;
    std::vector<std::array<double, 3>> corners;
    for (double index : polygons) {
      // The last corner of a polygon is stored as -(index + 1).
      const size_t v = static_cast<size_t>(index < 0 ? -index - 1 : index);
      ASSERT_LT(v * 3 + 2, vertices.size());
      corners.push_back({vertices[v * 3], vertices[v * 3 + 1], vertices[v * 3 + 2]});
      if (index >= 0) continue;
      ASSERT_EQ(corners.size(), 3u);
      read.insert(Canonical({corners[0], corners[1], corners[2]}));
      corners.clear();
    }
    EXPECT_EQ(read.size(), 188u);
    EXPECT_TRUE(read == decoded);
  }
}

// An attribute whose accessor does not describe the compressed values (the
// joints' accessor over the weights' floats) stops the export before the
// plug-in runs: one line naming the file and the glTF object, nothing written.
TEST_F(ExportCommandTest, ADracoAttributeItsAccessorDoesNotDescribeExitsWithTwo) {
  std::string compressed;
  test::GltfBuilder b = DracoStrip(compressed);
  auto& ids = b.doc["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]["attributes"];
  ids["JOINTS_0"] = ids["WEIGHTS_0"];
  WriteText("strip.glb", b.Glb());
  const Outcome o = RunExport({"strip.glb", "out.fbx"});
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(o.err,
            "rigloft export: strip.glb: meshes[0] (\"strip\").primitives[0].attributes.JOINTS_0 (accessors[1]): "
            "component type 5121 (unsigned 8-bit integers), but compressed attribute 2 holds 32-bit floats\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_FALSE(fs::exists("error.log"));
}
#endif

// Out of memory, or no text converter at all, is the system's failure and
// not the input's or the user's: whichever step converts texts first (a
// scene's names, the output path) fails the export (1) saying so, never
// turns names into underscores, never calls the path one the host cannot
// hold (2), and leaves nothing behind. A glTF asset's road converts no text
// (its names and paths stay UTF-8): it exports all the same.
TEST_F(ExportCommandTest, AConverterTheSystemCannotGiveFailsTheExportNotTheInput) {
  WriteText("asset.glb", SmallGlb());
  input::HostScene scene;
  std::string error;
  ASSERT_TRUE(input::SceneFile::Parse(host::testing::kSceneJson, "scene.json", scene, error)) << error;
  const struct {
    platform::ConverterFault fault;
    const char* says;
  } faults[] = {{platform::ConverterFault::kOutOfMemory, "out of memory"},
                {platform::ConverterFault::kUnavailable, ": the system gives no converter ("}};
  for (const auto& f : faults) {
    SCOPED_TRACE(f.says);
    platform::FailConvertersForTesting(f.fault);
    const Outcome o = RunExport({"scene.json", "out.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN});
    platform::FailConvertersForTesting(platform::ConverterFault::kNone);
    EXPECT_EQ(o.status, kExitFailed) << o.err;
    EXPECT_EQ(o.err.rfind("rigloft export: scene.json: ", 0), 0u) << o.err;
    EXPECT_NE(FirstLine(o.err).find(f.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("becomes"), std::string::npos) << o.err;
    // A scene already read: the output path is the first text converted.
    std::ostringstream out, err;
    platform::FailConvertersForTesting(f.fault);
    const int status = ExportRunner::Run(scene, "out.fbx", ExportRequest{}, out, err);
    platform::FailConvertersForTesting(platform::ConverterFault::kNone);
    EXPECT_EQ(status, kExitFailed) << err.str();
    EXPECT_NE(err.str().find(f.says), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("code page 932, which the host uses"), std::string::npos) << err.str();
  }
  EXPECT_FALSE(fs::exists("out.fbx"));
  EXPECT_FALSE(fs::exists("skin.png"));
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_FALSE(fs::exists("error.log"));
  EXPECT_FALSE(test::TemporaryFileIn("."));
#if !defined(_WIN32)  // where a UTF-8 path is the system's own
  for (const auto& f : faults) {
    SCOPED_TRACE(f.says);
    platform::FailConvertersForTesting(f.fault);
    const Outcome o = RunExport({"asset.glb", "asset.fbx"});
    platform::FailConvertersForTesting(platform::ConverterFault::kNone);
    EXPECT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_NE(test::ImportFbx("asset.fbx").Node("hips"), nullptr);
  }
#endif
  // With the converters back, the same inputs export.
  EXPECT_EQ(RunExport({"asset.glb", "out.fbx"}).status, kExitSuccess);
  EXPECT_EQ(RunExport({"scene.json", "scene.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN}).status, kExitSuccess);
}

// An embedded image never replaces a file this run did not create: the
// user's own file and the asset's own buffer keep their bytes, the image
// takes another name (said in a note), and the FBX names that one.
TEST_F(ExportCommandTest, EmbeddedImagesNeverReplaceAnotherFile) {
  WriteText("asset.glb", SmallGlb());
  WriteText("skin.png", "the user's own picture");
  Outcome o = RunExport({"asset.glb", "out.fbx"});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_EQ(ReadText("skin.png"), "the user's own picture");
  EXPECT_EQ(ReadText("skin_1.png"), kPng);
  EXPECT_NE(o.err.find("rigloft export: note: image \"skin\": skin.png is another file; written as skin_1.png\n"),
            std::string::npos)
      << o.err;
  const test::ImportedScene file = test::ImportFbx("out.fbx");
  ASSERT_EQ(file.textures.size(), 1u);
  EXPECT_EQ(file.textures[0].fileName, "skin_1.png");
  EXPECT_NE(o.out.find("image: skin_1.png\n"), std::string::npos) << o.out;
  // Exported again: the image there is the very same one, used as it is.
  o = RunExport({"asset.glb", "out.fbx"});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_NE(o.out.find("image: skin_1.png (already there)\n"), std::string::npos) << o.out;
  EXPECT_FALSE(fs::exists("skin_2.png"));

  // The asset's external buffer, which the image named "scene" (of no
  // known kind, so ".bin") would have replaced.
  const test::GltfBuilder b = SmallAsset("scene", "GIF89a, kept as it is", "image/gif");
  WriteText("scene.gltf", b.Gltf("scene.bin"));
  WriteText("scene.bin", b.bin);
  o = RunExport({"scene.gltf", "scene.fbx"});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_EQ(ReadText("scene.bin"), b.bin);
  EXPECT_EQ(ReadText("scene_1.bin"), "GIF89a, kept as it is");
  // So the asset still loads.
  EXPECT_EQ(RunExport({"scene.gltf", "again.fbx"}).status, kExitSuccess);
  EXPECT_FALSE(test::TemporaryFileIn("."));
}

// Images belong to an export that succeeds: a failed one leaves none and
// names none, whether it fails before the images are placed (nothing to
// write) or after (the writer refuses a folder at the output's path).
TEST_F(ExportCommandTest, AFailedOrCancelledExportLeavesNoImage) {
  test::GltfBuilder empty = SmallAsset();
  empty.doc["meshes"][0]["primitives"][0]["mode"] = 0;  // points: nothing to write
  empty.doc["animations"] = test::GltfBuilder::json::array();
  WriteText("empty.glb", empty.Glb());
  const Outcome nothing = RunExport({"empty.glb", "out.fbx"});
  EXPECT_EQ(nothing.status, kExitFailed) << nothing.err;
  EXPECT_NE(nothing.err.find("rigloft export: empty.glb: nothing to write: the asset has no mesh with a triangle and "
                             "no animation; no file was written\n"),
            std::string::npos)
      << nothing.err;
  WriteText("asset.glb", SmallGlb());
  fs::create_directory("folder.fbx");
  const Outcome failed = RunExport({"asset.glb", "folder.fbx"});
  EXPECT_EQ(failed.status, kExitFailed) << failed.err;
  for (const Outcome* o : {&nothing, &failed}) {
    EXPECT_EQ(o->out.find("image:"), std::string::npos) << o->out;
    EXPECT_EQ(o->err.find("skin.png"), std::string::npos) << o->err;
  }
  EXPECT_FALSE(fs::exists("out.fbx"));
  EXPECT_TRUE(fs::is_directory("folder.fbx"));
  EXPECT_FALSE(fs::exists("skin.png"));
  EXPECT_FALSE(test::TemporaryFileIn("."));
}

// The texture path of an embedded image leads to the image from the
// current directory: exported into sub/ from here, the FBX names
// sub/skin.png, relative to itself "skin.png".
TEST_F(ExportCommandTest, EmbeddedImagesAreNamedWhereTheyAre) {
  WriteText("asset.glb", SmallGlb());
  fs::create_directory("sub");
  const Outcome o = RunExport({"asset.glb", "sub/out.fbx", "--ascii"});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_NE(o.out.find("image: sub/skin.png\n"), std::string::npos) << o.out;
  EXPECT_EQ(ReadText("sub/skin.png"), kPng);
  // Read back as an importer would.
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree("sub/out.fbx", root)) << reader.Error();
  const FbxRecord* texture = nullptr;
  for (const FbxRecord& r : root.Find("Objects")->children)
    if (r.name == "Texture") texture = &r;
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(texture->Find("RelativeFilename"), nullptr);
  EXPECT_EQ(texture->Find("RelativeFilename")->values[0].Text(), "skin.png");
  EXPECT_EQ(texture->Find("FileName")->values[0].Text(), "sub/skin.png");
}

// An external image is named from where the plug-in resolves texture paths
// too: with the asset in assets/ and the FBX written into out/ from here, an
// importer opening out/real.fbx finds the image through its relative path.
// An external image is copied beside the output, where readers that look
// only beside the file (three.js, a game engine's project) find it.
TEST_F(ExportCommandTest, ExternalImagesAreCopiedBesideTheOutput) {
  test::GltfBuilder b = SmallAsset();
  b.doc["images"] = {{{"uri", "tex/skin%20a.png"}}};
  fs::create_directories("assets/tex");
  fs::create_directory("out");
  WriteText("assets/tex/skin a.png", kPng);
  WriteText("assets/rig.glb", b.Glb());
  const Outcome o = RunExport({"assets/rig.glb", "out/real.fbx", "--ascii"});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree("out/real.fbx", root)) << reader.Error();
  int found = 0;
  for (const FbxRecord& r : root.Find("Objects")->children) {
    if (r.name != "Texture" && r.name != "Video") continue;
    ++found;
    const FbxRecord* relative = r.Find("RelativeFilename");
    const FbxRecord* file = r.Find(r.name == "Texture" ? "FileName" : "Filename");
    ASSERT_NE(relative, nullptr) << r.name;
    ASSERT_NE(file, nullptr) << r.name;
    EXPECT_EQ(relative->values.at(0).Text(), "skin a.png") << r.name;
    EXPECT_EQ(file->values.at(0).Text(), "out/skin a.png") << r.name;
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(ReadText("out/skin a.png"), kPng);
  EXPECT_EQ(ReadText("assets/tex/skin a.png"), kPng);
  EXPECT_NE(o.out.find("image: out/skin a.png\n"), std::string::npos) << o.out;
}

// Another run in this folder failing meanwhile (its error.log appears) says
// nothing about this one: the plug-in's answer does.
TEST_F(ExportCommandTest, TheOutcomeIsThePluginsAnswerNotTheSharedLogs) {
  setenv("RIGLOFT_FAKE_MODE", "beside-failed", 1);
  const Outcome o = Export({});
  EXPECT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_EQ(o.err, "");
  // The leading line break makes sure that "wrote: " starts a line of its own and is not part of
  // another message.
  EXPECT_NE(o.out.find("\nwrote: "), std::string::npos) << o.out;
}

TEST_F(ExportCommandTest, HelpGoesToStandardOutput) {
  const Outcome o = RunExport({"--help"});
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(FirstLine(o.out), "usage: rigloft export SCENE OUT.fbx [options]");
  EXPECT_EQ(o.err, "");
}

TEST_F(ExportCommandTest, FlagsBecomeTheDialogScript) {
  const Outcome o = Export({"--ascii", "--bake", "--end-nodes", "--vertex-colors=none", "--skip-animation", "歩く",
                            "--skip-animation", "歩く"},
                           "出力.fbx");
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  const std::string report = ReadText(fs::u8path("出力.fbx"));
  EXPECT_NE(report.find("file 出力.fbx\n"), std::string::npos) << report;
  using test::Click;
  const std::string script = Click(ui::kIdBake) + Click(ui::kIdEndNodes) + Click(ui::kIdNoVertexColors) +
                             Click(ui::kIdAscii) + test::ToggleRow(1) + "ok\n";
  EXPECT_NE(report.find("script " + script), std::string::npos) << report;
  const std::string cwd = platform::CurrentDirectory();
  EXPECT_EQ(o.out,
            "plug-in: Fake plug-in (" RIGLOFT_FAKE_PLUGIN ")\nlog: " + cwd + "/log.txt\nwrote: " + cwd + "/出力.fbx\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(ExportCommandTest, TheFbxVersionIsTheDialogsVersionBox) {
  using test::Click;
  // The script holds only what differs from the dialog's initial state: 7.4 needs a click, while
  // 6.1 is already chosen and sends "ok" alone. Both spellings of a valued option, "--fbx 7.4" and
  // "--fbx=7.4", must lead to the same click.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fbx", "7.4"}, Click(ui::kIdFbx74) + "ok\n"},
      {{"--fbx=7.4", "--ascii"}, Click(ui::kIdAscii) + Click(ui::kIdFbx74) + "ok\n"},
      {{"--fbx", "6.1"}, "ok\n"},
  };
  for (const auto& [flags, script] : cases) {
    const Outcome o = Export(flags);
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_NE(ReadText("out.fbx").find("script " + script), std::string::npos) << ReadText("out.fbx");
  }
}

// The normals box follows the version box until clicked: a click only where
// the wanted choice is not what the version gives, after the version box.
TEST_F(ExportCommandTest, NormalsFlagsClickTheNormalsBoxOnlyAgainstTheVersion) {
  using test::Click;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--normals"}, Click(ui::kIdNormals) + "ok\n"},
      {{"--no-normals"}, "ok\n"},
      {{"--normals", "--fbx", "7.4"}, Click(ui::kIdFbx74) + "ok\n"},
      {{"--no-normals", "--fbx", "7.4"}, Click(ui::kIdFbx74) + Click(ui::kIdNormals) + "ok\n"},
      {{"--normals", "--normals"}, Click(ui::kIdNormals) + "ok\n"},
  };
  for (const auto& [flags, script] : cases) {
    const Outcome o = Export(flags);
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_NE(ReadText("out.fbx").find("script " + script), std::string::npos) << ReadText("out.fbx");
  }
}

// --static-meshes is the dialog's static meshes box, clicked whatever the
// other options; --help names it.
TEST_F(ExportCommandTest, TheStaticMeshesFlagClicksItsBox) {
  using test::Click;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--static-meshes"}, Click(ui::kIdStaticMeshes) + "ok\n"},
      {{"--static-meshes", "--fbx", "7.4", "--end-nodes"},
       Click(ui::kIdEndNodes) + Click(ui::kIdFbx74) + Click(ui::kIdStaticMeshes) + "ok\n"},
  };
  for (const auto& [flags, script] : cases) {
    const Outcome o = Export(flags);
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_NE(ReadText("out.fbx").find("script " + script), std::string::npos) << ReadText("out.fbx");
  }
  EXPECT_EQ(Export({"--static-meshes=yes"}).status, kExitUsage);
  EXPECT_NE(RunExport({"--help"}).out.find("  --static-meshes "), std::string::npos);
}

TEST_F(ExportCommandTest, DefaultsSendOnlyOk) {
  const Outcome o = Export({});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  // "script " directly before "ok" and the line break after it leave no room for a click on either
  // side.
  EXPECT_NE(ReadText("out.fbx").find("script ok\n"), std::string::npos);
}

TEST_F(ExportCommandTest, ErrorEntriesOfTheLogArePrinted) {
  setenv("RIGLOFT_FAKE_MODE", "writer-fails", 1);
  const Outcome o = Export({});
  EXPECT_EQ(o.status, kExitFailed);
  // The log's entry comes first, indented, with its title and detail joined by a colon; the
  // command's own summary follows. Comparing all of stderr fixes this order.
  EXPECT_EQ(o.err, "  FBX初期化: エクスポート失敗\nrigloft: the export failed (MQExportFile answered 0)\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
}

TEST_F(ExportCommandTest, ARunWithoutAFileIsNoSuccess) {
  // In this mode the plug-in answers without an error but writes no file, so its answer alone is
  // not enough for a success.
  setenv("RIGLOFT_FAKE_MODE", "no-file", 1);
  const Outcome o = Export({});
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, "rigloft: the run ended without errors, but no FBX file was written to out.fbx\n");
  // A file left by an earlier run is no proof either.
  WriteText("out.fbx", "old");
  // The old file exists before the run and is still there afterwards, so finding a file at the
  // path proves nothing; the command has to notice that this run did not write it.
  const Outcome again = Export({});
  EXPECT_EQ(again.status, kExitFailed);
  EXPECT_EQ(ReadText("out.fbx"), "old");
}

// Cancelling is no failure: its own status and words, nothing written.
TEST_F(ExportCommandTest, CancelIsReportedAsSuchAndKeepsTheUsersLog) {
  // A cancelled run reports error.log, so a log.txt from before must be neither named as this
  // run's log nor touched.
  WriteText("log.txt", "the user's own log");
  const Outcome o = Export({"--cancel"});
  EXPECT_EQ(o.status, kExitCancelled);
  EXPECT_NE(o.out.find("log: " + platform::CurrentDirectory() + "/error.log\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "rigloft: the export was cancelled in the dialog; nothing was written\n");
  EXPECT_EQ(ReadText("log.txt"), "the user's own log");
  EXPECT_FALSE(fs::exists("out.fbx"));
}

TEST_F(ExportCommandTest, TellsWhichLogThisRunWroteWhenBothExist) {
  // Both logs exist and were written just now, with the very content the
  // plug-in writes: only the time stamps can tell them apart.
  ASSERT_EQ(Export({"--cancel"}).status, kExitCancelled);
  ASSERT_EQ(Export({}).status, kExitSuccess);
  const Outcome o = Export({"--cancel"});
  EXPECT_EQ(o.status, kExitCancelled);
  EXPECT_NE(o.out.find("/error.log\n"), std::string::npos) << o.out;
  const Outcome ok = Export({});
  EXPECT_EQ(ok.status, kExitSuccess) << ok.err;
  EXPECT_NE(ok.out.find("/log.txt\n"), std::string::npos) << ok.out;
}

TEST_F(ExportCommandTest, PluginProblemsFailWithOne) {
  const Outcome missing = RunExport({"scene.json", "out.fbx", "--plugin", "/nonexistent/plugin.so"});
  EXPECT_EQ(missing.status, kExitFailed);
  // Only the beginning is compared, because the text after the colon is the system loader's own
  // reason. The second plug-in does load but lacks the entry point, so its message is known in
  // full.
  EXPECT_EQ(missing.err.rfind("rigloft: cannot load the plug-in /nonexistent/plugin.so: ", 0), 0u) << missing.err;
  const Outcome noExport = RunExport({"scene.json", "out.fbx", "--plugin", RIGLOFT_NOEXPORT_PLUGIN});
  EXPECT_EQ(noExport.status, kExitFailed);
  EXPECT_EQ(noExport.err,
            std::string("rigloft: the plug-in ") + RIGLOFT_NOEXPORT_PLUGIN + " does not export MQGetPlugInID\n");
}

TEST(ErrorEntries, ReadsTheErrorPartOnly) {
  const std::string log = "Trace:\nA\n\nB\ndetail\n\nError:\nC\n\nD\nwhy\n\nWarning:\nE\nw\n\n";
  // Blank lines separate the entries. A is in the Trace part and E in the Warning part, so both
  // are left out; C stands alone, and D is joined with its second line to "D: why".
  EXPECT_EQ(ExportRunner::ErrorEntries(log), (std::vector<std::string>{"C", "D: why"}));
  EXPECT_TRUE(ExportRunner::ErrorEntries("Trace:\nA\n\nError:\nWarning:\n").empty());
  // Carriage returns must disappear from the headings, the blank lines and the entries alike, or
  // "X" would come back as "X\r".
  EXPECT_EQ(ExportRunner::ErrorEntries("Trace:\r\nError:\r\nX\r\n\r\nWarning:\r\n"), (std::vector<std::string>{"X"}));
}

// ---------------------------------------------------------------------------
// Demo
// ---------------------------------------------------------------------------

TEST(DemoCommand, EmbeddedSceneIsExamplesDemoJson) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  ASSERT_NE(data, nullptr);
  // The scene built into the program has to equal the example file byte for byte, so a change to
  // demo.json must reach the embedded copy too.
  EXPECT_EQ(DemoSceneJson(), ReadText(fs::path(data) / "demo.json"));
}

TEST(DemoCommand, SceneHasWhatTheSampleMustShow) {
  input::HostScene scene;
  std::string error;
  ASSERT_TRUE(input::SceneFile::Parse(DemoSceneJson(), "demo.json", scene, error)) << error;
  ASSERT_GE(scene.bones.size(), 3u);
  int depth = 0;  // deepest chain of parents
  for (const auto& b : scene.bones) {
    int d = 0;
    for (int p = b.parent; p >= 0; p = scene.bones[static_cast<size_t>(p)].parent) ++d;
    depth = std::max(depth, d);
  }
  EXPECT_GE(depth, 2);
  // A textured material asking for vertex colours, a Lambert and a Phong one.
  ASSERT_GE(scene.materials.size(), 2u);
  EXPECT_NE(scene.materials[0].texture, "");
  EXPECT_TRUE(scene.materials[0].vertexColor);
  bool lambert = false, phong = false;
  for (const auto& m : scene.materials) {
    lambert = lambert || m.shader == 1 || m.shader == 2;
    phong = phong || (m.shader != 1 && m.shader != 2);
  }
  EXPECT_TRUE(lambert);
  EXPECT_TRUE(phong);
  // A few hundred polygons, triangles and quads.
  size_t triangles = 0, quads = 0;
  const auto& object = scene.objects[0];
  for (size_t f = 0; f < object.FaceCount(); ++f) {
    triangles += object.FaceCorners(f) == 3 ? 1 : 0;
    quads += object.FaceCorners(f) == 4 ? 1 : 0;
  }
  EXPECT_GE(object.FaceCount(), 200u);
  EXPECT_GT(triangles, 0u);
  EXPECT_GT(quads, 0u);
  EXPECT_EQ(scene.animations.size(), 4u);
  ASSERT_EQ(scene.skins.size(), 1u);
  EXPECT_EQ(scene.skins[0].weights.size(), scene.objects[0].vertices.size());
  bool coloured = false;
  for (uint32_t c : object.cornerColor) coloured = coloured || c != 0xFFFFFFFFu;
  EXPECT_TRUE(coloured);
}

TEST(DemoCommand, ExportsThroughThePlugin) {
  ScopedTempDirectory directory;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Runs the demo command's function inside the test with the fake plug-in, so that the report
  // shows bones, animations and materials by name. The Japanese names also check that the text
  // survives the way through the plug-in.
  const int status = RunDemoExport("demo.fbx", RIGLOFT_FAKE_PLUGIN);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, kExitSuccess) << err;
  const std::string report = ReadText("demo.fbx");
  EXPECT_NE(report.find("bone 手 parent 腕\n"), std::string::npos) << report;
  EXPECT_NE(report.find("animation お辞儀 set 1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("material 肌 texture 'textures/skin.png' vertexColor 1\n"), std::string::npos) << report;
}

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

int RunProgram(const std::string& args) {
  // The executable is quoted for the shell but args is passed as it stands, so a caller must quote
  // paths in it, as the test with the fake plug-in does. Both streams are thrown away; a test that
  // needs them calls std::system itself.
  const int raw = std::system((std::string("'") + RIGLOFT_EXECUTABLE + "' " + args + " >/dev/null 2>&1").c_str());
  // std::system returns a wait status, not the exit code. A program ended by a signal gives -1,
  // which equals no exit code, so a crash cannot pass for an expected failure.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(RigloftProgram, DispatchesCommandsAndReportsUsage) {
  ScopedTempDirectory directory;
  EXPECT_EQ(RunProgram(""), kExitUsage);
  EXPECT_EQ(RunProgram("--help"), kExitSuccess);
  EXPECT_EQ(RunProgram("frobnicate"), kExitUsage);
  EXPECT_EQ(RunProgram("export --help"), kExitSuccess);
  EXPECT_EQ(RunProgram("export"), kExitUsage);
  EXPECT_EQ(RunProgram("demo --help"), kExitSuccess);
  EXPECT_EQ(RunProgram("demo a.fbx b.fbx"), kExitUsage);
  EXPECT_EQ(RunProgram("demo --fast"), kExitUsage);
}

TEST(RigloftProgram, ExportsWithAFakePluginFromTheRealExecutable) {
  ScopedTempDirectory directory;
  WriteText("scene.json", host::testing::kSceneJson);
  EXPECT_EQ(RunProgram(std::string("export scene.json 日本語.fbx --plugin '") + RIGLOFT_FAKE_PLUGIN + "'"),
            kExitSuccess);
  EXPECT_NE(ReadText(fs::u8path("日本語.fbx")).find("file 日本語.fbx\n"), std::string::npos);
}

}  // namespace
}  // namespace rigloft::tools

namespace rigloft::tools {
namespace {

// The whole program on its built-in sample: the file it writes passes verify,
// and its dump shows the standing objects of a new scene.
TEST(RigloftProgram, DemoFilePassesVerifyAndDumpsTheStandingObjects) {
  host::testing::ScopedTempDirectory directory;
  ASSERT_EQ(RunProgram("demo demo.fbx"), 0);
  ASSERT_EQ(RunProgram("verify demo.fbx"), 0);
  // Calls the shell directly because RunProgram discards the standard output that is wanted here.
  const int raw =
      std::system((std::string("'") + RIGLOFT_EXECUTABLE + "' dump demo.fbx > dump.txt 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  const std::string dump = ReadText("dump.txt");
  const size_t definitions = dump.find("\nDefinitions:\n");
  ASSERT_NE(definitions, std::string::npos);
  // The search string begins with a line break, so + 1 skips it. The length, counted from that
  // break to the one before "Objects:", then takes in exactly the block and its final line break.
  EXPECT_EQ(dump.substr(definitions + 1, dump.find("\nObjects:\n") - definitions),
            "Definitions:\n"
            "  Version: I 100\n"
            "  Count: I 24\n"
            "  ObjectType: S \"Model\"\n"
            "    Count: I 13\n"
            "  ObjectType: S \"Geometry\"\n"
            "    Count: I 1\n"
            "  ObjectType: S \"Material\"\n"
            "    Count: I 3\n"
            "  ObjectType: S \"Texture\"\n"
            "    Count: I 1\n"
            "  ObjectType: S \"Video\"\n"
            "    Count: I 1\n"
            "  ObjectType: S \"Deformer\"\n"
            "    Count: I 4\n"
            "  ObjectType: S \"Pose\"\n"
            "    Count: I 1\n"
            "  ObjectType: S \"GlobalSettings\"\n"
            "    Count: I 1\n");
  for (const char* model : {"Model::Camera Switcher", "Model::Mesh", "Model::腕モデル", "Model::Producer Perspective",
                            "Model::Producer Left"})
    EXPECT_NE(dump.find(std::string("Model: S \"") + model + "\""), std::string::npos) << model;

  ASSERT_EQ(RunProgram("demo --ascii demo-ascii.fbx"), 0);
  ASSERT_EQ(RunProgram("verify demo-ascii.fbx"), 0);
  const std::string text = ReadText("demo-ascii.fbx");
  EXPECT_EQ(text.rfind("; FBX 6.1.0 project file\r\n", 0), 0u);

  // The text file cut at any line from the end of its takes on (before the
  // comments that open its last section too) is no whole file.
  const size_t takesEnd = text.rfind("\r\n}", text.find("\r\nVersion5:"));
  ASSERT_NE(takesEnd, std::string::npos);
  // Each step cuts just behind a line break. The first cut ends right before the closing brace, so
  // the takes are left open. At a line break that ends the text, at + 2 equals its size and the
  // loop stops, so the complete file is not tested as a cut.
  for (size_t at = takesEnd; at + 2 < text.size(); at = text.find("\r\n", at + 2)) {
    WriteText("cut.fbx", text.substr(0, at + 2));
    std::vector<std::string> args = {"verify", "cut.fbx"};
    std::vector<char*> argv = {args[0].data(), args[1].data()};
    // verify runs inside the test, which spares a process for every cut. Its messages go to
    // temporary files that vanish when closed; only the status matters here.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunVerifyCommand(2, argv.data(), out, err), 1) << "cut after byte " << at + 2;
    std::fclose(out);
    std::fclose(err);
  }
}

// The real plug-in appends ".fbx" to a name without it: the program reports
// the file that was written, and a write that fails exits 1 with its reason,
// leaving the previous file in place.
TEST(RigloftProgram, ReportsThePathThePluginWroteAndWhyAWriteFailed) {
  host::testing::ScopedTempDirectory directory;
  const std::string program = std::string("'") + RIGLOFT_EXECUTABLE + "' ";
  ASSERT_EQ(std::system((program + "demo plain > out.txt 2>&1").c_str()), 0) << ReadText("out.txt");
  EXPECT_TRUE(fs::exists("plain.fbx"));
  EXPECT_FALSE(fs::exists("plain"));
  EXPECT_NE(ReadText("out.txt").find("/plain.fbx\n"), std::string::npos) << ReadText("out.txt");

  // A directory holds the output's name, so the file cannot be put there. The command must fail
  // and leave the directory as it is.
  fs::create_directory("dir.fbx");
  EXPECT_EQ(RunProgram("demo dir.fbx"), kExitFailed);
  EXPECT_TRUE(fs::is_directory("dir.fbx"));
  const int raw = std::system((program + "demo missing/out.fbx > out.txt 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), kExitFailed);
  EXPECT_NE(ReadText("out.txt").find("No such file or directory"), std::string::npos) << ReadText("out.txt");
}

}  // namespace
}  // namespace rigloft::tools

namespace rigloft::tools {
namespace {

// An image that cannot be written (here: past the file size limit) fails
// the run before anything is replaced: the previous FBX and image stay, no
// part of the new image is left, and the plug-in never ran (no log).
TEST(RigloftProgram, AnImageThatCannotBeWrittenChangesNothing) {
  host::testing::ScopedTempDirectory directory;
  // The image is 300008 bytes long, well over the limit of 100000 that the program is started with
  // below, while the files written before it stay small enough.
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300000, 'p');
  WriteText("asset.glb", SmallAsset("skin", picture).Glb());
  WriteText("out.fbx", "the previous export");
  // Has the PNG signature but other bytes than the new image, so the image is not taken for the
  // same one and goes to skin_1.png. That is why the error names skin_1.png.
  WriteText("skin.png", std::string("\x89PNG\r\n\x1a\n", 8) + "the previous image");
  const testing::ProgramResult r = testing::RunRigloft({"export", "asset.glb", "out.fbx"}, 100000);
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_NE(r.err.find("skin_1.png: cannot be written (File too large)"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadText("out.fbx") == "the previous export") << "out.fbx was replaced";
  EXPECT_EQ(ReadText("skin.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "the previous image");
  EXPECT_FALSE(fs::exists("skin_1.png"));
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_FALSE(fs::exists("error.log"));
  EXPECT_FALSE(test::TemporaryFileIn("."));
}

// The progress line goes to a terminal only: with stderr in a file the
// program prints none (also for an export it could show one for), unless
// RIGLOFT_PROGRESS=always forces it, which then shows the writer's steps on
// one line redrawn with carriage returns and cleared at the end.
TEST(RigloftProgram, ProgressLineOnlyOnATerminalOrWhenForced) {
  host::testing::ScopedTempDirectory directory;
  WriteText("scene.json", host::testing::kSceneJson);
  const std::string program = std::string("'") + RIGLOFT_EXECUTABLE + "' export scene.json out.fbx";
  for (const char* setting : {"", "RIGLOFT_PROGRESS=never "}) {
    ASSERT_EQ(std::system((std::string(setting) + program + " > out.txt 2> err.txt").c_str()), 0)
        << ReadText("err.txt");
    EXPECT_EQ(ReadText("err.txt"), "") << setting;
  }
  ASSERT_EQ(std::system(("RIGLOFT_PROGRESS=always " + program + " > out.txt 2> err.txt").c_str()), 0);
  const std::string err = ReadText("err.txt");
  EXPECT_EQ(err.rfind("\rexporting: ", 0), 0u) << err;
  EXPECT_NE(err.find("100%"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;  // one line, redrawn
  EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K");    // and cleared
  EXPECT_NE(ReadText("out.txt").find("wrote: "), std::string::npos);
}

}  // namespace
}  // namespace rigloft::tools
