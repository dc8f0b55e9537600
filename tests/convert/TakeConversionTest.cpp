// The take step: animations of a bone document (built and posed by the
// substitute bone plug-in) become keyed or baked takes. Checked the way an
// importer sees them: the file read back, key times in ticks, translations,
// and rotations compared as rotations with the input quaternions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/NameRegistry.h"
#include "convert/TakeConversion.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "host/BonePlugin.h"
#include "host/BonePose.h"
#include "host/HostDocument.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "scene/AffineTransform.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"

namespace rigloft {
namespace {

using input::HostScene;
using input::SceneAnimation;
using input::SceneBone;
using input::ScenePositionKey;
using input::SceneRotationKey;
using input::SceneTrack;

constexpr double kPi = 3.14159265358979323846;

// Converts through KTime at 60 frames per second, so frame 30 is half a second. The tests compare
// the resulting integers exactly, without a tolerance.
int64_t FrameTicks(int frame) {
  KTime t;
  t.SetSeconds(frame / 60.0);
  return t.Ticks();
}

// A rotation of angle degrees about an axis (0 X, 1 Y, 2 Z) as a key.
SceneRotationKey AxisKey(int frame, int axis, double degrees) {
  SceneRotationKey k;
  k.frame = frame;
  // Half the angle in radians (degrees * pi / 180 / 2), because a unit quaternion holds the sine
  // and cosine of half the turn. For 170 degrees about Z, half is 85 degrees, giving z = 0.996 and
  // w = 0.087.
  const double half = degrees * kPi / 360.0;
  // The pointers let axis select the component to write; the other two keep their SceneRotationKey
  // defaults.
  float* xyz[3] = {&k.x, &k.y, &k.z};
  *xyz[axis] = static_cast<float>(std::sin(half));
  k.w = static_cast<float>(std::cos(half));
  return k;
}

// The largest element difference between the rotation of Euler angles and
// the rotation of a quaternion: the two are the same rotation when it is ~0.
double RotationDistance(const double (&euler)[3], const SceneRotationKey& q) {
  // Both sides become matrices because one rotation has many Euler forms, such as 190 and -170
  // degrees about one axis, and a quaternion equals its negation as a rotation.
  const Matrix44 e = AffineTransform::EulerMatrix(euler[0], euler[1], euler[2]);
  AffineTransform t;
  t.SetRotationQuaternion({q.x, q.y, q.z, q.w});
  double worst = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(e[r][c] - t.At(r, c)));
  return worst;
}

using test::Child;
using test::Number;
using ReadKey = test::CurveKey;

std::vector<ReadKey> ReadCurve(const FbxRecord* model, const char* part, int axis) {
  return test::TransformCurve(model, part, axis);
}

class TakeConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the address handed to PinClock stays valid after SetUp returns.
    static platform::LocalTime clock{2026, 5, 6, 7, 8, 9, 10};
    platform::PinClock(&clock);
    m = KFbxSdkManager::CreateManager();
    // Done before ExportAndRead asks this same manager for an exporter.
    RegisterFbxIOClasses(*m);
    scene = m->CreateObject<KFbxScene>("");
    path = test::TestDir() + "takes.fbx";
  }
  void TearDown() override {
    // plugin is null when a test never called Build or has already reset it. The message goes out
    // first because Send needs both the plug-in and the document alive.
    if (plugin) Send("DeleteXSDocument");
    // The scene was created by the manager, so it is destroyed while the manager still exists.
    scene->DestroyObject(true);
    m->DestroyManager();
    // Many tests export nothing; std::remove then fails on the absent file and its result is
    // ignored.
    std::remove(path.c_str());
    platform::PinClock(nullptr);
  }

  // The bone document of a scene, and one limb node per bone at its local
  // translation (head minus the parent's head), linked as the bones are.
  void Build(HostScene hostScene) {
    std::string error;
    document = host::HostDocument::Create(std::move(hostScene), error);
    ASSERT_TRUE(document) << error;
    plugin = std::make_unique<host::BonePlugin>(*document);
    xs = Send("CreateXSDocument");
    ASSERT_NE(xs, nullptr);
    const HostScene& s = document->Scene();
    for (const SceneBone& bone : s.bones) {
      KFbxNode* node = m->CreateObject<KFbxNode>(bone.name.c_str());
      KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>("");
      skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(skeleton);
      const input::Vec3 parentHead = bone.parent >= 0 ? s.bones[static_cast<size_t>(bone.parent)].head : input::Vec3{};
      node->SetLocalTranslation({static_cast<double>(bone.head[0] - parentHead[0]),
                                 static_cast<double>(bone.head[1] - parentHead[1]),
                                 static_cast<double>(bone.head[2] - parentHead[2]), 1});
      (bone.parent >= 0 ? nodes[static_cast<size_t>(bone.parent)] : scene->Root())->AddChild(node);
      nodes.push_back(node);
    }
  }

  void* Send(const std::string& description) { return plugin->Deliver(document->Handle(), description); }
  // The lambda captures this and drops the plug-in's answer, so the sender must not outlive the
  // fixture.
  BoneMessageSender Sender() {
    return [this](const std::string& d) { Send(d); };
  }

  int Convert(bool bake, std::vector<int> unchecked = {}) {
    ExportOptions options;
    options.bake = bake;
    for (int i : unchecked) {
      if (options.takesChosen.size() <= static_cast<size_t>(i))
        options.takesChosen.resize(static_cast<size_t>(i) + 1, true);
      options.takesChosen[static_cast<size_t>(i)] = false;
    }
    NameRegistry takeNames;
    return ConvertTakes(*scene, nodes, bonedoc::XSDocument(xs), options, Sender(), takeNames, log);
  }

  FbxRecord ExportAndRead() {
    KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
    exporter->SelectFormat({});  // 6.1 binary
    EXPECT_TRUE(exporter->Initialize(path.c_str()));
    EXPECT_TRUE(exporter->ExportScene(scene));
    exporter->DestroyObject();
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    return root;
  }
  static const FbxRecord* Take(const FbxRecord& root, const std::string& name) {
    return Child(root.Find("Takes"), "Take", name);
  }

  KFbxSdkManager* m = nullptr;
  KFbxScene* scene = nullptr;
  ExportLog log;  // the run's log
  std::string path;
  // Declared before plugin, which is built on *document: members are destroyed in reverse order,
  // so the plug-in goes first.
  std::unique_ptr<host::HostDocument> document;
  std::unique_ptr<host::BonePlugin> plugin;
  void* xs = nullptr;
  std::vector<KFbxNode*> nodes;
};

