// The takes of an asset: hand-built AssetScene animations converted into a
// scene, written as FBX 6.1 and 7.4 (binary and ASCII), read back with the
// project's reader and compared, key by key, with values worked out here
// from the channels themselves (slerp about one axis is linear in the angle,
// a Hermite segment by its formula, a STEP key holds), never with the
// converter's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "convert/asset/AssetAnimation.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "input/Asset.h"
#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "scene/AffineTransform.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "stream/FbxFileFormat.h"
#include "stream/KTime.h"
#include "tests/support/FbxTestUtil.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"

namespace rigloft {
namespace {

using input::AssetAnimation;
using input::AssetChannel;
using input::AssetNode;
using input::AssetScene;
using test::Child;
using test::CurveKey;
using test::Number;
using Path = AssetChannel::Path;
using Interpolation = AssetChannel::Interpolation;

constexpr double kPi = 3.14159265358979323846;
// The division leaves no remainder: a frame is 769769300 ticks. Frame times can therefore be
// compared for equality, without a tolerance.
constexpr int64_t kFrameTicks = 46186158000LL / 60;  // one frame at 60 per second
const char* const kAxes[3] = {"X", "Y", "Z"};
// A part is passed around as an index into this table: 0 translation, 1 rotation, 2 scaling.
// Read74 maps property names onto the same numbers, and the bake test counts on scaling being
// last.
const char* const kParts[3] = {"T", "R", "S"};

// ---------------------------------------------------------------------------
// The file as an importer sees it
// ---------------------------------------------------------------------------

struct TakesView {
  std::vector<std::string> takes;                       // in file order
  std::map<std::string, std::array<int64_t, 4>> spans;  // local start, stop, reference start, stop
  // Both readers fill this one shape, which lets the same expectations run on either file version.
  std::map<std::string, std::vector<CurveKey>> curves;  // "take|node|T|X" -> keys (absent: no keys)
};

// The one place that spells the key of the curves map; the readers store under it and Curve looks
// up by it, so they cannot drift apart.
std::string CurvePath(const std::string& take, const std::string& node, int part, int axis) {
  return take + "|" + node + "|" + kParts[part] + "|" + kAxes[axis];
}

std::string ModelName(const std::string& text) {
  // "Model::hips" becomes "hips"; a name without the prefix is returned unchanged.
  const std::string prefix = "Model::";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// Reads the nested layout: each take holds its models, and each model its transform curves, so one
// walk down the tree is enough.
TakesView Read61(const FbxRecord& root) {
  TakesView view;
  const FbxRecord* takes = root.Find("Takes");
  if (!takes) return view;
  for (const FbxRecord& take : takes->children) {
    // The parent also may hold records of other kinds, which are passed over.
    if (take.name != "Take") continue;
    const std::string name = take.values.at(0).Text();
    view.takes.push_back(name);
    const FbxRecord* local = take.Find("LocalTime");
    const FbxRecord* reference = take.Find("ReferenceTime");
    // A take lacking either record gets no span, and ExpectSpan then fails on its count.
    if (local && reference)
      view.spans[name] = {local->values.at(0).integer, local->values.at(1).integer, reference->values.at(0).integer,
                          reference->values.at(1).integer};
    for (const FbxRecord& model : take.children) {
      if (model.name != "Model") continue;
      for (int part = 0; part < 3; ++part) {
        for (int axis = 0; axis < 3; ++axis) {
          std::vector<CurveKey> keys = test::TransformCurve(&model, kParts[part], axis);
          // Curves without keys are left out, so curves.size() counts only keyed ones and an
          // absent entry means "no keys".
          if (!keys.empty())
            view.curves[CurvePath(name, ModelName(model.values.at(0).Text()), part, axis)] = std::move(keys);
        }
      }
    }
  }
  return view;
}

// Reads the flat layout, where objects are linked by id. One pass indexes the objects and collects
// the takes, a second sorts the connections by the kinds they join, and the last follows each
// curve up to its model on one side and to its layer and stack on the other.
TakesView Read74(const FbxRecord& root) {
  TakesView view;
  const FbxRecord* objects = root.Find("Objects");
  const FbxRecord* connections = root.Find("Connections");
  if (!objects || !connections) return view;
  std::map<int64_t, const FbxRecord*> byId;
  for (const FbxRecord& o : objects->children) {
    byId[o.values.at(0).integer] = &o;
    if (o.name != "AnimationStack") continue;
    const std::string name = o.values.at(1).Text().substr(std::string("AnimStack::").size());
    view.takes.push_back(name);
    std::map<std::string, int64_t> times;
    // A property keeps its name in value 0 and its time in value 4. A name the stack does not hold
    // reads as 0 below, because the map's operator[] inserts a zero.
    for (const FbxRecord& p : o.Find("Properties70")->children) times[p.values.at(0).Text()] = p.values.at(4).integer;
    view.spans[name] = {times["LocalStart"], times["LocalStop"], times["ReferenceStart"], times["ReferenceStop"]};
  }
  // Null for an id that no object here has; connections with such an end are skipped.
  auto record = [&](int64_t id) -> const FbxRecord* {
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
  };
  // A curve node has two parents that matter, a model and a layer, so each link kind gets its own
  // map; a single child-to-parent map would let one overwrite the other.
  std::map<int64_t, std::pair<int64_t, std::string>> curveNodeOf, modelOf;
  std::map<int64_t, int64_t> layerOf, stackOf;
  for (const FbxRecord& c : connections->children) {
    const int64_t child = c.values.at(1).integer, parent = c.values.at(2).integer;
    const FbxRecord* from = record(child);
    const FbxRecord* to = record(parent);
    if (!from || !to) continue;
    // Only a link to a property carries a fourth value, the property's name; other links get an
    // empty one.
    const std::string property = c.values.size() > 3 ? c.values[3].Text() : "";
    if (from->name == "AnimationCurve" && to->name == "AnimationCurveNode") curveNodeOf[child] = {parent, property};
    if (from->name == "AnimationCurveNode" && to->name == "Model") modelOf[child] = {parent, property};
    if (from->name == "AnimationCurveNode" && to->name == "AnimationLayer") layerOf[child] = parent;
    if (from->name == "AnimationLayer" && to->name == "AnimationStack") stackOf[child] = parent;
  }
  for (const auto& [curveId, node] : curveNodeOf) {
    const auto model = modelOf.find(node.first);
    const auto layer = layerOf.find(node.first);
    // A fatal assertion needs a function returning void, so the fault is recorded and the curve
    // skipped by hand, which keeps the end iterators from being used below.
    EXPECT_TRUE(model != modelOf.end() && layer != layerOf.end()) << "curve " << curveId;
    if (model == modelOf.end() || layer == layerOf.end()) continue;
    const std::string& property = model->second.second;
    const int part = property == "Lcl Translation" ? 0
                     : property == "Lcl Rotation"  ? 1
                     : property == "Lcl Scaling"   ? 2
                                                   : -1;
    // The channel name on the curve's link gives the axis, while the property on the curve node's
    // link gave the part.
    const int axis = node.second == "d|X" ? 0 : node.second == "d|Y" ? 1 : node.second == "d|Z" ? 2 : -1;
    EXPECT_TRUE(part >= 0 && axis >= 0) << property << " " << node.second;
    if (part < 0 || axis < 0) continue;
    const std::string take =
        record(stackOf.at(layer->second))->values.at(1).Text().substr(std::string("AnimStack::").size());
    const FbxRecord& curve = *record(curveId);
    const std::vector<int64_t> times = curve.Find("KeyTime")->values.at(0).Integers();
    const std::vector<double> values = curve.Find("KeyValueFloat")->values.at(0).Numbers();
    EXPECT_EQ(times.size(), values.size());
    std::vector<CurveKey>& keys =
        view.curves[CurvePath(take, ModelName(record(model->second.first)->values.at(1).Text()), part, axis)];
    // The reference above creates the entry on first use. Finding keys in it already means that
    // two curves drive the same axis of the same node.
    EXPECT_TRUE(keys.empty()) << "two curves for one component";
    // A size mismatch was only recorded above, so the shorter length keeps both indexes in range.
    for (size_t k = 0; k < std::min(times.size(), values.size()); ++k) keys.push_back({times[k], values[k], 0});
  }
  return view;
}

// ---------------------------------------------------------------------------
// Rotations, worked out independently of the scene library
// ---------------------------------------------------------------------------

using Quat = std::array<double, 4>;  // x, y, z, w
using Mat3 = std::array<std::array<double, 3>, 3>;

// A rotation quaternion holds the half angle, hence 360 and not 180 in the conversion to radians:
// 90 degrees about Y gives y = w = 0.7071.
Quat AxisAngle(int axis, double degrees) {
  Quat q{0, 0, 0, std::cos(degrees * kPi / 360)};
  q[static_cast<size_t>(axis)] = std::sin(degrees * kPi / 360);
  return q;
}

// Column vectors: v' = M v.
Mat3 QuatMatrix(const Quat& q) {
  // Holds for unit quaternions only; nothing here normalises the input.
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

Mat3 Multiply(const Mat3& a, const Mat3& b) {
  // The braces zero the matrix, which the loop below relies on as it adds into it.
  Mat3 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

// The file's Euler angles (degrees, applied X first, then Y, then Z).
Mat3 EulerMatrix(double x, double y, double z) {
  // With column vectors the rightmost factor acts first, so X stands last in the product.
  return Multiply(QuatMatrix(AxisAngle(2, z)), Multiply(QuatMatrix(AxisAngle(1, y)), QuatMatrix(AxisAngle(0, x))));
}

// Compares matrices, not angles, because different Euler triples can describe one rotation, as q
// and -q do. The result is the largest difference between two matching elements.
double RotationDistance(double x, double y, double z, const Quat& q) {
  const Mat3 a = EulerMatrix(x, y, z), b = QuatMatrix(q);
  double worst = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a[r][c] - b[r][c]));
  return worst;
}

// Hermite basis on u in [0, 1].
double Hermite(double p0, double m0, double p1, double m1, double u) {
  // The slopes are per unit of u, not per second, so a caller with tangents per second must first
  // multiply them by the segment's length. u = 0 gives p0 and u = 1 gives p1.
  const double u2 = u * u, u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
}

// ---------------------------------------------------------------------------
// Assets
// ---------------------------------------------------------------------------

AssetNode Node(const std::string& name, int parent, std::array<double, 3> t = {0, 0, 0}, Quat r = {0, 0, 0, 1},
               std::array<double, 3> s = {1, 1, 1}) {
  // A parent of -1 makes a root. List a parent before its children: BuildNodes looks the parent up
  // among the nodes it has made so far.
  AssetNode n;
  n.name = name;
  n.parent = parent;
  n.local.translation = t;
  n.local.rotation = r;
  n.local.scale = s;
  return n;
}

AssetChannel Channel(int node, Path path, Interpolation interpolation, std::vector<float> times,
                     std::vector<float> values) {
  // The values are one flat list: 3 numbers a key for translation and scale, 4 for rotation, and
  // three times as many for a cubic spline. No length is checked here, which the refusal tests use
  // to build malformed channels.
  AssetChannel c;
  c.node = node;
  c.path = path;
  c.interpolation = interpolation;
  c.times = std::move(times);
  c.values = std::move(values);
  return c;
}

std::vector<float> Floats(const Quat& q) {
  // The cast to float32 loses digits that the double references keep, one reason the comparisons
  // below allow a tolerance.
  return {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3])};
}

std::vector<float> Join(std::vector<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

AssetAnimation Animation(const std::string& name, std::vector<AssetChannel> channels) {
  AssetAnimation a;
  a.name = name;
  a.channels = std::move(channels);
  return a;
}

// A node moved along X from 0 to 1 over [first, last] (one key when they
// are one time).
AssetChannel Slide(int node, float first, float last) {
  // The single key is at the origin, so a take of one instant is expected to hold 0, not 1.
  if (first == last) return Channel(node, Path::kTranslation, Interpolation::kLinear, {first}, {0, 0, 0});
  return Channel(node, Path::kTranslation, Interpolation::kLinear, {first, last}, {0, 0, 0, 1, 0, 0});
}

// ---------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------

struct Format {
  const char* label;
  FbxFileFormat format;
};

// Test names and messages show the format's label.
void PrintTo(const Format& format, std::ostream* out) { *out << format.label; }

// Runs each test once per file format. A test builds an AssetScene, calls BuildNodes to make the
// matching scene nodes, then Takes, which converts, exports and reads the file back. The nodes
// must exist before the conversion, since it is given them by asset index.
class AssetTakes : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    platform::PinClock(&test::kPinnedTime);
    m = KFbxSdkManager::CreateManager();
    RegisterFbxIOClasses(*m);
    scene = m->CreateObject<KFbxScene>("");
  }
  void TearDown() override {
    // The scene was created by the manager, so it is destroyed first.
    scene->DestroyObject(true);
    m->DestroyManager();
    platform::PinClock(nullptr);
  }

