// Takes: the take operations of the scene and its containers, the binding of
// the "Default" take node to the properties, and the "Takes" section and the
// summary's takes read back from written files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fbxio/KFbxExporter.h"
#include "reader/FbxReader.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "tests/fbxio/SceneExportTest.h"
#include "tests/support/RecordQuery.h"

namespace rigloft {
namespace {

// Number of KTime ticks in one second. Times in the file are whole ticks, so the spans and key
// times below are stated as multiples or fractions of this.
constexpr int64_t kSecond = 46186158000LL;

// Builds a KTime from seconds, so that keys and expected spans go through the same conversion.
KTime Seconds(double s) {
  KTime t;
  t.SetSeconds(s);
  return t;
}

// The children of a record with a given name, by their first value.
std::vector<std::string> NamesOf(const FbxRecord& parent, const std::string& recordName) {
  // Keeps file order and repeats, which matters where a model is listed twice under one take. A
  // matching record without any value makes at(0) throw and so fails the test.
  std::vector<std::string> out;
  for (const FbxRecord& r : parent.children)
    if (r.name == recordName) out.push_back(r.values.at(0).Text());
  return out;
}

using test::Child;
using test::Number;
// A char value ('C' in binary files, a bare letter in ASCII).
std::string Letter(const FbxValue& v) {
  // The two formats store the same letter with different types. This brings both to a one-letter
  // string, so one expectation serves for either.
  return v.type == 'C' ? std::string(1, static_cast<char>(v.integer)) : v.Text();
}

// Reads the integer field without looking at the type, so it suits only records known to hold
// integers, such as the time spans.
std::vector<int64_t> Integers(const FbxRecord& r) {
  std::vector<int64_t> out;
  for (const FbxValue& v : r.values) out.push_back(v.integer);
  return out;
}

// Fixture for animated bones. Key fills the curves of a take on one node, ExportAndRead writes the
// scene and parses the file strictly, and the tests compare the tree with the keys that were set.
class Takes : public SceneExportTest {
 protected:
  Takes() : SceneExportTest({2026, 3, 4, 5, 6, 7, 8}) {}