// Two bones; root at (0, 1, 0), tip one up from it.
HostScene TwoBones() {
  // The two heads differ in y and z by different amounts, so a swapped axis or a parent head left
  // unsubtracted changes the expected rest of tip.
  HostScene s;
  s.bones = {{"root", -1, {0, 1, 0}, {0, 2, 0}}, {"tip", 0, {0, 2, 0.5f}, {0, 3, 0}}};
  return s;
}

SceneTrack Track(std::vector<ScenePositionKey> position, std::vector<SceneRotationKey> rotation) {
  SceneTrack t;
  t.position = std::move(position);
  t.rotation = std::move(rotation);
  return t;
}

// Checks a Model take block against one track as keyed: translation keys are
// rest + offset, rotation keys the quaternions, times frame / 60 s. A frame
// of fillT (fillR) at 0 or above says the track has no translation (rotation)
// keys but another take keys them: a key then holds the rest there, and
// another at the take's last key (fillLast) when that is later.
void ExpectKeyedTrack(const FbxRecord* model, const input::Vec3& rest, SceneTrack track, int fillT = -1, int fillR = -1,
                      int fillLast = -1) {
  ASSERT_NE(model, nullptr);
  if (fillT >= 0) {
    ASSERT_TRUE(track.position.empty());
    track.position.push_back({fillT, 0, 0, 0});
    if (fillLast > fillT) track.position.push_back({fillLast, 0, 0, 0});
  }
  if (fillR >= 0) {
    ASSERT_TRUE(track.rotation.empty());
    track.rotation.push_back({fillR, 0, 0, 0, 1});
    if (fillLast > fillR) track.rotation.push_back({fillLast, 0, 0, 0, 1});
  }
  for (int a = 0; a < 3; ++a) {
    const std::vector<ReadKey> keys = ReadCurve(model, "T", a);
    ASSERT_EQ(keys.size(), track.position.size()) << a;
    for (size_t i = 0; i < keys.size(); ++i) {
      const ScenePositionKey& p = track.position[i];
      const float offset[3] = {p.x, p.y, p.z};
      EXPECT_EQ(keys[i].time, FrameTicks(p.frame));
      EXPECT_FLOAT_EQ(static_cast<float>(keys[i].value), static_cast<float>(rest[static_cast<size_t>(a)] + offset[a]));
    }
  }
  std::vector<ReadKey> r[3] = {ReadCurve(model, "R", 0), ReadCurve(model, "R", 1), ReadCurve(model, "R", 2)};
  for (const auto& curve : r) ASSERT_EQ(curve.size(), track.rotation.size());
  for (size_t i = 0; i < track.rotation.size(); ++i) {
    EXPECT_EQ(r[0][i].time, FrameTicks(track.rotation[i].frame));
    const double euler[3] = {r[0][i].value, r[1][i].value, r[2][i].value};
    EXPECT_LT(RotationDistance(euler, track.rotation[i]), 1e-5) << "key " << i;
  }
}

