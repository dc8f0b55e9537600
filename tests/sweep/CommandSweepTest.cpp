// The export command with each of its own allocations failing in turn, on
// both roads: a glTF asset read (its external buffer too), its embedded
// image placed, converted and written in the command; a scene file's bone
// document built by the substitute host, and the run. Every run either
// succeeds whole or fails the export (1) saying "out of memory": never a
// fault of the input or of the usage (2), never a crash, and what the run
// placed (images, temporary files) is taken back. A scene file's plug-in is
// the fake one, so that the sweep is about the command; the plug-in's own
// allocations are swept in FailureSweepTest.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "SweepSupport.h"
#include "platform/Platform.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/Commands.h"

namespace rigloft::sweep {
namespace {

namespace fs = std::filesystem;

// A stream buffer that never allocates: what the command prints while an
// allocation is armed must not be the allocation that fails (nor be lost
// to one). Text past its end is dropped.
class FixedBuffer : public std::streambuf {
 public:
  FixedBuffer() { setp(data_, data_ + sizeof data_); }
  std::string Text() const { return std::string(pbase(), pptr()); }

 private:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  char data_[1 << 16];
};

// The command's standard output and error, captured for one run.
struct Captured {
  int status = -1;
  std::string out, err;
  int64_t allocations = 0;  // made by the command
};

Captured RunCommand(std::vector<std::string> args, int64_t failAt) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  FixedBuffer out, err;
  std::streambuf* const previousOut = std::cout.rdbuf(&out);
  std::streambuf* const previousErr = std::cerr.rdbuf(&err);
  ArmAllocationFailure(failAt);
  const int status = tools::RunExportCommand(static_cast<int>(argv.size()), argv.data());
  const int64_t allocations = AllocationCount();
  ArmAllocationFailure(-1);
  std::cout.rdbuf(previousOut);
  std::cerr.rdbuf(previousErr);
  return {status, out.Text(), err.Text(), allocations};
}

// A skinned triangle with its buffer in a file beside it and an embedded
// image (written beside the output).
void WriteAsset() {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}});
  b.Add("skins", {{"joints", {0}}});
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  b.doc["images"] = {{{"uri", "data:image/png;base64,iVBORw0KGgpwaXhlbHM="}, {"name", "skin"}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.Add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  b.Add("meshes", {{"primitives",
                    {{{"attributes",
                       {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                        {"JOINTS_0", b.Unsigned({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4")},
                        {"WEIGHTS_0", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")}}},
                      {"material", 0}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  b.Add("animations",
        {{"name", "Idle"},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}},
         {"samplers",
          {{{"input", b.Floats({0, 0.5f}, "SCALAR", true)}, {"output", b.Floats({0, 0, 0, 0, 1, 0}, "VEC3")}}}}});
  test::WriteFileBytes("rig.gltf", b.Gltf("rig.bin"));
  test::WriteFileBytes("rig.bin", b.bin);
}

// A scene file whose bone document the substitute host builds: the
// plug-in's road.
void WriteScene() {
  test::WriteFileBytes("rig.json", R"({"format": "rigloft-scene", "version": 1,
    "objects": [{"name": "body", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [{"v": [0, 1, 2]}]}],
    "bones": [{"name": "hips", "parent": null, "head": [0,0,0], "tail": [0,1,0]}],
    "skins": [{"name": "body", "object": "body", "weights": [[["hips", 1]], [["hips", 1]], [["hips", 1]]]}],
    "animations": []})");
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// One road through the command: its input, arguments, and what a failed
// run must have said somewhere among the runs.
struct Road {
  const char* what;
  void (*write)();
  std::vector<std::string> args;
  bool placesAnImage;
  std::vector<const char*> saidSomewhere;  // each by at least one failed run
};

// Each of the command's allocations fails in turn, in a fresh folder.
void Sweep(const Road& road) {
  SCOPED_TRACE(road.what);
  test::ScopedTempDir root(true);
  // Each run in a folder of its own: nothing one run left (its logs, a
  // file whose stamp is a moment old) is what the next one finds. The names
  // are all as long, so that every run makes the same allocations.
  int64_t runs = 0;
  const auto inFreshFolder = [&](int64_t failAt) {
    char name[32];
    std::snprintf(name, sizeof name, "run-%08lld", static_cast<long long>(runs++));
    const std::string folder = root.File(name);
    fs::create_directory(folder);
    EXPECT_TRUE(platform::ChangeDirectory(folder));
    road.write();
    const Captured c = RunCommand(road.args, failAt);
    const bool imageLeft = fs::exists("skin.png"), temporaryLeft = test::TemporaryFileIn(".");
    const std::string output = test::ReadFileBytes("out.fbx");
    EXPECT_TRUE(platform::ChangeDirectory(root.Path()));
    if (c.status != tools::kExitSuccess) {
      EXPECT_FALSE(imageLeft) << "a failed run left its image\n" << c.err;
    } else {
      // (What the fake plug-in writes is its own report, cut short where its
      // stream lost an allocation: only that there is one counts.)
      EXPECT_EQ(imageLeft, road.placesAnImage) << "a successful run took its image back";
      EXPECT_FALSE(output.empty());
    }
    EXPECT_FALSE(temporaryLeft);
    fs::remove_all(folder);
    return c;
  };

  const Captured whole = inFreshFolder(-1);
  ASSERT_EQ(whole.status, tools::kExitSuccess) << whole.err;
  const int64_t count = whole.allocations;
  ASSERT_GT(count, 100);

  std::vector<int> said(road.saidSomewhere.size(), 0);
  int failed = 0;
  for (int64_t n = 0; n < count; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
    const Captured c = inFreshFolder(n);
    if (c.status == tools::kExitSuccess) continue;
    ++failed;
    EXPECT_EQ(c.status, tools::kExitFailed) << c.err;
    EXPECT_TRUE(Has(c.err, "out of memory") || Has(c.err, "Out of memory")) << c.err;
    // The folder is no suspect: the plug-in wrote no log because the bone
    // plug-in gave it no document, as the command says.
    EXPECT_FALSE(Has(c.err, "is it writable")) << c.err;
    for (size_t k = 0; k < said.size(); ++k) said[k] += Has(c.err, road.saidSomewhere[k]) ? 1 : 0;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(failed, count / 2);
  for (size_t k = 0; k < said.size(); ++k) EXPECT_GT(said[k], 0) << road.saidSomewhere[k];
}

// A glTF asset (its external buffer and embedded image too) on the
// converter's road: reading it, placing the image, converting and writing.
TEST(CommandSweep, EveryFailingAllocationOfTheCommandFailsTheExportSayingOutOfMemory) {
  Sweep({"a glTF asset",
         WriteAsset,
         {"export", "rig.gltf", "out.fbx"},
         true,
         {"rigloft export: rig.gltf: out of memory", "rigloft export: out of memory; the export failed"}});
}

// A scene file through the fake plug-in: the substitute host building the
// bone document, the run.
TEST(CommandSweep, EveryFailingAllocationOfTheSceneFilesRoadFailsTheExportSayingOutOfMemory) {
  Sweep({"a scene file",
         WriteScene,
         {"export", "rig.json", "out.fbx", "--plugin", RIGLOFT_FAKE_PLUGIN},
         false,
         {"out of memory: the bone plug-in could not build the bone document"}});
}

}  // namespace
}  // namespace rigloft::sweep
