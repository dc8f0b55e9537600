// The 7.4 record writers on a small scene of their own: a mesh with a
// textured material and a keyed two-bone skeleton, written binary and
// ASCII, read back with the project's reader and compared with literal
// expectations: the property templates and the rows left to them, the ids
// of the plan, and the object-object and object-property connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "anim/KFCurve.h"
#include "anim/KFCurveNode.h"
#include "reader/FbxReader.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "tests/fbxio/SceneExportTest.h"

namespace rigloft {
namespace {

class Records74 : public SceneExportTest {
 protected:
  Records74() : SceneExportTest({2026, 5, 6, 7, 8, 9, 10}) {}

  void SetUp() override {
    SceneExportTest::SetUp();
    // "Body": a triangle with a Phong material and its texture by polygon.
    KFbxNode* body = m->CreateObject<KFbxNode>("Body");
    KFbxMesh* mesh = m->CreateObject<KFbxMesh>("");
    body->SetNodeAttribute(mesh);
    scene->Root()->AddChild(body);
    mesh->ResizeControlPoints(3);
    mesh->ControlPoints().assign({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    mesh->StartPolygon(-1, -1, 0, true);
    for (int c : {0, 1, 2}) mesh->AppendPolygonVertex(c, -1);
    auto* material = m->CreateObject<KFbxSurfacePhong>("Skin");
    auto* texture = m->CreateObject<KFbxTexture>("Face");
    texture->SetFilePath("face.png");
    auto* materials = m->CreateLayerElement<LayerElementMaterial>("");
    auto* textures = m->CreateLayerElement<LayerElementTexture>("Diffuse Texture");
    materials->DirectArray().push_back(material);
    textures->DirectArray().push_back(texture);
    for (LayerElement* e : std::initializer_list<LayerElement*>{materials, textures}) {
      e->SetMapping(eByPolygon);
      e->SetReference(eIndexToDirect);
      e->IndexArray() = {0};
    }
    mesh->LayerAt(0)->SetElementOf(eKindMaterials, materials);
    mesh->LayerAt(0)->SetElementOf(eKindDiffuse, textures);
    // "Hip" and its child "Leg"; Hip moved and keyed in "Walk".
    hip = AddBone("Hip", scene->Root());
    AddBone("Leg", hip);
    hip->SetLocalTranslation({0, 10, 0, 1});
    hip->CreateTakeNode("Walk");
    hip->SetCurrentTakeNode("Walk");
    KFCurve* curve = hip->CurrentTakeNode()->CurveAt("Transform", "T", "X");
    ASSERT_NE(curve, nullptr);
    curve->BeginKeyEdit();
    KTime t;
    curve->SetKeyValue(curve->AddKey(t), 0.0f);
    t.SetSeconds(1.0);
    curve->SetKeyValue(curve->AddKey(t), 5.0f);
    curve->EndKeyEdit();
    scene->SetCurrentTakeName("Walk");
  }

  KFbxNode* AddBone(const char* name, KFbxNode* parent) {
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>("");
    skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
    node->SetNodeAttribute(skeleton);
    parent->AddChild(node);
    return node;
  }

  // Writes a fresh copy of the scene (a write brings the pre-write pass's
  // videos into the scene, which a second write would name differently).
  FbxRecord Read(const FbxFileFormat& format) {
    if (written_) {
      TearDown();
      SetUp();
    }
    written_ = true;
    EXPECT_TRUE(Export(format, path)) << format;
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    return root;
  }

  KFbxNode* hip = nullptr;

 private:
  bool written_ = false;
};

// A number as read back: text files hold whole numbers as integers.
double NumberOf(const FbxValue& v) { return v.IsInteger() ? static_cast<double>(v.integer) : v.number; }

// "Kind::Name" of every object by id, the root (id 0) as "root".
std::map<int64_t, std::string> NamesById(const FbxRecord& root) {
  std::map<int64_t, std::string> names{{0, "root"}};
  if (const FbxRecord* objects = root.Find("Objects"))
    for (const FbxRecord& o : objects->children) names[o.values.at(0).integer] = o.values.at(1).Text();
  return names;
}

std::vector<std::string> RowNames(const FbxRecord& block) {
  std::vector<std::string> out;
  if (const FbxRecord* p = block.Find("Properties70"))
    for (const FbxRecord& row : p->children) out.push_back(row.values.at(0).Text());
  return out;
}

const FbxRecord* Row(const FbxRecord& block, const std::string& name) {
  if (const FbxRecord* p = block.Find("Properties70"))
    for (const FbxRecord& row : p->children)
      if (row.values.at(0).Text() == name) return &row;
  return nullptr;
}

const FbxRecord* ObjectNamed(const FbxRecord& root, const std::string& kindAndName) {
  for (const FbxRecord& o : root.Find("Objects")->children)
    if (o.values.at(1).Text() == kindAndName) return &o;
  return nullptr;
}

// Every kind is counted before the first object, and the kinds written with
// properties hold their class's template.
TEST_F(Records74, DefinitionsCountEveryKindWithTheTemplatesOfTheirClasses) {
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const FbxRecord* definitions = root.Find("Definitions");
    ASSERT_NE(definitions, nullptr);
    EXPECT_EQ(definitions->Find("Count")->values.at(0).integer, 14);
    std::vector<std::string> kinds;
    for (const FbxRecord& type : definitions->children) {
      if (type.name != "ObjectType") continue;
      std::string text = type.values.at(0).Text() + " " + std::to_string(type.Find("Count")->values.at(0).integer);
      for (const FbxRecord& t : type.children)
        if (t.name == "PropertyTemplate") text += " " + t.values.at(0).Text();
      kinds.push_back(text);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"GlobalSettings 1", "Model 3 FbxNode", "NodeAttribute 2 FbxSkeleton",
                                               "Geometry 1 FbxMesh", "Material 1 FbxSurfacePhong",
                                               "Texture 1 FbxFileTexture", "Video 1", "AnimationStack 1",
                                               "AnimationLayer 1", "AnimationCurveNode 1", "AnimationCurve 1"}));
  }
}

// An object's rows are only those whose value differs from its class's
// template: the moved Hip has its translation, Leg, left where it was made,
// has none; every row an object has, its template has too.
TEST_F(Records74, RowsEqualToTheTemplateAreLeftToIt) {
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const FbxRecord* nodeTemplate = nullptr;
    for (const FbxRecord& type : root.Find("Definitions")->children)
      if (type.name == "ObjectType" && type.values.at(0).Text() == "Model")
        nodeTemplate = type.Find("PropertyTemplate");
    ASSERT_NE(nodeTemplate, nullptr);
    const FbxRecord* templateRow = Row(*nodeTemplate, "Lcl Translation");
    ASSERT_NE(templateRow, nullptr);
    ASSERT_EQ(templateRow->values.size(), 7u);
    EXPECT_EQ(NumberOf(templateRow->values[5]), 0.0);
    const FbxRecord* hipModel = ObjectNamed(root, "Model::Hip");
    const FbxRecord* legModel = ObjectNamed(root, "Model::Leg");
    ASSERT_TRUE(hipModel && legModel);
    const FbxRecord* moved = Row(*hipModel, "Lcl Translation");
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->values.size(), 7u);
    EXPECT_EQ(moved->values[1].Text(), "Lcl Translation");
    EXPECT_EQ(moved->values[3].Text(), "A+");
    EXPECT_EQ(NumberOf(moved->values[4]), 0.0);
    EXPECT_EQ(NumberOf(moved->values[5]), 10.0);
    EXPECT_EQ(NumberOf(moved->values[6]), 0.0);
    EXPECT_EQ(Row(*legModel, "Lcl Translation"), nullptr);
    const std::vector<std::string> all = RowNames(*nodeTemplate);
    EXPECT_GT(all.size(), RowNames(*hipModel).size());
    for (const FbxRecord* model : {hipModel, legModel})
      for (const std::string& name : RowNames(*model))
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
  }
}

