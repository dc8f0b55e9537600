// A material's maps as readers find them: each texture channel's textures
// tied to the material property of that channel in 7.4 files, and the
// scene's own ties of textures to named properties in both formats.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

class MaterialMaps : public WrittenScene {};

struct ChannelCase {
  int channel;
  const char* property;
};

std::ostream& operator<<(std::ostream& out, const ChannelCase& c) {
  return out << "channel " << c.channel << " (" << c.property << ")";
}

class ChannelProperties : public MaterialMaps, public ::testing::WithParamInterface<ChannelCase> {};

// A texture in a channel's slot is tied to the property readers take that
// channel's maps from (Blender, assimp and three.js look them up by these
// names), in binary and ASCII alike.
TEST_P(ChannelProperties, TextureIsTiedToTheChannelsMaterialProperty) {
  KFbxMesh* mesh = AddTriangle(scene->Root(), "Prop");
  AddMaterial(mesh, "Metal");
  KFbxTexture* texture = MakeTexture("Map", "map.png");
  ASSERT_TRUE(mesh->LayerAt(0)->SetElementOf(GetParam().channel, AllSame<LayerElementTexture>(texture)));
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    EXPECT_EQ(ConnectionsWith(root, "Texture::Map -> "),
              std::vector<std::string>{std::string("OP Texture::Map -> Material::Metal ") + GetParam().property});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelProperties,
                         ::testing::Values(ChannelCase{3, "DiffuseColor"}, ChannelCase{10, "EmissiveColor"},
                                           ChannelCase{11, "EmissiveFactor"}, ChannelCase{12, "AmbientColor"},
                                           ChannelCase{13, "AmbientFactor"}, ChannelCase{14, "DiffuseFactor"},
                                           ChannelCase{15, "SpecularColor"}, ChannelCase{16, "NormalMap"},
                                           ChannelCase{17, "SpecularFactor"}, ChannelCase{18, "ShininessExponent"},
                                           ChannelCase{19, "Bump"}, ChannelCase{20, "TransparentColor"},
                                           ChannelCase{21, "TransparencyFactor"}, ChannelCase{22, "ReflectionColor"},
                                           ChannelCase{23, "ReflectionFactor"}));

// Every channel of every layer is tied, each (texture, material, property)
// once, channel by channel: a base colour map, a normal map and an emissive
// map on one material; a second layer's diffuse texture, read with the
// first layer's materials; a texture that two materials' polygons share is
// tied to both.
TEST_F(MaterialMaps, EveryChannelOfEveryLayerIsTiedOnce) {
  KFbxMesh* mesh =
      AddMesh(scene->Root(), "Body", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}, {{0, 1, 2}, {2, 1, 3}});
  auto* skin = m->CreateObject<KFbxSurfacePhong>("Skin");
  auto* cloth = m->CreateObject<KFbxSurfacePhong>("Cloth");
  auto* materials = m->CreateLayerElement<LayerElementMaterial>("");
  materials->DirectArray() = {skin, cloth};
  materials->SetMapping(eByPolygon);
  materials->SetReference(eIndexToDirect);
  materials->IndexArray() = {0, 1};
  mesh->LayerAt(0)->SetElementOf(eKindMaterials, materials);
  KFbxTexture* base = MakeTexture("Base", "base.png");
  KFbxTexture* normal = MakeTexture("Normal", "normal.png");
  KFbxTexture* glow = MakeTexture("Glow", "glow.png");
  KFbxTexture* decal = MakeTexture("Decal", "decal.png");
  // Base colour on both polygons (both materials), the normal map on the
  // first only, the glow map on the second only.
  auto* diffuse = m->CreateLayerElement<LayerElementTexture>("");
  diffuse->DirectArray() = {base};
  diffuse->SetMapping(eByPolygon);
  diffuse->SetReference(eIndexToDirect);
  diffuse->IndexArray() = {0, 0};
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, diffuse);
  auto* normals = m->CreateLayerElement<LayerElementTexture>("");
  normals->DirectArray() = {normal};
  normals->SetMapping(eByPolygon);
  normals->SetReference(eIndexToDirect);
  normals->IndexArray() = {0, -1};
  mesh->LayerAt(0)->SetElementOf(16, normals);
  auto* emissive = m->CreateLayerElement<LayerElementTexture>("");
  emissive->DirectArray() = {glow};
  emissive->SetMapping(eByPolygon);
  emissive->SetReference(eIndexToDirect);
  emissive->IndexArray() = {-1, 0};
  mesh->LayerAt(0)->SetElementOf(10, emissive);
  mesh->LayerAt(mesh->AddLayer())->SetElementOf(eKindDiffuse, AllSame<LayerElementTexture>(decal));
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    EXPECT_EQ(ConnectionsWith(root, "OP Texture::"), (std::vector<std::string>{
                                                         "OP Texture::Base -> Material::Skin DiffuseColor",
                                                         "OP Texture::Base -> Material::Cloth DiffuseColor",
                                                         "OP Texture::Decal -> Material::Skin DiffuseColor",
                                                         "OP Texture::Decal -> Material::Cloth DiffuseColor",
                                                         "OP Texture::Glow -> Material::Cloth EmissiveColor",
                                                         "OP Texture::Normal -> Material::Skin NormalMap",
                                                     }));
  }
}

