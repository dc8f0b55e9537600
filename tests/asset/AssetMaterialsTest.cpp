// Materials and their textures as an importer finds them: the Phong values a
// reader turns back into base colour, alpha, roughness, metallic and
// emission; the texture of each slot on the mesh's layer of its channel (and
// in 7.4 on the material's property); paths relative to the file's folder;
// wrap modes; only what the written meshes use; double-sidedness.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/asset/AssetFixtures.h"
#include "tests/support/TestFiles.h"

namespace rigloft::test {
namespace {

const std::vector<std::array<float, 3>> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

struct Textured {
  AssetBuilder b;
  std::string images;  // the folder of the images
};

// "Ünï skin" (blended, double-sided, every slot) and "mask" on a quad each,
// "unused" on no mesh, and a triangle without a material.
Textured MakeTextured() {
  Textured t;
  t.images = TestDir() + "images/";
  AssetBuilder& b = t.b;
  const int base = b.Texture("skin tex", "skin-image", t.images + "skin.png");
  const int glow = b.Texture("glow tex", "glow", t.images + "glow.png", false);
  const int bumps = b.Texture("bumps tex", "bumps", t.images + "bumps.png");
  const int unusedTexture = b.Texture("unused tex", "unused", t.images + "unused.png");
  input::AssetMaterial skin;
  skin.name = "Ünï skin";
  skin.baseColor = {0.8, 0.4, 0.2, 0.5};
  skin.alpha = input::AssetMaterial::Alpha::kBlend;
  skin.metallic = 0.3;
  skin.roughness = 0.6;
  skin.emissive = {0.1, 0.2, 0.3};
  skin.baseColorTexture.texture = base;
  skin.emissiveTexture.texture = glow;
  skin.normalTexture.texture = bumps;
  skin.occlusionTexture.texture = base;
  skin.metallicRoughnessTexture.texture = base;
  skin.doubleSided = true;
  input::AssetMaterial mask;
  mask.name = "mask";
  mask.alpha = input::AssetMaterial::Alpha::kMask;
  mask.alphaCutoff = 0.25;
  input::AssetMaterial unused;
  unused.name = "unused";
  unused.baseColorTexture.texture = unusedTexture;
  const int s = b.Material(skin), m = b.Material(mask);
  b.Material(unused);
  input::AssetMesh quad = TriangleMesh("quad", kQuad, {{0, 1, 2}, {0, 2, 3}});
  quad.uvSets = {{0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
  quad.triangleMaterial = {s, s};
  b.Node("quad", -1);
  b.scene.nodes.back().mesh = b.Mesh(quad);
  input::AssetMesh masked = TriangleMesh("masked", kQuad, {{0, 1, 2}});
  masked.triangleMaterial = {m};
  b.Node("masked", -1);
  b.scene.nodes.back().mesh = b.Mesh(masked);
  b.Node("plain", -1);
  b.scene.nodes.back().mesh = b.Mesh(TriangleMesh("plain", kQuad, {{0, 1, 2}}));
  return t;
}

const ImportedMaterial* MaterialNamed(const ImportedScene& file, const std::string& name) {
  for (const ImportedMaterial& m : file.materials)
    if (m.name == name) return &m;
  return nullptr;
}

const ImportedTexture* TextureNamed(const ImportedScene& file, const std::string& name) {
  for (const ImportedTexture& t : file.textures)
    if (t.name == name) return &t;
  return nullptr;
}

double One(const ImportedMaterial& m, const std::string& property) { return m.numbers.at(property).at(0); }

TEST(AssetMaterials, ReadersGetBackWhatTheAssetSays) {
  const Textured t = MakeTextured();
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(t.b.scene, format, "materials.fbx");
    ASSERT_TRUE(c.written) << c.error;
    ASSERT_TRUE(c.file.ok) << c.file.error;
    const ImportedMaterial* skin = MaterialNamed(c.file, "Ünï skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numbers.at("DiffuseColor"), (std::vector<double>{0.8, 0.4, 0.2}));
    EXPECT_EQ(skin->numbers.at("EmissiveColor"), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_DOUBLE_EQ(One(*skin, "Opacity"), 0.5);
    EXPECT_DOUBLE_EQ(1 - One(*skin, "TransparencyFactor"), 0.5);
    EXPECT_DOUBLE_EQ(One(*skin, "ReflectionFactor"), 0.3);
    // Roughness as a reader takes it back from the shininess.
    EXPECT_NEAR(1 - std::sqrt(One(*skin, "Shininess")) / 10, 0.6, 1e-12);
    EXPECT_NEAR(1 - std::sqrt(One(*skin, "ShininessExponent")) / 10, 0.6, 1e-12);
    const ImportedMaterial* mask = MaterialNamed(c.file, "mask");
    ASSERT_NE(mask, nullptr);
    EXPECT_DOUBLE_EQ(One(*mask, "Opacity"), 1.0);
    // glTF's default material for the triangle without one.
    const ImportedMaterial* fallback = MaterialNamed(c.file, "Default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->numbers.at("DiffuseColor"), (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(One(*fallback, "ReflectionFactor"), 1.0);
    EXPECT_EQ(MaterialNamed(c.file, "unused"), nullptr);

    EXPECT_EQ(c.file.Node("quad")->culling, "CullingOff");
    EXPECT_EQ(c.file.Node("masked")->culling, "CullingOnCW");
    EXPECT_EQ(c.notes, (std::vector<std::string>{
                           "material \"Ünï skin\": its occlusion map is left out (FBX readers have no place for it); "
                           "its metallic-roughness map is left out (FBX readers have no place for it)",
                           "material \"mask\": alpha mode MASK (cutoff 0.25) written opaque (FBX materials have no "
                           "cutoff)"}));
  }
}

TEST(AssetMaterials, EachSlotsTextureIsOnItsChannelWithItsImage) {
  const Textured t = MakeTextured();
  for (const FbxFileFormat& format : kAssetFormats) {
    SCOPED_TRACE(FormatName(format));
    const Converted c = ConvertAndRead(t.b.scene, format, "textures.fbx");
    ASSERT_TRUE(c.written) << c.error;
    const ImportedMesh* quad = c.file.MeshOf("quad");
    ASSERT_NE(quad, nullptr);
    const struct {
      const char* record;
      const char* texture;
      const char* file;
      double wrap;
    } slots[] = {{"LayerElementTexture", "skin tex", "skin.png", 0},
                 {"LayerElementEmissive_Textures", "glow tex", "glow.png", 1},
                 {"LayerElementNormalMapTextures", "bumps tex", "bumps.png", 0}};
    std::set<std::string> names;
    for (const ImportedTexture& texture : c.file.textures) names.insert(texture.name);
    EXPECT_EQ(names, (std::set<std::string>{"skin tex", "glow tex", "bumps tex"}));
    for (const auto& slot : slots) {
      SCOPED_TRACE(slot.record);
      const auto elements = quad->Elements(slot.record);
      ASSERT_EQ(elements.size(), 1u);
      EXPECT_EQ(elements[0]->mapping, "AllSame");
      EXPECT_EQ(elements[0]->layer, 0);
      const ImportedTexture* texture = TextureNamed(c.file, slot.texture);
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->fileName, t.images + slot.file);
      EXPECT_EQ(texture->relativeFilename, std::string("images\\") + slot.file);
      EXPECT_EQ(texture->numbers.at("WrapModeU").at(0), slot.wrap);
      EXPECT_EQ(texture->numbers.at("WrapModeV").at(0), slot.wrap);
      if (format.version == FbxFileVersion::kFbx61) {
        EXPECT_EQ(texture->connections, std::vector<std::string>{"quad"});
      }
    }
    EXPECT_EQ(TextureNamed(c.file, "skin tex")->media, "Video::skin-image");
    if (format.version == FbxFileVersion::kFbx74) {
      EXPECT_EQ(TextureNamed(c.file, "skin tex")->connections, std::vector<std::string>{"Ünï skin|DiffuseColor"});
    }
  }
}

// A texture cannot say which UV set it reads: a map on another set than
// the first is noted.
TEST(AssetMaterials, AMapOnAnotherUVSetIsNoted) {
  AssetBuilder b;
  const int texture = b.Texture("t", "img", TestDir() + "img.png");
  input::AssetMaterial m;
  m.name = "second set";
  m.emissiveTexture.texture = texture;
  m.emissiveTexture.uvSet = 1;
  const int material = b.Material(m);
  input::AssetMesh mesh = TriangleMesh("t", kQuad, {{0, 1, 2}});
  mesh.uvSets = {{0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, {1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}}};
  mesh.triangleMaterial = {material};
  b.Node("t", -1);
  b.scene.nodes.back().mesh = b.Mesh(mesh);
  const Converted c = ConvertAndRead(b.scene, kAssetFormats[2], "sets.fbx");
  ASSERT_TRUE(c.written) << c.error;
  EXPECT_EQ(c.notes, std::vector<std::string>{"material \"second set\": its emissive map's UV set 1 is not said (an "
                                              "FBX texture names none; readers take the first set)"});
}

TEST(AssetMaterials, OnlyTheImagesOfWrittenSlotsOfUsedMaterialsAreInUse) {
  const Textured t = MakeTextured();
  EXPECT_EQ(AssetImagesInUse(t.b.scene), (std::vector<bool>{true, true, true, false}));
}

// A transform left to a texture, as FBX holds it (v up from the bottom):
// every point of the image lands where glTF's transform (v down from the
// top) puts it.
TEST(AssetMaterials, ATextureTransformMapsThePointsGltfMaps) {
  AssetBuilder b;
  const int texture = b.Texture("moved", "img", TestDir() + "img.png");
  input::AssetMaterial m;
  m.name = "moved";
  m.baseColorTexture = {texture, 0, {0.25, 0.1}, 0.5, {2, 3}, 1};
  const int material = b.Material(m);
  input::AssetMesh mesh = TriangleMesh("t", kQuad, {{0, 1, 2}});
  mesh.triangleMaterial = {material};
  b.Node("t", -1);
  b.scene.nodes.back().mesh = b.Mesh(mesh);
  const Converted c = ConvertAndRead(b.scene, kAssetFormats[2], "transform.fbx");
  ASSERT_TRUE(c.written) << c.error;
  const ImportedTexture* read = TextureNamed(c.file, "moved");
  ASSERT_NE(read, nullptr);
  const std::vector<double> t = read->numbers.at("Translation"), r = read->numbers.at("Rotation"),
                            s = read->numbers.at("Scaling");
  const double angle = r.at(2) * 3.14159265358979323846 / 180, cf = std::cos(angle), sf = std::sin(angle);
  const double c0 = std::cos(0.5), s0 = std::sin(0.5);
  for (const std::array<double, 2> p : {std::array<double, 2>{0, 0}, {1, 0}, {0.3, 0.7}, {1, 1}}) {
    // glTF: offset + rotation x scale x uv, rotation (cos, sin; -sin, cos).
    const double gu = 0.25 + c0 * 2 * p[0] + s0 * 3 * p[1], gv = 0.1 - s0 * 2 * p[0] + c0 * 3 * p[1];
    // FBX: the same point with v up, through translation + rotation x scale.
    const double fu = p[0], fv = 1 - p[1];
    const double u = t.at(0) + cf * s.at(0) * fu - sf * s.at(1) * fv,
                 v = t.at(1) + sf * s.at(0) * fu + cf * s.at(1) * fv;
    EXPECT_NEAR(u, gu, 1e-12);
    EXPECT_NEAR(v, 1 - gv, 1e-12);
  }
}

}  // namespace
}  // namespace rigloft::test