  // A fresh scene, for a second conversion in one test.
  void Reset() {
    scene->DestroyObject(true);
    scene = m->CreateObject<KFbxScene>("");
    // These pointers belong to the scene just destroyed; BuildNodes must run again before the next
    // conversion.
    nodes.clear();
    notes.clear();
    error.clear();
  }

  // A limb node per asset node at its rest transform, under its parent;
  // nodes listed in skipped are not written (null).
  void BuildNodes(const AssetScene& asset, const std::vector<int>& skipped = {}) {
    // Sized up front so that entry i belongs to asset node i, even when nodes are skipped. The
    // skipped ones stay null, which is how the converter learns that the file does not hold them.
    nodes.assign(asset.nodes.size(), nullptr);
    for (size_t i = 0; i < asset.nodes.size(); ++i) {
      if (std::find(skipped.begin(), skipped.end(), static_cast<int>(i)) != skipped.end()) continue;
      const AssetNode& a = asset.nodes[i];
      KFbxNode* node = m->CreateObject<KFbxNode>(a.name.c_str());
      KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>("");
      skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(skeleton);
      const auto& t = a.local;
      AffineTransform rotation;
      // The asset stores its rest rotation as a quaternion and the node takes angles, so the
      // transform does the conversion between the two.
      rotation.SetRotationQuaternion({t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]});
      node->SetLocalTranslation({t.translation[0], t.translation[1], t.translation[2], 1});
      node->SetLocalRotation(rotation.RotationPart());
      node->SetLocalScaling({t.scale[0], t.scale[1], t.scale[2], 1});
      // A child whose parent was skipped finds null here and goes under the scene's root instead.
      KFbxNode* parent = a.parent >= 0 ? nodes[static_cast<size_t>(a.parent)] : nullptr;
      (parent ? parent : scene->Root())->AddChild(node);
      nodes[i] = node;
    }
  }

  bool Convert(const AssetScene& asset, bool bake = false) {
    AssetTakeOptions options;
    options.bake = bake;
    return ConvertAssetAnimations(asset, nodes, *scene, options, notes, error);
  }

  TakesView ExportAndRead() {
    const Format& format = GetParam();
    // The label is part of the file name, which gives each format its own file.
    const std::string path = test::TempPath(std::string("takes-") + format.label + ".fbx");
    KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
    exporter->SelectFormat(format.format);
    EXPECT_TRUE(exporter->Initialize(path.c_str()));
    EXPECT_TRUE(exporter->ExportScene(scene));
    exporter->DestroyObject();
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    // The version alone picks the reader: binary and ASCII files of one version come back as the
    // same record tree.
    return format.format.version == FbxFileVersion::kFbx74 ? Read74(root) : Read61(root);
  }

  // Converts and reads back, failing the test when the conversion fails.
  TakesView Takes(const AssetScene& asset, bool bake = false) {
    // A failed conversion is recorded but does not stop the test, because this method returns a
    // value.
    EXPECT_TRUE(Convert(asset, bake)) << error;
    return ExportAndRead();
  }

  KFbxSdkManager* m = nullptr;
  KFbxScene* scene = nullptr;
  std::vector<KFbxNode*> nodes;
  std::vector<std::string> notes;
  std::string error;
};

