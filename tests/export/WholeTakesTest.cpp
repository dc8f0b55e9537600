// Keyed takes are whole: players do not reset a rig between animations, so a
// bone whose translation or rotation any written take keys has those curves
// in every written take, holding its rest where that take leaves it alone.
//
// Each run exports a scene through the real plug-in as FBX 6.1 and 7.4,
// reads the file back with the project's reader into one view (take spans,
// the models' rest transforms, every curve that has keys) and compares it
// with the scene file: which animations are chosen, which tracks key what,
// the bones' heads. Takes an importer never sees (unchosen animations, and
// animations without tracks, which no bone holds) must not make anything
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/PluginDriver.h"
#include "reader/FbxReader.h"
#include "stream/KTime.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"
#include "ui/DialogResource.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;
using test::Child;
using test::Click;
using test::CurveKey;
using test::Number;

int64_t FrameTicks(int frame) {
  KTime t;
  t.SetSeconds(frame / 60.0);
  return t.Ticks();
}

const char* const kAxes[3] = {"X", "Y", "Z"};
const char* const kParts[2] = {"T", "R"};  // translation, rotation

// What a file holds of its takes, whichever version wrote it.
struct TakesView {
  std::vector<std::string> takes;                       // in file order
  std::map<std::string, std::array<int64_t, 4>> spans;  // local start, stop, reference start, stop
  // "Model::x" -> the model's "Lcl Translation" and "Lcl Rotation" as the
  // file gives them.
  std::map<std::string, std::array<std::array<double, 3>, 2>> rest;
  std::map<std::string, std::vector<CurveKey>> curves;  // "take|Model::x|T|X" -> keys (none: absent)
};

std::string CurvePath(const std::string& take, const std::string& model, int part, int axis) {
  return take + "|" + model + "|" + kParts[part] + "|" + kAxes[axis];
}

// The three numbers of a property row from the first one at index `from`.
std::array<double, 3> Triple(const FbxRecord& row, size_t from) {
  std::array<double, 3> v{};
  for (size_t i = 0; i < 3 && from + i < row.values.size(); ++i) v[i] = Number(row.values[from + i]);
  return v;
}

TakesView Read61(const FbxRecord& root) {
  TakesView view;
  if (const FbxRecord* objects = root.Find("Objects")) {
    for (const FbxRecord& o : objects->children) {
      if (o.name != "Model" || o.values.size() < 2 || o.values[1].Text() != "LimbNode") continue;
      auto& rest = view.rest[o.values[0].Text()];
      if (const FbxRecord* block = o.Find("Properties60")) {
        for (const FbxRecord& p : block->children) {
          const std::string name = p.values.empty() ? "" : p.values[0].Text();
          if (name == "Lcl Translation") rest[0] = Triple(p, 3);
          if (name == "Lcl Rotation") rest[1] = Triple(p, 3);
        }
      }
    }
  }
  const FbxRecord* takes = root.Find("Takes");
  if (!takes) return view;
  for (const FbxRecord& take : takes->children) {
    if (take.name != "Take") continue;
    const std::string name = take.values.at(0).Text();
    view.takes.push_back(name);
    const FbxRecord* local = take.Find("LocalTime");
    const FbxRecord* reference = take.Find("ReferenceTime");
    if (local && reference) {
      view.spans[name] = {local->values.at(0).integer, local->values.at(1).integer, reference->values.at(0).integer,
                          reference->values.at(1).integer};
    }
    for (const FbxRecord& model : take.children) {
      if (model.name != "Model") continue;
      for (int part = 0; part < 2; ++part) {
        for (int axis = 0; axis < 3; ++axis) {
          std::vector<CurveKey> keys = test::TransformCurve(&model, kParts[part], axis);
          if (!keys.empty()) view.curves[CurvePath(name, model.values.at(0).Text(), part, axis)] = std::move(keys);
        }
      }
    }
  }
  return view;
}

