// What `rigloft export` leaves at its output path and beside it: the path
// the file system means, never its own input, the permissions of the file it
// replaces, names of any legal length, nothing half written after an
// interruption, and exports running at once in one folder that each report
// what they left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/Platform.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/Commands.h"

namespace rigloft::tools {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::ProgramResult;
using testing::RunRigloft;

std::string Read(const fs::path& p) { return test::ReadFileBytes(p.string()); }
void Write(const fs::path& p, const std::string& bytes) { test::WriteFileBytes(p.string(), bytes); }

// The scene of the host tests with its second material renamed, so that
// each variant writes a file of its own.
std::string SceneNamed(const std::string& material) {
  std::string json = host::testing::kSceneJson;
  const std::string from = "\"name\": \"Plain\"";
  json.replace(json.find(from), from.size(), "\"name\": \"" + material + "\"");
  return json;
}

// Every file below the folder with its content (without our own capture
// files), to tell exactly what a run wrote.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), folder).string()] = Read(entry.path());
  }
  return files;
}

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Write("scene.json", SceneNamed("Plain")); }
  std::string Here() const { return platform::CurrentDirectory(); }
  test::ScopedTempDir directory_{true};
};

// "L/../x.fbx" is x.fbx beside L's target, as the file system resolves it;
// paths that name a folder are refused before anything is written; and the
// program reports the file it wrote.
TEST_F(OutputFilesTest, OutputPathsMeanWhatTheFileSystemMeans) {
  fs::create_directories("elsewhere/deep");
  ASSERT_EQ(symlink("elsewhere/deep", "L"), 0);
  Write("x.fbx", "an unrelated file");

  ProgramResult r = RunRigloft({"export", "scene.json", "L/../x.fbx"});
  ASSERT_EQ(r.status, kExitSuccess) << r.err;
  EXPECT_TRUE(Read("x.fbx") == "an unrelated file") << "x.fbx was replaced";
  ASSERT_TRUE(fs::exists("elsewhere/x.fbx"));
  EXPECT_NE(r.out.find("\nwrote: " + Here() + "/elsewhere/x.fbx\n"), std::string::npos) << r.out;
  fs::remove("elsewhere/x.fbx");
  const auto before = Snapshot(".");

  const std::string folder = fs::current_path().filename().string();
  const struct {
    const char* path;
    int status;
    const char* message;
  } cases[] = {
      {".", kExitUsage, "the output path '.' names a folder, not a file"},
      {"..", kExitUsage, "the output path '..' names a folder, not a file"},
      {"trail.fbx/", kExitUsage, "the output path 'trail.fbx/' names a folder, not a file"},
      {"/", kExitUsage, "the output path '/' names a folder, not a file"},
      {"elsewhere/..", kExitUsage, "the output path 'elsewhere/..' names a folder, not a file"},
      {"", kExitUsage, "the output path is empty"},
      {"missing/../y.fbx", kExitFailed, "the output folder missing/../ cannot be reached: No such file or directory"},
  };
  for (const auto& c : cases) {
    r = RunRigloft({"export", "scene.json", c.path});
    EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("rigloft export: ") + c.message) << c.path;
    EXPECT_EQ(Snapshot("."), before) << c.path;
    EXPECT_FALSE(fs::exists("../" + folder + ".fbx")) << c.path;
    EXPECT_FALSE(fs::exists("trail.fbx")) << c.path;
    EXPECT_FALSE(fs::exists("y.fbx")) << c.path;
  }
}

// A scene file named .fbx is not overwritten by its own export, however the
// output names it.
TEST_F(OutputFilesTest, TheInputIsNeverTheOutput) {
  Write("s.fbx", SceneNamed("Plain"));
  ASSERT_EQ(symlink("s.fbx", "link.fbx"), 0);
  for (const char* output : {"s.fbx", "./s.fbx", "s", "link.fbx"}) {
    const ProgramResult r = RunRigloft({"export", "s.fbx", output});
    EXPECT_EQ(r.status, kExitUsage) << output << "\n" << r.err;
    EXPECT_NE(r.err.find("is the input file s.fbx"), std::string::npos) << r.err;
    EXPECT_TRUE(Read("s.fbx") == SceneNamed("Plain")) << output << ": the input was replaced";
  }
  EXPECT_FALSE(fs::exists("log.txt"));
}