const std::vector<CurveKey>& Curve(const TakesView& view, const std::string& take, const std::string& node, int part,
                                   int axis) {
  // Static, so the reference returned for a missing curve stays valid after the call. A reference
  // to a found curve lives only as long as the view it came from.
  static const std::vector<CurveKey> kNone;
  const auto found = view.curves.find(CurvePath(take, node, part, axis));
  return found == view.curves.end() ? kNone : found->second;
}

// Keys at every frame from first to last.
void ExpectEveryFrame(const std::vector<CurveKey>& keys, int64_t first, int64_t last, const std::string& what) {
  // Both ends count, so frames 0 to 60 make 61 keys. A fatal failure leaves only this helper;
  // callers wrap it in ASSERT_NO_FATAL_FAILURE so that they do not go on to index a curve that is
  // too short.
  ASSERT_EQ(keys.size(), static_cast<size_t>(last - first + 1)) << what;
  for (size_t k = 0; k < keys.size(); ++k)
    EXPECT_EQ(keys[k].time, (first + static_cast<int64_t>(k)) * kFrameTicks) << what;
}

// A still curve: its first and last frame, holding value.
void ExpectStill(const std::vector<CurveKey>& keys, int64_t first, int64_t last, double value,
                 const std::string& what) {
  // A take of a single frame has its first and last key in one, hence one key instead of two.
  ASSERT_EQ(keys.size(), first == last ? 1u : 2u) << what;
  EXPECT_EQ(keys.front().time, first * kFrameTicks) << what;
  EXPECT_EQ(keys.back().time, last * kFrameTicks) << what;
  for (const CurveKey& k : keys) EXPECT_NEAR(k.value, value, 1e-5) << what;
}