TakesView Read74(const FbxRecord& root) {
  TakesView view;
  // Rows a model leaves out are its class template's.
  std::array<std::array<double, 3>, 2> templateRest{};
  if (const FbxRecord* definitions = root.Find("Definitions")) {
    for (const FbxRecord& type : definitions->children) {
      const FbxRecord* node = Child(&type, "PropertyTemplate", "FbxNode");
      const FbxRecord* rows = node ? node->Find("Properties70") : nullptr;
      for (const FbxRecord& p : rows ? rows->children : std::vector<FbxRecord>{}) {
        if (p.values.at(0).Text() == "Lcl Translation") templateRest[0] = Triple(p, 4);
        if (p.values.at(0).Text() == "Lcl Rotation") templateRest[1] = Triple(p, 4);
      }
    }
  }
  const FbxRecord* objects = root.Find("Objects");
  const FbxRecord* connections = root.Find("Connections");
  if (!objects || !connections) return view;
  std::map<int64_t, const FbxRecord*> byId;
  for (const FbxRecord& o : objects->children) {
    byId[o.values.at(0).integer] = &o;
    if (o.name == "Model" && o.values.at(2).Text() == "LimbNode") {
      auto& rest = view.rest[o.values.at(1).Text()] = templateRest;
      const FbxRecord* rows = o.Find("Properties70");
      for (const FbxRecord& p : rows ? rows->children : std::vector<FbxRecord>{}) {
        if (p.values.at(0).Text() == "Lcl Translation") rest[0] = Triple(p, 4);
        if (p.values.at(0).Text() == "Lcl Rotation") rest[1] = Triple(p, 4);
      }
    }
    if (o.name == "AnimationStack") {
      const std::string name = o.values.at(1).Text().substr(std::string("AnimStack::").size());
      view.takes.push_back(name);
      std::map<std::string, int64_t> times;
      for (const FbxRecord& p : o.Find("Properties70")->children) times[p.values.at(0).Text()] = p.values.at(4).integer;
      view.spans[name] = {times["LocalStart"], times["LocalStop"], times["ReferenceStart"], times["ReferenceStop"]};
    }
  }
  auto record = [&](int64_t id) -> const FbxRecord* {
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
  };
  // A curve -> its curve node (component), a curve node -> its layer and its
  // model (property), a layer -> its stack.
  std::map<int64_t, std::pair<int64_t, std::string>> curveNodeOf, modelOf;
  std::map<int64_t, int64_t> layerOf, stackOf;
  for (const FbxRecord& c : connections->children) {
    const int64_t child = c.values.at(1).integer, parent = c.values.at(2).integer;
    const FbxRecord* from = record(child);
    const FbxRecord* to = record(parent);
    if (!from || !to) continue;
    const std::string property = c.values.size() > 3 ? c.values[3].Text() : "";
    if (from->name == "AnimationCurve" && to->name == "AnimationCurveNode") curveNodeOf[child] = {parent, property};
    if (from->name == "AnimationCurveNode" && to->name == "Model") modelOf[child] = {parent, property};
    if (from->name == "AnimationCurveNode" && to->name == "AnimationLayer") layerOf[child] = parent;
    if (from->name == "AnimationLayer" && to->name == "AnimationStack") stackOf[child] = parent;
  }
  for (const auto& [curveId, node] : curveNodeOf) {
    const auto model = modelOf.find(node.first);
    const auto layer = layerOf.find(node.first);
    EXPECT_TRUE(model != modelOf.end() && layer != layerOf.end()) << "curve " << curveId;
    if (model == modelOf.end() || layer == layerOf.end()) continue;
    const int part = model->second.second == "Lcl Translation" ? 0 : model->second.second == "Lcl Rotation" ? 1 : -1;
    const int axis = node.second == "d|X" ? 0 : node.second == "d|Y" ? 1 : node.second == "d|Z" ? 2 : -1;
    EXPECT_TRUE(part >= 0 && axis >= 0) << model->second.second << " " << node.second;
    if (part < 0 || axis < 0) continue;
    const std::string take =
        record(stackOf.at(layer->second))->values.at(1).Text().substr(std::string("AnimStack::").size());
    const FbxRecord& curve = *record(curveId);
    const std::vector<int64_t> times = curve.Find("KeyTime")->values.at(0).Integers();
    const std::vector<double> values = curve.Find("KeyValueFloat")->values.at(0).Numbers();
    EXPECT_EQ(times.size(), values.size());
    std::vector<CurveKey>& keys =
        view.curves[CurvePath(take, record(model->second.first)->values.at(1).Text(), part, axis)];
    EXPECT_TRUE(keys.empty()) << "two curves for one component";
    for (size_t k = 0; k < std::min(times.size(), values.size()); ++k) keys.push_back({times[k], values[k], 0});
  }
  return view;
}