// ---------------------------------------------------------------------------
// Keyed
// ---------------------------------------------------------------------------

TEST_F(TakeConversion, KeyedTakesReadBackWithTheirKeysNamesAndSpans) {
  HostScene s = TwoBones();
  const SceneTrack bend =
      Track({{0, 0, 0, 0}, {30, 0.25f, 0.5f, -1}},
            {{0, 0, 0, 0, 1}, {15, 0.1f, 0.2f, 0.3f, 0.9273618f}, {45, 0, 0, 0.3826834f, 0.9238795f}});
  const SceneTrack lift = Track({{10, 1, 2, 3}}, {});
  s.animations = {{"Walk", 0, {bend, lift}},
                  {"Walk", 1, {lift}},
                  {"Default", 2, {bend}},
                  {"Skipped", 3, {bend}},
                  {"No tracks", 4, {}}};
  Build(std::move(s));
  EXPECT_EQ(Convert(false, {3}), 4);
  const FbxRecord root = ExportAndRead();

  std::vector<std::string> takes;
  for (const FbxRecord& r : root.Find("Takes")->children)
    if (r.name == "Take") takes.push_back(r.values.at(0).Text());
  EXPECT_EQ(takes, (std::vector<std::string>{"Walk", "Walk_1", "Default_1"}));  // no track: no take node

  const FbxRecord* walk = Take(root, "Walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->Find("FileName")->values.at(0).Text(), "Walk.tak");
  EXPECT_EQ(walk->Find("LocalTime")->values.at(1).integer, FrameTicks(45));
  EXPECT_EQ(walk->Find("ReferenceTime")->values.at(0).integer, 0);
  ExpectKeyedTrack(Child(walk, "Model", "Model::root"), {0, 1, 0}, bend);
  ExpectKeyedTrack(Child(walk, "Model", "Model::tip"), {0, 1, 0.5f}, lift);

  // Fewer tracks than bones: tip has no track here, but Walk keys its
  // translation, so it holds its rest over the take's keys (here the one
  // frame 10); root's rotation, keyed in Walk, is held likewise.
  const FbxRecord* walk1 = Take(root, "Walk_1");
  ExpectKeyedTrack(Child(walk1, "Model", "Model::root"), {0, 1, 0}, lift, -1, 10);
  ExpectKeyedTrack(Child(walk1, "Model", "Model::tip"), {0, 1, 0.5f}, {}, 10);
  EXPECT_EQ(walk1->Find("LocalTime")->values.at(0).integer, FrameTicks(10));

  // "Default" is the scene's own take: the animation gets the next name and
  // its keys are written, while the default take node stays without keys.
  ExpectKeyedTrack(Child(Take(root, "Default_1"), "Model", "Model::root"), {0, 1, 0}, bend);
  ExpectKeyedTrack(Child(Take(root, "Default_1"), "Model", "Model::tip"), {0, 1, 0.5f}, {}, 0, -1, 45);
  EXPECT_EQ(nodes[0]->DefaultTakeNode()->CurveAt("Transform", "R", "Z")->KeyCount(), 0);
}

TEST_F(TakeConversion, IdentityGivesZeroAnglesAndUncrossedCurvesKeepTheirExactValues) {
  HostScene s = TwoBones();
  s.animations = {
      {"A", 0, {Track({}, {{0, 0, 0, 0, 1}, AxisKey(10, 2, 170), AxisKey(20, 2, -10), AxisKey(30, 0, -170)})}}};
  Build(std::move(s));
  Convert(false);
  nodes[0]->SetCurrentTakeNode("A");
  const KFbxTakeNode* take = nodes[0]->CurrentTakeNode();
  const KFCurve* rx = take->CurveAt("Transform", "R", "X");
  const KFCurve* rz = take->CurveAt("Transform", "R", "Z");
  ASSERT_EQ(rx->KeyCount(), 4);
  // Compared exactly, since the identity quaternion has to give zero angles with no rounding
  // residue.
  for (const char* axis : {"X", "Y", "Z"}) EXPECT_EQ(take->CurveAt("Transform", "R", axis)->KeyAt(0).value, 0.0f);
  // Neighbours within 180 degrees of each other: the plain decomposition.
  EXPECT_NEAR(rz->KeyAt(1).value, 170.0f, 1e-3);
  // From 170 to -10 is a step of 180 degrees, which is still allowed, so the value stays -10 and
  // does not become 350.
  EXPECT_NEAR(rz->KeyAt(2).value, -10.0f, 1e-3);
  // X goes from 0 to -170, a step below 180, so no full turn is added.
  EXPECT_NEAR(rx->KeyAt(3).value, -170.0f, 1e-3);
  EXPECT_NEAR(rz->KeyAt(3).value, 0.0f, 1e-3);
}

// A bone turning 0 -> 350 degrees about each axis in 10 keys: the curves
// never step by more than 180 degrees, keyed and baked, and every key is the
// input rotation.
TEST_F(TakeConversion, CurvesStayContinuousThroughHalfTurns) {
  struct Case {
    int axis;
    bool bake;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{0, true}, Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE("axis " + std::to_string(c.axis) + (c.bake ? " baked" : " keyed"));
    TearDown();
    nodes.clear();
    plugin.reset();
    SetUp();
    HostScene s = TwoBones();
    SceneTrack spin;
    for (int k = 0; k < 10; ++k) spin.rotation.push_back(AxisKey(k * 6, c.axis, 350.0 * k / 9));
    s.animations = {{"Spin", 0, {spin}}};
    Build(std::move(s));
    Convert(c.bake);
    nodes[0]->SetCurrentTakeNode("Spin");
    const KFbxTakeNode* take = nodes[0]->CurrentTakeNode();
    const KFCurve* curves[3] = {take->CurveAt("Transform", "R", "X"), take->CurveAt("Transform", "R", "Y"),
                                take->CurveAt("Transform", "R", "Z")};
    const int expectedKeys = c.bake ? 55 : 10;
    for (const KFCurve* curve : curves) {
      ASSERT_EQ(curve->KeyCount(), expectedKeys);
      for (int i = 1; i < curve->KeyCount(); ++i)
        EXPECT_LE(std::fabs(curve->KeyAt(i).value - curve->KeyAt(i - 1).value), 180.0f) << "key " << i;
    }
    // The turning curve ends a full 350 degrees from where it began.
    EXPECT_NEAR(std::fabs(curves[c.axis]->KeyAt(expectedKeys - 1).value - curves[c.axis]->KeyAt(0).value), 350.0, 1e-2);
    for (int k = 0; k < 10; ++k) {
      const int i = c.bake ? k * 6 : k;
      const double euler[3] = {curves[0]->KeyAt(i).value, curves[1]->KeyAt(i).value, curves[2]->KeyAt(i).value};
      EXPECT_LT(RotationDistance(euler, spin.rotation[static_cast<size_t>(k)]), 1e-5) << "key " << k;
    }
    plugin.reset();  // the document dies with it; TearDown sends nothing
    document.reset();
  }
}

TEST_F(TakeConversion, KeysOutOfOrderOrNegativeStayInTimeOrder) {
  HostScene s = TwoBones();
  s.animations = {{"Mixed",
                   0,
                   {Track({{20, 2, 0, 0}, {-10, -1, 0, 0}, {5, 0.5f, 0, 0}},
                          {AxisKey(30, 2, 170), AxisKey(-30, 2, 10), AxisKey(0, 2, 90), AxisKey(60, 2, -170)})}}};
  Build(std::move(s));
  Convert(false);
  nodes[0]->SetCurrentTakeNode("Mixed");
  const KFbxTakeNode* take = nodes[0]->CurrentTakeNode();
  const KFCurve* tx = take->CurveAt("Transform", "T", "X");
  ASSERT_EQ(tx->KeyCount(), 3);
  const int frames[3] = {-10, 5, 20};
  const float values[3] = {-1, 0.5f, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tx->KeyAt(i).time.Ticks(), FrameTicks(frames[i]));
    EXPECT_EQ(tx->KeyAt(i).value, values[i]);
  }
  // In time order the turn goes 10, 90, 170, 190 (not -170).
  const KFCurve* rz = take->CurveAt("Transform", "R", "Z");
  ASSERT_EQ(rz->KeyCount(), 4);
  const float angles[4] = {10, 90, 170, 190};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rz->KeyAt(i).value, angles[i], 1e-3) << i;
  EXPECT_EQ(rz->KeyAt(0).time.Ticks(), FrameTicks(-30));
}