// A skinned triangle whose buffer is the file binUri and whose material's
// image is the file imageUri (none when empty).
std::string TriangleAsset(const std::string& binUri, const std::string& imageUri, std::string& bin) {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}});
  b.Add("skins", {{"joints", {0}}});
  b.Add("meshes", {{"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                        {"JOINTS_0", b.Unsigned({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4")},
                        {"WEIGHTS_0", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")}}}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  if (!imageUri.empty()) {
    b.doc["images"] = {{{"uri", imageUri}}};
    b.doc["textures"] = {{{"source", 0}}};
    b.Add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    b.doc["meshes"][0]["primitives"][0]["material"] = 0;
  }
  bin = b.bin;
  return b.Gltf(binUri);
}

// Nor is any file the input reads or names besides itself: a glTF asset's
// buffer or image at the output's path, by name, through a symbolic link or
// as a hard link, is refused naming both, and nothing is written; nor may
// the logs the plug-in writes here replace one of a scene file's (an
// asset's export writes no log, so its files may be named like them).
TEST_F(OutputFilesTest, NoFileOfTheInputIsTheOutput) {
  fs::create_directory("sub");
  const struct {
    const char* bin;    // the asset's buffer file
    const char* image;  // its image file ("" none)
    const char* link;   // made a link to the buffer ("" none)
    bool hard;
    const char* output;
    const char* message;  // what the error names after "rigloft export: "
  } cases[] = {
      {"out.fbx", "", "", false, "out.fbx",
       "the output out.fbx is "
       "@/out.fbx, buffers[0] of the input rig.gltf"},
      {"out.fbx", "", "", false, "out", "the output out.fbx is @/out.fbx, buffers[0] of the input rig.gltf"},
      {"out.fbx", "", "", false, "sub/../out.fbx",
       "the output @/out.fbx is @/out.fbx, buffers[0] of the input rig.gltf"},
      {"rig.bin", "", "out.fbx", false, "out.fbx", "the output out.fbx is @/rig.bin, buffers[0] of the input rig.gltf"},
      {"rig.bin", "", "out.fbx", true, "out.fbx", "the output out.fbx is @/rig.bin, buffers[0] of the input rig.gltf"},
      {"rig.bin", "tex.fbx", "", false, "tex.fbx", "the output tex.fbx is tex.fbx, images[0] of the input rig.gltf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string bin;
    Write("rig.gltf", TriangleAsset(c.bin, c.image, bin));
    Write(c.bin, bin);
    if (*c.image) Write(c.image, "the asset's picture");
    if (*c.link) {
      if (c.hard) fs::create_hard_link(c.bin, c.link);
      else fs::create_symlink(c.bin, c.link);
    }
    const auto before = Snapshot(".");
    const ProgramResult r = RunRigloft({"export", "rig.gltf", c.output});
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    std::string message = c.message;
    for (size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, Here());
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "rigloft export: " + message);
    EXPECT_EQ(Snapshot("."), before) << "something was written";
    EXPECT_FALSE(test::TemporaryFileIn("."));
    for (const char* name : {c.bin, c.image, c.link})
      if (*name) fs::remove(name);
  }
  // An asset's files named like the plug-in's logs: no log is written, so
  // none is replaced.
  for (const auto& [bin, image] : {std::pair<const char*, const char*>{"log.txt", ""}, {"rig.bin", "error.log"}}) {
    SCOPED_TRACE(bin);
    std::string data;
    Write("rig.gltf", TriangleAsset(bin, image, data));
    Write(bin, data);
    if (*image) Write(image, "the asset's picture");
    const ProgramResult r = RunRigloft({"export", "rig.gltf", "out.fbx"});
    EXPECT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_TRUE(Read(bin) == data);
    if (*image) {
      EXPECT_EQ(Read(image), "the asset's picture");
    }
    for (const char* name : {bin, image, "out.fbx"})
      if (*name) fs::remove(name);
  }

  // A scene's texture file is the scene's too.
  std::string scene = SceneNamed("Plain");
  const std::string plain = "\"name\": \"Plain\"";
  scene.replace(scene.find(plain), plain.size(), plain + ", \"texture\": \"pic.fbx\"");
  Write("textured.json", scene);
  Write("pic.fbx", "the scene's picture");
  const ProgramResult r = RunRigloft({"export", "textured.json", "pic.fbx"});
  EXPECT_EQ(r.status, kExitUsage) << r.err;
  EXPECT_NE(r.err.find("the output pic.fbx is pic.fbx, the texture of materials["), std::string::npos) << r.err;
  EXPECT_EQ(Read("pic.fbx"), "the scene's picture");

  // And the input itself is never a log.
  Write("log.txt", SceneNamed("Plain"));
  const ProgramResult log = RunRigloft({"export", "log.txt", "x.fbx"});
  EXPECT_EQ(log.status, kExitUsage) << log.err;
  EXPECT_EQ(log.err.substr(0, log.err.find('\n')), "rigloft export: the plug-in's log " + Here() +
                                                       "/log.txt is the input file log.txt; export from another "
                                                       "folder");
  EXPECT_TRUE(Read("log.txt") == SceneNamed("Plain"));
  EXPECT_FALSE(fs::exists("x.fbx"));
}

