// A whole export run through the product's plug-in library: the file it
// writes, in both encodings, and the log when the file cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/PluginDriver.h"
#include "reader/FbxReader.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/TestFiles.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

class ExportRun : public PinnedPluginTest {
 protected:
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  int Export(const std::string& fileName932, const std::string& script) {
    ScopedCurrentHost current(*host_);
    return driver_.Export(0, fileName932, host_->Document().Handle(), script);
  }

  FbxRecord Read(const std::string& path, bool binary) {
    FbxReader reader;
    FbxRecord root;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    EXPECT_EQ(reader.IsBinary(), binary);
    return root;
  }
};

// The record tree with the records only binary files carry left out.
void StripBinaryOnly(FbxRecord& record) {
  auto& c = record.children;
  c.erase(std::remove_if(c.begin(), c.end(),
                         [](const FbxRecord& r) { return r.name == "FileId" || r.name == "EncryptionType"; }),
          c.end());
  for (FbxRecord& child : c) StripBinaryOnly(child);
}

TEST_F(ExportRun, WritesTheStandingObjectsOfTheScene) {
  ASSERT_EQ(Export("out.fbx", "ok"), 1);
  const FbxRecord root = Read("out.fbx", true);
  const FbxRecord* definitions = root.Find("Definitions");
  ASSERT_NE(definitions, nullptr);
  // 13 models (the switcher, three bones, "Mesh", the skin's mesh node, 7
  // cameras), the mesh, the two materials its faces use, one texture and its
  // video, the skin with a cluster per bone, the bind pose.
  EXPECT_EQ(definitions->Find("Count")->values.at(0).integer, 23);
  std::vector<std::pair<std::string, int64_t>> kinds;
  for (const FbxRecord& r : definitions->children)
    if (r.name == "ObjectType") kinds.emplace_back(r.values.at(0).Text(), r.Find("Count")->values.at(0).integer);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, int64_t>>{{"Model", 13},
                                                                 {"Geometry", 1},
                                                                 {"Material", 2},
                                                                 {"Texture", 1},
                                                                 {"Video", 1},
                                                                 {"Deformer", 4},
                                                                 {"Pose", 1},
                                                                 {"GlobalSettings", 1}}));

  const FbxRecord* objects = root.Find("Objects");
  ASSERT_NE(objects, nullptr);
  std::vector<std::string> models;
  for (const FbxRecord& r : objects->children)
    if (r.name == "Model") models.push_back(r.values.at(0).Text());
  EXPECT_EQ(models,
            (std::vector<std::string>{"Model::Camera Switcher", "Model::root", "Model::tip", "Model::tip_1",
                                      "Model::Mesh", "Model::箱", "Model::Producer Perspective", "Model::Producer Top",
                                      "Model::Producer Bottom", "Model::Producer Front", "Model::Producer Back",
                                      "Model::Producer Right", "Model::Producer Left"}));
  std::vector<std::string> others;
  for (const FbxRecord& r : objects->children)
    if (r.name != "Model") others.push_back(r.name + " " + (r.values.empty() ? "" : r.values.at(0).Text()));
  EXPECT_EQ(others,
            (std::vector<std::string>{"Pose Pose::Bind Pose", "Material Material::赤い布", "Material Material::Plain",
                                      "Deformer Deformer::箱_skin_0", "Deformer SubDeformer::箱_root_0",
                                      "Deformer SubDeformer::箱_tip_1", "Deformer SubDeformer::箱_tip_1_2",
                                      "Video Video::赤い布_tex", "Texture Texture::赤い布_tex", "GlobalSettings "}));
  // The document's sections in order, then the summary section's records.
  const std::vector<std::string> top = root.ChildNames();
  const std::vector<std::string> expectedStart = {
      "FBXHeaderExtension", "FileId",      "CreationTime", "Creator", "Definitions", "Objects",
      "Relations",          "Connections", "Takes",        "Version5"};
  ASSERT_GE(top.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + expectedStart.size()), expectedStart);
  EXPECT_EQ(test::ReadFileBytes("log.txt"), "Trace:\n" + To932("FBX初期化") + "\n\nError:\nWarning:\n");
}

