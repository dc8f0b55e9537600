// Takes through whole export runs of the product's plug-in library: every
// example scene and a few fixtures, keyed and baked, read back. Take names,
// spans, bake ends and the Model blocks of each take are spelled out per
// fixture; key times, translations and rotations (as rotations) are compared
// with the scene's animations as an importer sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/PluginDriver.h"
#include "reader/FbxReader.h"
#include "stream/KTime.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

int64_t FrameTicks(int frame) {
  KTime t;
  t.SetSeconds(frame / 60.0);
  return t.Ticks();
}

using test::Child;
using test::Number;
using Key = test::CurveKey;

std::vector<Key> Curve(const FbxRecord* model, const char* part, int axis) {
  return test::TransformCurve(model, part, axis);
}

// The rotation matrix (row vectors, X then Y then Z) of Euler angles in
// degrees, and that of a quaternion, spelled out here independently of the
// scene library.
using M3 = std::array<std::array<double, 3>, 3>;
M3 EulerRotation(const double (&e)[3]) {
  const double d = 3.14159265358979323846 / 180.0;
  const double cx = std::cos(e[0] * d), sx = std::sin(e[0] * d), cy = std::cos(e[1] * d), sy = std::sin(e[1] * d),
               cz = std::cos(e[2] * d), sz = std::sin(e[2] * d);
  return {{{cz * cy, cy * sz, -sy},
           {sy * sx * cz - cx * sz, sy * sx * sz + cx * cz, sx * cy},
           {sx * sz + cz * sy * cx, sz * sy * cx - sx * cz, cx * cy}}};
}
M3 QuaternionRotation(double x, double y, double z, double w) {
  const double n = x * x + y * y + z * z + w * w, s = n > 0 ? 2 / n : 0;
  return {{{1 - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w)},
           {s * (x * y - z * w), 1 - s * (x * x + z * z), s * (y * z + x * w)},
           {s * (x * z + y * w), s * (y * z - x * w), 1 - s * (x * x + y * y)}}};
}
// Largest element difference between the two rotations.
double RotationDistance(const double (&euler)[3], double x, double y, double z, double w) {
  const M3 e = EulerRotation(euler), q = QuaternionRotation(x, y, z, w);
  double worst = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(e[r][c] - q[r][c]));
  return worst;
}

// The text with its first `from` replaced by `to`.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// What one take of a file must hold, spelled out per fixture: its name, the
// scene animation it comes from (-1: the empty take "001"), the frames of its
// LocalTime and ReferenceTime, and the bones that have a Model block in it.
struct TakeExpected {
  std::string name;
  int animation;
  int first, last;
  std::vector<int> bones;
};

struct TakeRun {
  std::string label;
  std::string json;  // scene text
  bool bake;
  std::vector<int> unchecked;       // animation rows the user unticks
  std::vector<std::string> models;  // the Model name of each bone, in bone order
  std::vector<TakeExpected> takes;  // every take written, in order
};

class ExportTakes : public LoadedPluginTest {
 protected:
  void SetUp() override { LoadPlugin(RIGLOFT_REAL_PLUGIN); }

  // Exports the scene with the run's dialog choices and checks every take.
  void ExportAndCheck(const TakeRun& run) {
    SCOPED_TRACE(run.label);
    input::HostScene scene;
    std::string error;
    ASSERT_TRUE(input::SceneFile::Parse(run.json, run.label, scene, error)) << error;
    host_ = MakeHost(run.json.c_str());
    std::string script = run.bake ? test::Click(ui::kIdBake) : "";
    for (int row : run.unchecked) script += test::ToggleRow(row);
    script += "ok";
    {
      ScopedCurrentHost current(*host_);
      ASSERT_EQ(driver_.Export(0, "takes.fbx", host_->Document().Handle(), script), 1);
    }
    FbxRecord root;
    FbxReader reader;
    ASSERT_TRUE(reader.ReadTree("takes.fbx", root, FbxReadOptions::Strict())) << reader.Error();
    Check(root, scene, run);
  }

