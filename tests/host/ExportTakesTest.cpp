// Takes through whole export runs of the product's plug-in library: every
// example scene and a few fixtures, keyed and baked, read back and compared
// with the scene's animations as an importer sees them (take names, spans,
// key times, translations, rotations as rotations).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "HostTestSupport.h"
#include "host/PluginDriver.h"
#include "reader/FbxReader.h"
#include "tests/support/DialogScript.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"
#include <set>
#include "stream/KTime.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

// Scene frames run at 60 a second, so frame 60 is one second. The division is in floating point;
// in integers frame 30 would land on 0. The ticks come from the KTime class itself, so the tests
// compare which frame a key sits on, not how seconds become ticks.
int64_t FrameTicks(int frame) {
  KTime t;
  t.SetSeconds(frame / 60.0);
  return t.Ticks();
}

using test::Child;
using test::Number;
using Key = test::CurveKey;

// part is "T" for translation or "R" for rotation; axis is 0, 1 or 2 for X, Y or Z.
std::vector<Key> Curve(const FbxRecord* model, const char* part, int axis) {
  return test::TransformCurve(model, part, axis);
}

// The rotation matrix (row vectors, X then Y then Z) of Euler angles in
// degrees, and that of a quaternion, spelled out here independently of the
// scene library.
using M3 = std::array<std::array<double, 3>, 3>;
// Each row is the image of one axis. For (0, 0, 90) the first row comes out as (0, 1, 0): x goes
// to y.
M3 EulerRotation(const double (&e)[3]) {
  const double d = 3.14159265358979323846 / 180.0;
  const double cx = std::cos(e[0] * d), sx = std::sin(e[0] * d), cy = std::cos(e[1] * d), sy = std::sin(e[1] * d),
               cz = std::cos(e[2] * d), sz = std::sin(e[2] * d);
  return {{{cz * cy, cy * sz, -sy},
           {sy * sx * cz - cx * sz, sy * sx * sz + cx * cz, sx * cy},
           {sx * sz + cz * sy * cx, sz * sy * cx - sx * cz, cx * cy}}};
}
M3 QuaternionRotation(double x, double y, double z, double w) {
  // Dividing by the squared length makes the result independent of the quaternion's length, so
  // keys rounded to seven digits still give a rotation; a zero quaternion gives the identity. For
  // (0, 0, 0.7071068, 0.7071068) s is about 2 and the first row about (0, 1, 0), as for 90 degrees
  // above.
  const double n = x * x + y * y + z * z + w * w, s = n > 0 ? 2 / n : 0;
  return {{{1 - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w)},
           {s * (x * y - z * w), 1 - s * (x * x + z * z), s * (y * z + x * w)},
           {s * (x * z + y * w), s * (y * z - x * w), 1 - s * (x * x + y * y)}}};
}
// Largest element difference between the two rotations.
double RotationDistance(const double (&euler)[3], double x, double y, double z, double w) {
  // Matrices are compared because one rotation has many spellings: (0, 0, 180) and (180, 180, 0)
  // are the same turn, and so are q and -q.
  const M3 e = EulerRotation(euler), q = QuaternionRotation(x, y, z, w);
  double worst = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(e[r][c] - q[r][c]));
  return worst;
}

// Unique names as the run gives them: the name, else name_1, name_2, ...
struct UniqueNames {
  std::set<std::string> given;
  std::string Make(const std::string& name) {
    std::string candidate = name;
    // insert reports whether the name was new, so the loop both tests and reserves. The number is
    // always added to the name asked for: "a", "a", "a_1" become "a", "a_1", "a_1_1". The order of
    // calls therefore decides who gets which name.
    for (int n = 1; !given.insert(candidate).second; ++n) candidate = name + "_" + std::to_string(n);
    return candidate;
  }
};

struct TakeRun {
  // Not owned: the text must outlive the run.
  const char* label;
  std::string json;  // scene text
  bool bake;
  // Row numbers are indices into the scene's animations; Check relies on that when it skips them.
  std::vector<int> unchecked;  // animation rows the user unticks
};

class ExportTakes : public LoadedPluginTest {
 protected:
  void SetUp() override { LoadPlugin(RIGLOFT_REAL_PLUGIN); }