// The scene's objects keep the written-names table's ids (the root is 0);
// the objects only 7.4 files have follow the table's last id in plan order:
// the take's stack, its layer, the curve node, its curve, the document.
TEST_F(Records74, PlanIdsFollowTheWrittenNamesInPlanOrder) {
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    int64_t lastSceneId = 0;
    std::vector<int64_t> planned;
    std::vector<int64_t> all;
    for (const FbxRecord& o : root.Find("Objects")->children) {
      const int64_t id = o.values.at(0).integer;
      all.push_back(id);
      if (o.name.rfind("Animation", 0) == 0) {
        planned.push_back(id);
      } else {
        EXPECT_GT(id, 0) << o.values.at(1).Text();
        lastSceneId = std::max(lastSceneId, id);
      }
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id is used twice";
    const FbxRecord* document = root.Find("Documents")->Find("Document");
    ASSERT_NE(document, nullptr);
    planned.push_back(document->values.at(0).integer);
    EXPECT_EQ(document->Find("RootNode")->values.at(0).integer, 0);
    const std::vector<int64_t> expected{lastSceneId + 1, lastSceneId + 2, lastSceneId + 3, lastSceneId + 4,
                                        lastSceneId + 5};
    EXPECT_EQ(planned, expected);
    const std::map<int64_t, std::string> names = NamesById(root);
    EXPECT_EQ(names.at(lastSceneId + 1), "AnimStack::Walk");
    EXPECT_EQ(names.at(lastSceneId + 2), "AnimLayer::BaseLayer");
    EXPECT_EQ(names.at(lastSceneId + 3), "AnimCurveNode::T");
  }
}

// Each object is tied to its parent by id ("OO"); a texture to its
// material's colour, a curve node to the property it animates and a curve to
// its component by property name ("OP").
TEST_F(Records74, ConnectionsTieObjectsByIdAndPropertiesByName) {
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const std::map<int64_t, std::string> names = NamesById(root);
    const auto nameOf = [&](const FbxValue& v) {
      const auto it = names.find(v.integer);
      return it == names.end() ? "id " + std::to_string(v.integer) : it->second;
    };
    std::vector<std::string> connections;
    for (const FbxRecord& c : root.Find("Connections")->children) {
      ASSERT_EQ(c.name, "C");
      std::string text = c.values.at(0).Text() + " " + nameOf(c.values.at(1)) + " -> " + nameOf(c.values.at(2));
      if (c.values.size() > 3) text += " " + c.values[3].Text();
      connections.push_back(text);
    }
    EXPECT_EQ(connections, (std::vector<std::string>{
                               "OO Model::Body -> root",
                               "OO Geometry::Body -> Model::Body",
                               "OP Texture::Face -> Material::Skin DiffuseColor",
                               "OO Material::Skin -> Model::Body",
                               "OO Model::Hip -> root",
                               "OO NodeAttribute::Hip -> Model::Hip",
                               "OO Model::Leg -> Model::Hip",
                               "OO NodeAttribute::Leg -> Model::Leg",
                               "OO Video::Face -> Texture::Face",
                               "OO AnimLayer::BaseLayer -> AnimStack::Walk",
                               "OO AnimCurveNode::T -> AnimLayer::BaseLayer",
                               "OP AnimCurveNode::T -> Model::Hip Lcl Translation",
                               "OP AnimCurve:: -> AnimCurveNode::T d|X",
                           }));
  }
}

}  // namespace
}  // namespace rigloft
