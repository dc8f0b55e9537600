#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../host/HostTestSupport.h"
#include "host/SceneFile.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/DemoScene.h"
#include "tools/rigloft/ExportRunner.h"
#include "tests/support/DialogScript.h"
#include "tests/support/GltfBuilder.h"

namespace rigloft::tools {
namespace {

namespace fs = std::filesystem;
using host::testing::ScopedTempDirectory;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome RunExport(std::vector<std::string> args) {
  args.insert(args.begin(), "export");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunExportCommand(static_cast<int>(argv.size()), argv.data());
  Outcome o{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return o;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText("scene.json", host::testing::kSceneJson);
    unsetenv("RIGLOFT_FAKE_MODE");
  }
  void TearDown() override { unsetenv("RIGLOFT_FAKE_MODE"); }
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
      {{"scene.json", "a.fbx", "--plugin="}, "rigloft export: --plugin needs a path"},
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
  const Outcome o = RunExport({"bad.json", "out.fbx", "--plugin", "/nonexistent.so"});
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(o.err, "rigloft export: bad.json: $.bones[0]: missing required key \"head\"\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
}

// A glTF asset: one joint, a skinned triangle whose material has an
// embedded image, an unskinned prop, and one animation.
std::string SmallGlb(bool draco = false) {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}});
  b.Add("skins", {{"joints", {0}}});
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  b.bin = png;
  b.Add("bufferViews", {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", png.size()}});
  b.doc["images"] = {{{"bufferView", 0}, {"mimeType", "image/png"}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.Add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  b.Add("meshes", {{"primitives", {{{"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                                                   {"JOINTS_0", b.Unsigned({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4")},
                                                   {"WEIGHTS_0", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")}}},
                                   {"material", 0}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  b.Add("nodes", {{"name", "prop"}, {"mesh", 0}});
  b.Add("animations", {{"name", "Idle"},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}},
                       {"samplers", {{{"input", b.Floats({0, 0.5f}, "SCALAR", true)}, {"output", b.Floats({0, 0, 0, 0, 1, 0}, "VEC3")}}}}});
  if (draco) b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
  return b.Glb();
}

TEST_F(ExportCommandTest, GltfAssetsAreToldByContentAndExported) {
  // A glb under a name that says nothing, and the same asset as .gltf text.
  WriteText("asset.dat", SmallGlb());
  const Outcome glb = RunExport({"asset.dat", "out.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN});
  ASSERT_EQ(glb.status, kExitSuccess) << glb.err;
  const std::string report = ReadText("out.fbx");
  EXPECT_NE(report.find("material skin texture 'skin.png' vertexColor 0\nbone hips parent -\n"
                        "skin body object body vertices 3 faces 1\nanimation Idle set 0\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(glb.err, "rigloft export: asset.dat: note: nodes[2] (\"prop\"): mesh without a skin, skipped (the plug-in "
                     "writes skinned meshes only)\n");
  // The embedded image lands beside the output once the export succeeded.
  EXPECT_EQ(ReadText("skin.png").substr(1, 3), "PNG");
  EXPECT_NE(glb.out.find("image: skin.png\n"), std::string::npos) << glb.out;
}

TEST_F(ExportCommandTest, BadGltfExitsWithTwoAndWritesNothing) {
  WriteText("rig.glb", SmallGlb(true));
  const Outcome o = RunExport({"rig.glb", "out.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN});
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(o.err, "rigloft export: rig.glb: extensionsRequired: \"KHR_draco_mesh_compression\" (Draco mesh "
                   "compression) is not supported\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
  EXPECT_FALSE(fs::exists("skin.png"));
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_FALSE(fs::exists("error.log"));
}

TEST_F(ExportCommandTest, HelpGoesToStandardOutput) {
  const Outcome o = RunExport({"--help"});
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(FirstLine(o.out), "usage: rigloft export SCENE OUT.fbx [options]");
  EXPECT_EQ(o.err, "");
}

TEST_F(ExportCommandTest, FlagsBecomeTheDialogScript) {
  const Outcome o = Export({"--ascii", "--bake", "--end-nodes", "--vertex-colors=none", "--skip-animation",
                            "歩く", "--skip-animation", "歩く"},
                           "出力.fbx");
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  const std::string report = ReadText(fs::u8path("出力.fbx"));
  EXPECT_NE(report.find("file 出力.fbx\n"), std::string::npos) << report;
  using test::Click;
  const std::string script = Click(ui::kIdBake) + Click(ui::kIdEndNodes) + Click(ui::kIdNoVertexColors) +
                             Click(ui::kIdAscii) + test::ToggleRow(1) + "ok\n";
  EXPECT_NE(report.find("script " + script), std::string::npos) << report;
  const std::string cwd = platform::CurrentDirectory();
  EXPECT_EQ(o.out, "plug-in: Fake plug-in (" RIGLOFT_FAKE_PLUGIN ")\nlog: " + cwd + "/log.txt\nwrote: " + cwd +
                       "/出力.fbx\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(ExportCommandTest, DefaultsSendOnlyOk) {
  const Outcome o = Export({});
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_NE(ReadText("out.fbx").find("script ok\n"), std::string::npos);
}

TEST_F(ExportCommandTest, ErrorEntriesOfTheLogArePrinted) {
  setenv("RIGLOFT_FAKE_MODE", "writer-fails", 1);
  const Outcome o = Export({});
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, "  FBX初期化: エクスポート失敗\nrigloft: the export failed with 1 error entry\n");
  EXPECT_FALSE(fs::exists("out.fbx"));
}

TEST_F(ExportCommandTest, ARunWithoutAFileIsNoSuccess) {
  setenv("RIGLOFT_FAKE_MODE", "no-file", 1);
  const Outcome o = Export({});
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err, "rigloft: the run ended without errors, but no FBX file was written to out.fbx\n");
  // A file left by an earlier run is no proof either.
  WriteText("out.fbx", "old");
  const Outcome again = Export({});
  EXPECT_EQ(again.status, kExitFailed);
  EXPECT_EQ(ReadText("out.fbx"), "old");
}

TEST_F(ExportCommandTest, CancelReportsErrorLogAndKeepsTheUsersLog) {
  WriteText("log.txt", "the user's own log");
  const Outcome o = Export({"--cancel"});
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_NE(o.out.find("log: " + platform::CurrentDirectory() + "/error.log\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "rigloft: the export failed (the dialog was cancelled)\n");
  EXPECT_EQ(ReadText("log.txt"), "the user's own log");
  EXPECT_FALSE(fs::exists("out.fbx"));
}

TEST_F(ExportCommandTest, TellsWhichLogThisRunWroteWhenBothExist) {
  // Both logs exist and were written just now, with the very content the
  // plug-in writes: only the time stamps can tell them apart.
  ASSERT_EQ(Export({"--cancel"}).status, kExitFailed);
  ASSERT_EQ(Export({}).status, kExitSuccess);
  const Outcome o = Export({"--cancel"});
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_NE(o.out.find("/error.log\n"), std::string::npos) << o.out;
  const Outcome ok = Export({});
  EXPECT_EQ(ok.status, kExitSuccess) << ok.err;
  EXPECT_NE(ok.out.find("/log.txt\n"), std::string::npos) << ok.out;
}

TEST_F(ExportCommandTest, PluginProblemsFailWithOne) {
  const Outcome missing = RunExport({"scene.json", "out.fbx", "--plugin", "/nonexistent/plugin.so"});
  EXPECT_EQ(missing.status, kExitFailed);
  EXPECT_EQ(missing.err.rfind("rigloft: cannot load the plug-in /nonexistent/plugin.so: ", 0), 0u) << missing.err;
  const Outcome noExport = RunExport({"scene.json", "out.fbx", "--plugin", RIGLOFT_NOEXPORT_PLUGIN});
  EXPECT_EQ(noExport.status, kExitFailed);
  EXPECT_EQ(noExport.err,
            std::string("rigloft: the plug-in ") + RIGLOFT_NOEXPORT_PLUGIN + " does not export MQGetPlugInID\n");
}

TEST(ErrorEntries, ReadsTheErrorPartOnly) {
  const std::string log = "Trace:\nA\n\nB\ndetail\n\nError:\nC\n\nD\nwhy\n\nWarning:\nE\nw\n\n";
  EXPECT_EQ(ExportRunner::ErrorEntries(log), (std::vector<std::string>{"C", "D: why"}));
  EXPECT_TRUE(ExportRunner::ErrorEntries("Trace:\nA\n\nError:\nWarning:\n").empty());
  EXPECT_EQ(ExportRunner::ErrorEntries("Trace:\r\nError:\r\nX\r\n\r\nWarning:\r\n"), (std::vector<std::string>{"X"}));
}

// ---------------------------------------------------------------------------
// Demo
// ---------------------------------------------------------------------------

TEST(DemoCommand, EmbeddedSceneIsExamplesDemoJson) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(DemoSceneJson(), ReadText(fs::path(data) / "demo.json"));
}

TEST(DemoCommand, SceneHasWhatTheSampleMustShow) {
  host::HostScene scene;
  std::string error;
  ASSERT_TRUE(host::SceneFile::Parse(DemoSceneJson(), "demo.json", scene, error)) << error;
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
  const int raw = std::system((std::string("'") + RIGLOFT_EXECUTABLE + "' " + args + " >/dev/null 2>&1").c_str());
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
  const int raw =
      std::system((std::string("'") + RIGLOFT_EXECUTABLE + "' dump demo.fbx > dump.txt 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  const std::string dump = ReadText("dump.txt");
  const size_t definitions = dump.find("\nDefinitions:\n");
  ASSERT_NE(definitions, std::string::npos);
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
  EXPECT_EQ(ReadText("demo-ascii.fbx").rfind("; FBX 6.1.0 project file\r\n", 0), 0u);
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

// The progress line goes to a terminal only: with stderr in a file the
// program prints none (also for an export it could show one for), unless
// RIGLOFT_PROGRESS=always forces it, which then shows the writer's steps on
// one line redrawn with carriage returns and cleared at the end.
TEST(RigloftProgram, ProgressLineOnlyOnATerminalOrWhenForced) {
  host::testing::ScopedTempDirectory directory;
  WriteText("scene.json", host::testing::kSceneJson);
  const std::string program = std::string("'") + RIGLOFT_EXECUTABLE + "' export scene.json out.fbx";
  for (const char* setting : {"", "RIGLOFT_PROGRESS=never "}) {
    ASSERT_EQ(std::system((std::string(setting) + program + " > out.txt 2> err.txt").c_str()), 0) << ReadText("err.txt");
    EXPECT_EQ(ReadText("err.txt"), "") << setting;
  }
  ASSERT_EQ(std::system(("RIGLOFT_PROGRESS=always " + program + " > out.txt 2> err.txt").c_str()), 0);
  const std::string err = ReadText("err.txt");
  EXPECT_EQ(err.rfind("\rexporting: ", 0), 0u) << err;
  EXPECT_NE(err.find("100%"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;  // one line, redrawn
  EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K");     // and cleared
  EXPECT_NE(ReadText("out.txt").find("wrote: "), std::string::npos);
}

}  // namespace
}  // namespace rigloft::tools