// CompleteTakes on takes the bone document could not give: root lists the
// take Late before the takes tip holds, Empty has no key, and Hidden, whose
// info is not selected, is never written. The takes stay in the scene's
// order; Hidden neither gets keys nor makes root's rotation or tip's
// translation animated; Empty is held at 0 and keeps its second.
TEST_F(TakeConversion, CompletedTakesKeepTheirOrderAndLeaveTakesNotWrittenAlone) {
  Build(TwoBones());
  KFbxNode* root = nodes[0];
  KFbxNode* tip = nodes[1];
  auto keyAll = [](KFbxTakeNode* take, const char* part, int frame, float value) {
    ASSERT_NE(take, nullptr);
    for (const char* axis : {"X", "Y", "Z"}) {
      KFCurve* curve = take->CurveAt("Transform", part, axis);
      curve->SetKeyValue(curve->AddKey(KTime(FrameTicks(frame))), value);
    }
  };
  keyAll(root->CreateTakeNode("Late"), "T", 120, 5);
  keyAll(tip->CreateTakeNode("Early"), "R", 30, 10);
  ASSERT_NE(tip->CreateTakeNode("Empty"), nullptr);
  keyAll(root->CreateTakeNode("Hidden"), "R", 90, 20);
  keyAll(tip->CreateTakeNode("Hidden"), "T", 90, 7);
  KFbxTakeInfo hidden;
  hidden.name = "Hidden";
  hidden.selected = false;
  ASSERT_TRUE(scene->SetTakeInfo(hidden));
  const std::vector<std::string> order = scene->TakeNames();
  ASSERT_EQ(order, (std::vector<std::string>{"Default", "Late", "Hidden", "Early", "Empty"}));

  CompleteTakes(*scene);
  EXPECT_EQ(scene->TakeNames(), order);
  for (KFbxNode* node : {root, tip}) {
    ASSERT_TRUE(node->SetCurrentTakeNode("Hidden"));
    const KFbxTakeNode* take = node->CurrentTakeNode();
    for (const char* axis : {"X", "Y", "Z"}) {
      EXPECT_EQ(take->CurveAt("Transform", node == root ? "T" : "R", axis)->KeyCount(), 0) << axis;
    }
  }

  const FbxRecord file = ExportAndRead();
  std::vector<std::string> takes;
  for (const FbxRecord& r : file.Find("Takes")->children)
    if (r.name == "Take") takes.push_back(r.values.at(0).Text());
  EXPECT_EQ(takes, (std::vector<std::string>{"Late", "Early", "Empty"}));
  constexpr float kRest = -1000;  // stands for the bone's rest translation
  struct Expected {
    const char* take;
    int first, last;                                              // the span, in frames
    std::vector<std::pair<int, float>> rootT, rootR, tipT, tipR;  // (frame, value) of each curve's keys
  };
  const Expected expected[] = {
      {"Late", 120, 120, {{120, 5}}, {}, {}, {{120, 0}}},
      {"Early", 30, 30, {{30, kRest}}, {}, {}, {{30, 10}}},
      {"Empty", 0, 60, {{0, kRest}}, {}, {}, {{0, 0}}},
  };
  const input::Vec3 rests[2] = {{0, 1, 0}, {0, 1, 0.5f}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.take);
    const FbxRecord* take = Take(file, e.take);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->Find("LocalTime")->values.at(0).integer, FrameTicks(e.first));
    EXPECT_EQ(take->Find("LocalTime")->values.at(1).integer, FrameTicks(e.last));
    EXPECT_EQ(take->Find("ReferenceTime")->values.at(1).integer, FrameTicks(e.last));
    const std::pair<const char*, const std::vector<std::pair<int, float>>*> curves[4] = {
        {"T", &e.rootT}, {"R", &e.rootR}, {"T", &e.tipT}, {"R", &e.tipR}};
    for (int c = 0; c < 4; ++c) {
      const bool isRoot = c < 2;
      const FbxRecord* model = Child(take, "Model", isRoot ? "Model::root" : "Model::tip");
      ASSERT_NE(model, nullptr);
      for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(std::string(isRoot ? "root " : "tip ") + curves[c].first + std::to_string(a));
        const std::vector<ReadKey> keys = ReadCurve(model, curves[c].first, a);
        ASSERT_EQ(keys.size(), curves[c].second->size());
        for (size_t k = 0; k < keys.size(); ++k) {
          const auto [frame, value] = (*curves[c].second)[k];
          EXPECT_EQ(keys[k].time, FrameTicks(frame));
          EXPECT_FLOAT_EQ(static_cast<float>(keys[k].value),
                          value == kRest ? rests[isRoot ? 0 : 1][static_cast<size_t>(a)] : value);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Baked
// ---------------------------------------------------------------------------

TEST_F(TakeConversion, BakeGivesOneKeyPerFrameAndBackTheKeysAtKeyFrames) {
  HostScene s = TwoBones();
  const SceneTrack bend =
      Track({{0, 0, 0, 0}, {30, 0.25f, 0.5f, -1}}, {{0, 0, 0, 0, 1}, AxisKey(12, 0, 100), AxisKey(30, 1, -60)});
  const SceneTrack lift = Track({{0, 0, 0, 0}, {12, 1, 2, 3}}, {AxisKey(0, 2, 45)});
  s.animations = {{"Bend", 7, {bend, lift}}, {"Other", 8, {lift}}};
  Build(std::move(s));
  Convert(true);
  // The bake selected the animation by its set number and posed frames 0..30.
  const std::vector<std::string> sent = plugin->Descriptions();
  ASSERT_GE(sent.size(), 33u);
  EXPECT_EQ(sent[1], "SetAnimationSet:7");
  EXPECT_EQ(sent[2], "FrameMove:0");
  EXPECT_EQ(sent[32], "FrameMove:30");
  EXPECT_EQ(sent[33], "SetAnimationSet:8");

  const FbxRecord root = ExportAndRead();
  const FbxRecord* take = Take(root, "Bend");
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->Find("LocalTime")->values.at(1).integer, FrameTicks(30));
  const input::Vec3 rests[2] = {{0, 1, 0}, {0, 1, 0.5f}};
  const SceneTrack* tracks[2] = {&bend, &lift};
  const char* names[2] = {"Model::root", "Model::tip"};
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(names[b]);
    const FbxRecord* model = Child(take, "Model", names[b]);
    ASSERT_NE(model, nullptr);
    for (const char* part : {"T", "R"})
      for (int a = 0; a < 3; ++a) {
        const std::vector<ReadKey> keys = ReadCurve(model, part, a);
        ASSERT_EQ(keys.size(), 31u) << part << a;
        for (int f = 0; f <= 30; ++f) EXPECT_EQ(keys[static_cast<size_t>(f)].time, FrameTicks(f));
      }
    // At key frames the bake gives back the keys: absolute translations.
    for (const ScenePositionKey& p : tracks[b]->position) {
      const float offset[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a)
        EXPECT_FLOAT_EQ(static_cast<float>(ReadCurve(model, "T", a)[static_cast<size_t>(p.frame)].value),
                        rests[b][static_cast<size_t>(a)] + offset[a]);
    }
    for (const SceneRotationKey& r : tracks[b]->rotation) {
      const size_t f = static_cast<size_t>(r.frame);
      const double euler[3] = {ReadCurve(model, "R", 0)[f].value, ReadCurve(model, "R", 1)[f].value,
                               ReadCurve(model, "R", 2)[f].value};
      EXPECT_LT(RotationDistance(euler, r), 1e-5) << "frame " << r.frame;
    }
  }
  // Other's track 0 ends at frame 0: one key per curve.
  EXPECT_EQ(ReadCurve(Child(Take(root, "Other"), "Model", "Model::tip"), "T", 0).size(), 1u);
}

