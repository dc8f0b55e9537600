// Binary documents read back with the strict reader: container, sections,
// the summary, and big trees (deep chain and flat fan).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fbxio/KFbxExporter.h"
#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "tests/fbxio/SceneExportTest.h"

namespace rigloft {
namespace {

// Exports a scene to disk, parses the file back into a tree of FbxRecord and checks that tree by
// name and value. Tests fill the scene first, by hand or through AddBones, then call
// ExportAndRead, which does the round trip and leaves the number of sections in a member. That
// member therefore describes the latest export only. The scenes run from an empty one to 2000
// bones, nested or side by side.
class BinaryDocument : public SceneExportTest {
 protected:
  BinaryDocument() : SceneExportTest({2026, 1, 2, 3, 4, 5, 6}) {}

  // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed export
  // or read is reported, and the caller still gets a record, possibly an empty one.
  FbxRecord ExportAndRead(const FbxFileFormat& format = kBinary61) {
    EXPECT_TRUE(Export(format, path));
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    sections = reader.SectionCount();
    return root;
  }
  // With count 3, a chain gives root > b0 > b1 > b2, while a fan puts b0, b1 and b2 directly under
  // the root.
  void AddBones(bool chain, int count) {
    KFbxNode* parent = scene->Root();
    for (int i = 0; i < count; ++i) {
      KFbxNode* node = m->CreateObject<KFbxNode>(("b" + std::to_string(i)).c_str());
      KFbxSkeleton* s = m->CreateObject<KFbxSkeleton>("");
      s->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(s);
      parent->AddChild(node);
      if (chain) parent = node;
    }
  }

  int sections = 0;
};

TEST_F(BinaryDocument, FreshSceneHasBothSectionsAndTheSummary) {
  const FbxRecord root = ExportAndRead();
  EXPECT_EQ(sections, 2);
  // The whole list is compared, so order and repeats count: FileId, CreationTime and Creator must
  // each occur twice.
  const std::vector<std::string> expected = {
      "FBXHeaderExtension", "FileId", "CreationTime", "Creator", "Definitions",  "Objects", "Relations",
      "Connections",        "Takes",  "Version5",     "FileId",  "CreationTime", "Creator", "Summary"};
  EXPECT_EQ(root.ChildNames(), expected);
  const FbxRecord* summary = &root.children.back();
  EXPECT_EQ(summary->ChildNames(),
            (std::vector<std::string>{"Version", "Template", "PasswordProtection", "ContentCount", "Takes"}));
  EXPECT_EQ(summary->Find("Version")->values[0].integer, 101);
  EXPECT_EQ(summary->Find("Template")->values[0].integer, 0);
  EXPECT_EQ(summary->Find("PasswordProtection")->values[0].integer, 0);
  const FbxRecord* content = summary->Find("ContentCount");
  EXPECT_EQ(content->ChildNames(),
            (std::vector<std::string>{"Version", "Model", "Device", "Character", "Actor", "Constraint", "Media"}));
  EXPECT_EQ(content->Find("Version")->values[0].Text(), "100");
  EXPECT_EQ(content->Find("Model")->values[0].integer, 0);
  const FbxRecord* takes = summary->Find("Takes");
  EXPECT_EQ(takes->ChildNames(), (std::vector<std::string>{"Version", "Current"}));
  EXPECT_EQ(takes->Find("Current")->values[0].Text(), "");

  // Namespaced names are stored reordered in binary files.
  const FbxRecord* objects = root.Find("Objects");
  // Nine objects are written although ContentCount reports no models, so that count leaves out
  // what a fresh scene brings itself.
  ASSERT_EQ(objects->children.size(), 9u);
  // The explicit length keeps the constructor from stopping at the zero byte: 15 characters of
  // name, 2 separator bytes and 5 of "Model" make 22.
  EXPECT_EQ(objects->children[0].values[0].bytes, std::string("Camera Switcher\0\1Model", 22));
  EXPECT_EQ(objects->children[0].values[1].Text(), "CameraSwitcher");
  const FbxRecord* time = root.Find("Version5")->Find("Settings")->Find("TimeLineStopTime");
  EXPECT_EQ(time->values[0].type, 'L');
  // The value does not fit in 32 bits, hence the 64-bit type 'L' and the LL suffix.
  EXPECT_EQ(time->values[0].integer, 46186158000LL);
  const FbxRecord* shading = objects->children[0].Find("Shading");
  EXPECT_EQ(shading->values[0].type, 'C');
  EXPECT_EQ(shading->values[0].integer, 'W');
}

TEST_F(BinaryDocument, TemplateNodeMarksTheSummary) {
  // The "ns:" prefix must not hide the marker name, and the marked node still counts as a model.
  KFbxNode* node = m->CreateObject<KFbxNode>("ns:~fbxexport~");
  scene->Root()->AddChild(node);
  const FbxRecord root = ExportAndRead();
  const FbxRecord& summary = root.children.back();
  EXPECT_EQ(summary.Find("Template")->values[0].integer, 1);
  EXPECT_EQ(summary.Find("ContentCount")->Find("Model")->values[0].integer, 1);
}

TEST_F(BinaryDocument, DeepChainAndFlatFanAreWrittenWhole) {
  for (bool chain : {true, false}) {
    SCOPED_TRACE(chain ? "chain" : "fan");
    // gtest runs these only around the whole test, so the second round would otherwise add its
    // bones to the first round's scene.
    TearDown();
    SetUp();
    AddBones(chain, 2000);
    // The chain goes through the binary writer and the fan through the ASCII one.
    const FbxRecord root = ExportAndRead(chain ? kBinary61 : kAscii61);
    const FbxRecord* defs = root.Find("Definitions");
    // 2000 bones plus 8 definitions that do not come from them.
    EXPECT_EQ(defs->Find("Count")->values[0].integer, 2008);
    const FbxRecord* connections = root.Find("Connections");
    // One connection per bone in either shape, so the skeleton attributes add none of their own.
    ASSERT_EQ(connections->children.size(), 2000u);
    const FbxRecord& last = connections->children.back();
    EXPECT_EQ(last.values[1].Text(), "Model::b1999");
    EXPECT_EQ(last.values[2].Text(), chain ? "Model::b1998" : "Model::Scene");
    const FbxRecord& model = root.Find("Objects")->children[1];
    EXPECT_EQ(model.values[1].Text(), "LimbNode");
    // Only the chain round is binary, and the summary is looked for there alone.
    if (chain) {
      EXPECT_EQ(root.children.back().Find("ContentCount")->Find("Model")->values[0].integer, 2000);
    }
  }
}

}  // namespace
}  // namespace rigloft