// One export: the scene, the dialog's answers, and the formats it is read in.
struct TakeRun {
  std::string label;
  std::string json;
  std::vector<int> unchecked;  // animation rows the user unticks
  bool bake;
};

struct Format {
  const char* label;
  std::string script;
  bool fbx74;
};

class WholeTakes : public PinnedPluginTest {
 protected:
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  // False, with the failure recorded, when no file could be read back.
  bool Export(const TakeRun& run, const Format& format, TakesView& view) {
    host_ = MakeHost(run.json.c_str());
    std::string script = format.script + (run.bake ? Click(ui::kIdBake) : "");
    for (int row : run.unchecked) script += test::ToggleRow(row);
    std::filesystem::remove("whole.fbx");
    int exported = 0;
    {
      ScopedCurrentHost current(*host_);
      exported = driver_.Export(0, "whole.fbx", host_->Document().Handle(), script + "ok");
    }
    EXPECT_EQ(exported, 1);
    FbxRecord root;
    FbxReader reader;
    const bool read = reader.ReadTree("whole.fbx", root, FbxReadOptions::Strict());
    EXPECT_TRUE(read) << reader.Error();
    if (exported != 1 || !read) return false;
    view = format.fbx74 ? Read74(root) : Read61(root);
    return true;
  }

  // The whole check of one run in one format, against the scene file alone.
  void Check(const TakeRun& run, const Format& format) {
    SCOPED_TRACE(run.label + ", " + format.label);
    input::HostScene scene;
    std::string error;
    ASSERT_TRUE(input::SceneFile::Parse(run.json, run.label, scene, error)) << error;
    TakesView file;
    if (!Export(run, format, file)) return;

    // The takes a reader sees: chosen animations with a track, in document
    // order (each name is unique in these scenes).
    std::vector<const input::SceneAnimation*> written;
    for (size_t a = 0; a < scene.animations.size(); ++a) {
      const bool chosen = std::count(run.unchecked.begin(), run.unchecked.end(), static_cast<int>(a)) == 0;
      if (chosen && !scene.animations[a].tracks.empty()) written.push_back(&scene.animations[a]);
    }
    std::vector<std::string> names;
    for (const input::SceneAnimation* animation : written) names.push_back(animation->name);
    ASSERT_EQ(file.takes, names);

    // Which bones those takes animate, translation and rotation apart.
    const size_t bones = scene.bones.size();
    std::vector<std::array<bool, 2>> animated(bones, {false, false});
    for (const input::SceneAnimation* animation : written) {
      for (size_t b = 0; b < std::min(bones, animation->tracks.size()); ++b) {
        animated[b][0] = animated[b][0] || !animation->tracks[b].position.empty();
        animated[b][1] = animated[b][1] || !animation->tracks[b].rotation.empty();
      }
    }

    // Each model's rest as the file gives it is the scene's: head minus the
    // parent's head, no rotation.
    std::vector<std::string> models;
    for (size_t b = 0; b < bones; ++b) {
      const input::SceneBone& bone = scene.bones[b];
      models.push_back("Model::" + bone.name);
      const auto rest = file.rest.find(models.back());
      ASSERT_NE(rest, file.rest.end()) << models.back();
      const input::Vec3 parent =
          bone.parent >= 0 ? scene.bones[static_cast<size_t>(bone.parent)].head : input::Vec3{0, 0, 0};
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(rest->second[0][static_cast<size_t>(a)], bone.head[a] - parent[a], 1e-6) << models.back();
        EXPECT_EQ(rest->second[1][static_cast<size_t>(a)], 0.0) << models.back();
      }
    }