TEST_F(TakeConversion, BakeBoundsWithoutTrackZeroRotationKeysAndExtraTracksAreIgnored) {
  HostScene s = TwoBones();
  const SceneTrack positionsOnly = Track({{0, 0, 0, 0}, {24, 1, 0, 0}}, {});
  const SceneTrack late = Track({}, {AxisKey(40, 0, 30)});
  s.animations = {{"NoRotation", 0, {positionsOnly, late}},
                  {"Nothing", 1, {}},
                  {"TooMany", 2, {Track({}, {AxisKey(3, 0, 10)}), late, late}}};
  Build(std::move(s));
  Convert(true);
  auto keysOf = [&](const char* take) {
    nodes[1]->SetCurrentTakeNode(take);
    return nodes[1]->CurrentTakeNode()->CurveAt("Transform", "R", "Y")->KeyCount();
  };
  EXPECT_EQ(keysOf("NoRotation"), 41);  // up to the last key of any track
  EXPECT_EQ(keysOf("Nothing"), 1);      // frame 0 only
  EXPECT_EQ(keysOf("TooMany"), 4);
  const std::vector<LogEntry>& warnings = log.Warnings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].detail,
            test::Cp932(
                "アニメーション NoRotation: トラック0に回転キーがないため、最後のキーフレーム 40 までベイクしました"));
  EXPECT_EQ(warnings[1].detail,
            test::Cp932("アニメーション Nothing: キーが一つもないため、フレーム0だけをベイクしました"));
  EXPECT_EQ(warnings[2].detail,
            test::Cp932("アニメーション TooMany: トラックが 3 個、ボーンが 2 個のため、余分なトラックを無視しました"));

  // Keyed, the extra track is ignored the same way.
  ExportLog keyedLog;
  NameRegistry names;
  ConvertTakes(*scene, nodes, bonedoc::XSDocument(xs), ExportOptions(), Sender(), names, keyedLog);
  EXPECT_EQ(keyedLog.Warnings().size(), 1u);
}