// The file replaced keeps who may read it; a file its user made read-only
// is not replaced.
TEST_F(OutputFilesTest, AReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
  Write("private.fbx", "old");
  ASSERT_EQ(chmod("private.fbx", 0600), 0);
  ProgramResult r = RunRigloft({"export", "scene.json", "private.fbx"});
  ASSERT_EQ(r.status, kExitSuccess) << r.err;
  struct stat info;
  ASSERT_EQ(stat("private.fbx", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(Read("private.fbx"), "old");

  Write("locked.fbx", "the user's locked file");
  ASSERT_EQ(chmod("locked.fbx", 0444), 0);
  r = RunRigloft({"export", "scene.json", "locked.fbx"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("locked.fbx: the file is read-only"), std::string::npos) << r.err;
  EXPECT_TRUE(Read("locked.fbx") == "the user's locked file") << "locked.fbx was replaced";
  EXPECT_FALSE(test::TemporaryFileIn("."));
}

// The longest legal file name (255 bytes) is written like any other.
TEST_F(OutputFilesTest, TheLongestLegalFileNameIsWritten) {
  const std::string name = std::string(251, 'n') + ".fbx";
  const ProgramResult r = RunRigloft({"export", "scene.json", name});
  ASSERT_EQ(r.status, kExitSuccess) << r.err;
  EXPECT_GT(fs::file_size(name), 1000u);
  EXPECT_FALSE(test::TemporaryFileIn("."));
}

// Temporary files other runs left (here: a thousand under the names earlier
// versions used) take no name an export needs.
TEST_F(OutputFilesTest, StaleTemporaryFilesDoNotStopAnExport) {
  for (int i = 0; i < 1000; ++i) Write("out.fbx.rigloft-" + std::to_string(i) + ".tmp", "stale");
  const ProgramResult r = RunRigloft({"export", "scene.json", "out.fbx"});
  EXPECT_EQ(r.status, kExitSuccess) << r.err;
  EXPECT_EQ(Read("out.fbx.rigloft-0.tmp"), "stale");
}

// A grid of quads large enough that writing its file takes a while.
std::string LargeScene() {
  constexpr int n = 400;
  std::ostringstream s;
  s << R"({"format": "rigloft-scene", "version": 1, "objects": [{"name": "grid", "vertices": [)";
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) s << (x || y ? "," : "") << "[" << x << "," << y << ",0]";
  s << R"(], "faces": [)";
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x;
      s << (x || y ? "," : "") << R"({"v": [)" << a << "," << a + 1 << "," << a + n + 2 << "," << a + n + 1 << "]}";
    }
  }
  s << R"(]}], "bones": [{"name": "root", "parent": null, "head": [0,0,0], "tail": [0,1,0]}],)"
    << R"( "skins": [{"name": "grid", "object": "grid"}]})";
  return s.str();
}