  KFbxNode* AddBone(const char* name, KFbxNode* parent = nullptr) {
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    KFbxSkeleton* s = m->CreateObject<KFbxSkeleton>("");
    s->SetSkeletonType(KFbxSkeleton::eLimbNode);
    node->SetNodeAttribute(s);
    (parent ? parent : scene->Root())->AddChild(node);
    return node;
  }
  // Keys (time in seconds, value) on one curve of the node's take node.
  static void Key(KFbxNode* node, const std::string& take, const char* part, const char* axis,
                  std::vector<std::pair<double, float>> keys) {
    // Creates the take node only when the name is unknown, so several calls can add keys to the
    // same take.
    if (!node->SetCurrentTakeNode(take)) node->CreateTakeNode(take);
    // Needed after a creation: creating does not switch, and the failed lookup has put the node
    // back on its default take, which would otherwise receive the keys. The node is left on this
    // take afterwards.
    node->SetCurrentTakeNode(take);
    KFCurve* curve = node->CurrentTakeNode()->CurveAt("Transform", part, axis);
    // Stops only this helper. The calling test would go on without the keys.
    ASSERT_NE(curve, nullptr);
    curve->BeginKeyEdit();
    // AddKey returns the index of the new key, and SetKeyValue uses it to store the value.
    for (auto [t, v] : keys) curve->SetKeyValue(curve->AddKey(Seconds(t)), v);
    curve->EndKeyEdit();
  }
  // Checks with EXPECT because it returns a value. Records found later point into the returned
  // tree, so the caller has to hold on to it.
  FbxRecord ExportAndRead(const FbxFileFormat& format = kBinary61) {
    EXPECT_TRUE(Export(format, path));
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    return root;
  }
};

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

TEST_F(Takes, ContainerTakeNodeOperationsAndTheirErrors) {
  KFbxNode* node = AddBone("b");
  ASSERT_NE(node->CreateTakeNode("Walk"), nullptr);
  EXPECT_EQ(node->CreateTakeNode("Walk"), nullptr);
  EXPECT_EQ(node->TakeError().Text(), "Take node already exists");
  // A node starts with its default take at index 0, so the first one created has index 1 and the
  // refused duplicate adds nothing.
  EXPECT_EQ(node->TakeNodeCount(), 2);
  EXPECT_EQ(node->CurrentTakeNodeIndex(), 0);  // creating does not switch

  EXPECT_TRUE(node->SetCurrentTakeNode("Walk"));
  EXPECT_EQ(node->CurrentTakeNode()->Name(), "Walk");
  EXPECT_FALSE(node->SetCurrentTakeNode("walk"));  // exact comparison
  EXPECT_EQ(node->TakeError().Text(), "Unknown take node name");
  // A failed lookup does not keep the earlier choice: the node was on "Walk" and is now back on
  // the default take.
  EXPECT_EQ(node->CurrentTakeNodeIndex(), 0);

  // Index 0 is the protected default take, and 2 is one past the end of two takes. Each refusal
  // has its own error text, and only index 1 can go.
  EXPECT_FALSE(node->RemoveTakeNode(0));
  EXPECT_EQ(node->TakeError().Text(), "Cannot remove default take node");
  EXPECT_FALSE(node->RemoveTakeNode(2));
  EXPECT_EQ(node->TakeError().Text(), "Index out of range");
  EXPECT_TRUE(node->RemoveTakeNode(1));
  EXPECT_EQ(node->TakeNodeCount(), 1);
}

TEST_F(Takes, SceneCreateTakeSetCurrentTakeAndTakeNames) {
  KFbxNode* a = AddBone("a");
  KFbxNode* b = AddBone("b", a);
  b->CreateTakeNode("Run");
  // The names are gathered over all containers, so a take that a single node has is enough for it
  // to be listed.
  EXPECT_EQ(scene->TakeNames(), (std::vector<std::string>{"Default", "Run"}));

  // Run already exists in b: the others still get it, the call fails.
  EXPECT_FALSE(scene->CreateTake("Run"));
  EXPECT_EQ(scene->Error().Code(), ErrorCode::kTakeError);
  EXPECT_EQ(scene->Error().Text(), "At least one node, texture or material already has a take called Run");
  // The other containers held only their default take, so the new one is at index 1 in each of
  // them, the same place it already had in b.
  for (int i = 0; i < scene->TakeNodeContainerCount(); ++i)
    EXPECT_NE(scene->TakeNodeContainerAt(i)->TakeNodeAt(1), nullptr) << i;
  EXPECT_TRUE(scene->CreateTake("Walk"));
  EXPECT_EQ(scene->TakeNames(), (std::vector<std::string>{"Default", "Run", "Walk"}));

  a->CreateTakeNode("Only a");
  // The call reports failure and yet takes effect where it can: the scene keeps the name, a
  // switches to the take, and b, which lacks it, falls back to "Default".
  EXPECT_FALSE(scene->SetCurrentTake("Only a"));
  EXPECT_EQ(scene->Error().Text(), "Not all nodes have a take node called Only a");
  EXPECT_EQ(scene->CurrentTakeName(), "Only a");
  EXPECT_EQ(a->CurrentTakeNode()->Name(), "Only a");
  EXPECT_EQ(b->CurrentTakeNode()->Name(), "Default");
  EXPECT_TRUE(scene->SetCurrentTake("Walk"));
  EXPECT_EQ(b->CurrentTakeNode()->Name(), "Walk");

  KFbxTakeInfo info;
  info.name = "Nowhere";
  // An info is accepted only for a take that exists in the scene.
  EXPECT_FALSE(scene->SetTakeInfo(info));
  info.name = "Walk";
  info.comment = "first";
  EXPECT_TRUE(scene->SetTakeInfo(info));
  info.comment = "second";
  // An info with a known name replaces the stored one, so there is still a single info afterwards
  // and it holds the second comment.
  EXPECT_TRUE(scene->SetTakeInfo(info));
  ASSERT_NE(scene->TakeInfoOf("Walk"), nullptr);
  EXPECT_EQ(scene->TakeInfoOf("Walk")->comment, "second");
  EXPECT_EQ(scene->TakeInfos().size(), 1u);
  // A take can exist without an info, and asking for one then gives null.
  EXPECT_EQ(scene->TakeInfoOf("Run"), nullptr);
}

// Checks which way values travel between properties and curves. The default take node is tied to
// the properties in both directions; a created take node receives values from them while it is
// current, but never writes back.
TEST_F(Takes, DefaultTakeCurvesAndPropertiesStayInStepBothWays) {
  KFbxNode* node = AddBone("b");
  // Set before the take is created, because the new take node starts as a copy of the default one,
  // including its curve values.
  node->SetLocalTranslation({1, 2, 3, 1});
  KFbxTakeNode* copy = node->CreateTakeNode("Walk");
  // A copy made after the translation was set carries it; scaling is 1.
  EXPECT_FLOAT_EQ(copy->CurveAt("Transform", "T", "Z")->DefaultValue(), 3.0f);
  EXPECT_FLOAT_EQ(copy->CurveAt("Transform", "S", "X")->DefaultValue(), 1.0f);

  // The default take node's curves write their property.
  KFbxTakeNode* defaults = node->DefaultTakeNode();
  // Only the y curve changes, so the property must go from (1, 2, 3) to (1, 7.5, 3) with x and z
  // untouched.
  defaults->CurveAt("Transform", "T", "Y")->SetDefaultValue(7.5f);
  Double3 t{};
  node->PropertyAt(KFbxNode::kLclTranslation).Get(t);
  EXPECT_EQ(t, (Double3{1, 7.5, 3}));
  defaults->CurveAt("Transform", "R", "X")->SetDefaultValue(90.0f);
  Double3 r{};
  node->PropertyAt(KFbxNode::kLclRotation).Get(r);
  EXPECT_EQ(r, (Double3{90, 0, 0}));
  // Visibility is a single curve, so it is found without a part or an axis.
  defaults->CurveAt("Visibility")->SetDefaultValue(0.0f);
  EXPECT_EQ(node->VisibilityValue(), 0.0);

  // A copy's curves are its own: they leave the property alone.
  copy->CurveAt("Transform", "T", "X")->SetDefaultValue(-4.0f);
  node->PropertyAt(KFbxNode::kLclTranslation).Get(t);
  // The copy now has -4 for x while the property still has 1.
  EXPECT_EQ(t[0], 1.0);

  // And properties reach the default and the current take node's curves.
  node->SetCurrentTakeNode("Walk");
  // With "Walk" current, the new x reaches two curves. In the copy it replaces the -4 written
  // there above.
  node->SetLocalTranslation({0.25, 0, 0, 1});
  EXPECT_FLOAT_EQ(defaults->CurveAt("Transform", "T", "X")->DefaultValue(), 0.25f);
  EXPECT_FLOAT_EQ(copy->CurveAt("Transform", "T", "X")->DefaultValue(), 0.25f);
}

// ---------------------------------------------------------------------------
// The written section
// ---------------------------------------------------------------------------

TEST_F(Takes, KeyedBoneWritesTheModelBlockWithItsChannelTree) {
  // One bone with two keyed channels is enough to see every shape a channel takes: with keys,
  // without keys, and the flat visibility channel.
  KFbxNode* bone = AddBone("Arm");
  bone->SetLocalTranslation({1, 2, 3, 1});
  bone->CreateTakeNode("Walk");
  // The last key of the take is this one at one second. It sets the end of the written span, since
  // the rotation key at half a second lies inside it.
  Key(bone, "Walk", "T", "X", {{0.0, 1.0f}, {1.0, 2.0f}});
  Key(bone, "Walk", "R", "Z", {{0.5, 90.0f}});
  scene->SetCurrentTakeName("Walk");

  // Both formats have to yield the same tree. Number and Letter even out the differences in how
  // values are stored.
  for (const FbxFileFormat& format : {kBinary61, kAscii61}) {
    SCOPED_TRACE(format.ascii ? "ascii" : "binary");
    const FbxRecord root = ExportAndRead(format);
    const FbxRecord* takes = root.Find("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->ChildNames(), (std::vector<std::string>{"Current", "Take"}));
    EXPECT_EQ(takes->Find("Current")->values.at(0).Text(), "Walk");
    const FbxRecord* take = Child(*takes, "Take", "Walk");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->Find("FileName")->values.at(0).Text(), "Walk.tak");
    EXPECT_EQ(Integers(*take->Find("LocalTime")), (std::vector<int64_t>{0, kSecond}));
    EXPECT_EQ(Integers(*take->Find("ReferenceTime")), (std::vector<int64_t>{0, kSecond}));
    // Only the bone has the take.
    EXPECT_EQ(NamesOf(*take, "Model"), (std::vector<std::string>{"Model::Arm"}));

    const FbxRecord* model = Child(*take, "Model", "Model::Arm");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->ChildNames(), (std::vector<std::string>{"Version", "Channel", "Channel"}));
    EXPECT_DOUBLE_EQ(Number(model->Find("Version")->values.at(0)), 1.1);
    EXPECT_EQ(NamesOf(*model, "Channel"), (std::vector<std::string>{"Transform", "Visibility"}));
    const FbxRecord* transform = Child(*model, "Channel", "Transform");
    EXPECT_EQ(NamesOf(*transform, "Channel"), (std::vector<std::string>{"T", "R", "S"}));
    EXPECT_EQ(transform->ChildNames(), (std::vector<std::string>{"Channel", "Channel", "Channel"}));
    // Rows are T, R and S, columns X, Y and Z. T holds the translation set before the take was
    // created; rotation rests at 0 and scaling at 1.
    const double defaults[3][3] = {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}};
    const char* parts[3] = {"T", "R", "S"};
    for (int p = 0; p < 3; ++p) {
      const FbxRecord* part = Child(*transform, "Channel", parts[p]);
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(part->ChildNames(), (std::vector<std::string>{"Channel", "Channel", "Channel", "LayerType"}));
      // The layer type counts the parts from 1: T is 1, R is 2, S is 3.
      EXPECT_EQ(part->Find("LayerType")->values.at(0).integer, p + 1);
      EXPECT_EQ(NamesOf(*part, "Channel"), (std::vector<std::string>{"X", "Y", "Z"}));
      for (int a = 0; a < 3; ++a) {
        // The three axes come before LayerType, so the axis number is also the child index.
        const FbxRecord& axis = part->children[static_cast<size_t>(a)];
        EXPECT_DOUBLE_EQ(Number(axis.Find("Default")->values.at(0)), defaults[p][a]);
        std::vector<double> color;
        for (const FbxValue& v : axis.Find("Color")->values) color.push_back(Number(v));
        std::vector<double> expectedColor(3, 0.0);
        // The color has its single 1 at the position of the axis: X is red, Y green and Z blue.
        expectedColor[static_cast<size_t>(a)] = 1.0;
        EXPECT_EQ(color, expectedColor);
        // Only T/X and R/Z were given keys. The others must have no key records at all, not even a
        // count of zero.
        const bool keyed = (p == 0 && a == 0) || (p == 1 && a == 2);
        EXPECT_EQ(axis.ChildNames(), keyed ? (std::vector<std::string>{"Default", "KeyVer", "KeyCount", "Key", "Color"})
                                           : (std::vector<std::string>{"Default", "Color"}))
            << parts[p] << a;
      }
    }
    // Key forms: time, value, 'U', 'a', 'n' per key.
    const FbxRecord& tx = Child(*transform, "Channel", "T")->children[0];
    EXPECT_EQ(tx.Find("KeyVer")->values.at(0).integer, 4005);
    EXPECT_EQ(tx.Find("KeyCount")->values.at(0).integer, 2);
    const std::vector<FbxValue>& key = tx.Find("Key")->values;
    // Two keys of five values each, laid end to end in one record, so the second key starts at
    // index 5.
    ASSERT_EQ(key.size(), 10u);
    EXPECT_EQ(key[0].integer, 0);
    EXPECT_DOUBLE_EQ(Number(key[1]), 1.0);
    EXPECT_EQ(Letter(key[2]), "U");
    EXPECT_EQ(Letter(key[3]), "a");
    EXPECT_EQ(Letter(key[4]), "n");
    EXPECT_EQ(key[5].integer, kSecond);
    EXPECT_DOUBLE_EQ(Number(key[6]), 2.0);
    const FbxRecord& rz = Child(*transform, "Channel", "R")->children[2];
    // The key was set at half a second, which is 23093079000 ticks.
    EXPECT_EQ(rz.Find("Key")->values.at(0).integer, kSecond / 2);
    EXPECT_DOUBLE_EQ(Number(rz.Find("Key")->values.at(1)), 90.0);