TEST(BakeFits, BoundsFramesTimesBones) {
  constexpr long long kMax = kMaxBakedPoses;
  const struct {
    long long lastFrame;
    size_t bones;
    bool fits;
  } cases[] = {
      {kMax - 1, 1, true},
      {kMax, 1, false},  // frames 0 ... last: last + 1 of them
      {kMax - 1, 0, true},
      {kMax, 0, false},  // no bone still poses every frame
      {kMax / 1000 - 1, 1000, true},
      {kMax / 1000, 1000, false},
      {-5, 0, true},
      {INT_MIN, 5, true},  // frame 0 only
      {INT_MAX, 1, false},
      {0, static_cast<size_t>(kMax), true},  // no overflow at either end
      {1, static_cast<size_t>(kMax), false},
      {0, SIZE_MAX, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BakeFits(static_cast<int>(c.lastFrame), c.bones), c.fits) << c.lastFrame << " x " << c.bones;
  }
}

TEST_F(TakeConversion, ABakeNoExportCanHoldIsRefusedBeforeAnyFrameIsPosed) {
  // A stray key at the last frame a file can name: keyed it is one key, baked
  // it would be billions of poses.
  HostScene s = TwoBones();
  const SceneTrack stray = Track({}, {AxisKey(0, 0, 0), AxisKey(INT_MAX, 0, 90)});
  s.animations = {{"Fine", 3, {Track({}, {AxisKey(2, 1, 10)})}}, {"Stray", 4, {stray}}};
  Build(std::move(s));
  EXPECT_EQ(Convert(true), kTakesRefused);
  const std::vector<LogEntry>& errors = log.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(
      errors[0].detail.find(test::Cp932("アニメーション Stray: フレーム 0 から 2147483647 までの 2 ボーンのベイクは")),
      0u)
      << errors[0].detail;
  // "Fine" was baked; "Stray" never reached the bone plug-in.
  const std::vector<std::string> sent = plugin->Descriptions();
  EXPECT_EQ(sent.back(), "FrameMove:2");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SetAnimationSet:4"), 0);

  // Keyed, the same animation is two keys.
  ExportLog keyedLog;
  NameRegistry names;
  EXPECT_EQ(ConvertTakes(*scene, nodes, bonedoc::XSDocument(xs), ExportOptions(), Sender(), names, keyedLog), 2);
  EXPECT_TRUE(keyedLog.Errors().empty());
}

