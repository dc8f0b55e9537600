// Normals, tangents and binormals as readers find them: each kind's layer
// element block (version, mapping, reference, its values widened from
// either form the scene holds them in, its index list) and its entry in
// the "Layer" block, in both formats.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/fbxio/WrittenScene.h"

namespace rigloft::test {
namespace {

// The record a mesh's content is in: its Geometry in 7.4, its node's Model
// in 6.1.
const FbxRecord* MeshContent(const FbxRecord& root, const FbxFileFormat& format, const std::string& name) {
  return format.version == FbxFileVersion::kFbx74 ? ObjectRecord(root, "Geometry", "Geometry::" + name)
                                                  : ObjectRecord(root, "Model", "Model::" + name);
}

// "Type TypedIndex" of every entry of a mesh's "Layer" blocks, by layer.
std::vector<std::string> LayerEntries(const FbxRecord& content) {
  std::vector<std::string> out;
  for (const FbxRecord& layer : content.children) {
    if (layer.name != "Layer") continue;
    for (const FbxRecord& entry : layer.children)
      if (entry.name == "LayerElement")
        out.push_back(std::to_string(static_cast<int>(Number(layer.values.at(0)))) + " " +
                      entry.Find("Type")->values.at(0).Text() + " " +
                      std::to_string(static_cast<int>(Number(entry.Find("TypedIndex")->values.at(0)))));
  }
  return out;
}

struct DirectionCase {
  int kind;
  const char* record;
  const char* values;
  int version;
};

std::ostream& operator<<(std::ostream& out, const DirectionCase& c) { return out << c.record; }

class DirectionLayers : public WrittenScene, public ::testing::WithParamInterface<DirectionCase> {
 protected:
  // One direction per corner: two held as doubles, one packed as floats.
  template <class Element>
  Element* Make() {
    auto* e = m->CreateLayerElement<Element>("dir");
    e->SetMapping(eByPolygonVertex);
    e->DirectArray() = {{0, 0, 1, 0}, {0.6, 0.8, 0, 0}};
    e->PackedArray().push_back({0.25f, -0.5f, 1.0f});
    return e;
  }
  LayerElement* Make(int kind) {
    switch (kind) {
      case eKindNormals: return Make<LayerElementNormal>();
      case eKindTangents: return Make<LayerElementTangent>();
      default: return Make<LayerElementBinormal>();
    }
  }
};

// Direct: the values of both forms, in order; IndexToDirect (in a second
// layer): the values and the index list; each element named in its layer's
// block by its type and its index among the elements of its kind.
TEST_P(DirectionLayers, BlockHoldsTheValuesOfBothFormsAndItsIndexList) {
  const DirectionCase& c = GetParam();
  KFbxMesh* mesh = AddTriangle(scene->Root(), "Prop");
  ASSERT_TRUE(mesh->LayerAt(0)->SetElementOf(c.kind, Make(c.kind)));
  LayerElement* indexed = Make(c.kind);
  indexed->SetReference(eIndexToDirect);
  indexed->IndexArray() = {2, 0, 1};
  ASSERT_TRUE(mesh->LayerAt(mesh->AddLayer())->SetElementOf(c.kind, indexed));
  const std::vector<double> values{0, 0, 1, 0.6, 0.8, 0, 0.25, -0.5, 1};
  for (const FbxFileFormat& format : {kBinary74, kAscii74, kBinary61, kAscii61}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    const FbxRecord* content = MeshContent(root, format, "Prop");
    ASSERT_NE(content, nullptr);
    std::vector<const FbxRecord*> blocks;
    for (const FbxRecord& r : content->children)
      if (r.name == c.record) blocks.push_back(&r);
    ASSERT_EQ(blocks.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const FbxRecord& block = *blocks[static_cast<size_t>(i)];
      EXPECT_EQ(Number(block.values.at(0)), i);
      EXPECT_EQ(Number(block.Find("Version")->values.at(0)), c.version);
      EXPECT_EQ(block.Find("Name")->values.at(0).Text(), "dir");
      EXPECT_EQ(block.Find("MappingInformationType")->values.at(0).Text(), "ByPolygonVertex");
      EXPECT_EQ(block.Find("ReferenceInformationType")->values.at(0).Text(), i == 0 ? "Direct" : "IndexToDirect");
      EXPECT_EQ(NumbersOf(block.Find(c.values)), values);
      const FbxRecord* index = block.Find(std::string(c.values) + "Index");
      if (i == 0) {
        EXPECT_EQ(index, nullptr);
      } else {
        EXPECT_EQ(NumbersOf(index), (std::vector<double>{2, 0, 1}));
      }
    }
    EXPECT_EQ(LayerEntries(*content),
              (std::vector<std::string>{std::string("0 ") + c.record + " 0", std::string("1 ") + c.record + " 1"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DirectionLayers,
                         ::testing::Values(DirectionCase{eKindNormals, "LayerElementNormal", "Normals", 101},
                                           DirectionCase{eKindTangents, "LayerElementTangent", "Tangents", 102},
                                           DirectionCase{eKindBinormals, "LayerElementBinormal", "Binormals", 102}));

// A slot takes only its own kind of element.
TEST_F(DirectionLayers, SlotsTakeOnlyTheirOwnKind) {
  KFbxMesh* mesh = AddTriangle(scene->Root(), "Prop");
  KFbxLayer& layer = *mesh->LayerAt(0);
  LayerElement* tangents = Make(eKindTangents);
  LayerElement* binormals = Make(eKindBinormals);
  EXPECT_FALSE(layer.SetElementOf(eKindNormals, tangents));
  EXPECT_FALSE(layer.SetElementOf(eKindTangents, binormals));
  EXPECT_FALSE(layer.SetElementOf(eKindBinormals, tangents));
  EXPECT_TRUE(layer.IsEmpty());
  ASSERT_TRUE(layer.SetElementOf(eKindTangents, tangents));
  ASSERT_TRUE(layer.SetElementOf(eKindBinormals, binormals));
  EXPECT_FALSE(layer.IsEmpty());
  EXPECT_EQ(layer.ElementOf(eKindTangents), tangents);
  EXPECT_EQ(layer.ElementOf(eKindBinormals), binormals);
  EXPECT_EQ(mesh->LayerCountOf(eKindTangents), 1);
}

// All three on one layer are listed in its block after one another, normal
// first; a tangent element without values is left out with its entry.
TEST_F(DirectionLayers, LayerBlockListsNormalBinormalTangent) {
  KFbxMesh* mesh = AddTriangle(scene->Root(), "Prop");
  for (int kind : {eKindTangents, eKindBinormals, eKindNormals}) mesh->LayerAt(0)->SetElementOf(kind, Make(kind));
  KFbxMesh* other = AddTriangle(scene->Root(), "Bare");
  other->LayerAt(0)->SetElementOf(eKindTangents, m->CreateLayerElement<LayerElementTangent>(""));
  other->LayerAt(0)->SetElementOf(eKindNormals, Make(eKindNormals));
  for (const FbxFileFormat& format : {kBinary74, kAscii61}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const FbxRecord root = Read(format);
    EXPECT_EQ(
        LayerEntries(*MeshContent(root, format, "Prop")),
        (std::vector<std::string>{"0 LayerElementNormal 0", "0 LayerElementBinormal 0", "0 LayerElementTangent 0"}));
    const FbxRecord* bare = MeshContent(root, format, "Bare");
    EXPECT_EQ(bare->Find("LayerElementTangent"), nullptr);
    EXPECT_EQ(LayerEntries(*bare), std::vector<std::string>{"0 LayerElementNormal 0"});
  }
}

}  // namespace
}  // namespace rigloft::test