  static void Check(const FbxRecord& root, const input::HostScene& scene, const TakeRun& run) {
    ASSERT_EQ(run.models.size(), scene.bones.size());
    // Rest translations: head minus the parent's head.
    std::vector<input::Vec3> rest;
    for (const input::SceneBone& b : scene.bones) {
      const input::Vec3 parent = b.parent >= 0 ? scene.bones[static_cast<size_t>(b.parent)].head : input::Vec3{0, 0, 0};
      rest.push_back({b.head[0] - parent[0], b.head[1] - parent[1], b.head[2] - parent[2]});
    }

    const FbxRecord* takes = root.Find("Takes");
    ASSERT_NE(takes, nullptr);
    std::vector<std::string> expected, written, summary;
    for (const TakeExpected& t : run.takes) expected.push_back(t.name);
    for (const FbxRecord& r : takes->children)
      if (r.name == "Take") written.push_back(r.values.at(0).Text());
    for (const FbxRecord& r : root.children.back().Find("Takes")->children)
      if (r.name == "Take") summary.push_back(r.values.at(0).Text());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(summary, expected);

    for (const TakeExpected& expect : run.takes) {
      SCOPED_TRACE(expect.name);
      const FbxRecord* take = Child(takes, "Take", expect.name);
      ASSERT_NE(take, nullptr);
      // One block per model (the camera switcher's comes first and again in
      // the node list, as files of this format always had it).
      std::set<std::string> blocks;
      for (const FbxRecord& r : take->children)
        if (r.name == "Model" && r.values.at(0).Text() != "Model::Camera Switcher") {
          EXPECT_TRUE(blocks.insert(r.values.at(0).Text()).second) << r.values.at(0).Text();
        }
      EXPECT_EQ(take->Find("FileName")->values.at(0).Text(), expect.name + ".tak");
      EXPECT_EQ(take->Find("LocalTime")->values.at(0).integer, FrameTicks(expect.first));
      EXPECT_EQ(take->Find("LocalTime")->values.at(1).integer, FrameTicks(expect.last));
      EXPECT_EQ(take->Find("ReferenceTime")->values.at(0).integer, FrameTicks(expect.first));
      EXPECT_EQ(take->Find("ReferenceTime")->values.at(1).integer, FrameTicks(expect.last));

      const input::SceneAnimation* animation =
          expect.animation >= 0 ? &scene.animations[static_cast<size_t>(expect.animation)] : nullptr;
      // Keyed takes are whole: a bone's translation (rotation) that any
      // chosen animation keys is held at rest where this one does not.
      std::vector<std::array<bool, 2>> animated(scene.bones.size(), {false, false});
      for (size_t a = 0; a < scene.animations.size(); ++a) {
        if (std::count(run.unchecked.begin(), run.unchecked.end(), static_cast<int>(a))) continue;
        const std::vector<input::SceneTrack>& tracks = scene.animations[a].tracks;
        for (size_t b = 0; b < std::min(tracks.size(), scene.bones.size()); ++b) {
          animated[b][0] = animated[b][0] || !tracks[b].position.empty();
          animated[b][1] = animated[b][1] || !tracks[b].rotation.empty();
        }
      }
      for (size_t b = 0; b < scene.bones.size(); ++b) {
        SCOPED_TRACE(run.models[b]);
        const FbxRecord* model = Child(take, "Model", run.models[b]);
        const bool present = std::count(expect.bones.begin(), expect.bones.end(), static_cast<int>(b)) > 0;
        ASSERT_EQ(model != nullptr, present);
        if (!model) continue;
        const input::SceneTrack* track = animation && b < animation->tracks.size() ? &animation->tracks[b] : nullptr;
        if (!animation) {
          for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(Curve(model, "T", axis).empty());
        } else if (!run.bake) {
          CheckKeyed(model, track, rest[b], animated[b], expect.first, expect.last);
        } else {
          CheckBaked(model, track, rest[b], expect.last);
        }
      }
    }
  }

