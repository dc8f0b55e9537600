// The names a written file gives objects (WrittenNames.h), rule by rule, and
// the scene they come from left as it was.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fbxio/WrittenNames.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxSkin.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "tests/fbxio/SceneExportTest.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

class WrittenNamesTest : public SceneExportTest {
 protected:
  WrittenNamesTest() : SceneExportTest({2026, 12, 13, 10, 20, 30, 400}) {}

  KFbxNode* AddNode(const char* name, KFbxNode* parent = nullptr) {
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    (parent ? parent : scene->Root())->AddChild(node);
    return node;
  }
  std::vector<std::string> Written(const std::vector<KFbxObject*>& objects) {
    WrittenNames names;
    names.Make(*scene);
    std::vector<std::string> out;
    for (const KFbxObject* o : objects) out.push_back(names.PrefixedNameOf(*o));
    return out;
  }
};

TEST_F(WrittenNamesTest, ModelsYieldToStandingNamesAndToEarlierHolders) {
  struct Case {
    std::vector<const char*> nodes;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {{"a", "b"}, {"Model::a", "Model::b"}},
      {{"a", "a", "a"}, {"Model::a", "Model::a_1", "Model::a_2"}},
      // "a_1" is carried by a later node: the second "a" skips it.
      {{"a", "a", "a_1"}, {"Model::a", "Model::a_2", "Model::a_1"}},
      // Standing names: the root as the connections name it, the camera
      // switcher and the default cameras.
      {{"Scene", "Camera Switcher", "Producer Top", "Producer Top"},
       {"Model::Scene_1", "Model::Camera Switcher_1", "Model::Producer Top_1", "Model::Producer Top_2"}},
      // The root's own name, as the takes write it, yields too.
      {{"RootNode", "RootNode"}, {"Model::RootNode_1", "Model::RootNode_2"}},
      {{"", ""}, {"Model::", "Model::_1"}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    std::vector<KFbxObject*> nodes;
    for (const char* name : c.nodes) nodes.push_back(AddNode(name));
    EXPECT_EQ(Written(nodes), c.written) << c.written.front();
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->Name(), c.nodes[i]);  // the scene keeps its names
  }
}

TEST_F(WrittenNamesTest, AttributesDeformersAndClustersTakeTheirNodesWrittenNames) {
  KFbxNode* first = AddNode("Arm");
  KFbxNode* second = AddNode("Arm");  // written Arm_1
  KFbxNode* body = AddNode("Body");
  auto* unnamedNull = m->CreateObject<KFbxNull>("");
  second->SetNodeAttribute(unnamedNull);
  auto* namedNull = m->CreateObject<KFbxNull>("Box");
  first->SetNodeAttribute(namedNull);
  auto* mesh = m->CreateObject<KFbxMesh>("");
  body->SetNodeAttribute(mesh);

  auto* unnamedSkin = m->CreateObject<KFbxSkin>("");
  auto* namedSkin = m->CreateObject<KFbxSkin>("body_skin");
  auto* cluster = m->CreateObject<KFbxCluster>("");
  cluster->SetLinkNode(second);
  auto* named = m->CreateObject<KFbxCluster>("body_a");
  named->SetLinkNode(first);
  unnamedSkin->AttachCluster(cluster);
  namedSkin->AttachCluster(named);
  mesh->AttachDeformer(unnamedSkin);
  mesh->AttachDeformer(namedSkin);

  WrittenNames names;
  names.Make(*scene);
  // Attribute indices count the scene's attributes: the camera switcher's is 0.
  EXPECT_EQ(names.NameOf(*unnamedNull), "Arm_1");
  EXPECT_EQ(names.NameOf(*namedNull), "Box_2");
  EXPECT_EQ(names.PrefixedNameOf(*unnamedSkin), "Deformer::Skin Body");
  EXPECT_EQ(names.PrefixedNameOf(*namedSkin), "Deformer::body_skin_1");
  EXPECT_EQ(names.PrefixedNameOf(*cluster), "SubDeformer::Cluster Arm_1");
  EXPECT_EQ(names.PrefixedNameOf(*named), "SubDeformer::body_a_1");
  for (const KFbxObject* o : std::initializer_list<const KFbxObject*>{unnamedNull, unnamedSkin, cluster})
    EXPECT_EQ(o->Name(), "");
}