TEST_F(ExportRun, AsciiHoldsTheSameTreeAsBinary) {
  ASSERT_EQ(Export("binary.fbx", "ok"), 1);
  ASSERT_EQ(Export("ascii.fbx", test::Click(ui::kIdAscii) + "ok"), 1);
  FbxRecord binary = Read("binary.fbx", true);
  FbxRecord ascii = Read("ascii.fbx", false);
  // The binary summary section follows "Version5"; ASCII files have none.
  auto end = std::find_if(binary.children.begin(), binary.children.end(),
                          [](const FbxRecord& r) { return r.name == "Version5"; });
  ASSERT_NE(end, binary.children.end());
  binary.children.erase(end + 1, binary.children.end());
  StripBinaryOnly(binary);
  // Compare names and value texts record by record (numbers are typed by
  // width in binary and by spelling in ASCII, so compare them as numbers).
  std::function<void(const FbxRecord&, const FbxRecord&, const std::string&)> same =
      [&](const FbxRecord& b, const FbxRecord& a, const std::string& path) {
        ASSERT_EQ(b.name, a.name) << path;
        ASSERT_EQ(b.values.size(), a.values.size()) << path << "/" << b.name;
        for (size_t i = 0; i < b.values.size(); ++i) {
          const FbxValue& x = b.values[i];
          const FbxValue& y = a.values[i];
          if (x.type == 'S') {
            EXPECT_EQ(x.Text(), y.Text()) << path << "/" << b.name;
          } else if (x.IsInteger() && y.IsInteger()) {
            EXPECT_EQ(x.integer, y.integer) << path << "/" << b.name;
          }
        }
        ASSERT_EQ(b.children.size(), a.children.size()) << path << "/" << b.name;
        for (size_t i = 0; i < b.children.size(); ++i) same(b.children[i], a.children[i], path + "/" + b.name);
      };
  same(binary, ascii, "");
}

TEST_F(ExportRun, JapaneseFileNameReachesTheFileSystemAsUtf8) {
  ASSERT_EQ(Export(To932("出力.fbx"), "ok"), 1);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path("出力.fbx")));
}

TEST_F(ExportRun, UnwritableFileFailsTheExportWithTheReason) {
  // The host hears 0 so that it can tell the user; the log names the cause.
  ASSERT_EQ(Export("missing/dir/out.fbx", "ok"), 0);
  EXPECT_FALSE(std::filesystem::exists("log.txt"));
  const std::string log = test::ReadFileBytes("error.log");
  // The log's lists live as long as the process: look for this run's entry,
  // wherever earlier exports of the same process left theirs.
  const std::string entry = To932("FBX初期化") + "\n" + To932("エクスポート失敗") + "\n\n" + To932("FBX初期化") + "\n";
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_NE(log.find("missing/dir/out.fbx: Unable to create file "), std::string::npos) << log;
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
}

TEST_F(ExportRun, ADirectoryAtThePathIsRefusedAndKept) {
  std::filesystem::create_directory("taken.fbx");
  ASSERT_EQ(Export("taken.fbx", "ok"), 0);
  EXPECT_TRUE(std::filesystem::is_directory("taken.fbx"));
  EXPECT_NE(test::ReadFileBytes("error.log").find("it is a directory"), std::string::npos);
  std::filesystem::remove("taken.fbx");
}

TEST_F(ExportRun, ALinkAtThePathIsWrittenThrough) {
  test::WriteFileBytes("target.fbx", "old");
  std::filesystem::create_symlink("target.fbx", "link.fbx");
  ASSERT_EQ(Export("link.fbx", "ok"), 1);
  EXPECT_TRUE(std::filesystem::is_symlink("link.fbx"));
  EXPECT_GT(std::filesystem::file_size("target.fbx"), 1000u);
  std::filesystem::remove("link.fbx");
  std::filesystem::remove("target.fbx");
}

}  // namespace
}  // namespace rigloft::host

#endif