    size_t curvesExpected = 0;
    for (const input::SceneAnimation* animation : written) {
      SCOPED_TRACE(animation->name);
      // The span is the animation's first to last key, 0 to 1 second
      // without any key (baked: frame 0 to the last rotation key of track 0).
      int first = 0, last = 60;
      bool any = false;
      for (size_t b = 0; b < std::min(bones, animation->tracks.size()); ++b) {
        for (const input::ScenePositionKey& k : animation->tracks[b].position) {
          first = any ? std::min(first, k.frame) : k.frame;
          last = any ? std::max(last, k.frame) : k.frame;
          any = true;
        }
        for (const input::SceneRotationKey& k : animation->tracks[b].rotation) {
          first = any ? std::min(first, k.frame) : k.frame;
          last = any ? std::max(last, k.frame) : k.frame;
          any = true;
        }
      }
      if (run.bake) {
        first = 0;
        last = animation->tracks.at(0).rotation.back().frame;
      }
      const std::array<int64_t, 4> span = {FrameTicks(first), FrameTicks(last), FrameTicks(first), FrameTicks(last)};
      EXPECT_EQ(file.spans.at(animation->name), span);

      for (size_t b = 0; b < bones; ++b) {
        const input::SceneTrack* track = b < animation->tracks.size() ? &animation->tracks[b] : nullptr;
        for (int part = 0; part < 2; ++part) {
          std::vector<int> frames;
          if (track && part == 0) {
            for (const input::ScenePositionKey& k : track->position) frames.push_back(k.frame);
          }
          if (track && part == 1) {
            for (const input::SceneRotationKey& k : track->rotation) frames.push_back(k.frame);
          }
          const bool filled = frames.empty() && animated[b][static_cast<size_t>(part)] && !run.bake;
          for (int axis = 0; axis < 3; ++axis) {
            const std::string path = CurvePath(animation->name, models[b], part, axis);
            SCOPED_TRACE(path);
            const auto found = file.curves.find(path);
            const std::vector<CurveKey> keys = found != file.curves.end() ? found->second : std::vector<CurveKey>{};
            if (run.bake) {
              // Every bone on every frame, nothing more.
              ASSERT_EQ(keys.size(), static_cast<size_t>(last) + 1);
              EXPECT_EQ(keys.front().time, 0);
              EXPECT_EQ(keys.back().time, FrameTicks(last));
            } else if (filled) {
              // A key at each end of the take's keys (one when they are a
              // single frame), where they cannot widen the span, holding the
              // rest the file gives the model: a lone rest key is what
              // assimp-based readers drop.
              // A take without keys gets one at 0 (it still spans 1 s).
              const size_t ends = any && span[1] > span[0] ? 2u : 1u;
              ASSERT_EQ(keys.size(), ends);
              EXPECT_EQ(keys.front().time, span[0]);
              EXPECT_EQ(keys.back().time, any ? span[1] : span[0]);
              for (const CurveKey& key : keys) {
                EXPECT_NEAR(key.value, file.rest.at(models[b])[static_cast<size_t>(part)][static_cast<size_t>(axis)],
                            1e-6);
              }
            } else {
              // The track's own keys; a bone no written take animates this
              // way has no curve at all.
              ASSERT_EQ(keys.size(), frames.size());
              for (size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k].time, FrameTicks(frames[k]));
            }
            if (!keys.empty()) ++curvesExpected;
          }
        }
      }
    }
    // Nothing else is keyed: no curve of a take or model the scene does not
    // account for.
    EXPECT_EQ(file.curves.size(), curvesExpected);
  }
};