  // Keyed: the track's keys, translations on the rest translation, rotations
  // as the same rotations, each angle within 180 degrees of the one before.
  // A kind of key the track lacks but another chosen animation gives the bone
  // (animated: translation, rotation) is a key at the take's first frame and
  // one at its last holding the rest: the rest translation, no rotation.
  static void CheckKeyed(const FbxRecord* model, const input::SceneTrack* track, const input::Vec3& rest,
                         const std::array<bool, 2>& animated, int firstFrame, int lastFrame) {
    std::vector<input::ScenePositionKey> positions = track ? track->position : std::vector<input::ScenePositionKey>{};
    std::vector<input::SceneRotationKey> rotations = track ? track->rotation : std::vector<input::SceneRotationKey>{};
    if (positions.empty() && animated[0]) {
      positions.push_back({firstFrame, 0, 0, 0});
      if (lastFrame > firstFrame) positions.push_back({lastFrame, 0, 0, 0});
    }
    if (rotations.empty() && animated[1]) {
      rotations.push_back({firstFrame, 0, 0, 0, 1});
      if (lastFrame > firstFrame) rotations.push_back({lastFrame, 0, 0, 0, 1});
    }
    for (int axis = 0; axis < 3; ++axis) {
      const std::vector<Key> t = Curve(model, "T", axis);
      ASSERT_EQ(t.size(), positions.size());
      for (size_t i = 0; i < t.size(); ++i) {
        const input::ScenePositionKey& p = positions[i];
        const float offset[3] = {p.x, p.y, p.z};
        EXPECT_EQ(t[i].time, FrameTicks(p.frame));
        EXPECT_NEAR(t[i].value, rest[static_cast<size_t>(axis)] + offset[axis], 1e-6);
      }
    }
    const std::vector<Key> r[3] = {Curve(model, "R", 0), Curve(model, "R", 1), Curve(model, "R", 2)};
    for (const auto& c : r) ASSERT_EQ(c.size(), rotations.size());
    for (size_t i = 0; i < rotations.size(); ++i) {
      const input::SceneRotationKey& q = rotations[i];
      EXPECT_EQ(r[0][i].time, FrameTicks(q.frame));
      if (i > 0) {
        for (const auto& c : r) EXPECT_LE(std::fabs(c[i].value - c[i - 1].value), 180.0);
      }
      const double euler[3] = {r[0][i].value, r[1][i].value, r[2][i].value};
      EXPECT_LT(RotationDistance(euler, q.x, q.y, q.z, q.w), 1e-5) << "key " << i;
    }
  }

