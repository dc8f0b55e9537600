// What the whole file says about the asset: its unit (a metre, the numbers
// kept as the asset's), its up axis and frame rate; and an asset with
// nothing to write is refused rather than written empty.
#include <gtest/gtest.h>

#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "tests/asset/AssetFixtures.h"

namespace rigloft::test {
namespace {

AssetBuilder OneTriangle() {
  AssetBuilder b;
  b.Node("tri", -1, {0, 1.75, 0});
  b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("tri", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {{0, 1, 2}}));
  return b;
}

TEST(AssetScene, TheFileIsInMetresWithYUp) {
  const AssetBuilder b = OneTriangle();
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(b.scene, format, "metres.fbx");
    ASSERT_TRUE(c.written) << c.error;
    const auto& settings = c.file.globalSettings;
    EXPECT_EQ(settings.at("UnitScaleFactor"), std::vector<double>{100});
    EXPECT_EQ(settings.at("UpAxis"), std::vector<double>{1});
    EXPECT_EQ(settings.at("UpAxisSign"), std::vector<double>{1});
    // The numbers stay the asset's metres.
    EXPECT_EQ(c.file.Node("tri")->translation, (Vector3{0, 1.75, 0}));
    EXPECT_EQ(c.file.MeshOf("tri")->vertices[1], (Vector3{0.5, 0, 0}));
    // 7.4 files declare the 60 frames a second their takes are keyed at.
    if (format.version == FbxFileVersion::kFbx74) {
      EXPECT_EQ(settings.at("TimeMode"), std::vector<double>{3});
      // No ambient light the asset lacks (three.js makes one of any other).
      EXPECT_EQ(settings.at("AmbientColor"), (std::vector<double>{0, 0, 0}));
    }
  }
}

TEST(AssetScene, NothingToWriteIsRefused) {
  const struct {
    const char* what;
    void (*build)(AssetBuilder&);
  } cases[] = {
      {"no node", [](AssetBuilder&) {}},
      {"nodes only", [](AssetBuilder& b) { b.Node("empty", -1); }},
      {"a mesh without triangles",
       [](AssetBuilder& b) {
         b.Node("dots", -1);
         b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("dots", {{0, 0, 0}}, {}));
       }},
      {"a mesh no node uses",
       [](AssetBuilder& b) {
         b.Mesh(TriangleMesh("t", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssetBuilder b;
    c.build(b);
    EXPECT_FALSE(AssetHasContent(b.scene));
    KFbxSdkManager* manager = KFbxSdkManager::CreateManager();
    KFbxScene* scene = manager->CreateObject<KFbxScene>("");
    AssetConversionOptions options;
    AssetConversionResult result;
    std::vector<std::string> notes;
    std::string error;
    EXPECT_FALSE(ConvertAsset(b.scene, *manager, *scene, options, result, notes, error));
    EXPECT_EQ(error, "nothing to write: the asset has no mesh with a triangle and no animation");
    EXPECT_EQ(scene->NodeCount(), 2) << "only the root and the camera switcher";
    scene->DestroyObject(true);
    manager->DestroyManager();
  }
  // A channel is something to write: a skeleton's animation.
  AssetBuilder b;
  b.Node("hips", -1);
  input::AssetAnimation walk;
  walk.channels.push_back({0, input::AssetChannel::Path::kTranslation, {}, {0, 1}, {0, 0, 0, 0, 1, 0}});
  b.scene.animations.push_back(walk);
  EXPECT_TRUE(AssetHasContent(b.scene));
}

}  // namespace
}  // namespace rigloft::test