  // Exports the scene with the run's dialog choices and checks every take.
  void ExportAndCheck(const TakeRun& run) {
    // The scene text is parsed here a second time, apart from the host's copy, and that parse
    // supplies the expected values. A failed assertion leaves just this function, so a caller's
    // loop goes on with its next run.
    SCOPED_TRACE(run.label);
    HostScene scene;
    std::string error;
    ASSERT_TRUE(SceneFile::Parse(run.json, run.label, scene, error)) << error;
    host_ = MakeHost(run.json.c_str());
    std::string script = run.bake ? test::Click(ui::kIdBake) : "";
    // Each step flips a row, which unticks it because the rows start ticked.
    for (int row : run.unchecked) script += test::ToggleRow(row);
    script += "ok";
    {
      ScopedCurrentHost current(*host_);
      // Must be fatal: takes.fbx is reused between runs, and after a failed export the file read
      // below could be an older one.
      ASSERT_EQ(driver_.Export(0, "takes.fbx", host_->Document().Handle(), script), 1);
    }
    FbxRecord root;
    FbxReader reader;
    ASSERT_TRUE(reader.ReadTree("takes.fbx", root, FbxReadOptions::Strict())) << reader.Error();
    Check(root, scene, run);
  }

  // Works out from the scene alone which takes, spans and keys the file must hold, then looks for
  // them in the record tree. Names have to be requested in the order the export gives them, or the
  // suffixes would differ.
  static void Check(const FbxRecord& root, const HostScene& scene, const TakeRun& run) {
    const size_t boneCount = scene.bones.size();
    // Node names: bone names made unique in bone order; rest translations.
    UniqueNames nodeNames;
    std::vector<std::string> nodes;
    std::vector<Vec3> rest;
    for (const SceneBone& b : scene.bones) {
      nodes.push_back("Model::" + nodeNames.Make(b.name));
      // Translations are relative to the parent's head. In Fixtures bone b has its head at (1,1,0)
      // and its parent at (0,1,0), so its rest is (1,0,0). A negative parent means a root,
      // measured from the origin.
      const Vec3 parent = b.parent >= 0 ? scene.bones[static_cast<size_t>(b.parent)].head : Vec3{0, 0, 0};
      rest.push_back({b.head[0] - parent[0], b.head[1] - parent[1], b.head[2] - parent[2]});
    }

    UniqueNames takeNames;
    // "Default" is taken from the start, so an animation of that name is expected as "Default_1".
    takeNames.Make("Default");
    std::vector<std::string> expectedTakes;
    int made = 0;
    const FbxRecord* takes = root.Find("Takes");
    ASSERT_NE(takes, nullptr);
    for (size_t a = 0; a < scene.animations.size(); ++a) {
      // Skipped before a name is requested, so an unticked animation uses none up: with the twin
      // unticked, the names are "Spin" and "Default_1".
      if (std::count(run.unchecked.begin(), run.unchecked.end(), static_cast<int>(a))) continue;
      const SceneAnimation& animation = scene.animations[a];
      const std::string name = takeNames.Make(animation.name);
      // Tracks go with bones by index; any beyond the last bone have nothing to move.
      const size_t tracks = std::min(animation.tracks.size(), boneCount);
      ++made;
      if (!run.bake && tracks == 0) continue;  // a take made, yet no take node anywhere
      expectedTakes.push_back(name);
      SCOPED_TRACE(name);
      const FbxRecord* take = Child(takes, "Take", name);
      ASSERT_NE(take, nullptr);
      EXPECT_EQ(take->Find("FileName")->values.at(0).Text(), name + ".tak");

      // Starting from the extremes leaves first greater than last when no key is found, which is
      // tested below.
      int first = INT32_MAX, last = INT32_MIN;
      for (size_t k = 0; k < tracks; ++k) {
        for (const ScenePositionKey& p : animation.tracks[k].position) first = std::min(first, p.frame), last = std::max(last, p.frame);
        for (const SceneRotationKey& r : animation.tracks[k].rotation) first = std::min(first, r.frame), last = std::max(last, r.frame);
      }
      if (run.bake) {
        // A bake starts at frame 0 and ends at the last rotation key of track 0, whatever the
        // other tracks hold. Without such a key the greatest key frame counts, but not less than
        // 0. "Spin" ends at 80, "Slide", which has only positions, at 12, and an animation without
        // tracks is the single frame 0.
        first = 0;
        last = tracks > 0 && !animation.tracks[0].rotation.empty() ? animation.tracks[0].rotation.back().frame
                                                                   : std::max(0, last);
      }
      if (first > last) first = 0, last = 60;  // nothing keyed: 0 to 1 second
      EXPECT_EQ(take->Find("LocalTime")->values.at(0).integer, FrameTicks(first));
      EXPECT_EQ(take->Find("LocalTime")->values.at(1).integer, FrameTicks(last));
      EXPECT_EQ(take->Find("ReferenceTime")->values.at(1).integer, FrameTicks(last));

      for (size_t b = 0; b < boneCount; ++b) {
        SCOPED_TRACE(nodes[b]);
        const FbxRecord* model = Child(take, "Model", nodes[b]);
        const SceneTrack* track = b < tracks ? &animation.tracks[b] : nullptr;
        if (!run.bake) {
          // Keyed, a bone beyond the tracks has no node in the take, while a bone with an empty
          // track has one whose curves hold no keys.
          if (!track) {
            EXPECT_EQ(model, nullptr);
            continue;
          }
          ASSERT_NE(model, nullptr);
          for (int axis = 0; axis < 3; ++axis) {
            const std::vector<Key> t = Curve(model, "T", axis);
            ASSERT_EQ(t.size(), track->position.size());
            for (size_t i = 0; i < t.size(); ++i) {
              const ScenePositionKey& p = track->position[i];
              const float offset[3] = {p.x, p.y, p.z};
              EXPECT_EQ(t[i].time, FrameTicks(p.frame));
              // Scene keys are offsets from rest, the file holds the sum: bone b rests at x = 1,
              // so its offset of 1 at frame 25 is written as 2.
              EXPECT_NEAR(t[i].value, rest[b][static_cast<size_t>(axis)] + offset[axis], 1e-6);
            }
          }
          const std::vector<Key> r[3] = {Curve(model, "R", 0), Curve(model, "R", 1), Curve(model, "R", 2)};
          // Equal lengths are needed before the three curves are indexed together below.
          for (const auto& c : r) ASSERT_EQ(c.size(), track->rotation.size());
          for (size_t i = 0; i < track->rotation.size(); ++i) {
            const SceneRotationKey& q = track->rotation[i];
            EXPECT_EQ(r[0][i].time, FrameTicks(q.frame));
            if (i > 0) {
              // Each curve is interpolated by itself, so a jump of more than 180 degrees would
              // spin the bone the long way round. "Spin" turns by quarters: 0, 90, 180, 270, 360
              // passes, whereas 270 written as -90 would be a jump of 270.
              for (const auto& c : r) EXPECT_LE(std::fabs(c[i].value - c[i - 1].value), 180.0);
            }
            const double euler[3] = {r[0][i].value, r[1][i].value, r[2][i].value};
            EXPECT_LT(RotationDistance(euler, q.x, q.y, q.z, q.w), 1e-5) << "key " << i;
          }
          continue;
        }
        // Baked: one key per frame on all six curves, absolute values; at
        // key frames the keys come back.
        ASSERT_NE(model, nullptr);
        // Both ends count: frames 0 to 80 are 81 keys.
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
        std::vector<ScenePositionKey> positions = track ? track->position : std::vector<ScenePositionKey>{};
        std::vector<SceneRotationKey> rotations = track ? track->rotation : std::vector<SceneRotationKey>{};
        // Where nothing is keyed the bone must stay at rest, so a zero offset and an identity
        // rotation at frame 0 are expected in place of keys.
        if (positions.empty()) positions.push_back({0, 0, 0, 0});
        if (rotations.empty()) rotations.push_back({0, 0, 0, 0, 1});
        for (const ScenePositionKey& p : positions) {
          // Keys outside the baked span have no baked frame to compare with, and their frame would
          // index past the curve.
          if (p.frame < 0 || p.frame > last) continue;
          const float offset[3] = {p.x, p.y, p.z};
          for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(t[axis][static_cast<size_t>(p.frame)].value, rest[b][static_cast<size_t>(axis)] + offset[axis], 1e-5);
        }
        for (const SceneRotationKey& q : rotations) {
          if (q.frame < 0 || q.frame > last) continue;
          const size_t f = static_cast<size_t>(q.frame);
          const double euler[3] = {r[0][f].value, r[1][f].value, r[2][f].value};
          EXPECT_LT(RotationDistance(euler, q.x, q.y, q.z, q.w), 1e-5) << "frame " << q.frame;
        }
      }
    }
    // With no animation chosen, or none in the scene, the file still holds one take, "001". Just
    // its name is checked.
    if (made == 0) expectedTakes.push_back(takeNames.Make("001"));
    std::vector<std::string> written;
    for (const FbxRecord& r : takes->children)
      if (r.name == "Take") written.push_back(r.values.at(0).Text());
    // Comparing whole lists also catches surplus takes and a changed order, which the lookups by
    // name above would miss.
    EXPECT_EQ(written, expectedTakes);
    // The summary lists the same takes.
    std::vector<std::string> summary;
    // The summary is found as the last top-level record, so this depends on nothing being written
    // after it.
    for (const FbxRecord& r : root.children.back().Find("Takes")->children)
      if (r.name == "Take") summary.push_back(r.values.at(0).Text());
    EXPECT_EQ(summary, expectedTakes);
  }
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ExportTakes, EveryExampleSceneKeyedAndBaked) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  int scenes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() != ".json") continue;
    ++scenes;
    const std::string json = ReadText(entry.path());
    const std::string label = entry.path().filename().string();
    ExportAndCheck({label.c_str(), json, false, {}});
    ExportAndCheck({label.c_str(), json, true, {}});
    // Shows that later takes do not depend on the first being exported; a scene with a single
    // animation becomes the "001" case.
    ExportAndCheck({label.c_str(), json, true, {0}});  // the first one left out
  }
  // A folder without scenes would otherwise pass with nothing checked.
  EXPECT_GT(scenes, 0);
}

