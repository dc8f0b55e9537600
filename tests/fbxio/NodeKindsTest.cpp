// The nodes of an asset's tree as readers find them, in both formats: a
// node without attribute and a null node with their transforms (a scale
// that differs per axis kept exactly), a static mesh under a limb node, and
// the culling mode of mesh nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/KFbxNull.h"
#include "scene/KFbxSkeleton.h"
#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

class NodeKinds : public WrittenScene {
 protected:
  void Build() {
    KFbxNode* empty = m->CreateObject<KFbxNode>("Empty");
    empty->SetLocalTranslation({1, 2, 3, 1});
    empty->SetLocalRotation({90, 0, -45, 1});
    empty->SetLocalScaling({2, 1, 0.5, 1});
    scene->Root()->AddChild(empty);
    KFbxNode* locator = m->CreateObject<KFbxNode>("Locator");
    locator->SetNodeAttribute(m->CreateObject<KFbxNull>(""));
    locator->SetLocalScaling({3, 4, 5, 1});
    empty->AddChild(locator);
    KFbxNode* hand = m->CreateObject<KFbxNode>("Hand");
    auto* limb = m->CreateObject<KFbxSkeleton>("");
    limb->SetSkeletonType(KFbxSkeleton::eLimbNode);
    hand->SetNodeAttribute(limb);
    locator->AddChild(hand);
    const char* props[] = {"CullOff", "CullCCW", "CullCW"};
    for (int mode = 0; mode < 3; ++mode) AddTriangle(hand, props[mode])->Node()->SetCullingMode(mode);
  }
};

// What a node's record says: its type, its transform rows, its culling.
struct NodeCase {
  const char* name;
  const char* parent;
  const char* type;
  std::vector<double> translation, rotation, scaling;  // empty: left to the template (the default)
  const char* culling;
};

const NodeCase kNodes[] = {
    {"Empty", "", "Null", {1, 2, 3}, {90, 0, -45}, {2, 1, 0.5}, "CullingOff"},
    {"Locator", "Empty", "Null", {}, {}, {3, 4, 5}, "CullingOff"},
    {"Hand", "Locator", "LimbNode", {}, {}, {}, "CullingOff"},
    {"CullOff", "Hand", "Mesh", {}, {}, {}, "CullingOff"},
    {"CullCCW", "Hand", "Mesh", {}, {}, {}, "CullingOnCCW"},
    {"CullCW", "Hand", "Mesh", {}, {}, {}, "CullingOnCW"},
};

std::vector<double> Row3(const FbxRecord* model, const char* name) {
  const std::vector<double> numbers = RowNumbers(PropertyRow(model, name));
  return std::vector<double>(numbers.end() - std::min<size_t>(3, numbers.size()), numbers.end());
}

TEST_F(NodeKinds, TypesTransformsParentsAndCullingIn74) {
  Build();
  for (const FbxFileFormat& format : {kBinary74, kAscii74}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    for (const NodeCase& c : kNodes) {
      SCOPED_TRACE(c.name);
      const FbxRecord* model = ObjectRecord(root, "Model", std::string("Model::") + c.name);
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(model->values.at(2).Text(), c.type);
      EXPECT_EQ(Row3(model, "Lcl Translation"), c.translation);
      EXPECT_EQ(Row3(model, "Lcl Rotation"), c.rotation);
      EXPECT_EQ(Row3(model, "Lcl Scaling"), c.scaling);
      EXPECT_EQ(model->Find("Culling")->values.at(0).Text(), c.culling);
      const std::string parent = *c.parent ? std::string("Model::") + c.parent : "root";
      EXPECT_EQ(ConnectionsWith(root, "OO Model::" + std::string(c.name) + " ->"),
                std::vector<std::string>{"OO Model::" + std::string(c.name) + " -> " + parent});
    }
    // The null node's attribute is a "Null" with its flag; a node without
    // one has none.
    EXPECT_EQ(ConnectionsWith(root, "NodeAttribute::Locator -> Model::Locator").size(), 1u);
    EXPECT_EQ(ObjectRecord(root, "NodeAttribute", "NodeAttribute::Empty"), nullptr);
    const FbxRecord* attribute = ObjectRecord(root, "NodeAttribute", "NodeAttribute::Locator");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->values.at(2).Text(), "Null");
    EXPECT_EQ(attribute->Find("TypeFlags")->values.at(0).Text(), "Null");
  }
}

TEST_F(NodeKinds, TypesTransformsParentsAndCullingIn61) {
  Build();
  for (const FbxFileFormat& format : {kBinary61, kAscii61}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    for (const NodeCase& c : kNodes) {
      SCOPED_TRACE(c.name);
      const FbxRecord* model = ObjectRecord(root, "Model", std::string("Model::") + c.name);
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(model->values.at(1).Text(), c.type);
      // 6.1 writes every property; the defaults are where the case has none.
      const auto orDefault = [](const std::vector<double>& v, double d) {
        return v.empty() ? std::vector<double>{d, d, d} : v;
      };
      EXPECT_EQ(Row3(model, "Lcl Translation"), orDefault(c.translation, 0));
      EXPECT_EQ(Row3(model, "Lcl Rotation"), orDefault(c.rotation, 0));
      EXPECT_EQ(Row3(model, "Lcl Scaling"), orDefault(c.scaling, 1));
      EXPECT_EQ(model->Find("Culling")->values.at(0).Text(), c.culling);
      const std::string parent = *c.parent ? std::string("Model::") + c.parent : "Model::Scene";
      EXPECT_EQ(ConnectionsWith(root, "OO Model::" + std::string(c.name) + " ->"),
                std::vector<std::string>{"OO Model::" + std::string(c.name) + " -> " + parent});
      const FbxRecord* flags = model->Find("TypeFlags");
      if (std::string(c.type) == "Null") {
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(flags->values.at(0).Text(), "Null");
      }
    }
  }
}

}  // namespace
}  // namespace rigloft::test