void ExpectSpan(const TakesView& view, const std::string& take, int64_t first, int64_t last) {
  // Checked before the lookup below, since at() would throw for a take without a span. Local and
  // reference times are expected to be the same.
  ASSERT_EQ(view.spans.count(take), 1u) << take;
  const std::array<int64_t, 4> expected = {first * kFrameTicks, last * kFrameTicks, first * kFrameTicks,
                                           last * kFrameTicks};
  EXPECT_EQ(view.spans.at(take), expected) << take;
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

TEST_P(AssetTakes, LinearRotationSlerpsAndTranslationLerpsAtEveryFrame) {
  AssetScene asset;
  // One node only turns and the other only moves, so each kind of curve can be checked without the
  // other.
  asset.nodes = {Node("hips", -1, {0, 1, 0}), Node("spine", 0, {0, 0.5, 0})};
  asset.animations = {
      Animation("Turn", {Channel(0, Path::kRotation, Interpolation::kLinear, {0, 1},
                                 Join({Floats({0, 0, 0, 1}), Floats(AxisAngle(1, 90))})),
                         Channel(1, Path::kTranslation, Interpolation::kLinear, {0, 1}, {0, 0.5f, 0, 1, 2.5f, 3})})};
  BuildNodes(asset);
  const TakesView after = Takes(asset);
  ASSERT_EQ(after.takes, std::vector<std::string>{"Turn"});
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(after, "Turn", 0, 60));

  // 90 degrees about Y over a second: 1.5 degrees a frame, 45 at 0.5 s.
  const std::vector<CurveKey>& ry = Curve(after, "Turn", "hips", 1, 1);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(ry, 0, 60, "hips R.Y"));
  for (size_t f = 0; f < ry.size(); ++f) EXPECT_NEAR(ry[f].value, 1.5 * static_cast<double>(f), 1e-4) << f;
  ASSERT_EQ(ry.size(), 61u);
  EXPECT_NEAR(ry[30].value, 45, 1e-4);
  EXPECT_NEAR(ry[15].value, 22.5, 1e-4);
  // The rotation channel yields curves for all three axes; those that do not change shrink to
  // their two end keys.
  ASSERT_NO_FATAL_FAILURE(ExpectStill(Curve(after, "Turn", "hips", 1, 0), 0, 60, 0, "hips R.X"));
  ASSERT_NO_FATAL_FAILURE(ExpectStill(Curve(after, "Turn", "hips", 1, 2), 0, 60, 0, "hips R.Z"));

  // The channel's two keys. Halfway, at frame 30, the three axes should read 0.5, 1.5 and 1.5.
  const double from[3] = {0, 0.5, 0}, to[3] = {1, 2.5, 3};
  for (int a = 0; a < 3; ++a) {
    const std::vector<CurveKey>& t = Curve(after, "Turn", "spine", 0, a);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(t, 0, 60, std::string("spine T.") + kAxes[a]));
    for (size_t f = 0; f < t.size(); ++f)
      EXPECT_NEAR(t[f].value, from[a] + (to[a] - from[a]) * static_cast<double>(f) / 60, 1e-5) << a << " " << f;
  }
  // Paths no channel moves have no curve (a lone take needs no rest keys).
  EXPECT_EQ(after.curves.size(), 6u);
}

TEST_P(AssetTakes, SlerpTakesTheShortWayAndStaysOneRotation) {
  // From 170 to -170 degrees about Z is 20 degrees the short way, through
  // 180 (the two quaternions lie in opposite hemispheres).
  AssetScene asset;
  // The dot product of the two keys is cos 170, about -0.98. Its negative sign is what calls for
  // negating one of them before blending; without that the arm would turn 340 degrees the other
  // way.
  asset.nodes = {Node("arm", -1)};
  asset.animations = {Animation("Swing", {Channel(0, Path::kRotation, Interpolation::kLinear, {0, 1},
                                                  Join({Floats(AxisAngle(2, 170)), Floats(AxisAngle(2, -170))}))})};
  BuildNodes(asset);
  const TakesView view = Takes(asset);
  const std::vector<CurveKey>* r[3] = {&Curve(view, "Swing", "arm", 1, 0), &Curve(view, "Swing", "arm", 1, 1),
                                       &Curve(view, "Swing", "arm", 1, 2)};
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(*r[2], 0, 60, "arm R.Z"));
  for (size_t f = 0; f < r[2]->size(); ++f) {
    const double angle = 170 + 20 * static_cast<double>(f) / 60;  // through 180
    // The X and Y curves may be still, with two keys, or sampled at each frame. For a still one,
    // frame 0 reads the first key and later frames the second.
    const auto at = [&](int a) { return r[a]->size() == 2 ? (*r[a])[f == 0 ? 0 : 1].value : (*r[a])[f].value; };
    EXPECT_LT(RotationDistance(at(0), at(1), (*r[2])[f].value, AxisAngle(2, angle)), 1e-5) << f;
    // Continuous: no jump of a turn between frames.
    if (f > 0) {
      // Matrices cannot tell 180 from -180, so the angle itself is checked too: each step must be
      // a third of a degree, and a wrap would show up as a jump of about 360.
      EXPECT_NEAR((*r[2])[f].value - (*r[2])[f - 1].value, 20.0 / 60, 1e-3) << f;
    }
  }
}

TEST_P(AssetTakes, StepHoldsEachKeyFromItsFrameOn) {
  // The middle key is 1/3 s as float32 (a hair after frame 20): it is frame
  // 20's key all the same.
  AssetScene asset;
  asset.nodes = {Node("box", -1), Node("lid", 0)};
  // 1.0f / 3 times 60 is about 20.0000006. Taken literally, the key would start only at frame 21.
  asset.animations = {Animation(
      "Hop", {Channel(0, Path::kTranslation, Interpolation::kStep, {0, 1.0f / 3, 1}, {0, 0, 0, 5, 0, 0, 7, 0, 0}),
              Channel(1, Path::kRotation, Interpolation::kStep, {0, 0.5f},
                      Join({Floats(AxisAngle(0, 30)), Floats(AxisAngle(0, 60))}))})};
  BuildNodes(asset);
  const TakesView view = Takes(asset);
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, "Hop", 0, 60));
  const std::vector<CurveKey>& x = Curve(view, "Hop", "box", 0, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(x, 0, 60, "box T.X"));
  // Compared exactly, since a held key is copied and not blended, and 0, 5 and 7 have exact float
  // forms. Frames 0 to 19 hold 0, frames 20 to 59 hold 5, and frame 60 holds 7.
  for (size_t f = 0; f < x.size(); ++f) EXPECT_EQ(x[f].value, f < 20 ? 0 : f < 60 ? 5 : 7) << f;
  const std::vector<CurveKey>& rx = Curve(view, "Hop", "lid", 1, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(rx, 0, 60, "lid R.X"));  // held past its last key to the take's end
  for (size_t f = 0; f < rx.size(); ++f) EXPECT_NEAR(rx[f].value, f < 30 ? 30 : 60, 1e-4) << f;
}