    const FbxRecord* visibility = Child(*model, "Channel", "Visibility");
    // There are no axes below this channel, so the default, the color and the layer type sit
    // directly in it.
    EXPECT_EQ(visibility->ChildNames(), (std::vector<std::string>{"Default", "Color", "LayerType"}));
    EXPECT_DOUBLE_EQ(Number(visibility->Find("Default")->values.at(0)), 1.0);
    std::vector<double> color;
    for (const FbxValue& v : visibility->Find("Color")->values) color.push_back(Number(v));
    EXPECT_EQ(color, (std::vector<double>{0.75, 0, 0}));
    EXPECT_EQ(visibility->Find("LayerType")->values.at(0).integer, 1);
  }
}

// Puts six takes into one scene, each with one special trait, and checks them in the "Takes"
// section and in the summary, which have to agree on the spans.
TEST_F(Takes, SpansFileNamesSelectionCommentsAndTheSummary) {
  KFbxNode* a = AddBone("a");
  KFbxNode* b = AddBone("b", a);
  // Long: 0 to 2 s; Short: keys at 0 (a) and 30/60 s (b) in two bones;
  // Empty: no key (written after keyed takes: still 0 to 1 s); Run Fast:
  // a space and a tab in the name; Hidden: not selected; Told: its info
  // holds spans and a comment that are written as they are.
  Key(a, "Long", "T", "X", {{0.0, 0.0f}, {2.0, 1.0f}});
  Key(a, "Short", "R", "Y", {{0.0, 0.0f}});
  // Neither bone alone covers the span of "Short": a has its only key at 0 and b at half a second.
  // The written span has to be gathered over all nodes.
  Key(b, "Short", "T", "Z", {{30.0 / 60.0, 1.0f}});
  a->CreateTakeNode("Empty");
  a->CreateTakeNode("Run Fast\tNow");
  a->CreateTakeNode("Hidden");
  Key(a, "Told", "T", "X", {{0.0, 0.0f}, {9.0, 1.0f}});
  KFbxTakeInfo hidden;
  hidden.name = "Hidden";
  hidden.selected = false;
  ASSERT_TRUE(scene->SetTakeInfo(hidden));
  KFbxTakeInfo told;
  told.name = "Told";
  told.comment = "as stored";
  // The spans are a few ticks long, while the keys of "Told" run to nine seconds. A span computed
  // from the keys could not be mistaken for the stored one.
  told.localStart = KTime(5), told.localStop = KTime(6);
  told.referenceStart = KTime(7), told.referenceStop = KTime(8);
  ASSERT_TRUE(scene->SetTakeInfo(told));
  scene->SetCurrentTakeName("Short");

  const FbxRecord root = ExportAndRead(kBinary61);
  const FbxRecord* takes = root.Find("Takes");
  ASSERT_NE(takes, nullptr);
  EXPECT_EQ(takes->Find("Current")->values.at(0).Text(), "Short");
  // Takes appear in the order they were created. "Hidden" is missing because its info is not
  // selected.
  EXPECT_EQ(NamesOf(*takes, "Take"), (std::vector<std::string>{"Long", "Short", "Empty", "Run Fast\tNow", "Told"}));
  struct Expected {
    const char* name;
    const char* file;
    std::vector<int64_t> local, reference;
  };
  // Converted in the same way as the key itself, so the comparison in ticks is exact.
  const int64_t half = Seconds(30.0 / 60.0).Ticks();
  // "Empty" and "Run Fast" have no keys and get the fixed span of one second, although the keyed
  // take before them ended at half a second. In the file name the space and the tab each become an
  // underscore, while the take keeps its own name.
  const std::vector<Expected> expected = {
      {"Long", "Long.tak", {0, 2 * kSecond}, {0, 2 * kSecond}},
      {"Short", "Short.tak", {0, half}, {0, half}},
      {"Empty", "Empty.tak", {0, kSecond}, {0, kSecond}},
      {"Run Fast\tNow", "Run_Fast_Now.tak", {0, kSecond}, {0, kSecond}},
      {"Told", "Told.tak", {5, 6}, {7, 8}},
  };
  // The summary is the last top-level record and has a "Takes" record of its own, so it is reached
  // through the last child; searching the root would give the animation section.
  const FbxRecord* summaryTakes = root.children.back().Find("Takes");
  ASSERT_NE(summaryTakes, nullptr);
  EXPECT_EQ(summaryTakes->ChildNames(),
            (std::vector<std::string>{"Version", "Current", "Take", "Take", "Take", "Take", "Take"}));
  EXPECT_EQ(summaryTakes->Find("Version")->values.at(0).integer, 101);
  EXPECT_EQ(summaryTakes->Find("Current")->values.at(0).Text(), "Short");
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const FbxRecord* take = Child(*takes, "Take", e.name);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->Find("FileName")->values.at(0).Text(), e.file);
    EXPECT_EQ(Integers(*take->Find("LocalTime")), e.local);
    EXPECT_EQ(Integers(*take->Find("ReferenceTime")), e.reference);
    const FbxRecord* summary = Child(*summaryTakes, "Take", e.name);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(Integers(*summary->Find("LocalTime")), e.local);
    EXPECT_EQ(Integers(*summary->Find("ReferenceTime")), e.reference);
    // Only "Told" has a comment stored. For the others the Comments record must be absent, not
    // empty.
    const bool commented = std::string(e.name) == "Told";
    EXPECT_EQ(take->Find("Comments") != nullptr, commented);
    EXPECT_EQ(summary->ChildNames(), commented ? (std::vector<std::string>{"Comments", "LocalTime", "ReferenceTime"})
                                               : (std::vector<std::string>{"LocalTime", "ReferenceTime"}));
    if (commented) {
      EXPECT_EQ(take->Find("Comments")->values.at(0).Text(), "as stored");
    }
  }
  // Short has both bones; the others only a.
  EXPECT_EQ(NamesOf(*Child(*takes, "Take", "Short"), "Model"), (std::vector<std::string>{"Model::a", "Model::b"}));
  EXPECT_EQ(NamesOf(*Child(*takes, "Take", "Long"), "Model"), (std::vector<std::string>{"Model::a"}));
  // Computed spans were stored in the infos; the scene's current take moved.
  ASSERT_NE(scene->TakeInfoOf("Long"), nullptr);
  // No info was set for "Long" before the export, so the one found here was made by writing: an
  // export changes the scene's take infos.
  EXPECT_EQ(scene->TakeInfoOf("Long")->localStop.Ticks(), 2 * kSecond);
}

