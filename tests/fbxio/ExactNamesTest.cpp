// Names as readers find them with the writer's "EXACT NAMES": 7.4 files
// (tied by id) keep every name as the scene holds it, UTF-8, "::" and
// duplicates included; 6.1 files (tied by name) make each kind's names
// unique and nothing more; without the option, both name as they always
// have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

class ExactNames : public WrittenScene {
 protected:
  void Build() {
    for (const char* name : {"Arm", "Arm", "Arm::手", ""}) AddTriangle(scene->Root(), name);
    KFbxMesh* mesh = AddTriangle(scene->Root(), "Body");
    for (const char* name : {"Red", "Red"}) mesh->Node()->AddSource(m->CreateObject<KFbxSurfacePhong>(name));
  }
};

TEST_F(ExactNames, NamesAreKeptWhereTheFormatAllows) {
  const struct {
    FbxFileFormat format;
    bool exact;
    std::vector<std::string> models, materials;
  } cases[] = {
      {kBinary74,
       true,
       {"Model::Arm", "Model::Arm", "Model::Arm::手", "Model::", "Model::Body"},
       {"Material::Red", "Material::Red"}},
      {kAscii74,
       true,
       {"Model::Arm", "Model::Arm", "Model::Arm::手", "Model::", "Model::Body"},
       {"Material::Red", "Material::Red"}},
      {kBinary61,
       true,
       {"Model::Arm", "Model::Arm_1", "Model::Arm::手", "Model::", "Model::Body"},
       {"Material::Red", "Material::Red_1"}},
      {kBinary74,
       false,
       {"Model::Arm", "Model::Arm_1", "Model::Arm::手", "Model::", "Model::Body"},
       {"Material::Red", "Material::Red_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.format) + (c.exact ? " exact names" : ""));
    TearDown();
    SetUp();
    Build();
    exactNames = c.exact;
    const FbxRecord root = Read(c.format);
    std::vector<std::string> models, materials;
    const size_t nameAt = c.format.version == FbxFileVersion::kFbx74 ? 1 : 0;
    for (const FbxRecord* o : ObjectsOf(root, "Model"))
      if (o->values.size() > nameAt + 1 && o->values[nameAt + 1].Text() == "Mesh")
        models.push_back(o->values[nameAt].Text());
    for (const FbxRecord* o : ObjectsOf(root, "Material")) materials.push_back(o->values.at(nameAt).Text());
    EXPECT_EQ(models, c.models);
    EXPECT_EQ(materials, c.materials);
  }
}

// Materials and textures that meshes use only through their layers join the
// scene while it is written; 6.1 makes their names unique all the same (its
// connections name them), 7.4 keeps them.
TEST_F(ExactNames, MaterialsAndTexturesMeshesBringAreUniqueIn61) {
  for (const char* name : {"Left", "Right"}) {
    KFbxMesh* mesh = AddTriangle(scene->Root(), name);
    AddMaterial(mesh, "Red");
    mesh->LayerAt(0)->SetElementOf(eKindDiffuse, AllSame<LayerElementTexture>(MakeTexture("Map", "map.png")));
  }
  exactNames = true;
  const struct {
    FbxFileFormat format;
    std::vector<std::string> connections;
  } cases[] = {
      {kBinary61,
       {"OO Material::Red -> Model::Left", "OO Texture::Map -> Model::Left", "OO Video::Map -> Texture::Map",
        "OO Material::Red_1 -> Model::Right", "OO Texture::Map_1 -> Model::Right",
        "OO Video::Map_1 -> Texture::Map_1"}},
      {kBinary74,
       {"OP Texture::Map -> Material::Red DiffuseColor", "OO Material::Red -> Model::Left",
        "OP Texture::Map -> Material::Red DiffuseColor", "OO Material::Red -> Model::Right",
        "OO Video::Map -> Texture::Map", "OO Video::Map -> Texture::Map"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.format));
    const FbxRecord root = Read(c.format);
    std::vector<std::string> connections;
    for (const std::string& text : ConnectionTexts(root))
      if (text.find("Material::") != std::string::npos || text.find("Texture::") != std::string::npos)
        connections.push_back(text);
    EXPECT_EQ(connections, c.connections);
  }
}

}  // namespace
}  // namespace rigloft::test
