// Images inside the file: a video holding its image's bytes writes them as
// its "Content" in 7.4 files (raw bytes in binary, base64 text in ASCII,
// where Blender, three.js and assimp find them) and keeps its paths beside
// them; 6.1 files and videos without bytes refer to the file alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/KFbxVideo.h"
#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

class EmbeddedImage : public WrittenScene {
 protected:
  // A mesh with a diffuse texture whose video is made here (with bytes,
  // when given), and a second texture left to the pre-write pass's video.
  void Build(const std::string& bytes) {
    KFbxMesh* mesh = AddMesh(scene->Root(), "Prop", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}},
                             {{0, 1, 2}, {2, 1, 3}});
    AddMaterial(mesh, "Paint");
    KFbxTexture* logo = MakeTexture("Logo", "images/logo.png");
    auto* video = m->CreateObject<KFbxVideo>("LogoImage");
    video->SetFilePath("images/logo.png");
    video->SetContent(bytes);
    ASSERT_TRUE(logo->AddSource(video));
    KFbxTexture* plain = MakeTexture("Plain", "plain.png");
    auto* textures = m->CreateLayerElement<LayerElementTexture>("");
    textures->DirectArray() = {logo, plain};
    textures->SetMapping(eByPolygon);
    textures->SetReference(eIndexToDirect);
    textures->IndexArray() = {0, 1};
    mesh->LayerAt(0)->SetElementOf(eKindDiffuse, textures);
  }
};

struct ContentCase {
  FbxFileFormat format;
  char type;             // of the Content value; 0: no Content record
  const char* expected;  // its bytes as read back
};

// Eight bytes that are no text: a PNG signature.
const std::string kImage("\x89PNG\r\n\x1a\n", 8);

TEST_F(EmbeddedImage, ContentIsTheImageBytesIn74AndKeepsThePaths) {
  Build(kImage);
  const ContentCase cases[] = {
      {kBinary74, 'R', "\x89PNG\r\n\x1a\n"},
      {kAscii74, 'S', "iVBORw0KGgo="},
      {kBinary61, 0, ""},
      {kAscii61, 0, ""},
  };
  for (const ContentCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.format));
    const FbxRecord root = Read(c.format);
    const FbxRecord* video = ObjectRecord(root, "Video", "Video::LogoImage");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->Find("Filename")->values.at(0).Text(), "images/logo.png");
    ASSERT_NE(video->Find("RelativeFilename"), nullptr);
    const FbxRecord* content = video->Find("Content");
    if (c.type == 0) {
      EXPECT_EQ(content, nullptr);
      continue;
    }
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->values.size(), 1u);
    EXPECT_EQ(content->values[0].type, c.type);
    EXPECT_EQ(content->values[0].bytes, c.type == 'R' ? kImage : std::string(c.expected));
    EXPECT_EQ(video->ChildNames().back(), "Content");
    // The video made for the other texture holds no image.
    const FbxRecord* plain = ObjectRecord(root, "Video", "Video::Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Find("Content"), nullptr);
  }
}

// A video without bytes writes what it always wrote.
TEST_F(EmbeddedImage, VideoWithoutBytesHasNoContent) {
  Build("");
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const FbxRecord* video = ObjectRecord(root, "Video", "Video::LogoImage");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->ChildNames(),
              (std::vector<std::string>{"Type", "Properties70", "UseMipMap", "Filename", "RelativeFilename"}));
  }
}

}  // namespace
}  // namespace rigloft::test