TEST_P(AssetTakes, CubicSplineFollowsHermiteWithTangentsScaledByTheInterval) {
  AssetScene asset;
  asset.nodes = {Node("ball", -1), Node("top", -1)};
  // Keys at 0 and 2 s, each [in-tangent, value, out-tangent].
  const std::vector<float> translation = {0,  0, 0, /**/ 0, 0, 0, /**/ 3, 0, 1,  // key 0
                                          -1, 0, 1, /**/ 1, 0, 2, /**/ 0, 0, 0};
  // Same layout with four numbers an entry. All tangents are zero and the channel ends at 1 s,
  // half the take.
  const std::vector<float> rotation = Join({{0, 0, 0, 0},
                                            {0, 0, 0, 1},
                                            {0, 0, 0, 0},  // key 0
                                            {0, 0, 0, 0},
                                            Floats(AxisAngle(2, 90)),
                                            {0, 0, 0, 0}});
  asset.animations = {
      Animation("Bounce", {Channel(0, Path::kTranslation, Interpolation::kCubicSpline, {0, 2}, translation),
                           Channel(1, Path::kRotation, Interpolation::kCubicSpline, {0, 1}, rotation)})};
  BuildNodes(asset);
  const TakesView view = Takes(asset);
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, "Bounce", 0, 120));
  const std::vector<CurveKey>& x = Curve(view, "Bounce", "ball", 0, 0);
  const std::vector<CurveKey>& z = Curve(view, "Bounce", "ball", 0, 2);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(x, 0, 120, "ball T.X"));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(z, 0, 120, "ball T.Z"));
  for (size_t f = 0; f < x.size(); ++f) {
    const double u = static_cast<double>(f) / 120;
    // The segment lasts 2 s, so tangents per second are doubled: 3 becomes 6 and -1 becomes -2. An
    // unscaled tangent would still hit both keys and differ only between them.
    EXPECT_NEAR(x[f].value, Hermite(0, 2 * 3, 1, 2 * -1, u), 1e-5) << f;
    EXPECT_NEAR(z[f].value, Hermite(0, 2 * 1, 2, 2 * 1, u), 1e-5) << f;
  }
  EXPECT_NEAR(x[60].value, 1.5, 1e-5);  // u = 1/2 by hand: h10 6 + h01 1 + h11 (-2) = 0.75 + 0.5 + 0.25
  // Y is zero in both keys and in all tangents, so it counts as still.
  ASSERT_NO_FATAL_FAILURE(ExpectStill(Curve(view, "Bounce", "ball", 0, 1), 0, 120, 0, "ball T.Y"));

  // Without tangents the blend is h(u) of the two quaternions, normalised:
  // about Z by 2 atan2(h sin 45, 1 - h + h cos 45). It ends at 1 s and holds.
  const std::vector<CurveKey>& rz = Curve(view, "Bounce", "top", 1, 2);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(rz, 0, 120, "top R.Z"));
  for (size_t f = 0; f < rz.size(); ++f) {
    // u is capped at 1 for the second half of the take. At frame 30 h is 0.5 and the angle 45, as
    // a slerp would give; at frame 15 h is 0.15625 and the angle about 13.2, where a slerp by h
    // would give 14.1.
    const double u = std::min(1.0, static_cast<double>(f) / 60), h = Hermite(0, 0, 1, 0, u);
    const double angle = 2 * std::atan2(h * std::sin(kPi / 4), 1 - h + h * std::cos(kPi / 4)) * 180 / kPi;
    EXPECT_NEAR(rz[f].value, angle, 1e-4) << f;
  }
}

// ---------------------------------------------------------------------------
// Spans
// ---------------------------------------------------------------------------

struct SpanCase {
  // The label doubles as the animation's name, and so as the take to look up.
  const char* label;
  float first, last;
  int64_t firstFrame, lastFrame;
};