  // Baked: one key per frame 0 ... last on all six curves, absolute values;
  // at key frames the keys come back (a bone without keys stays at rest).
  static void CheckBaked(const FbxRecord* model, const input::SceneTrack* track, const input::Vec3& rest, int last) {
    const size_t frames = static_cast<size_t>(last) + 1;
    std::vector<Key> t[3], r[3];
    for (int axis = 0; axis < 3; ++axis) {
      t[axis] = Curve(model, "T", axis);
      r[axis] = Curve(model, "R", axis);
      ASSERT_EQ(t[axis].size(), frames);
      ASSERT_EQ(r[axis].size(), frames);
      for (size_t f = 0; f < frames; ++f) EXPECT_EQ(t[axis][f].time, FrameTicks(static_cast<int>(f)));
      for (size_t f = 1; f < frames; ++f) EXPECT_LE(std::fabs(r[axis][f].value - r[axis][f - 1].value), 180.0);
    }
    std::vector<input::ScenePositionKey> positions = track ? track->position : std::vector<input::ScenePositionKey>{};
    std::vector<input::SceneRotationKey> rotations = track ? track->rotation : std::vector<input::SceneRotationKey>{};
    if (positions.empty()) positions.push_back({0, 0, 0, 0});
    if (rotations.empty()) rotations.push_back({0, 0, 0, 0, 1});
    for (const input::ScenePositionKey& p : positions) {
      if (p.frame < 0 || p.frame > last) continue;
      const float offset[3] = {p.x, p.y, p.z};
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(t[axis][static_cast<size_t>(p.frame)].value, rest[static_cast<size_t>(axis)] + offset[axis], 1e-5);
    }
    for (const input::SceneRotationKey& q : rotations) {
      if (q.frame < 0 || q.frame > last) continue;
      const size_t f = static_cast<size_t>(q.frame);
      const double euler[3] = {r[0][f].value, r[1][f].value, r[2][f].value};
      EXPECT_LT(RotationDistance(euler, q.x, q.y, q.z, q.w), 1e-5) << "frame " << q.frame;
    }
  }
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every example scene, with what each export must give. A new example needs
// its expectations here.
TEST_F(ExportTakes, EveryExampleSceneKeyedAndBaked) {
  const std::vector<std::string> demoModels = {"Model::腰", "Model::腕", "Model::手"};
  const std::map<std::string, std::vector<TakeRun>> expected = {
      {"demo.json",
       {{"keyed",
         "",
         false,
         {},
         demoModels,
         {{"Wave", 0, 0, 60, {0, 1, 2}},
          {"お辞儀", 1, 0, 40, {0, 1, 2}},
          {"Windmill", 2, 0, 180, {0, 1, 2}},
          {"Bounce", 3, 0, 120, {0, 1, 2}}}},
        // Baked to the last rotation key of the first track.
        {"baked",
         "",
         true,
         {},
         demoModels,
         {{"Wave", 0, 0, 60, {0, 1, 2}},
          {"お辞儀", 1, 0, 40, {0, 1, 2}},
          {"Windmill", 2, 0, 180, {0, 1, 2}},
          {"Bounce", 3, 0, 120, {0, 1, 2}}}},
        {"baked, the first left out",
         "",
         true,
         {0},
         demoModels,
         {{"お辞儀", 1, 0, 40, {0, 1, 2}}, {"Windmill", 2, 0, 180, {0, 1, 2}}, {"Bounce", 3, 0, 120, {0, 1, 2}}}}}},
      {"signpost.json",
       {{"keyed", "", false, {}, {"Model::肩", "Model::手"}, {{"手を振る", 0, 0, 60, {0, 1}}}},
        {"baked", "", true, {}, {"Model::肩", "Model::手"}, {{"手を振る", 0, 0, 60, {0, 1}}}}}},
  };
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  int scenes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() != ".json") continue;
    ++scenes;
    const std::string name = entry.path().filename().string();
    const auto runs = expected.find(name);
    if (runs == expected.end()) {
      ADD_FAILURE() << name << ": no expectations for this example";
      continue;
    }
    for (TakeRun run : runs->second) {
      run.label = name + " " + run.label;
      run.json = ReadText(entry.path());
      ExportAndCheck(run);
    }
  }
  EXPECT_GT(scenes, 0);
}