TEST_F(ExportTakes, Fixtures) {
  const std::string bones = R"("bones": [{"name": "a", "parent": null, "head": [0,1,0], "tail": [0,2,0]},
                                         {"name": "b", "parent": 0, "head": [1,1,0], "tail": [2,1,0]}])";
  auto scene = [&](const std::string& animations) {
    return std::string(R"({"format": "rigloft-scene", "version": 1, )") + bones + R"(, "animations": [)" + animations + "]}";
  };
  // One full turn about z in quarter steps that ends on -identity, so the angles have to run on
  // past 180. The second track is keyed at other frames, off the keys of the first.
  const std::string spin = R"({"name": "Spin", "tracks": [{"rotation": [[0, 0,0,0,1], [20, 0,0,0.7071068,0.7071068],
                              [40, 0,0,1,0], [60, 0,0,0.7071068,-0.7071068], [80, 0,0,0,-1]]},
                              {"position": [[5, 0,0.5,0], [25, 1,0,0]]}]})";
  // Shares its name with the one above, has no rotation in track 0 and no track for bone b.
  const std::string twin = R"({"name": "Spin", "tracks": [{"position": [[10, 1,2,3]]}]})";
  // The empty first track separates a track without keys from a missing one.
  const std::string named = R"({"name": "Default", "tracks": [{}, {"rotation": [[3, 0.3826834,0,0,0.9238795]]}]})";
  const std::string none = R"({"name": "Empty", "tracks": []})";
  const std::string posOnly = R"({"name": "Slide", "tracks": [{"position": [[0, 0,0,0], [12, 0,0,1]]}]})";
  const TakeRun runs[] = {
      {"spin, twin names, Default keyed", scene(spin + "," + twin + "," + named), false, {}},
      {"spin, twin names, Default baked", scene(spin + "," + twin + "," + named), true, {}},
      {"second unchecked", scene(spin + "," + twin + "," + named), false, {1}},
      {"nothing checked", scene(spin + "," + twin), false, {0, 1}},
      {"no animation", scene(""), true, {}},
      {"no track keyed", scene(none), false, {}},
      {"no track baked", scene(none), true, {}},
      {"no rotation in track 0, baked", scene(posOnly), true, {}},
      {"test scene keyed", kSceneJson, false, {}},
      {"test scene baked", kSceneJson, true, {}},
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
  // Stands for an earlier export that the failing bake must leave as it is.
  test::WriteFileBytes("stray.fbx", "the previous file");
  {
    ScopedCurrentHost current(*host_);
    EXPECT_EQ(driver_.Export(0, "stray.fbx", host_->Document().Handle(), test::Click(ui::kIdBake) + "ok"), 0);
  }
  EXPECT_EQ(test::ReadFileBytes("stray.fbx"), "the previous file");
  const std::string log = test::ReadFileBytes("error.log");
  EXPECT_NE(log.find("Animation Stray: a bake of frames 0 to 2147483647 for 1 bones is more than an export can hold"),
            std::string::npos)
      << log;

  {
    // The same host and driver are used again, so this also shows that the failed bake leaves both
    // usable.
    ScopedCurrentHost current(*host_);
    ASSERT_EQ(driver_.Export(0, "stray.fbx", host_->Document().Handle(), "ok"), 1);
  }
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree("stray.fbx", root, FbxReadOptions::Strict())) << reader.Error();
  // Axis 2, since the stray key is a half turn about z.
  const std::vector<Key> keys = Curve(Child(Child(root.Find("Takes"), "Take", "Stray"), "Model", "Model::a"), "R", 2);
  ASSERT_EQ(keys.size(), 2u);
  // That frame lies almost 35.8 million seconds in, so the key's time has to survive the 64-bit
  // ticks unclipped.
  EXPECT_EQ(keys[1].time, FrameTicks(INT32_MAX));
}

}  // namespace
}  // namespace rigloft::host

#endif