TEST_P(AssetTakes, SpanRoundsToFramesWithinFloatResolutionElseOutward) {
  // In frames, 3.4166667 s is 205.000002 and counts as 205, and 0.1f counts as 6. By contrast 0.01
  // s is 0.6 and goes down to 0, 1.001 s is 60.06 and goes up to 61, and 0.5083 s to 0.5084 s is
  // 30.498 to 30.504, which widens to 30 and 31.
  const SpanCase cases[] = {
      {"ends on frame 205 (3.4166667 s as float32)", 0, 3.4166667f, 0, 205},
      {"off-frame ends round outward", 0.01f, 1.001f, 0, 61},
      {"a late start on a frame", 0.1f, 0.5f, 6, 30},
      {"both ends between two frames", 0.5083f, 0.5084f, 30, 31},
      {"one instant", 1.0f, 1.0f, 60, 60},
  };
  AssetScene asset;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case gets its own node and take, so one conversion covers them all without mixing their
    // curves.
    asset.nodes.push_back(Node("n" + std::to_string(i), -1));
    asset.animations.push_back(Animation(cases[i].label, {Slide(static_cast<int>(i), cases[i].first, cases[i].last)}));
  }
  BuildNodes(asset);
  const TakesView view = Takes(asset);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SpanCase& c = cases[i];
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, c.label, c.firstFrame, c.lastFrame));
    const std::vector<CurveKey>& x = Curve(view, c.label, "n" + std::to_string(i), 0, 0);
    if (c.first == c.last) {
      ASSERT_NO_FATAL_FAILURE(ExpectStill(x, c.firstFrame, c.lastFrame, 0, "x"));
    } else {
      ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(x, c.firstFrame, c.lastFrame, "x"));
      // For the case that ends at 1.001 s, frame 61 lies beyond the last key, and the key's value
      // must hold there.
      EXPECT_NEAR(x.back().value, 1, 1e-6);  // the last key's value, at or after it
    }
  }
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST_P(AssetTakes, TakesAreNamedAsTheAnimationsUniqueAndInTheAssetsOrder) {
  scene->CreateTake("Idle");  // a take the scene already holds
  const std::vector<std::string> names = {"Walk", "Walk", "", "Default", "走る", "Idle", ""};
  // A repeated name gets a number behind it, and so does one the scene already uses: "Idle" from
  // above and "Default", which a new scene holds. An empty name becomes "Animation" and the
  // animation's index, so the two unnamed ones at 2 and 6 differ without a suffix.
  const std::vector<std::string> written = {"Walk", "Walk_1", "Animation2", "Default_1",
                                            "走る", "Idle_1", "Animation6"};
  AssetScene asset;
  // Later animations move earlier nodes: the file still lists them in the
  // asset's order.
  for (size_t i = 0; i < names.size(); ++i) asset.nodes.push_back(Node("n" + std::to_string(i), -1));
  // Animation i moves node 6 - i. Takes written in the order of the nodes would come out reversed
  // and fail the comparison below.
  for (size_t i = 0; i < names.size(); ++i)
    asset.animations.push_back(Animation(names[i], {Slide(static_cast<int>(names.size() - 1 - i), 0, 1)}));
  BuildNodes(asset);
  const TakesView view = Takes(asset);
  // The take the scene held beforehand stays first.
  std::vector<std::string> expected = {"Idle"};
  expected.insert(expected.end(), written.begin(), written.end());
  EXPECT_EQ(view.takes, expected);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(written[i]);
    ASSERT_NO_FATAL_FAILURE(
        ExpectEveryFrame(Curve(view, written[i], "n" + std::to_string(names.size() - 1 - i), 0, 0), 0, 60, "x"));
  }
  // Each renamed take is noted, naming the animation and its take.
  int renamed = 0;
  // Adds 1 for each matching note. The three are Walk_1, Default_1 and Idle_1; the names given to
  // unnamed animations are not noted with this wording.
  for (const std::string& note : notes) renamed += note.find("written as the take") != std::string::npos;
  EXPECT_EQ(renamed, 3);
  // A result of 0 from find means that the note begins with this text, so it must name the
  // animation by its index as well as its name.
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [](const std::string& n) { return n.find("animations[1] (\"Walk\")") == 0; }),
            notes.end());
}

// ---------------------------------------------------------------------------
// Bake, whole takes
// ---------------------------------------------------------------------------

TEST_P(AssetTakes, BakeKeysEveryWrittenNodeAtEveryFrame) {
  AssetScene asset;
  // The rest poses are chosen to differ from the identity where it matters: a baked curve that
  // held zeros or ones in place of the rest would fail below.
  asset.nodes = {Node("root", -1, {0, 1, 0}, AxisAngle(0, 30)), Node("arm", 0, {1, 0, 0}),
                 Node("hand", 1, {0.5, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}), Node("gone", 0)};
  // Half a second is 30 frames, so the arm turns 2 degrees a frame and the hand's scale falls by
  // 1/30 a frame.
  asset.animations = {
      Animation("Wave", {Channel(1, Path::kRotation, Interpolation::kLinear, {0, 0.5f},
                                 Join({Floats({0, 0, 0, 1}), Floats(AxisAngle(2, 60))})),
                         Channel(2, Path::kScale, Interpolation::kLinear, {0, 0.5f}, {2, 2, 2, 1, 1, 1})})};
  // Node 3 is left out of the scene and must not appear in the bake.
  BuildNodes(asset, {3});
  const TakesView view = Takes(asset, true);
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, "Wave", 0, 30));
  struct Expected {
    const char* node;
    // Used as an upper bound on the part index, which works because scaling comes last in kParts.
    int parts;  // curves: T and R, and S where scale moves
  };
  for (const Expected& e : {Expected{"root", 2}, Expected{"arm", 2}, Expected{"hand", 3}}) {
    for (int part = 0; part < 3; ++part) {
      for (int a = 0; a < 3; ++a) {
        const std::string what = std::string(e.node) + " " + kParts[part] + kAxes[a];
        if (part < e.parts) {
          ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(view, "Wave", e.node, part, a), 0, 30, what));
        } else {
          // Scaling that no channel moves gets no curve, even in a bake.
          EXPECT_TRUE(Curve(view, "Wave", e.node, part, a).empty()) << what;
        }
      }
    }
  }
  // Three axes for seven parts make 21 curves, which also shows that the unwritten node added
  // none.
  EXPECT_EQ(view.curves.size(), 3u * (2 + 2 + 3));
  // Paths at rest hold the node's rest at every frame; moved ones move.
  for (int f = 0; f <= 30; ++f) {
    // Indexes by frame without a check; the loop above has already made sure of 31 keys in each of
    // the curves read here.
    const auto at = [&](const char* node, int part, int a) { return Curve(view, "Wave", node, part, a)[f].value; };
    EXPECT_NEAR(at("root", 0, 1), 1, 1e-6);
    EXPECT_LT(RotationDistance(at("root", 1, 0), at("root", 1, 1), at("root", 1, 2), AxisAngle(0, 30)), 1e-5);
    EXPECT_LT(RotationDistance(at("arm", 1, 0), at("arm", 1, 1), at("arm", 1, 2), AxisAngle(2, 2.0 * f)), 1e-5) << f;
    EXPECT_NEAR(at("hand", 0, 0), 0.5, 1e-6);
    EXPECT_NEAR(at("hand", 2, 1), 2 - f / 30.0, 1e-5) << f;
  }

  // Without the bake, only the moved paths: arm's rotation (its X and Y
  // still), hand's scale.
  Reset();
  // The same asset and the same skipped node, so only the bake option differs between the two
  // results.
  BuildNodes(asset, {3});
  const TakesView sampled = Takes(asset, false);
  // Three rotation curves for the arm and three scaling curves for the hand; the root has none.
  EXPECT_EQ(sampled.curves.size(), 6u);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(sampled, "Wave", "arm", 1, 2), 0, 30, "arm R.Z"));
  ASSERT_NO_FATAL_FAILURE(ExpectStill(Curve(sampled, "Wave", "arm", 1, 0), 0, 30, 0, "arm R.X"));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(sampled, "Wave", "hand", 2, 0), 0, 30, "hand S.X"));
}