// Interrupted while the file is being written: the previous file stays and
// nothing half written is left beside it.
// Every signal that ends the program and after which it cleans up: Ctrl+C,
// kill's default, the terminal closing, Ctrl+\.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Starts an export and ends it with sig once its FBX file is being written
// (no time is measured: the export is seen at work, then interrupted).
ProgramResult Interrupted(const std::vector<std::string>& args, int sig) {
  Program program(args, "interrupted");
  bool writing = false;
  while (!writing && !program.Ended()) {
    writing = test::TemporaryFileIn(".");
    if (!writing) usleep(1000);
  }
  if (!writing) {
    ADD_FAILURE() << "the export ended before it could be interrupted: " << program.Wait().err;
    return program.Wait();
  }
  program.Signal(sig);
  return program.Wait();
}

TEST_F(OutputFilesTest, AnInterruptedExportLeavesNoTemporaryFile) {
  Write("large.json", LargeScene());
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    Write("out.fbx", "the previous file");
    const ProgramResult r = Interrupted({"export", "large.json", "out.fbx"}, sig);
    // Ended by the signal itself, as without the clean-up.
    EXPECT_EQ(r.signal, sig) << r.status << " " << r.err;
    EXPECT_FALSE(test::TemporaryFileIn("."));
    EXPECT_TRUE(Read("out.fbx") == "the previous file") << "out.fbx was replaced";
  }
}

// The images an asset embeds are written beside the output before the
// export: interrupted, the run takes them back with its temporary file.
TEST_F(OutputFilesTest, AnInterruptedExportLeavesNoImage) {
  constexpr int n = 400;
  std::vector<float> positions;
  std::vector<uint32_t> indices, joints;
  std::vector<float> weights;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      positions.insert(positions.end(), {float(x), float(y), 0});
      joints.insert(joints.end(), {0, 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    }
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t a = y * (n + 1) + x;
      indices.insert(indices.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "root"}});
  b.Add("skins", {{"joints", {0}}});
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  b.doc["images"] = {{{"uri", "data:image/png;base64,iVBORw0KGgpwaXhlbHM="}, {"name", "skin"}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.Add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  b.Add("meshes", {{"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats(positions, "VEC3", true)},
                        {"JOINTS_0", b.Unsigned(joints, 5121, "VEC4")},
                        {"WEIGHTS_0", b.Floats(weights, "VEC4")}}},
                      {"indices", b.Unsigned(indices, 5125, "SCALAR")},
                      {"material", 0}}}}});
  b.Add("nodes", {{"name", "grid"}, {"mesh", 0}, {"skin", 0}});
  Write("large.glb", b.Glb());
  // The asset as exported whole: its image is the one the run writes.
  ProgramResult r = RunRigloft({"export", "large.glb", "whole.fbx"});
  ASSERT_EQ(r.status, kExitSuccess) << r.err;
  ASSERT_EQ(Read("skin.png"), png);
  fs::remove("skin.png");
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    r = Interrupted({"export", "large.glb", "out.fbx"}, sig);
    EXPECT_EQ(r.signal, sig) << r.status << " " << r.err;
    EXPECT_FALSE(test::TemporaryFileIn("."));
    EXPECT_FALSE(fs::exists("skin.png"));
    EXPECT_FALSE(fs::exists("out.fbx"));
  }
}

// ---------------------------------------------------------------------------
// Exports at once
// ---------------------------------------------------------------------------

struct ExportRun {
  std::string scene, output;
  bool cancel = false;
  int status = kExitSuccess;  // what it must answer
};

// What a run leaves when it runs alone: its output file and its log.
struct Solo {
  std::string file, logName, log;
};

class ConcurrentExports : public OutputFilesTest {
 protected:
  void SetUp() override {
    Write("a.json", SceneNamed("PlainA"));
    // b is larger, so that a mix of both or a cut file shows.
    std::string b = SceneNamed("PlainB");
    b.replace(b.find("{\"name\": \"hidden\""), 0,
              R"({"name": "more", "vertices": [[1,2,3],[4,5,6],[7,8,9],[1,1,1]], "faces": [{"v": [0,1,2,3]}]},)");
    Write("b.json", b);
  }

  static std::vector<std::string> Args(const ExportRun& run) {
    std::vector<std::string> args = {"export", run.scene, run.output, "--clock", "2026-03-04 05:06:07.089"};
    if (run.cancel) args.push_back("--cancel");
    return args;
  }