const std::vector<Format> kFormats = {{"6.1 binary", "", false},
                                      {"6.1 ASCII", Click(ui::kIdAscii), false},
                                      {"7.4 binary", Click(ui::kIdFbx74), true},
                                      {"7.4 ASCII", Click(ui::kIdFbx74) + Click(ui::kIdAscii), true}};

// Four bones: a at the top, b and d under it, c under b. Lift keys a's
// rotation and b's translation from frame 12; Turn the rotations of b and c
// from frame 6, with tracks but no keys for a and d; Still has tracks and
// no key at all; Sway alone keys a's and c's translations; Gone has no track,
// so no bone holds it. d is animated nowhere.
const char* const kFixture = R"({"format": "rigloft-scene", "version": 1,
  "bones": [{"name": "a", "parent": null, "head": [0, 1, 0], "tail": [0, 2, 0]},
            {"name": "b", "parent": "a", "head": [1, 1.5, 0], "tail": [2, 1.5, 0]},
            {"name": "c", "parent": "b", "head": [1, 2.25, 0.5], "tail": [1, 3, 0.5]},
            {"name": "d", "parent": "a", "head": [0, 2, -0.25], "tail": [0, 3, -0.25]}],
  "animations": [
    {"name": "Lift", "tracks": [{"rotation": [[12, 0,0,0,1], [30, 0.258819,0,0,0.9659258]]},
                                {"position": [[15, 0,0.5,0], [40, 0.25,0,0]]}]},
    {"name": "Turn", "tracks": [{}, {"rotation": [[6, 0,0,0,1], [18, 0,0.3826834,0,0.9238795]]},
                                {"rotation": [[6, 0,0,0,1], [12, 0,0,0.258819,0.9659258], [24, 0,0,0,1]]}, {}]},
    {"name": "Still", "tracks": [{}, {}]},
    {"name": "Sway", "tracks": [{"position": [[0, 0.1,0,0], [50, -0.1,0,0]]}, {}, {"position": [[20, 0,0,0.2]]}]},
    {"name": "Gone", "tracks": []}]})";

TEST_F(WholeTakes, EveryTakeHoldsEveryAnimatedChannel) {
  const TakeRun runs[] = {
      {"fixture, every animation chosen", kFixture, {}, false},
      // Without Sway nothing keys the translations of a and c: they get no
      // curve anywhere.
      {"fixture, Sway left out", kFixture, {3}, false},
      // Only Turn and Still: a's rotation and b's translation are keyed by
      // takes that are not written, so they get nothing either.
      {"fixture, Lift and Sway left out", kFixture, {0, 3}, false},
  };
  for (const TakeRun& run : runs) {
    for (const Format& format : kFormats) Check(run, format);
  }
}

// The example scene, keyed (Windmill keys no bone 手: it starts with 手 at
// rest, not where Wave left it) and baked (every bone is keyed on every
// frame already: nothing is added).
TEST_F(WholeTakes, ExampleSceneKeyedAndBaked) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  const std::string json = test::ReadFileBytes((std::filesystem::path(data) / "demo.json").string());
  ASSERT_FALSE(json.empty());
  const TakeRun runs[] = {{"demo.json keyed", json, {}, false},
                          {"demo.json keyed, Wave left out", json, {0}, false},
                          {"demo.json baked", json, {}, true}};
  for (const TakeRun& run : runs) {
    for (const Format& format : kFormats) Check(run, format);
  }
}

}  // namespace
}  // namespace rigloft::host

#endif  // RIGLOFT_REAL_PLUGIN