TEST_P(AssetTakes, NodesAnotherTakeMovesHoldTheirRestInEveryTake) {
  // Later nodes first: "Lift" moves node 1, "Spin" node 0.
  AssetScene asset;
  // Both nodes rest away from the defaults, so holding the rest can be told apart from writing
  // zeros or ones.
  asset.nodes = {Node("wheel", -1, {0, 0, 0}, AxisAngle(1, 10)), Node("crate", -1, {4, 0, 0}, {0, 0, 0, 1}, {1, 2, 3})};
  asset.animations = {
      Animation("Lift", {Channel(1, Path::kTranslation, Interpolation::kLinear, {0, 1}, {4, 0, 0, 4, 1, 0}),
                         Channel(1, Path::kScale, Interpolation::kLinear, {0, 1}, {1, 2, 3, 2, 2, 3})}),
      Animation("Spin", {Channel(0, Path::kRotation, Interpolation::kLinear, {0.5f, 1.5f},
                                 Join({Floats(AxisAngle(1, 10)), Floats(AxisAngle(1, 100))}))})};
  BuildNodes(asset);
  const TakesView view = Takes(asset);
  EXPECT_EQ(view.takes, (std::vector<std::string>{"Lift", "Spin"}));
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, "Lift", 0, 60));
  // The take starts at its first key, 0.5 s, so it spans frames 30 to 90 and does not begin at 0.
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, "Spin", 30, 90));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(view, "Lift", "crate", 0, 1), 0, 60, "Lift crate T.Y"));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(view, "Lift", "crate", 2, 0), 0, 60, "Lift crate S.X"));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(view, "Spin", "wheel", 1, 1), 30, 90, "Spin wheel R.Y"));
  // The rest, at each end of the take.
  ASSERT_NO_FATAL_FAILURE(ExpectStill(Curve(view, "Lift", "wheel", 1, 1), 0, 60, 10, "Lift wheel R.Y"));
  const double crateT[3] = {4, 0, 0}, crateS[3] = {1, 2, 3};
  for (int a = 0; a < 3; ++a) {
    ASSERT_NO_FATAL_FAILURE(
        ExpectStill(Curve(view, "Spin", "crate", 0, a), 30, 90, crateT[a], std::string("Spin crate T.") + kAxes[a]));
    ASSERT_NO_FATAL_FAILURE(
        ExpectStill(Curve(view, "Spin", "crate", 2, a), 30, 90, crateS[a], std::string("Spin crate S.") + kAxes[a]));
  }
  // Rest keys go by node and path: the wheel's rotation is moved somewhere, its translation
  // nowhere.
  EXPECT_TRUE(Curve(view, "Spin", "wheel", 0, 0).empty());  // translation: moved by no take
}

// ---------------------------------------------------------------------------
// What cannot be written
// ---------------------------------------------------------------------------

TEST_P(AssetTakes, ChannelsOfUnwrittenNodesAreSkippedWithANoteAndEmptyAnimationsKeepTheirTake) {
  AssetScene asset;
  asset.nodes = {Node("body", -1), Node("hidden", 0)};
  // "Run" mixes a channel of the unwritten node with one of a written node; "Ghost" has nothing
  // but the unwritten one.
  asset.animations = {Animation("Run", {Slide(1, 0, 2), Slide(0, 0, 1)}), Animation("Ghost", {Slide(1, 0, 1)})};
  BuildNodes(asset, {1});
  const TakesView view = Takes(asset);
  EXPECT_EQ(view.takes, (std::vector<std::string>{"Run", "Ghost"}));
  ASSERT_NO_FATAL_FAILURE(ExpectSpan(view, "Run", 0, 60));  // the skipped channel's 2 s do not count
  ASSERT_NO_FATAL_FAILURE(ExpectEveryFrame(Curve(view, "Run", "body", 0, 0), 0, 60, "Run body T.X"));
  // One note for "Run" and two for "Ghost": the skipped channel, then that nothing is left to
  // move. Its take is still listed above.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].find("animations[0] (\"Run\"): 1 channel of nodes the file does not hold (node 1 (\"hidden\"))"),
            0u)
      << notes[0];
  EXPECT_EQ(notes[1].find("animations[1] (\"Ghost\"): 1 channel"), 0u) << notes[1];
  EXPECT_EQ(notes[2].find("animations[1] (\"Ghost\"): moves nothing"), 0u) << notes[2];
}

// The second member of each format selects ASCII. The labels become part of the test names, where
// GoogleTest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, AssetTakes,
                         ::testing::Values(Format{"fbx61", {FbxFileVersion::kFbx61, false}},
                                           Format{"fbx61_ascii", {FbxFileVersion::kFbx61, true}},
                                           Format{"fbx74", {FbxFileVersion::kFbx74, false}},
                                           Format{"fbx74_ascii", {FbxFileVersion::kFbx74, true}}),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Refused: nothing made, a clear error
// ---------------------------------------------------------------------------

class AssetTakesRefused : public ::testing::Test {
 protected:
  // No exporter classes are registered here, as these tests end at the conversion and write no
  // file.
  void SetUp() override {
    m = KFbxSdkManager::CreateManager();
    scene = m->CreateObject<KFbxScene>("");
  }
  void TearDown() override {
    scene->DestroyObject(true);
    m->DestroyManager();
  }

  // Converts with count written nodes; expects the refusal, and nothing made.
  void ExpectRefused(const AssetScene& asset, const std::string& expected, bool bake = false) {
    std::vector<KFbxNode*> nodes;
    for (size_t i = 0; i < asset.nodes.size(); ++i) {
      // The nodes all go directly under the root, whatever parents the asset names, and none is
      // null, so no channel is skipped as unwritten.
      nodes.push_back(m->CreateObject<KFbxNode>(asset.nodes[i].name.c_str()));
      scene->Root()->AddChild(nodes.back());
    }
    std::vector<std::string> notes;
    std::string error;
    AssetTakeOptions options;
    options.bake = bake;
    EXPECT_FALSE(ConvertAssetAnimations(asset, nodes, *scene, options, notes, error));
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    // A scene starts with "Default" alone. Finding just that, with no take infos and no notes,
    // shows that the checks ran over all animations before anything was made, including the valid
    // ones ahead of the bad one.
    EXPECT_EQ(scene->TakeNames(), std::vector<std::string>{"Default"});
    EXPECT_TRUE(scene->TakeInfos().empty());
    EXPECT_TRUE(notes.empty());
  }

