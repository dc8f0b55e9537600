// The document writer and the exporter, checked on the ASCII spelling of the
// written files (whole sections compared with literal text) and on failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "fbxio/fbx6/KFbxWriterFbx6.h"
#include "platform/Platform.h"
#include "scene/KFbxCamera.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "stream/KFbx.h"
#include "tests/fbxio/SceneExportTest.h"

namespace rigloft {
namespace {

// Reads the whole file and drops every CR byte, not just those before an LF. The length of the
// result can therefore be smaller than the size on disk, for binary documents too. A file that
// can't be opened gives an empty string, so a comparison fails on its text instead of stopping
// here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Compare without the CR of the CR LF line ends.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// From the line starting with `head` (at the given indent) to its closing
// brace at the same indent, inclusive.
std::string Section(const std::string& text, const std::string& head, size_t from = 0) {
  // The newline put before `head` makes it match only at the start of a line, and `start` is the
  // index of that newline, not of the head. `head` may be just the beginning of a line, which lets
  // callers leave out the class name or the brace.
  const size_t start = text.find("\n" + head, from);
  // The marker text goes into the caller's comparison, so a failure message names the section that
  // wasn't found.
  if (start == std::string::npos) return "<missing " + head + ">";
  // Counts the leading spaces of `head`: four for "    Model:", none for "Definitions:". `head`
  // needs at least one character that is not a space.
  const std::string indent(head.find_first_not_of(' '), ' ');
  // Nested records close at a deeper indent, so their braces can't match this exact newline,
  // indent and brace.
  const size_t end = text.find("\n" + indent + "}\n", start + 1);
  if (end == std::string::npos) return "<unclosed " + head + ">";
  // `end` is the newline before the closing brace, so the indent, the brace and its newline still
  // have to be added. For "\nA: {\n}\n", start is 0, end is 5 and the indent is 0: 5 + 0 + 2 - 1 +
  // 1 = 7 characters, which is "A: {\n}\n" without the leading newline.
  return text.substr(start + 1, end + indent.size() + 2 - (start + 1) + 1);
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  // Goes on one character after each hit, so overlapping occurrences would be counted as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Tests add objects to the fixture's scene, export it and compare sections of the text. The
// manager `m`, `scene`, `path`, Export and the last error codes and text are inherited from
// SceneExportTest.
class Writer : public SceneExportTest {
 protected:
  Writer() : SceneExportTest({2026, 12, 13, 10, 20, 30, 400}) {}

  // Uses EXPECT_TRUE because the ASSERT macros can't be used in a function that returns a value.
  // After a failed export the test goes on with whatever the file at `path` holds.
  std::string ExportAscii() {
    EXPECT_TRUE(Export(kAscii61, path));
    return ReadFile(path);
  }
  // Without a parent the node goes directly under the scene root. The order of the calls matters
  // to tests that compare the order of written records.
  KFbxNode* AddNode(const char* name, KFbxNode* parent = nullptr) {
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    (parent ? parent : scene->Root())->AddChild(node);
    return node;
  }
};

// ---------------------------------------------------------------------------
// A fresh scene
// ---------------------------------------------------------------------------

TEST_F(Writer, FreshSceneDocumentFrame) {
  const std::string text = ExportAscii();
  // The total of 8 covers the Model records alone: one switcher and seven producer cameras. The
  // single GlobalSettings object has its own entry but isn't added to the total.
  EXPECT_EQ(Section(text, "Definitions:"),
            "Definitions:  {\n"
            "    Version: 100\n"
            "    Count: 8\n"
            "    ObjectType: \"Model\" {\n"
            "        Count: 8\n"
            "    }\n"
            "    ObjectType: \"GlobalSettings\" {\n"
            "        Count: 1\n"
            "    }\n"
            "}\n");
  EXPECT_NE(text.find("\n; Object definitions\n;" + std::string(66, '-') + "\n\nDefinitions:"), std::string::npos);

  // Eight Model records in order, then the global settings.
  std::vector<std::string> models;
  const std::string objects = Section(text, "Objects:");
  std::istringstream lines(objects);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 is a test for a prefix. The four spaces limit it to records directly
    // inside "Objects", and whole lines are kept so that the names, the classes and the order are
    // all compared at once.
    if (line.rfind("    Model: ", 0) == 0 || line.rfind("    GlobalSettings: ", 0) == 0) models.push_back(line);
  }
  const std::vector<std::string> expected = {"    Model: \"Model::Camera Switcher\", \"CameraSwitcher\" {",
                                             "    Model: \"Model::Producer Perspective\", \"Camera\" {",
                                             "    Model: \"Model::Producer Top\", \"Camera\" {",
                                             "    Model: \"Model::Producer Bottom\", \"Camera\" {",
                                             "    Model: \"Model::Producer Front\", \"Camera\" {",
                                             "    Model: \"Model::Producer Back\", \"Camera\" {",
                                             "    Model: \"Model::Producer Right\", \"Camera\" {",
                                             "    Model: \"Model::Producer Left\", \"Camera\" {",
                                             "    GlobalSettings:  {"};
  EXPECT_EQ(models, expected);

  EXPECT_EQ(Section(text, "    GlobalSettings:"),
            "    GlobalSettings:  {\n"
            "        Version: 1000\n"
            "        Properties60:  {\n"
            "            Property: \"UpAxis\", \"int\", \"\",1\n"
            "            Property: \"UpAxisSign\", \"int\", \"\",1\n"
            "            Property: \"FrontAxis\", \"int\", \"\",2\n"
            "            Property: \"FrontAxisSign\", \"int\", \"\",1\n"
            "            Property: \"CoordAxis\", \"int\", \"\",0\n"
            "            Property: \"CoordAxisSign\", \"int\", \"\",1\n"
            "            Property: \"UnitScaleFactor\", \"double\", \"\",1\n"
            "        }\n"
            "    }\n");

  std::string relations = "Relations:  {\n";
  // The cameras have the same order here as in "Objects", but the switcher, first there, comes
  // last here. The two sections can't share one expected list.
  for (const char* camera : {"Perspective", "Top", "Bottom", "Front", "Back", "Right", "Left"}) {
    relations += std::string("    Model: \"Model::Producer ") + camera + "\", \"Camera\" {\n    }\n";
  }
  relations += "    Model: \"Model::Camera Switcher\", \"CameraSwitcher\" {\n    }\n}\n";
  EXPECT_EQ(Section(text, "Relations:"), relations);
  // The switcher and the producer cameras have Model records but no connections, so a scene
  // without nodes of its own leaves this section empty.
  EXPECT_EQ(Section(text, "Connections:"), "Connections:  {\n}\n");
  EXPECT_EQ(Section(text, "Takes:"), "Takes:  {\n    Current: \"\"\n}\n");
  EXPECT_NE(text.find("\n;Takes and animation section\n;" + std::string(52, '-') + "\n\nTakes:"), std::string::npos);
  EXPECT_EQ(Section(text, "Version5:"),
            "Version5:  {\n"
            "    AmbientRenderSettings:  {\n"
            "        Version: 101\n"
            "        AmbientLightColor: 0.4,0.4,0.4,0\n"
            "    }\n"
            "    FogOptions:  {\n"
            "        FlogEnable: 0\n"
            "        FogMode: 0\n"
            "        FogDensity: 0.002\n"
            "        FogStart: 0.3\n"
            "        FogEnd: 1000\n"
            "        FogColor: 1,1,1,1\n"
            "    }\n"
            "    Settings:  {\n"
            "        FrameRate: \"30\"\n"
            "        TimeFormat: 1\n"
            "        SnapOnFrames: 0\n"
            "        ReferenceTimeIndex: -1\n"
            "        TimeLineStartTime: 0\n"
            "        TimeLineStopTime: 46186158000\n"
            "    }\n"
            "    RendererSetting:  {\n"
            "        DefaultCamera: \"Producer Perspective\"\n"
            "        DefaultViewingMode: 0\n"
            "    }\n"
            "}\n");
  // The ASCII 6.1 document has no "Summary" section, while the binary one does;
  // BinaryAndAsciiByFormat checks that side.
  EXPECT_EQ(text.find("Summary"), std::string::npos);
  EXPECT_EQ(text.find("FileId"), std::string::npos);
}

TEST_F(Writer, CameraSwitcherAndProducerTopRecords) {
  const std::string text = ExportAscii();
  const std::string switcher = Section(text, "    Model: \"Model::Camera Switcher\"");
  // Cuts off the long property list and keeps everything from the first "MultiLayer" line to the
  // closing brace. If that line were missing, find would give npos and substr would throw, which
  // also fails the test.
  const std::string tail = switcher.substr(switcher.find("        MultiLayer"));
  EXPECT_EQ(tail,
            "        MultiLayer: 0\n"
            "        MultiTake: 1\n"
            "        Hidden: \"True\"\n"
            "        Shading: W\n"
            "        Culling: \"CullingOff\"\n"
            "        Version: 101\n"
            "        Name: \"Model::Camera Switcher\"\n"
            "        CameraId: 1\n"
            "        CameraName: 100\n"
            "        CameraIndexName: \n"
            "    }\n");
  EXPECT_NE(switcher.find("Property: \"Camera Index\", \"Integer\", \"A+\",100\n"), std::string::npos);
  // Pins the size of the property list without spelling it out, so a property added or dropped
  // shows up here even if no line check mentions it. The "Properties60:" line doesn't contain the
  // counted text.
  EXPECT_EQ(CountOf(switcher, "Property: "), 70);

  const std::string top = Section(text, "    Model: \"Model::Producer Top\"");
  EXPECT_EQ(CountOf(top, "Property: "), 135);
  // Samples from the 135 properties. Each string ends with the newline, so the value must match to
  // its last digit: a 0 can't pass for the start of 0.5.
  for (const char* line :
       {"Property: \"Visibility\", \"Visibility\", \"A+\",0\n", "Property: \"Show\", \"bool\", \"\",0\n",
        "Property: \"DefaultAttributeIndex\", \"int\", \"\",0\n",
        "Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",0,4000,0\n",
        "Property: \"CameraProjectionType\", \"enum\", \"\",1\n", "Property: \"NearPlane\", \"double\", \"\",1\n",
        "Property: \"FarPlane\", \"double\", \"\",30000\n",
        "Property: \"FocalLength\", \"Real\", \"A+\",21.3544934949691\n",
        "Property: \"FrameColor\", \"ColorRGB\", \"\",0.3,0.3,0.3\n",
        "Property: \"SafeAreaAspectRatio\", \"double\", \"\",1.33333333333333\n",
        "Property: \"FrameSamplingCount\", \"int\", \"\",7\n"}) {
    EXPECT_NE(top.find(line), std::string::npos) << line;
  }
  // The position written here repeats the "Lcl Translation" checked above, 0,4000,0. Unlike the
  // switcher, this camera has MultiTake 0 and Shading Y.
  EXPECT_EQ(top.substr(top.find("        MultiLayer")),
            "        MultiLayer: 0\n"
            "        MultiTake: 0\n"
            "        Hidden: \"True\"\n"
            "        Shading: Y\n"
            "        Culling: \"CullingOff\"\n"
            "        TypeFlags: \"Camera\"\n"
            "        GeometryVersion: 124\n"
            "        Position: 0,4000,0\n"
            "        Up: 0,0,-1\n"
            "        LookAt: 0,0,0\n"
            "        ShowInfoOnMoving: 1\n"
            "        ShowAudio: 0\n"
            "        AudioColor: 0,1,0\n"
            "        CameraOrthoZoom: 1\n"
            "    }\n");
}

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

TEST_F(Writer, LimbNodeRootSkeletonHiddenAndPlainNodes) {
  KFbxNode* limb = AddNode("Bone");
  KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>("");
  skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
  // The node's attribute decides the class written after the Model name: this skeleton type gives
  // "LimbNode".
  limb->SetNodeAttribute(skeleton);
  KFbxNode* root = AddNode("Hips");
  // No skeleton type is set on this one, and the record is expected to come out as "Root".
  root->SetNodeAttribute(m->CreateObject<KFbxSkeleton>(""));
  KFbxNode* hidden = AddNode("Hidden");
  hidden->SetVisibility(false);
  // A node with no attribute at all is still written, with the class "Null".
  AddNode("Plain");
  const std::string text = ExportAscii();

  const std::string bone = Section(text, "    Model: \"Model::Bone\", \"LimbNode\"");
  // Three more than the 68 of the plain node below, which matches the three properties checked
  // next: Color, Size and LimbLength.
  EXPECT_EQ(CountOf(bone, "Property: "), 71);
  // The closing brace is part of the searched text, so these three must also be the last
  // properties of the block.
  EXPECT_NE(bone.find("            Property: \"Color\", \"Color\", \"A\",0.8,0.8,0.8\n"
                      "            Property: \"Size\", \"double\", \"\",100\n"
                      "            Property: \"LimbLength\", \"double\", \"\",1\n"
                      "        }\n"),
            std::string::npos);
  EXPECT_NE(bone.find("        Culling: \"CullingOff\"\n        TypeFlags: \"Skeleton\"\n    }\n"), std::string::npos);

  const std::string hips = Section(text, "    Model: \"Model::Hips\", \"Root\"");
  EXPECT_NE(hips.find("TypeFlags: \"Null\", \"Skeleton\", \"Root\"\n"), std::string::npos);

  const std::string hiddenRecord = Section(text, "    Model: \"Model::Hidden\", \"Null\"");
  // A hidden node shows in two places: the Visibility property becomes 0 and a "Hidden" line
  // appears between MultiTake and Shading. The plain node's record has no such line.
  EXPECT_NE(hiddenRecord.find("Property: \"Visibility\", \"Visibility\", \"A+\",0\n"), std::string::npos);
  EXPECT_NE(hiddenRecord.find("        MultiTake: 1\n        Hidden: \"True\"\n        Shading: Y\n"),
            std::string::npos);

  const std::string plain = Section(text, "    Model: \"Model::Plain\", \"Null\"");
  EXPECT_EQ(CountOf(plain, "Property: "), 68);
  EXPECT_EQ(plain.substr(plain.find("        MultiLayer")),
            "        MultiLayer: 0\n"
            "        MultiTake: 1\n"
            "        Shading: Y\n"
            "        Culling: \"CullingOff\"\n"
            "        TypeFlags: \"Null\"\n"
            "    }\n");
  // The four nodes added here plus the eight built-in models, 4 + 8 = 12.
  EXPECT_NE(Section(text, "Definitions:").find("    Count: 12\n    ObjectType: \"Model\" {\n        Count: 12\n"),
            std::string::npos);
  // Writing names nothing in the scene (WrittenNamesTest.cpp has the rules).
  EXPECT_EQ(skeleton->Name(), "");
}

TEST_F(Writer, ConnectionsFollowTheTreeDepthFirstAndNameTheRootScene) {
  KFbxNode* a = AddNode("A");
  KFbxNode* b = AddNode("B");
  KFbxNode* a1 = AddNode("A1", a);
  AddNode("B1", b);
  a1->SetNodeAttribute(m->CreateObject<KFbxSkeleton>(""));  // inside its Model: no connection
  const std::string text = ExportAscii();
  // All children of a node are listed before the children of the first of them: A and B under the
  // root, then A1, then B1. The child is named first and its parent second.
  EXPECT_EQ(Section(text, "Connections:"),
            "Connections:  {\n"
            "    Connect: \"OO\", \"Model::A\", \"Model::Scene\"\n"
            "    Connect: \"OO\", \"Model::B\", \"Model::Scene\"\n"
            "    Connect: \"OO\", \"Model::A1\", \"Model::A\"\n"
            "    Connect: \"OO\", \"Model::B1\", \"Model::B\"\n"
            "}\n");
  // The root appears as "Model::Scene" only in the written text; the node itself must keep its
  // name after the export.
  EXPECT_EQ(scene->Root()->Name(), "RootNode");
  // Relations list scene nodes first, the switcher after the cameras.
  const std::string relations = Section(text, "Relations:");
  EXPECT_LT(relations.find("Model::B1"), relations.find("Model::Producer Perspective"));
  EXPECT_LT(relations.find("Model::Producer Left"), relations.find("Model::Camera Switcher"));
}

TEST_F(Writer, ConnectionLoopsEndAndSharedAttributesAreWrittenPerPath) {
  KFbxNode* a = AddNode("A");
  KFbxNode* b = AddNode("B");
  KFbxNull* shared = m->CreateObject<KFbxNull>("shared");
  // Both nodes hold the same attribute object, so the walk can reach it by two paths, and from it
  // the loop through `loose`.
  a->SetNodeAttribute(shared);
  b->SetNodeAttribute(shared);
  KFbxNode* loose = m->CreateObject<KFbxNode>("Loose");
  ASSERT_TRUE(shared->AddSource(loose));  // an attribute with a source of its own
  ASSERT_TRUE(loose->AddSource(shared));  // ... which loops back
  const std::string text = ExportAscii();
  // The walk ends; what the loop writes is bounded (each object is entered
  // once) and never connects an object to itself.
  const std::string connections = Section(text, "Connections:");
  // Only the opening is fixed: the section must start with the connections of A and B to the
  // scene. What follows depends on how the loop is entered and is merely bounded, by the next
  // check, to four more lines.
  EXPECT_EQ(connections.rfind("Connections:  {\n"
                              "    Connect: \"OO\", \"Model::A\", \"Model::Scene\"\n"
                              "    Connect: \"OO\", \"Model::B\", \"Model::Scene\"\n",
                              0),
            0u)
      << connections;
  EXPECT_LE(CountOf(connections, "Connect: "), 6);
  EXPECT_EQ(connections.find("\"Model::Loose\", \"Model::Loose\""), std::string::npos);
}

// ---------------------------------------------------------------------------
// "Properties60"
// ---------------------------------------------------------------------------

TEST_F(Writer, PropertiesBlockWritingRules) {
  KFbxExporter* bare = m->CreateObject<KFbxExporter>("");  // an object without properties
  KFbxNode* node = m->CreateObject<KFbxNode>("n");
  // Sets each of the three flags on or off explicitly, so that whatever flags a new property
  // starts with can't affect the expected text. The returned property still refers to the one in
  // `node`: values, limits and enum texts set through it appear in the written block.
  auto add = [&](const char* name, const char* type, unsigned flags) {
    KFbxProperty p = node->FindOrCreateProperty(name, m->DataTypeByName(type));
    p.SetFlag(FlagAnimatable, (flags & FlagAnimatable) != 0);
    p.SetFlag(FlagUser, (flags & FlagUser) != 0);
    p.SetFlag(FlagPlus, (flags & FlagPlus) != 0);
    return p;
  };
  // An animatable user number is written as value, minimum and maximum. With no limits set the
  // value is repeated, here 7,7,7, while "Limited" below gives 2.5,-1,4.
  add("UserInt", "Integer", FlagAnimatable | FlagUser).Set(int32_t{7});
  KFbxProperty limited = add("Limited", "Number", FlagAnimatable | FlagUser);
  limited.Set(2.5);
  limited.SetLimits(-1, 4);
  KFbxProperty look = add("Look", "Enum", FlagUser);
  look.Set(int32_t{1});
  look.AddEnumText("None");
  look.AddEnumText("Cross");
  // The list of enum texts depends on the user flag, not on whether there are texts. This property
  // has one but writes only its value, while "EmptyUserEnum" has none and still writes an empty
  // string.
  KFbxProperty plainEnum = add("PlainEnum", "Enum", 0);
  plainEnum.AddEnumText("x");
  add("EmptyUserEnum", "Enum", FlagUser);
  // The animatable flag changes the type name that is written: the same "Number" type comes out as
  // "double" here and as "Number" for "AnimNum" below.
  add("Num", "Number", 0).Set(0.5);
  add("AnimNum", "Number", FlagAnimatable).Set(0.5);
  add("PlusUser", "Number", FlagAnimatable | FlagPlus | FlagUser).Set(3.0);
  add("Text", "KString", FlagUser).Set(std::string("hi"));
  add("When", "Time", 0).Set(KTime(46186158000LL));
  add("F", "Float", 0).Set(1.5f);

  KFbx stream;
  ASSERT_TRUE(stream.OpenForWriting(path, false));
  // The blocks are written straight to the stream, outside any record. Their properties are
  // therefore indented by four spaces, not by the twelve they have inside a Model.
  WritePropertiesBlock(stream, *bare);
  WritePropertiesBlock(stream, *node);
  // The stream has to be closed before the file is read back, or the text might be incomplete.
  ASSERT_TRUE(stream.CloseFile());
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("\nProperties60:  {\n}\n"), std::string::npos);
  // The node brings properties of its own, which are written first. The added ones follow in the
  // order of their creation, so the comparison starts at the first of them.
  const std::string tail = text.substr(text.find("    Property: \"UserInt\""));
  EXPECT_EQ(tail,
            "    Property: \"UserInt\", \"Integer\", \"AU\",7,7,7\n"
            "    Property: \"Limited\", \"Number\", \"AU\",2.5,-1,4\n"
            "    Property: \"Look\", \"enum\", \"U\",1, \"None~Cross\"\n"
            "    Property: \"PlainEnum\", \"enum\", \"\",0\n"
            "    Property: \"EmptyUserEnum\", \"enum\", \"U\",0, \"\"\n"
            "    Property: \"Num\", \"double\", \"\",0.5\n"
            "    Property: \"AnimNum\", \"Number\", \"A\",0.5\n"
            "    Property: \"PlusUser\", \"Number\", \"A+U\",3,3,3\n"
            "    Property: \"Text\", \"KString\", \"U\", \"hi\"\n"
            "    Property: \"When\", \"KTime\", \"\",46186158000\n"
            "    Property: \"F\", \"float\", \"\",1.5\n"
            "}\n");
  bare->DestroyObject();
  node->DestroyObject();
}

// ---------------------------------------------------------------------------
// Exporter and failures
// ---------------------------------------------------------------------------

TEST_F(Writer, BinaryAndAsciiByFormat) {
  ASSERT_TRUE(Export(kBinary61, path));
  const std::string binary = ReadFile(path);
  static const unsigned char kMagic[20] = {0x4B, 0x61, 0x79, 0x64, 0x61, 0x72, 0x61, 0x20, 0x46, 0x42,
                                           0x58, 0x20, 0x42, 0x69, 0x6E, 0x61, 0x72, 0x79, 0x20, 0x20};
  ASSERT_GE(binary.size(), 20u);
  EXPECT_EQ(binary.compare(0, 20, std::string(reinterpret_cast<const char*>(kMagic), 20)), 0);
  EXPECT_NE(binary.find("Summary"), std::string::npos);
  EXPECT_NE(binary.find("ContentCount"), std::string::npos);
  ASSERT_TRUE(Export(kAscii61, path));
  // 24 is the length of the literal, so only the start of the first line is compared.
  EXPECT_EQ(ReadFile(path).compare(0, 24, "; FBX 6.1.0 project file"), 0);
}

// The 7.4 formats write 7.4 documents. Their property templates are objects
// made in the manager for the write: none stays behind, and the scene keeps
// its nodes.
TEST_F(Writer, The74FormatsWriteVersion74AndLeaveTheManagerAsItWas) {
  // Both counts are taken before the first export and compared after the second, so an object left
  // behind by either format would show.
  const int objects = m->ObjectCount();
  const int nodes = scene->NodeCount();
  ASSERT_TRUE(Export(kBinary74, path));
  const std::string binary = ReadFile(path);
  // The version checked below takes the four bytes from offset 23, and 23 + 4 = 27.
  ASSERT_GE(binary.size(), 27u);
  // The length is passed explicitly because the literal ends in a zero byte that belongs to the
  // comparison.
  EXPECT_EQ(binary.compare(0, 21, std::string("Kaydara FBX Binary  \0", 21)), 0);
  // The lowest byte comes first: 0x1C * 256 + 0xE8 = 7168 + 232 = 7400.
  EXPECT_EQ(binary.substr(23, 4), std::string("\xE8\x1C\0\0", 4));  // 7400
  EXPECT_NE(binary.find("Definitions"), std::string::npos);
  EXPECT_EQ(binary.find("Summary"), std::string::npos);
  ASSERT_TRUE(Export(kAscii74, path));
  EXPECT_EQ(ReadFile(path).compare(0, 24, "; FBX 7.4.0 project file"), 0);
  EXPECT_EQ(m->ObjectCount(), objects);
  EXPECT_EQ(scene->NodeCount(), nodes);
}

TEST_F(Writer, ExportWithoutInitializeOrWriterFails) {
  KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
  EXPECT_EQ(exporter->FileFormat(), kBinary61);  // what an export writes unless told
  EXPECT_FALSE(exporter->ExportScene(scene));
  EXPECT_EQ(exporter->LastErrorCode(), ErrorCode::kFileNotCreated);
  EXPECT_EQ(exporter->LastErrorText(), "File not created");
  exporter->DestroyObject();
  // Clears the path first, so that the fopen at the end proves that none of the refused exports
  // created a file. Whether there was anything to remove doesn't matter.
  std::remove(path.c_str());
  // A version no writer writes.
  for (const int version : {2, 7, -1}) {
    EXPECT_FALSE(Export({static_cast<FbxFileVersion>(version), false}, path)) << version;
    EXPECT_EQ(lastCode, ErrorCode::kFileNotCreated) << version;
  }
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

TEST_F(Writer, SelectFormatBeforeInitializeLeavesUninitializedFilenameYetExportSucceeds) {
  KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
  exporter->SelectFormat(kBinary61);
  EXPECT_EQ(exporter->LastErrorCode(), ErrorCode::kUninitializedFilename);
  exporter->Initialize(path.c_str());
  EXPECT_TRUE(exporter->ExportScene(scene));
  // A successful export doesn't clear the error left by SelectFormat. Success has to be read from
  // the return value of ExportScene, not from the last error code.
  EXPECT_EQ(exporter->LastErrorCode(), ErrorCode::kUninitializedFilename);
  EXPECT_EQ(exporter->OutputPath(), path);
  exporter->DestroyObject();
}

TEST_F(Writer, ProgressReachesTheFrontEndsHook) {
  AddNode("A");
  AddNode("B");
  KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
  std::vector<std::pair<std::string, double>> steps;
  // The hook keeps a reference to `steps`, so the vector must live as long as the exporter can
  // call it.
  exporter->SetProgressHook([&](const std::string& step, double percent) { steps.emplace_back(step, percent); });
  exporter->Initialize(path.c_str());
  ASSERT_TRUE(exporter->ExportScene(scene));
  exporter->DestroyObject();
  // "Storing models" from 0, one step per written scene node out of
  // nodes + 6, then the end of the write.
  const std::vector<std::pair<std::string, double>> expected = {{"Storing models", 0.0},
                                                                {"Storing models", 100.0 / 10},
                                                                {"Storing models", 200.0 / 10},
                                                                {"Storing models", 300.0 / 10},
                                                                {"", 100.0}};
  // Compares the whole sequence, so an extra, missing or reordered call fails. The percentages run
  // 0, 10, 20, 30 and then jump to 100 with an empty step name.
  EXPECT_EQ(steps, expected);
}

TEST_F(Writer, UncreatableOutputIsFileNotCreated) {
  EXPECT_FALSE(Export(kBinary61, test::TestDir() + "no/such/dir/x.fbx"));
  EXPECT_EQ(lastCode, ErrorCode::kFileNotCreated);
  EXPECT_EQ(lastWriterCode, ErrorCode::kFileNotCreated);
}

// Files stop growing at a size limit (SIGXFSZ ignored: writes fail with
// EFBIG): a write that fails part way, though not for a full disk.
class FileSizeLimit {
 public:
  // Applies to the whole process, not just to the exporter, so an object of this class should live
  // only around the export under test.
  explicit FileSizeLimit(long bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Must come before the limit is lowered: by default SIGXFSZ ends the process, and the test run
    // with it.
    sigaction(SIGXFSZ, &ignore, &oldAction_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges.
    r.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &r);
  }
  // Undoes the steps in reverse order. The limit is lifted first, so the old signal action is
  // never back in force while writes can still hit the limit.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &oldAction_, nullptr);
  }

 private:
  // The word `struct` is needed because the function sigaction hides the type of the same name.
  struct sigaction oldAction_ {};
  rlimit saved_{};
};

TEST_F(Writer, AWriteStoppedPartWayFailsAndKeepsThePreviousFile) {
  for (const FbxFileFormat& format : {kBinary61, kAscii61}) {
    // Declared outside the inner block so that the result outlives the limit. The checks then run
    // with normal file sizes again.
    bool ok = true;
    {
      // The temporary stream is closed at the end of this statement, so the old content is on disk
      // before the limit applies.
      std::ofstream(path, std::ios::binary) << "previous";
      // The limit has to stay below the size of the document in both formats, or the export would
      // succeed. It also has to be larger than nothing, so that the write really stops part way.
      FileSizeLimit limit(20000);
      ok = Export(format, path);
    }
    EXPECT_FALSE(ok) << format;
    EXPECT_EQ(lastCode, ErrorCode::kWriteFailed);
    EXPECT_EQ(lastWriterCode, ErrorCode::kWriteFailed);
    // What the log shows after the path: the code's text and the system's
    // reason, each once.
    EXPECT_EQ(lastText, std::string("Write failed: ") + std::strerror(EFBIG)) << format;
    // No part of a document replaces the file at the path.
    EXPECT_EQ(ReadFile(path), "previous") << format;
  }
}

// A write the full disk refuses and one that fails otherwise are told apart,
// each with the system's reason behind the code's text, whichever call
// fails (the one write of a small file happens when it is closed).
TEST_F(Writer, AFullDiskAndADeviceErrorAreToldApart) {
  // The two faults differ in code and in text: the full disk has "Write error: " between the
  // code's text and the system's reason, the device error doesn't.
  const struct {
    platform::FileFault fault;
    ErrorCode code;
    std::string text;
  } cases[] = {
      {platform::FileFault::kDiskFull, ErrorCode::kOutOfDiskSpace,
       std::string("Out of disk space: Write error: ") + std::strerror(ENOSPC)},
      {platform::FileFault::kDeviceError, ErrorCode::kWriteFailed, std::string("Write failed: ") + std::strerror(EIO)},
  };
  for (const auto& c : cases) {
    // Each fault is tried at each kind of call, 2 * 3 = 6 exports, and all of them must give the
    // same code and text for the same fault.
    for (platform::FileCall call :
         {platform::FileCall::kWrite, platform::FileCall::kFlush, platform::FileCall::kClose}) {
      SCOPED_TRACE(c.text + " at call kind " + std::to_string(static_cast<int>(call)));
      // Written anew in each round and before the fault is armed, so the setup itself isn't hit
      // and the last check always has a known old file.
      std::ofstream(path, std::ios::binary) << "previous";
      platform::ArmFileFault(call, 0, c.fault);
      EXPECT_FALSE(Export(kBinary61, path));
      // Resets the fault right after the export, before the file is read and the next round writes
      // its setup file.
      platform::ArmFileFault(call, -1);
      EXPECT_EQ(lastCode, c.code);
      EXPECT_EQ(lastWriterCode, c.code);
      EXPECT_EQ(lastText, c.text);
      EXPECT_EQ(ReadFile(path), "previous");
    }
  }
}

TEST_F(Writer, EveryTruncationPointFailsCleanly) {
  // Files stop growing at a size limit: every export that hits it must report
  // failure, whatever section it was writing.
  for (const FbxFileFormat& format : {kBinary61, kAscii61}) {
    ASSERT_TRUE(Export(format, path));
    // ReadFile drops CR bytes, so `full` is at most the real size. Every limit below it is
    // therefore too small for the whole document.
    const long full = static_cast<long>(ReadFile(path).size());
    // Spreads at most 37 limits over the document. For a size of 10000 the step is 10000 / 37 + 1
    // = 271 and the limits run 1, 272 and so on up to 9757. The + 1 keeps the step above zero for
    // very small files.
    for (long limit = 1; limit < full; limit += full / 37 + 1) {
      bool ok = true;
      {
        FileSizeLimit sizeLimit(limit);
        ok = Export(format, path);
      }
      EXPECT_FALSE(ok) << format << " " << limit;
      EXPECT_EQ(lastCode, ErrorCode::kWriteFailed) << format << " " << limit;
    }
  }
}

TEST(WriterOptions, DefaultsAndReset) {
  // This test doesn't use the fixture, so it makes its own manager, registers the classes before
  // creating the object and destroys the manager at the end.
  KFbxSdkManager* m = KFbxSdkManager::CreateManager();
  RegisterFbxIOClasses(*m);
  auto* o = m->CreateObject<KFbxStreamOptionsFbxWriter>("");
  for (const char* on : {"MODEL", "MATERIAL", "TEXTURE", "MEDIA", "LINK", "CHARACTER", "CONSTRAINT", "GLOBAL SETTINGS",
                         "PASSWORD ENABLE", "ANIMATION"}) {
    EXPECT_TRUE(o->GetBool(on)) << on;
  }
  EXPECT_FALSE(o->GetBool("EMBEDDED"));
  EXPECT_FALSE(o->GetBool("TEMPLATE"));
  EXPECT_FALSE(o->GetBool("EXACT NAMES"));
  EXPECT_EQ(o->PropertyCount(), 24);
  EXPECT_EQ(o->FindProperty("MEDIA COUNT").Label(), "FBX Reader Constraint Count");
  // Moves one or more options of each kind away from their defaults: booleans in both directions,
  // a number, a string and the list of takes. Otherwise the checks after Reset would pass even if
  // it did nothing.
  o->SetBool("MODEL", false);
  o->SetBool("TEMPLATE", true);
  o->SetBool("EXACT NAMES", true);
  o->SetInt("MODEL COUNT", 3);
  o->SetString("PASSWORD", "x");
  o->Takes().push_back({"Walk", true});
  o->Reset();
  EXPECT_TRUE(o->GetBool("MODEL"));
  EXPECT_FALSE(o->GetBool("TEMPLATE"));
  EXPECT_FALSE(o->GetBool("EXACT NAMES"));
  EXPECT_EQ(o->GetInt("MODEL COUNT"), 0);
  EXPECT_EQ(o->GetString("PASSWORD"), "");
  EXPECT_TRUE(o->Takes().empty());
  m->DestroyManager();
}

TEST(WriterPaths, AbsolutePathRule) {
  const struct {
    const char* cwd;
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\work\\dir", "out.fbx", "C:\\work\\dir\\out.fbx"},
      {"C:\\work\\dir", "..\\x\\.\\out.fbx", "C:\\work\\x\\out.fbx"},
      {"C:\\work\\dir", "sub/out.fbx", "C:\\work\\dir\\sub\\out.fbx"},
      {"C:\\work\\dir", "D:\\a\\..\\b.fbx", "D:\\b.fbx"},
      {"C:\\work\\dir", "\\\\server\\share\\b.fbx", "\\\\server\\share\\b.fbx"},
      {"C:\\work\\dir", "..\\..\\..\\up.fbx", "C:\\up.fbx"},
      {"/work/dir", "out.fbx", "/work/dir/out.fbx"},
      {"/work/dir", "../x/./out.fbx", "/work/x/out.fbx"},
      {"/work/dir", "sub//out.fbx", "/work/dir/sub/out.fbx"},
      {"/work/dir", "/abs/../b.fbx", "/b.fbx"},
      {"/work/dir", "../../../../up.fbx", "/up.fbx"},
  };
  // The working directory is passed in, so both path styles are checked whatever directory the
  // test runs in. The call takes the input path first, the reverse of the table's order.
  for (const auto& c : cases) EXPECT_EQ(KFbxWriterFbx6::AbsolutePath(c.in, c.cwd), c.out) << c.in;
}

}  // namespace
}  // namespace rigloft
