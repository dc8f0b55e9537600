// The command's road for assets, from an AssetScene on: what it writes
// beside the file and what it refuses, how it fails, and that its files do
// not depend on the clock or the processors when those are pinned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/Platform.h"

#include "reader/FbxReader.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/AssetExport.h"
#include "tools/rigloft/Commands.h"

namespace rigloft::tools {
namespace {

namespace fs = std::filesystem;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// A textured triangle; its material's image is embedded, and so is an
// image no material uses.
input::AssetScene TexturedTriangle() {
  input::AssetScene a;
  a.nodes.push_back({});
  a.nodes[0].name = "tri";
  a.nodes[0].mesh = 0;
  a.roots = {0};
  input::AssetMesh mesh;
  mesh.name = "tri";
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.uvSets = {{0, {{0, 0}, {1, 0}, {0, 1}}}};
  mesh.triangles = {{0, 1, 2}};
  mesh.triangleMaterial = {0};
  a.meshes.push_back(mesh);
  input::AssetMaterial skin;
  skin.name = "skin";
  skin.baseColorTexture.texture = 0;
  a.materials.push_back(skin);
  a.textures.push_back({"skin", 0, true, true});
  a.images.push_back({"skin", "", kPng, "image/png", "skin.png"});
  a.images.push_back({"spare", "", "GIF89a", "image/gif", "spare.gif"});
  a.notes.push_back("something the reader saw");
  return a;
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome Export(const input::AssetScene& asset, const std::string& output, AssetExportRequest request = {}) {
  std::ostringstream out, err;
  const int status = ExportAsset(asset, "rig.glb", output, request, out, err);
  return {status, out.str(), err.str()};
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> TextureFileNames(const std::string& path) {
  FbxRecord root;
  FbxReader reader;
  EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
  std::vector<std::string> names;
  if (const FbxRecord* objects = root.Find("Objects"))
    for (const FbxRecord& o : objects->children)
      if (o.name == "Texture")
        names.push_back(o.Find("FileName")->values.at(0).Text() + " | " +
                        o.Find("RelativeFilename")->values.at(0).Text());
  return names;
}

std::string FromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t d = kDigits.find(c);
    if (d == std::string::npos) continue;  // padding
    bits = bits << 6 | static_cast<uint32_t>(d);
    if ((count += 6) >= 8) out += static_cast<char>(bits >> (count -= 8));
  }
  return out;
}

// The Content of each Video of a file, by its Filename (text files hold
// the bytes as base64).
std::map<std::string, std::string> VideoContents(const std::string& path) {
  FbxRecord root;
  FbxReader reader;
  EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
  const bool text = !reader.IsBinary();
  std::map<std::string, std::string> contents;
  if (const FbxRecord* objects = root.Find("Objects"))
    for (const FbxRecord& o : objects->children)
      if (o.name == "Video") {
        const FbxRecord* content = o.Find("Content");
        const std::string bytes = content ? content->values.at(0).bytes : "";
        contents[o.Find("Filename")->values.at(0).Text()] = text ? FromBase64(bytes) : bytes;
      }
  return contents;
}

class AssetExportTest : public ::testing::Test {
 protected:
  test::ScopedTempDir directory_{true};
};

TEST_F(AssetExportTest, TheImagesTheFileUsesAreWrittenBesideIt) {
  fs::create_directory("out");
  const Outcome o = Export(TexturedTriangle(), "out/tri.fbx");
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_EQ(o.err, "rigloft export: rig.glb: note: something the reader saw\n");
  EXPECT_EQ(o.out, "image: out/skin.png\nwrote: " + fs::absolute("out/tri.fbx").string() + "\n");
  EXPECT_EQ(Read("out/skin.png"), kPng);
  EXPECT_FALSE(fs::exists("out/spare.gif"));
  EXPECT_EQ(TextureFileNames("out/tri.fbx"), std::vector<std::string>{"out/skin.png | skin.png"});
  // Again: the image there is the same one, used as it is; another file at
  // its name is kept and the image takes another name.
  const Outcome again = Export(TexturedTriangle(), "out/tri.fbx");
  EXPECT_EQ(again.out.rfind("image: out/skin.png (already there)\n", 0), 0u) << again.out;
  test::WriteFileBytes("out/skin.png", "the user's own picture");
  const Outcome other = Export(TexturedTriangle(), "out/tri.fbx");
  ASSERT_EQ(other.status, kExitSuccess) << other.err;
  EXPECT_EQ(Read("out/skin.png"), "the user's own picture");
  EXPECT_EQ(Read("out/skin_1.png"), kPng);
  EXPECT_NE(other.err.find("rigloft export: note: image \"skin\": out/skin.png is another file; written as "
                           "out/skin_1.png\n"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(TextureFileNames("out/tri.fbx"), std::vector<std::string>{"out/skin_1.png | skin_1.png"});
}

// An external image keeps its name, whatever its characters (the old road
// dropped one whose path code page 932 could not hold), copied beside the
// output; one that cannot be read is referred to where the asset names it.
TEST_F(AssetExportTest, AnExternalImageKeepsItsNameInEveryCharacter) {
  fs::create_directories("asset/maps");
  fs::create_directory("out");
  test::WriteFileBytes("asset/maps/\u2764 Ünïcödé.png", kPng);
  input::AssetScene a = TexturedTriangle();
  a.images[0].bytes.clear();
  a.images[0].path = "asset/maps/\u2764 Ünïcödé.png";
  for (const bool v61 : {false, true}) {
    SCOPED_TRACE(v61 ? "6.1" : "7.4");
    AssetExportRequest request;
    if (v61) request.format.version = FbxFileVersion::kFbx61;
    const Outcome o = Export(a, "out/tri.fbx", request);
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_EQ(o.err.find("image"), std::string::npos) << o.err;
    EXPECT_EQ(TextureFileNames("out/tri.fbx"),
              std::vector<std::string>{"out/\u2764 Ünïcödé.png | \u2764 Ünïcödé.png"});
    EXPECT_EQ(Read("out/\u2764 Ünïcödé.png"), kPng);
  }
  fs::remove("out/\u2764 Ünïcödé.png");
  AssetExportRequest embed;
  embed.embedTextures = true;
  ASSERT_EQ(Export(a, "out/tri.fbx", embed).status, kExitSuccess);
  EXPECT_EQ(VideoContents("out/tri.fbx"), (std::map<std::string, std::string>{{"out/\u2764 Ünïcödé.png", kPng}}));
  EXPECT_FALSE(fs::exists("out/\u2764 Ünïcödé.png"));
  a.images[0].path = "asset/maps/gone.png";
  const Outcome o = Export(a, "out/tri.fbx");
  ASSERT_EQ(o.status, kExitSuccess) << o.err;
  EXPECT_NE(o.err.find("rigloft export: note: image \"skin\": "), std::string::npos) << o.err;
  EXPECT_EQ(TextureFileNames("out/tri.fbx"),
            std::vector<std::string>{"asset/maps/gone.png | ..\\asset\\maps\\gone.png"});
}

// With embedTextures, a 7.4 file holds the embedded images it uses (under
// their names beside it, for readers that look for a file), and nothing is
// written beside it.
TEST_F(AssetExportTest, EmbeddedImagesCanGoIntoTheFile) {
  fs::create_directory("out");
  AssetExportRequest request;
  request.embedTextures = true;
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII" : "binary");
    request.format.ascii = ascii;
    const Outcome o = Export(TexturedTriangle(), "out/tri.fbx", request);
    ASSERT_EQ(o.status, kExitSuccess) << o.err;
    EXPECT_EQ(o.out, "wrote: " + fs::absolute("out/tri.fbx").string() + "\n");
    EXPECT_FALSE(fs::exists("out/skin.png"));
    EXPECT_FALSE(fs::exists("out/spare.gif"));
    EXPECT_EQ(VideoContents("out/tri.fbx"), (std::map<std::string, std::string>{{"out/skin.png", kPng}}));
  }
}

TEST_F(AssetExportTest, NothingToWriteFailsAndWritesNothing) {
  input::AssetScene a = TexturedTriangle();
  a.meshes[0].triangles.clear();
  const Outcome o = Export(a, "tri.fbx");
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err,
            "rigloft export: rig.glb: note: something the reader saw\n"
            "rigloft export: rig.glb: nothing to write: the asset has no mesh with a triangle and no animation; no "
            "file was written\n");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(AssetExportTest, AnOutputThatIsOneOfTheAssetsFilesIsRefused) {
  input::AssetScene a = TexturedTriangle();
  test::WriteFileBytes("rig.bin", "the asset's buffer");
  fs::create_symlink("rig.bin", "link.fbx");
  a.inputFiles.push_back({"rig.bin", "buffers[0]"});
  const Outcome o = Export(a, "link");
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(o.err, "rigloft export: the output link.fbx is rig.bin, buffers[0] of the input rig.glb\n");
  EXPECT_EQ(Read("rig.bin"), "the asset's buffer");
  EXPECT_FALSE(fs::exists("skin.png"));
}

TEST_F(AssetExportTest, AFailedWriteKeepsWhatWasThereAndTakesTheImagesBack) {
  // A folder at the output's path is refused by the writer, after the
  // image was placed beside it.
  fs::create_directories("out/tri.fbx");
  test::WriteFileBytes("out/tri.fbx/kept", "the user's");
  const Outcome o = Export(TexturedTriangle(), "out/tri.fbx");
  EXPECT_EQ(o.status, kExitFailed);
  EXPECT_EQ(o.err.find("rigloft export: the export failed: out/tri.fbx: "), o.err.find('\n') + 1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(Read("out/tri.fbx/kept"), "the user's");
  EXPECT_FALSE(fs::exists("out/skin.png"));
  EXPECT_FALSE(test::TemporaryFileIn("out"));

  // A folder that is not there: the image cannot be placed either.
  const Outcome missing = Export(TexturedTriangle(), "missing/tri.fbx");
  EXPECT_EQ(missing.status, kExitFailed);
  EXPECT_NE(missing.err.find("missing/skin.png: cannot be written"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
}

// With the clock pinned, the file is the same from run to run and whatever
// the number of processors the writer may use.
TEST_F(AssetExportTest, PinnedFilesAreTheSameOnAnyNumberOfProcessors) {
  AssetExportRequest request;
  request.clock = "2026-01-02 03:04:05.006";
  std::string first;
  for (const unsigned processors : {1u, 3u, 16u}) {
    for (const bool ascii : {false, true}) {
      request.processors = processors;
      request.format.ascii = ascii;
      const std::string name = std::string(ascii ? "a" : "b") + std::to_string(processors) + ".fbx";
      ASSERT_EQ(Export(TexturedTriangle(), name, request).status, kExitSuccess);
      if (processors == 1) continue;
      EXPECT_EQ(Read(name), Read(std::string(ascii ? "a" : "b") + "1.fbx")) << name;
    }
  }
  // The pinned time is the file's.
  const std::string text = Read("a1.fbx");
  EXPECT_NE(text.find("Year: 2026"), std::string::npos);
  EXPECT_NE(text.find("Millisecond: 6"), std::string::npos);
}

}  // namespace
}  // namespace rigloft::tools