  KFbxSdkManager* m = nullptr;
  KFbxScene* scene = nullptr;
};

TEST_F(AssetTakesRefused, MalformedChannelsNameTheAnimationAndChannel) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* label;
    AssetChannel channel;
    const char* error;
  };
  // The expected numbers follow from the channels. Value 3 is the flat index of the second key's
  // X; a cubic key needs 3 * 3 = 9 values; 300000000 s exceeds the roughly 199700000 s that 64-bit
  // ticks can hold; and 200000 s at 60 a second, both ends counted, is 12000001 frames.
  const Case cases[] = {
      {"time not finite", Channel(0, Path::kTranslation, Interpolation::kLinear, {0, nan}, {0, 0, 0, 1, 1, 1}),
       "channels[1]: key time 1 is not a finite number"},
      {"value not finite", Channel(0, Path::kScale, Interpolation::kLinear, {0, 1}, {1, 1, 1, inf, 1, 1}),
       "channels[1]: value 3 is not a finite number"},
      {"times go back", Channel(0, Path::kTranslation, Interpolation::kStep, {0, 2, 1}, std::vector<float>(9, 0)),
       "channels[1]: key times go back at key 2"},
      {"values short of the keys", Channel(0, Path::kRotation, Interpolation::kLinear, {0, 1}, {0, 0, 0, 1}),
       "channels[1]: 4 values for 2 key times (4 a key)"},
      {"cubic without tangents",
       Channel(0, Path::kTranslation, Interpolation::kCubicSpline, {0, 1}, {0, 0, 0, 1, 1, 1}),
       "channels[1]: 6 values for 2 key times (9 a key)"},
      {"no keys", Channel(0, Path::kTranslation, Interpolation::kLinear, {}, {}), "channels[1]: no key times"},
      {"a node the asset lacks", Channel(5, Path::kTranslation, Interpolation::kLinear, {0}, {0, 0, 0}),
       "channels[1]: node 5 does not exist (2 nodes)"},
      {"beyond the file's times", Channel(0, Path::kTranslation, Interpolation::kLinear, {0, 3e8f}, {0, 0, 0, 1, 1, 1}),
       "channels[1]: key time 1 (300000000 s) lies beyond"},
      {"a span over 10,000,000 frames",
       Channel(0, Path::kTranslation, Interpolation::kLinear, {0, 200000}, {0, 0, 0, 1, 1, 1}),
       ": its keys span 0 s to 200000 s, 12000001 frames at 60 per second; a take holds at most 10000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AssetScene asset;
    asset.nodes = {Node("a", -1), Node("b", 0)};
    // The bad channel is the second one of the second animation, so a message that always named
    // index 0 would fail.
    asset.animations = {Animation("Fine", {Slide(0, 0, 1)}), Animation("Bad", {Slide(1, 0, 1), c.channel})};
    // A text starting with a colon is about the animation as a whole and follows its name
    // directly; the others name a channel and are joined with a dot.
    ExpectRefused(asset, std::string("animations[1] (\"Bad\")") + (c.error[0] == ':' ? "" : ".") + c.error);
  }
}

TEST_F(AssetTakesRefused, KeysOverTheBoundAreRefusedBeforeAnyIsMade) {
  // Frames x curves over kMaxAssetKeys in one take: 9,000,001 frames of
  // enough translated nodes.
  const long long frames = 9000001;
  // The smallest number of nodes, at three translation curves each, whose keys exceed the bound:
  // the division rounds down and the 1 lifts it over.
  const int count = static_cast<int>(kMaxAssetKeys / (3 * frames)) + 1;
  AssetScene asset;
  std::vector<AssetChannel> channels;
  for (int i = 0; i < count; ++i) {
    asset.nodes.push_back(Node("n" + std::to_string(i), -1));
    channels.push_back(Slide(i, 0, 150000));
  }
  asset.animations = {Animation("Long", channels)};
  ExpectRefused(asset, "animations[0] (\"Long\"): 9000001 frames of " + std::to_string(3 * count) + " curves");

  // Two takes of which each fits and both do not: the second is named.
  AssetScene pair;
  // Twelve curves of half + 1 frames come to a little over half the bound. One such take fits,
  // while two exceed it by up to 24 keys, so the error must name the second.
  const long long half = kMaxAssetKeys / 24;  // frames of 4 nodes' 12 curves: half the bound, plus a frame
  std::vector<AssetChannel> four;
  for (int i = 0; i < 4; ++i) {
    pair.nodes.push_back(Node("p" + std::to_string(i), -1));
    four.push_back(Slide(i, 0, static_cast<float>(static_cast<double>(half) / 60)));
  }
  pair.animations = {Animation("One", four), Animation("Two", four)};
  ExpectRefused(pair, "animations[1] (\"Two\"): " + std::to_string(half + 1) + " frames of 12 curves, with the takes");
}

TEST_F(AssetTakesRefused, BakeCountsEveryWrittenNode) {
  // One moved node, but a bake keys the translation and rotation of all.
  const long long frames = 9000001;
  // The divisor is 6 and not 3, as a bake keys three translation and three rotation curves for
  // each node.
  const int count = static_cast<int>(kMaxAssetKeys / (6 * frames)) + 1;
  AssetScene asset;
  for (int i = 0; i < count; ++i) asset.nodes.push_back(Node("n" + std::to_string(i), -1));
  // Only node 0 has a channel, so the curve count expected below can be reached only if the
  // unmoved nodes are counted too.
  asset.animations = {Animation("Baked", {Slide(0, 0, 150000)})};
  ExpectRefused(asset, "animations[0] (\"Baked\"): 9000001 frames of " + std::to_string(6 * count) + " curves", true);
}

}  // namespace
}  // namespace rigloft