// The three namings on one scene: two models "Arm" (one of them "Scene", a
// standing name), a named and an unnamed attribute, two skins named "Skin"
// and one unnamed, two clusters "bind" and two materials "Red". Unique (the
// plug-in's files) appends indices and makes every kind unique; unique where
// linked (6.1 files of a converted asset) only makes each kind unique;
// as given (7.4 files of one) keeps every name. Unnamed objects are named
// after their nodes in every naming.
TEST_F(WrittenNamesTest, NamingsKeepNamesAsFarAsTheFormatAllows) {
  KFbxNode* arm = AddNode("Arm");
  KFbxNode* arm2 = AddNode("Arm");
  KFbxNode* scenic = AddNode("Scene");
  KFbxNode* body = AddNode("腕");
  auto* box = m->CreateObject<KFbxNull>("Box");
  arm->SetNodeAttribute(box);
  auto* unnamed = m->CreateObject<KFbxNull>("");
  arm2->SetNodeAttribute(unnamed);
  auto* mesh = m->CreateObject<KFbxMesh>("");
  body->SetNodeAttribute(mesh);
  auto* skinA = m->CreateObject<KFbxSkin>("Skin");
  auto* skinB = m->CreateObject<KFbxSkin>("Skin");
  auto* skinC = m->CreateObject<KFbxSkin>("");
  auto* bindA = m->CreateObject<KFbxCluster>("bind");
  auto* bindB = m->CreateObject<KFbxCluster>("bind");
  bindA->SetLinkNode(arm);
  bindB->SetLinkNode(arm2);
  skinA->AttachCluster(bindA);
  skinB->AttachCluster(bindB);
  for (KFbxSkin* skin : {skinA, skinB, skinC}) mesh->AttachDeformer(skin);
  auto* red = m->CreateObject<KFbxSurfaceLambert>("Red");
  auto* red2 = m->CreateObject<KFbxSurfaceLambert>("Red");
  body->AddSource(red);
  body->AddSource(red2);
  const std::vector<KFbxObject*> objects{arm,   arm2,  scenic, body,  box, unnamed, skinA,
                                         skinB, skinC, bindA,  bindB, red, red2};
  const struct {
    WrittenNames::Naming naming;
    std::vector<std::string> written;
  } cases[] = {
      {WrittenNames::Naming::kUnique,
       {"Model::Arm", "Model::Arm_1", "Model::Scene_1", "Model::腕", "Geometry::Box_1", "Geometry::Arm_1",
        "Deformer::Skin_0", "Deformer::Skin_1", "Deformer::Skin 腕", "SubDeformer::bind_0", "SubDeformer::bind_1",
        "Material::Red", "Material::Red_1"}},
      {WrittenNames::Naming::kUniqueWhereLinked,
       {"Model::Arm", "Model::Arm_1", "Model::Scene_1", "Model::腕", "Geometry::Box", "Geometry::Arm_1",
        "Deformer::Skin", "Deformer::Skin_1", "Deformer::Skin 腕", "SubDeformer::bind", "SubDeformer::bind_1",
        "Material::Red", "Material::Red_1"}},
      {WrittenNames::Naming::kAsGiven,
       {"Model::Arm", "Model::Arm", "Model::Scene", "Model::腕", "Geometry::Box", "Geometry::Arm", "Deformer::Skin",
        "Deformer::Skin", "Deformer::Skin 腕", "SubDeformer::bind", "SubDeformer::bind", "Material::Red",
        "Material::Red"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.naming));
    WrittenNames names;
    names.Make(*scene, c.naming);
    std::vector<std::string> written;
    for (const KFbxObject* o : objects) written.push_back(names.PrefixedNameOf(*o));
    EXPECT_EQ(written, c.written);
    std::set<int64_t> ids;
    for (const KFbxObject* o : objects) ids.insert(names.IdOf(*o));
    EXPECT_EQ(ids.size(), objects.size());  // ids tell the namesakes apart
  }
}

TEST_F(WrittenNamesTest, PosesAndMaterialsAreUniqueWithinTheirKind) {
  KFbxNode* node = AddNode("Pose");  // another kind: no clash
  auto* a = m->CreateObject<KFbxPose>("Pose");
  auto* b = m->CreateObject<KFbxPose>("Pose");
  scene->AddSource(a);
  scene->AddSource(b);
  auto* red = m->CreateObject<KFbxSurfaceLambert>("Red");
  auto* red2 = m->CreateObject<KFbxSurfacePhong>("Red");
  node->AddSource(red);
  node->AddSource(red2);
  EXPECT_EQ(Written({node, a, b, red, red2}), (std::vector<std::string>{"Model::Pose", "Pose::Pose", "Pose::Pose_1",
                                                                        "Material::Red", "Material::Red_1"}));
}

TEST_F(WrittenNamesTest, IdsAreNonZeroUniqueAndTheSameForTheSameScene) {
  for (const char* name : {"a", "b", "a"}) AddNode(name);
  auto* material = m->CreateObject<KFbxSurfaceLambert>("later");
  WrittenNames first, second;
  first.Make(*scene);
  second.Make(*scene);
  // An object that joins after the rules keeps its name and gets the next id.
  EXPECT_EQ(first.IdOf(*material), 0);
  scene->Root()->AddSource(material);
  first.AddRemaining(*scene);
  second.AddRemaining(*scene);
  EXPECT_EQ(first.NameOf(*material), "later");
  std::set<int64_t> ids;
  for (const KFbxObject* o : scene->SourcesOf(KFbxObject::StaticClassId())) {
    const int64_t id = first.IdOf(*o);
    EXPECT_NE(id, 0) << o->Name();
    EXPECT_EQ(id, second.IdOf(*o)) << o->Name();
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), first.Count());
}

// Writing changes no name: the same scene written twice gives the same file
// (a writer that renamed would write "a_1_1" the second time).
TEST_F(WrittenNamesTest, TheSameSceneWrittenTwiceGivesTheSameFile) {
  AddNode("a");
  AddNode("a");
  auto* skin = m->CreateObject<KFbxSkin>("s");
  scene->AddSource(skin);
  ASSERT_TRUE(Export(kAscii61, path));
  const std::string once = test::ReadBytes(path);
  ASSERT_TRUE(Export(kAscii61, path));
  EXPECT_EQ(test::ReadBytes(path), once);
  EXPECT_NE(once.find("\"Model::a_1\""), std::string::npos);
  EXPECT_NE(once.find("\"Deformer::s_0\""), std::string::npos);
}

}  // namespace
}  // namespace rigloft