// Creates one take for the whole scene without any key. Every node then appears under it, and the
// raw ASCII text is searched for comments that the parsed tree does not show.
TEST_F(Takes, SceneWideTakeListsEveryNodeAndTheAsciiComments) {
  AddBone("a");
  // Gives the take to all containers at once, so nodes the test never made, such as the root and
  // the camera switcher, are listed too.
  ASSERT_TRUE(scene->CreateTake("001"));
  EXPECT_TRUE(Export(kAscii61, path));
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
  const FbxRecord* take = Child(*root.Find("Takes"), "Take", "001");
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->ChildNames(),
            (std::vector<std::string>{"FileName", "LocalTime", "ReferenceTime", "Model", "Model", "Model", "Model"}));
  // The camera switcher is listed twice, before and after the root node, and the order is part of
  // the check.
  EXPECT_EQ(NamesOf(*take, "Model"), (std::vector<std::string>{"Model::Camera Switcher", "Model::RootNode",
                                                               "Model::Camera Switcher", "Model::a"}));
  EXPECT_EQ(Integers(*take->Find("LocalTime")), (std::vector<int64_t>{0, kSecond}));
  // The switcher's take node carries its camera index channel.
  const FbxRecord* switcher = Child(*take, "Model", "Model::Camera Switcher");
  EXPECT_EQ(NamesOf(*switcher, "Channel"), (std::vector<std::string>{"Transform", "Visibility", "Camera Index"}));

  // The comments that frame the section and each take's groups.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  // The file was opened in binary mode so that the \r\n line ends reach the searches below
  // unchanged. The loop ends at the first read that returns nothing.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  const std::string dashes(52, '-');
  // The match covers the dashes, the blank line and the two spaces before the brace, so any change
  // in the layout of the section head shows here.
  EXPECT_NE(text.find(";Takes and animation section\r\n;" + dashes + "\r\n\r\nTakes:  {"), std::string::npos);
  for (const char* title : {"Models animation", "Generic nodes animation", "Textures animation", "Materials animation",
                            "Constraints animation"}) {
    // The title is matched without its own indentation, but the dashed line below it has to be
    // indented by exactly eight spaces.
    EXPECT_NE(text.find(std::string(";") + title + "\r\n        ;" + dashes), std::string::npos) << title;
  }
}

}  // namespace
}  // namespace rigloft