// ---------------------------------------------------------------------------
// The scene-wide take and names
// ---------------------------------------------------------------------------

TEST_F(TakeConversion, NoTakeMadeGivesTheEmptyTake001InEveryContainer) {
  HostScene s = TwoBones();
  s.animations = {{"Walk", 0, {Track({}, {AxisKey(0, 0, 10)})}}};
  Build(std::move(s));
  // The only animation is unchecked, so nothing is converted and the scene would be left with just
  // its default take.
  EXPECT_EQ(Convert(false, {0}), 0);
  EXPECT_EQ(scene->TakeNames(), (std::vector<std::string>{"Default", "001"}));
  for (int i = 0; i < scene->TakeNodeContainerCount(); ++i) {
    KFbxTakeNodeContainer* container = scene->TakeNodeContainerAt(i);
    // Each container has to hold both takes, so index 1 below is the take "001" and index 0 the
    // default.
    ASSERT_EQ(container->TakeNodeCount(), 2);
    KFCurveNode& channels = container->TakeNodeAt(1)->Root();
    // The span starts inverted, so any key found would set real bounds; false means that no
    // channel has a key.
    KTime start = KTime::Infinite(), stop = KTime::MinusInfinite();
    EXPECT_FALSE(channels.AnimationSpan(start, stop));
  }
  const FbxRecord root = ExportAndRead();
  const FbxRecord* take = Take(root, "001");
  ASSERT_NE(take, nullptr);
  // The take has no keys to measure, yet the file still gives it a stop time above zero.
  EXPECT_EQ(take->Find("LocalTime")->values.at(1).integer, 46186158000LL);
}