// A texture the scene ties to a material property by name (a map no channel
// holds) is written as tied to that property, in both formats, and only so:
// no object connection to the material besides. A tie the channels make as
// well is written once.
TEST_F(MaterialMaps, SceneTiesAreWrittenAsPropertyConnectionsInBothFormats) {
  KFbxMesh* mesh = AddTriangle(scene->Root(), "Prop");
  KFbxSurfacePhong* material = AddMaterial(mesh, "Metal");
  KFbxTexture* base = MakeTexture("Base", "base.png");
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, AllSame<LayerElementTexture>(base));
  KFbxTexture* occlusion = MakeTexture("Occlusion", "occlusion.png");
  ASSERT_TRUE(material->AddPropertySource("OcclusionMap", occlusion));
  ASSERT_TRUE(material->AddPropertySource("DiffuseColor", base));
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    EXPECT_EQ(ConnectionsWith(root, "-> Material::"), (std::vector<std::string>{
                                                          "OP Texture::Base -> Material::Metal DiffuseColor",
                                                          "OP Texture::Occlusion -> Material::Metal OcclusionMap",
                                                      }));
    ASSERT_NE(ObjectRecord(root, "Texture", "Texture::Occlusion"), nullptr);
    EXPECT_EQ(ConnectionsWith(root, "-> Texture::Occlusion"),
              std::vector<std::string>{"OO Video::Occlusion -> Texture::Occlusion"});
  }
  for (const FbxFileFormat& format : {kBinary61, kAscii61}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    EXPECT_EQ(ConnectionsWith(root, "-> Material::"), (std::vector<std::string>{
                                                          "OP Texture::Occlusion -> Material::Metal OcclusionMap",
                                                          "OP Texture::Base -> Material::Metal DiffuseColor",
                                                      }));
    ASSERT_NE(ObjectRecord(root, "Texture", "Texture::Occlusion"), nullptr);
  }
}

// Alpha as readers take it: a material with a white TransparentColor and a
// TransparencyFactor of 1 - alpha is written with those rows and the
// derived Opacity alpha, in both formats (Blender and three.js read 1 -
// TransparencyFactor, assimp reads Opacity).
TEST_F(MaterialMaps, AlphaIsWrittenAsTransparencyAndTheDerivedOpacity) {
  KFbxMesh* mesh = AddTriangle(scene->Root(), "Glass");
  KFbxSurfacePhong* material = AddMaterial(mesh, "Glass");
  ASSERT_TRUE(material->FindProperty("TransparentColor").Set(Double3{1, 1, 1}));
  ASSERT_TRUE(material->FindProperty("TransparencyFactor").Set(0.75));
  for (const FbxFileFormat& format : {kBinary74, kAscii74, kBinary61, kAscii61}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const FbxRecord* record = ObjectRecord(root, "Material", "Material::Glass");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(RowNumbers(PropertyRow(record, "TransparentColor")), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(RowNumbers(PropertyRow(record, "TransparencyFactor")), std::vector<double>{0.75});
    EXPECT_EQ(RowNumbers(PropertyRow(record, "Opacity")), std::vector<double>{0.25});
  }
  // The rows are the material's only while written.
  EXPECT_FALSE(material->FindProperty("Opacity").IsValid());
}

}  // namespace
}  // namespace rigloft::test