  // Runs each alone first (from a clean folder), then all at once, rounds
  // times; after each round every run answered as alone, every output path
  // holds the complete file of one run that wrote it, every log is one
  // run's whole log, and no temporary file is left.
  void Check(const std::vector<ExportRun>& runs, int rounds) {
    std::vector<Solo> solo;
    for (const ExportRun& run : runs) {
      for (const char* f : {"log.txt", "error.log"}) fs::remove(f);
      const ProgramResult r = RunRigloft(Args(run));
      ASSERT_EQ(r.status, run.status) << run.scene << " -> " << run.output << "\n" << r.err;
      Solo s;
      if (run.status == kExitSuccess) s.file = Read(run.output);
      s.logName = run.status == kExitSuccess ? "log.txt" : "error.log";
      s.log = Read(s.logName);
      ASSERT_FALSE(s.log.empty());
      solo.push_back(s);
      if (run.status == kExitSuccess) fs::remove(run.output);
    }
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<std::unique_ptr<Program>> programs;
      for (size_t i = 0; i < runs.size(); ++i)
        programs.push_back(std::make_unique<Program>(Args(runs[i]), "run" + std::to_string(i)));
      for (size_t i = 0; i < runs.size(); ++i) {
        const ProgramResult& r = programs[i]->Wait();
        EXPECT_EQ(r.status, runs[i].status) << runs[i].output << "\n" << r.err;
        if (runs[i].status == kExitSuccess) {
          // Nothing of the others' logs: a good export says nothing wrong.
          EXPECT_EQ(r.err, "") << runs[i].output;
          EXPECT_NE(r.out.find("\nwrote: " + Here() + "/" + runs[i].output + "\n"), std::string::npos) << r.out;
        }
      }
      std::map<std::string, std::set<std::string>> allowed;  // path -> contents one of its runs leaves
      for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].status == kExitSuccess) allowed[runs[i].output].insert(solo[i].file);
        allowed[solo[i].logName].insert(solo[i].log);
      }
      for (const auto& [path, contents] : allowed) {
        const std::string now = Read(path);
        EXPECT_EQ(contents.count(now), 1u) << path << " holds " << now.size() << " bytes of no single run";
      }
      EXPECT_FALSE(test::TemporaryFileIn("."));
      if (HasFailure()) return;
    }
  }
};

TEST_F(ConcurrentExports, ToOnePath) {
  Check({{"a.json", "out.fbx"}, {"b.json", "out.fbx"}}, 8);
  Check({{"a.json", "out.fbx"}, {"b.json", "out.fbx"}, {"a.json", "out.fbx"}, {"b.json", "out.fbx"}}, 8);
}

// Different files from one folder: the logs are shared, and a run that
// fails or is cancelled beside good ones changes none of their answers.
TEST_F(ConcurrentExports, FromOneFolder) {
  Check({{"a.json", "one.fbx"}, {"b.json", "two.fbx"}}, 8);
  Check({{"a.json", "one.fbx"},
         {"b.json", "two.fbx"},
         {"a.json", "missing/three.fbx", false, kExitFailed},
         {"b.json", "four.fbx", true, kExitCancelled}},
        8);
}

// ---------------------------------------------------------------------------
// Usage
// ---------------------------------------------------------------------------

TEST_F(OutputFilesTest, AClockThatIsNoRealTimeIsAUsageError) {
  for (const char* clock :
       {"2020-02-30 00:00:00.000", "", "2021-02-29 12:00:00.000", "2020-01-01 24:00:00.000", "2020-01-01 00:00:00"}) {
    const ProgramResult r = RunRigloft({"export", "scene.json", "out.fbx", "--clock", clock});
    EXPECT_EQ(r.status, kExitUsage) << clock;
    EXPECT_EQ(
        r.err.substr(0, r.err.find('\n')),
        std::string("rigloft export: --clock takes a real time \"YYYY-MM-DD HH:MM:SS.mmm\", not '") + clock + "'");
    EXPECT_FALSE(fs::exists("out.fbx")) << clock;
  }
  EXPECT_EQ(RunRigloft({"export", "scene.json", "out.fbx", "--clock", "2020-02-29 23:59:59.999"}).status, kExitSuccess);
}

}  // namespace
}  // namespace rigloft::tools