TEST_F(TakeConversion, AnimationNamesBecomeUtf8TakeNames) {
  HostScene s = TwoBones();
  s.animations = {{"歩く", 0, {Track({}, {AxisKey(0, 0, 10)})}}};
  Build(std::move(s));
  Convert(false);
  // The name is checked in the scene here and again after export, where the .tak file name is
  // built from it as well.
  EXPECT_EQ(scene->TakeNames(), (std::vector<std::string>{"Default", "歩く"}));
  const FbxRecord root = ExportAndRead();
  ASSERT_NE(Take(root, "歩く"), nullptr);
  EXPECT_EQ(Take(root, "歩く")->Find("FileName")->values.at(0).Text(), "歩く.tak");
}

TEST(NormalizeAngle, BringsAnglesWithin180OfTheReference) {
  struct Case {
    double reference, angle, expected;
  } cases[] = {{0, 170, 170},    {0, -180, -180},    {0, 190, -170}, {170, -170, 190}, {-170, 170, -190},
               {3600, 10, 3610}, {-3600, 10, -3590}, {0, 540, 180},  {190, 10, 10},    {180, -180, 180}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(NormalizeAngle(c.reference, c.angle), c.expected) << c.reference << " " << c.angle;
}

}  // namespace
}  // namespace rigloft
