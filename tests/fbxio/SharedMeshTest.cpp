// One mesh shown by several nodes (a crate standing twice, once under a
// bone) as readers find it: one 7.4 Geometry connected to every Model that
// shows it, its skin and its material indices with it; in 6.1, the mesh
// inside each Model, the models' names unique, its skin written once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/KFbxCluster.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSkin.h"
#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

// Names as a converted asset's are written (EXACT NAMES): as given in 7.4,
// unique where 6.1 needs it.
class SharedMesh : public WrittenScene {
 protected:
  SharedMesh() { exactNames = true; }

  // "Crate" on the root owns the mesh (a quad of two triangles, material
  // "Wood" on both, a skin on "Hand"); a second "Crate" under the limb node
  // "Hand" shows it.
  void Build(const char* secondName) {
    hand = m->CreateObject<KFbxNode>("Hand");
    auto* limb = m->CreateObject<KFbxSkeleton>("");
    limb->SetSkeletonType(KFbxSkeleton::eLimbNode);
    hand->SetNodeAttribute(limb);
    scene->Root()->AddChild(hand);
    mesh = AddMesh(scene->Root(), "Crate", {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}, {2, 2, 0, 1}},
                   {{0, 1, 2}, {2, 1, 3}});
    AddMaterial(mesh, "Wood");
    auto* skin = m->CreateObject<KFbxSkin>("Skin");
    auto* cluster = m->CreateObject<KFbxCluster>("Bind");
    cluster->SetLinkNode(hand);
    cluster->AddWeightedPoint(0, 1.0);
    skin->AttachCluster(cluster);
    ASSERT_GE(mesh->AttachDeformer(skin), 0);
    second = m->CreateObject<KFbxNode>(secondName);
    second->SetNodeAttribute(mesh);
    second->SetLocalTranslation({0, 5, 0, 1});
    hand->AddChild(second);
  }

  KFbxNode* hand = nullptr;
  KFbxNode* second = nullptr;
  KFbxMesh* mesh = nullptr;
};

int DefinedCount(const FbxRecord& root, const std::string& kind) {
  for (const FbxRecord& type : root.Find("Definitions")->children)
    if (type.name == "ObjectType" && type.values.at(0).Text() == kind)
      return static_cast<int>(Number(type.Find("Count")->values.at(0)));
  return 0;
}

TEST_F(SharedMesh, OneGeometryIn74ConnectedToEveryModelThatShowsIt) {
  Build("Crate");
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const std::vector<const FbxRecord*> geometries = ObjectsOf(root, "Geometry");
    ASSERT_EQ(geometries.size(), 1u);
    EXPECT_EQ(geometries[0]->values.at(1).Text(), "Geometry::Crate");
    EXPECT_EQ(DefinedCount(root, "Geometry"), 1);
    EXPECT_EQ(NumbersOf(geometries[0]->Find("Vertices")), (std::vector<double>{0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0}));
    EXPECT_EQ(NumbersOf(geometries[0]->Find("LayerElementMaterial")->Find("Materials")), std::vector<double>{0});
    // Both models are "Crate" (7.4 ties by id): told apart by their parents.
    const std::vector<const FbxRecord*> models = ObjectsOf(root, "Model");
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[2]->values.at(2).Text(), "Mesh");
    const int64_t first = models[1]->values.at(0).integer, shown = models[2]->values.at(0).integer;
    const int64_t geometry = geometries[0]->values.at(0).integer;
    std::vector<std::string> ties;
    for (const FbxRecord& c : root.Find("Connections")->children) {
      const int64_t child = c.values.at(1).integer, parent = c.values.at(2).integer;
      const auto who = [&](int64_t id) {
        return id == first ? "first" : id == shown ? "second" : id == geometry ? "geometry" : "";
      };
      if (*who(child) || *who(parent))
        ties.push_back(NamesById(root).at(child) + " " + who(child) + " -> " + NamesById(root).at(parent) + " " +
                       who(parent));
    }
    EXPECT_EQ(ties, (std::vector<std::string>{
                        "Model::Crate first -> root ",
                        "Geometry::Crate geometry -> Model::Crate first",
                        "Material::Wood  -> Model::Crate first",
                        "Model::Crate second -> Model::Hand ",
                        "Geometry::Crate geometry -> Model::Crate second",
                        "Material::Wood  -> Model::Crate second",
                        "Deformer::Skin  -> Geometry::Crate geometry",
                    }));
  }
}

TEST_F(SharedMesh, MeshInsideEachModelIn61WithUniqueNamesAndOneSkin) {
  Build("Crate");
  for (const FbxFileFormat& format : {kBinary61, kAscii61}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    for (const char* name : {"Model::Crate", "Model::Crate_1"}) {
      SCOPED_TRACE(name);
      const FbxRecord* model = ObjectRecord(root, "Model", name);
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(model->values.at(1).Text(), "Mesh");
      EXPECT_EQ(NumbersOf(model->Find("Vertices")), (std::vector<double>{0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0}));
      EXPECT_EQ(NumbersOf(model->Find("LayerElementMaterial")->Find("Materials")), std::vector<double>{0});
    }
    EXPECT_EQ(DefinedCount(root, "Geometry"), 2);
    EXPECT_EQ(ConnectionsWith(root, "Crate"), (std::vector<std::string>{
                                                  "OO Model::Crate -> Model::Scene",
                                                  "OO Model::Crate_1 -> Model::Hand",
                                                  "OO Material::Wood -> Model::Crate_1",
                                                  "OO Material::Wood -> Model::Crate",
                                                  "OO Deformer::Skin -> Model::Crate",
                                              }));
  }
}

// The node showing another's mesh may be destroyed; the owner's goes with
// the mesh: the file then holds what is left.
TEST_F(SharedMesh, DestroyingTheOwnerTakesTheMeshFromTheOthers) {
  Build("Copy");
  KFbxNode* owner = mesh->Node();
  ASSERT_NE(owner, second);
  second->DestroyObject();
  EXPECT_TRUE(m->Owns(mesh));
  owner->DestroyObject();
  EXPECT_FALSE(m->Owns(mesh));
  const FbxRecord root = Read(kBinary74);
  EXPECT_TRUE(ObjectsOf(root, "Geometry").empty());
}

}  // namespace
}  // namespace rigloft::test