TEST_F(ExportTakes, Fixtures) {
  const std::string bones = R"("bones": [{"name": "a", "parent": null, "head": [0,1,0], "tail": [0,2,0]},
                                         {"name": "b", "parent": 0, "head": [1,1,0], "tail": [2,1,0]}])";
  auto scene = [&](const std::string& animations) {
    return std::string(R"({"format": "rigloft-scene", "version": 1, )") + bones + R"(, "animations": [)" + animations +
           "]}";
  };
  const std::string spin = R"({"name": "Spin", "tracks": [{"rotation": [[0, 0,0,0,1], [20, 0,0,0.7071068,0.7071068],
                              [40, 0,0,1,0], [60, 0,0,0.7071068,-0.7071068], [80, 0,0,0,-1]]},
                              {"position": [[5, 0,0.5,0], [25, 1,0,0]]}]})";
  const std::string twin = R"({"name": "Spin", "tracks": [{"position": [[10, 1,2,3]]}]})";
  const std::string named = R"({"name": "Default", "tracks": [{}, {"rotation": [[3, 0.3826834,0,0,0.9238795]]}]})";
  const std::string none = R"({"name": "Empty", "tracks": []})";
  const std::string posOnly = R"({"name": "Slide", "tracks": [{"position": [[0, 0,0,0], [12, 0,0,1]]}]})";
  const std::vector<std::string> ab = {"Model::a", "Model::b"};
  const std::vector<std::string> testModels = {"Model::root", "Model::tip", "Model::tip_1"};
  const TakeRun runs[] = {
      // A repeated name takes "_1"; "Default" is the scene's own take.
      {"spin, twin names, Default keyed",
       scene(spin + "," + twin + "," + named),
       false,
       {},
       ab,
       {{"Spin", 0, 0, 80, {0, 1}}, {"Spin_1", 1, 10, 10, {0, 1}}, {"Default_1", 2, 3, 3, {0, 1}}}},
      // Baked to the last rotation key of track 0, else to the last key of any
      // track.
      {"spin, twin names, Default baked",
       scene(spin + "," + twin + "," + named),
       true,
       {},
       ab,
       {{"Spin", 0, 0, 80, {0, 1}}, {"Spin_1", 1, 0, 10, {0, 1}}, {"Default_1", 2, 0, 3, {0, 1}}}},
      {"second unchecked",
       scene(spin + "," + twin + "," + named),
       false,
       {1},
       ab,
       {{"Spin", 0, 0, 80, {0, 1}}, {"Default_1", 2, 3, 3, {0, 1}}}},
      // No take made: the empty take "001", one second long, on every node.
      {"nothing checked", scene(spin + "," + twin), false, {0, 1}, ab, {{"001", -1, 0, 60, {0, 1}}}},
      {"no animation", scene(""), true, {}, ab, {{"001", -1, 0, 60, {0, 1}}}},
      // An animation without tracks makes a take that no node holds: nothing
      // is written, and no "001" either.
      {"no track keyed", scene(none), false, {}, ab, {}},
      {"no track baked", scene(none), true, {}, ab, {{"Empty", 0, 0, 0, {0, 1}}}},
      {"no rotation in track 0, baked", scene(posOnly), true, {}, ab, {{"Slide", 0, 0, 12, {0, 1}}}},
      // A bone of the root's name yields to it: one "Model::RootNode" block
      // per take, the root's.
      {"a bone named RootNode",
       Renamed(scene(spin), "\"a\"", "\"RootNode\""),
       false,
       {0},
       {"Model::RootNode_1", "Model::b"},
       {{"001", -1, 0, 60, {0, 1}}}},
      {"test scene keyed", kSceneJson, false, {}, testModels, {{"Bend", 0, 0, 30, {0, 1}}}},
      {"test scene baked",
       kSceneJson,
       true,
       {},
       testModels,
       {{"Bend", 0, 0, 30, {0, 1, 2}}, {"歩く", 1, 0, 0, {0, 1, 2}}}},
  };
  for (const TakeRun& run : runs) ExportAndCheck(run);
}

// A stray key at frame 2,147,483,647 makes a bake of billions of poses: the
// export fails at once with the reason, and the file already there is kept.
// Keyed, the same scene exports that key.
TEST_F(ExportTakes, ABakeNoExportCanHoldFailsAndKeepsThePreviousFile) {
  const std::string json = R"({"format": "rigloft-scene", "version": 1,
      "bones": [{"name": "a", "parent": null, "head": [0,1,0], "tail": [0,2,0]}],
      "animations": [{"name": "Stray", "tracks": [{"rotation": [[0, 0,0,0,1], [2147483647, 0,0,1,0]]}]}]})";
  host_ = MakeHost(json.c_str());
  test::WriteFileBytes("stray.fbx", "the previous file");
  {
    ScopedCurrentHost current(*host_);
    EXPECT_EQ(driver_.Export(0, "stray.fbx", host_->Document().Handle(), test::Click(ui::kIdBake) + "ok"), 0);
  }
  EXPECT_EQ(test::ReadFileBytes("stray.fbx"), "the previous file");
  const std::string log = test::ReadFileBytes("error.log");
  EXPECT_NE(log.find(test::Cp932(
                "アニメーション Stray: フレーム 0 から 2147483647 までの 1 ボーンのベイクは、エクスポートが扱える量")),
            std::string::npos)
      << log;

  {
    ScopedCurrentHost current(*host_);
    ASSERT_EQ(driver_.Export(0, "stray.fbx", host_->Document().Handle(), "ok"), 1);
  }
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree("stray.fbx", root, FbxReadOptions::Strict())) << reader.Error();
  const std::vector<Key> keys = Curve(Child(Child(root.Find("Takes"), "Take", "Stray"), "Model", "Model::a"), "R", 2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].time, FrameTicks(INT32_MAX));
}

}  // namespace
}  // namespace rigloft::host

#endif
