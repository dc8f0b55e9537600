// scripts/check-layers.sh on a small repository holding the project's own
// layer table: an include the table forbids fails the check, naming the
// file and the header; the same tree without it passes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestFiles.h"

namespace rigloft {
namespace {

namespace fs = std::filesystem;

struct CheckRun {
  int status;
  std::string output;
};

class LayerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* data = std::getenv("RIGLOFT_TEST_DATA");
    if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
    project_ = fs::path(data).parent_path();
    test::WriteFileBytes(dir_.File("README.md"), test::ReadFileBytes((project_ / "README.md").string()));
    ASSERT_EQ(Shell("git init -q ."), 0);
  }

  int Shell(const std::string& command) {
    return std::system(("cd '" + dir_.Path() + "' && " + command + " >/dev/null 2>&1").c_str());
  }

  // Writes the files (path, text), adds them to the index and runs the check.
  CheckRun Check(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) {
      fs::create_directories(fs::path(dir_.File(path)).parent_path());
      test::WriteFileBytes(dir_.File(path), text);
    }
    EXPECT_EQ(Shell("git add -A"), 0);
    const std::string log = dir_.File("check.log");
    const int raw = std::system(
        ("bash '" + (project_ / "scripts/check-layers.sh").string() + "' '" + dir_.Path() + "' >'" + log + "' 2>&1")
            .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFileBytes(log)};
  }

  test::ScopedTempDir dir_;
  fs::path project_;
};

TEST_F(LayerCheck, SceneAndAnimMayNotIncludeTheFieldStream) {
  for (const char* layer : {"scene", "anim"}) {
    SCOPED_TRACE(layer);
    const std::string file = std::string(layer) + "/Planted.cpp";
    const CheckRun planted = Check({{file, "#include \"stream/KTime.h\"\n#include \"stream/KFbx.h\"\n"}});
    EXPECT_EQ(planted.status, 1) << planted.output;
    EXPECT_NE(planted.output.find(file + ":2: layer '" + layer + "' may not include 'stream/KFbx.h'"),
              std::string::npos)
        << planted.output;
    const CheckRun clean = Check({{file, "#include \"stream/KTime.h\"\n"}});
    EXPECT_EQ(clean.status, 0) << clean.output;
  }
  // The record writers' own layer may.
  EXPECT_EQ(Check({{"fbxio/Writer.cpp", "#include \"stream/KFbx.h\"\n"}}).status, 0);
}

TEST_F(LayerCheck, AnUpwardIncludeFails) {
  const CheckRun run = Check({{"scene/Step.cpp", "#include \"fbxio/KFbxExporter.h\"\n"}});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("scene/Step.cpp:1: layer 'scene' includes 'fbxio/KFbxExporter.h' of layer 'fbxio'"),
            std::string::npos)
      << run.output;
}

// Each FBX version's folder is a layer of its own: it builds on fbxio/ and
// below, never on the other version's folder; fbxio/ and the layers above
// it reach a version's writer only through the registry.
TEST_F(LayerCheck, TheVersionFoldersNeverIncludeEachOther) {
  const struct {
    const char* file;
    const char* include;
    const char* layer;  // the file's layer in the failure; null: allowed
    const char* of;
  } cases[] = {
      {"fbxio/fbx6/Planted.cpp", "fbxio/fbx7/Fbx7Records.h", "fbxio/fbx6", "fbxio/fbx7"},
      {"fbxio/fbx7/Planted.cpp", "fbxio/fbx6/Fbx6Records.h", "fbxio/fbx7", "fbxio/fbx6"},
      {"fbxio/Planted.cpp", "fbxio/fbx6/KFbxWriterFbx6.h", "fbxio", "fbxio/fbx6"},
      {"convert/Planted.cpp", "fbxio/fbx7/KFbxWriterFbx7.h", "convert", "fbxio/fbx7"},
      {"fbxio/fbx6/Planted.cpp", "fbxio/fbx6/Fbx6Records.h", nullptr, nullptr},
      {"fbxio/fbx7/Planted.cpp", "fbxio/MeshLayers.h", nullptr, nullptr},
      {"fbxio/fbx6/Planted.cpp", "stream/KFbx.h", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
    const CheckRun run = Check({{c.file, std::string("#include \"") + c.include + "\"\n"}});
    if (!c.layer) {
      EXPECT_EQ(run.status, 0) << run.output;
    } else {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find(std::string(c.file) + ":1: layer '" + c.layer + "' includes '" + c.include +
                                "' of layer '" + c.of + "'"),
                std::string::npos)
          << run.output;
    }
    ASSERT_EQ(Shell("git rm -q --cached '" + std::string(c.file) + "' && rm '" + c.file + "'"), 0);
  }
}

}  // namespace
}  // namespace rigloft
