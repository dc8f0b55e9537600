#include "convert/asset/AssetAnimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/KFCurve.h"
#include "anim/KFCurveNode.h"
#include "convert/NameRegistry.h"
#include "convert/TakeConversion.h"
#include "input/Rotation.h"
#include "scene/AffineTransform.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "stream/KTime.h"

namespace rigloft {

namespace {

using input::AssetAnimation;
using input::AssetChannel;
using input::AssetNode;
using input::AssetScene;
using input::Quaternion;

constexpr int kPathCount = 3;  // translation, rotation, scale: AssetChannel::Path's order
const char* const kParts[kPathCount] = {"T", "R", "S"};
const char* const kPathNames[kPathCount] = {"translation", "rotation", "scale"};
const char* const kAxes[3] = {"X", "Y", "Z"};
constexpr int kMaxFramesPerSecond = 1000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string SecondsText(double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g s", seconds);
  return text;
}

// ---------------------------------------------------------------------------
// The frame grid
// ---------------------------------------------------------------------------

// Frames of 1 / fps s, and how float32 key times meet them.
class FrameGrid {
 public:
  explicit FrameGrid(int fps) : fps_(fps) {}

  int Rate() const { return fps_; }
  // The one expression for a frame's time, so that a key time snapped to a
  // frame and that frame's sample time are the same double.
  double Seconds(int64_t frame) const { return static_cast<double>(frame) / fps_; }
  // Exact in ticks for every rate that divides a second's ticks (60 does).
  KTime Time(int64_t frame) const {
    const int64_t quotient = KTime::kTicksPerSecond / fps_, remainder = KTime::kTicksPerSecond % fps_;
    return KTime(frame * quotient + frame * remainder / fps_);
  }
  // Whether the time is a frame as float32 holds it: within one step of the
  // float at that time of the frame's exact time.
  bool OnFrame(float time, int64_t& frame) const {
    const double nearest = std::round(static_cast<double>(time) * fps_);
    const float magnitude = std::fabs(time);
    const double resolution = static_cast<double>(std::nextafter(magnitude, INFINITY)) - magnitude;
    if (std::fabs(static_cast<double>(time) - nearest / fps_) > resolution) return false;
    frame = static_cast<int64_t>(nearest);
    return true;
  }
  int64_t FirstFrame(float time) const {
    int64_t frame;
    return OnFrame(time, frame) ? frame : static_cast<int64_t>(std::floor(static_cast<double>(time) * fps_));
  }
  int64_t LastFrame(float time) const {
    int64_t frame;
    return OnFrame(time, frame) ? frame : static_cast<int64_t>(std::ceil(static_cast<double>(time) * fps_));
  }
  // A key's time for sampling: its frame's time when it is on one.
  double KeySeconds(float time) const {
    int64_t frame;
    return OnFrame(time, frame) ? Seconds(frame) : static_cast<double>(time);
  }

 private:
  int fps_;
};

// ---------------------------------------------------------------------------
// Evaluation: a channel's value at a time
// ---------------------------------------------------------------------------

// A checked channel ready to sample: its key times for sampling (seconds,
// non-decreasing) beside the asset's values.
struct KeyedChannel {
  const AssetChannel* channel = nullptr;
  int path = 0;   // AssetChannel::Path
  int width = 3;  // floats a value: 4 for rotations
  std::vector<double> times;
};

// Value part p (0 in-tangent, 1 value, 2 out-tangent for cubic splines; 0
// otherwise) of key k, component c.
double ValueAt(const KeyedChannel& c, size_t key, size_t part, size_t component) {
  const size_t stride = c.channel->interpolation == AssetChannel::Interpolation::kCubicSpline ? 3 : 1;
  return c.channel->values[(key * stride + part) * static_cast<size_t>(c.width) + component];
}

void KeyValue(const KeyedChannel& c, size_t key, double (&out)[4]) {
  const size_t part = c.channel->interpolation == AssetChannel::Interpolation::kCubicSpline ? 1 : 0;
  for (int i = 0; i < c.width; ++i) out[i] = ValueAt(c, key, part, static_cast<size_t>(i));
}

void Normalize(double (&q)[4]) {
  const Quaternion n = input::Normalized({q[0], q[1], q[2], q[3]});
  q[0] = n.x, q[1] = n.y, q[2] = n.z, q[3] = n.w;
}

// The last key at or before the time (0 when the time is before every key),
// searched forward from hint: samples come in time order, so the walk over a
// whole take is linear in frames and keys.
size_t KeyAtOrBefore(const std::vector<double>& times, double time, size_t hint) {
  if (hint >= times.size() || times[hint] > time) {
    const auto upper = std::upper_bound(times.begin(), times.end(), time);
    return upper == times.begin() ? 0 : static_cast<size_t>(upper - times.begin()) - 1;
  }
  while (hint + 1 < times.size() && times[hint + 1] <= time) ++hint;
  return hint;
}

// The channel's value at a time (3 components, 4 for a rotation, which comes
// out unit length) as glTF defines its interpolation. hint carries the key
// found last between calls.
void SampleChannel(const KeyedChannel& c, double time, size_t& hint, double (&out)[4]) {
  const std::vector<double>& times = c.times;
  hint = KeyAtOrBefore(times, time, hint);
  const size_t k = hint;
  const bool rotation = c.path == static_cast<int>(AssetChannel::Path::kRotation);
  if (time < times.front() || k + 1 == times.size() || c.channel->interpolation == AssetChannel::Interpolation::kStep) {
    KeyValue(c, time < times.front() ? 0 : k, out);
    if (rotation) Normalize(out);
    return;
  }
  const double interval = times[k + 1] - times[k];  // > 0: k is the last key at or before the time
  const double u = (time - times[k]) / interval;
  if (c.channel->interpolation == AssetChannel::Interpolation::kCubicSpline) {
    const double u2 = u * u, u3 = u2 * u;
    for (int i = 0; i < c.width; ++i) {
      const size_t a = static_cast<size_t>(i);
      out[i] = (2 * u3 - 3 * u2 + 1) * ValueAt(c, k, 1, a) + (u3 - 2 * u2 + u) * interval * ValueAt(c, k, 2, a) +
               (-2 * u3 + 3 * u2) * ValueAt(c, k + 1, 1, a) + (u3 - u2) * interval * ValueAt(c, k + 1, 0, a);
    }
    if (rotation) Normalize(out);
    return;
  }
  if (rotation) {
    const Quaternion from =
        input::Normalized({ValueAt(c, k, 0, 0), ValueAt(c, k, 0, 1), ValueAt(c, k, 0, 2), ValueAt(c, k, 0, 3)});
    const Quaternion to = input::Normalized(
        {ValueAt(c, k + 1, 0, 0), ValueAt(c, k + 1, 0, 1), ValueAt(c, k + 1, 0, 2), ValueAt(c, k + 1, 0, 3)});
    const Quaternion q = input::Slerp(from, to, u);
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
    return;
  }
  for (int i = 0; i < c.width; ++i) {
    const size_t a = static_cast<size_t>(i);
    out[i] = ValueAt(c, k, 0, a) + (ValueAt(c, k + 1, 0, a) - ValueAt(c, k, 0, a)) * u;
  }
}

// ---------------------------------------------------------------------------
// The plan: every animation checked and measured before anything is made
// ---------------------------------------------------------------------------

// One node a take keys: the channel moving each of its paths (null: the
// path keeps the node's rest).
struct NodeMotion {
  int node = -1;
  const KeyedChannel* path[kPathCount] = {nullptr, nullptr, nullptr};
};

struct TakePlan {
  std::string what;  // the animation as messages name it
  std::string name;  // the take's name
  std::vector<KeyedChannel> channels;
  std::vector<NodeMotion> motions;  // in asset node order
  int64_t firstFrame = 0, lastFrame = -1;

  bool Keyless() const { return lastFrame < firstFrame; }
  int64_t Frames() const { return Keyless() ? 0 : lastFrame - firstFrame + 1; }
};

KFbxNode* NodeOf(const std::vector<KFbxNode*>& nodes, int index) {
  return index >= 0 && static_cast<size_t>(index) < nodes.size() ? nodes[static_cast<size_t>(index)] : nullptr;
}

std::string AnimationWhat(const AssetAnimation& animation, size_t index) {
  std::string what = "animations[" + std::to_string(index) + "]";
  if (!animation.name.empty()) what += " (" + Quoted(animation.name) + ")";
  return what;
}

std::string NodeWhat(const AssetScene& asset, int node) {
  std::string what = "node " + std::to_string(node);
  const std::string& name = asset.nodes[static_cast<size_t>(node)].name;
  if (!name.empty()) what += " (" + Quoted(name) + ")";
  return what;
}

// The channel's own faults: those of its enums, counts, times and values.
bool CheckChannel(const AssetChannel& channel, const std::string& where, std::string& error) {
  const int path = static_cast<int>(channel.path), interpolation = static_cast<int>(channel.interpolation);
  if (path < 0 || path >= kPathCount) return error = where + ": path " + std::to_string(path) + " is unknown", false;
  if (interpolation < 0 || interpolation > static_cast<int>(AssetChannel::Interpolation::kCubicSpline))
    return error = where + ": interpolation " + std::to_string(interpolation) + " is unknown", false;
  const size_t keys = channel.times.size();
  if (keys == 0) return error = where + ": no key times", false;
  const size_t width = channel.path == AssetChannel::Path::kRotation ? 4 : 3;
  const size_t perKey = width * (channel.interpolation == AssetChannel::Interpolation::kCubicSpline ? 3 : 1);
  if (channel.values.size() / perKey != keys || channel.values.size() % perKey != 0)
    return error = where + ": " + std::to_string(channel.values.size()) + " values for " + std::to_string(keys) +
                   " key times (" + std::to_string(perKey) + " a key)",
           false;
  for (size_t k = 0; k < keys; ++k) {
    const float t = channel.times[k];
    if (!std::isfinite(t)) return error = where + ": key time " + std::to_string(k) + " is not a finite number", false;
    if (std::fabs(t) > kMaxAssetSeconds)
      return error = where + ": key time " + std::to_string(k) + " (" + SecondsText(t) +
                     ") lies beyond the file's reach of " + SecondsText(kMaxAssetSeconds),
             false;
    if (k > 0 && t < channel.times[k - 1])
      return error = where + ": key times go back at key " + std::to_string(k), false;
  }
  for (size_t v = 0; v < channel.values.size(); ++v) {
    if (!std::isfinite(channel.values[v]))
      return error = where + ": value " + std::to_string(v) + " is not a finite number", false;
  }
  return true;
}

KeyedChannel KeyChannel(const AssetChannel& channel, const FrameGrid& grid) {
  KeyedChannel keyed;
  keyed.channel = &channel;
  keyed.path = static_cast<int>(channel.path);
  keyed.width = channel.path == AssetChannel::Path::kRotation ? 4 : 3;
  keyed.times.reserve(channel.times.size());
  // Snapping keeps the order of the times; the max keeps it where float
  // rounding at huge negative times would not.
  for (float t : channel.times)
    keyed.times.push_back(std::max(grid.KeySeconds(t), keyed.times.empty() ? -INFINITY : keyed.times.back()));
  return keyed;
}

// The animation's channels that the file can hold, checked; those it
// cannot are noted.
bool ReadChannels(const AssetScene& asset, const std::vector<KFbxNode*>& nodes, const AssetAnimation& animation,
                  const FrameGrid& grid, TakePlan& plan, std::vector<std::string>& notes, std::string& error) {
  size_t unwritten = 0;
  std::string firstUnwritten;
  for (size_t c = 0; c < animation.channels.size(); ++c) {
    const AssetChannel& channel = animation.channels[c];
    const std::string where = plan.what + ".channels[" + std::to_string(c) + "]";
    if (channel.node < -1 || channel.node >= static_cast<int>(asset.nodes.size()))
      return error = where + ": node " + std::to_string(channel.node) + " does not exist (" +
                     std::to_string(asset.nodes.size()) + " nodes)",
             false;
    if (!CheckChannel(channel, where, error)) return false;
    if (channel.node == -1) {
      notes.push_back(where + ": moves no node; skipped");
      continue;
    }
    if (!NodeOf(nodes, channel.node)) {
      if (unwritten++ == 0) firstUnwritten = NodeWhat(asset, channel.node);
      continue;
    }
    plan.channels.push_back(KeyChannel(channel, grid));
  }
  if (unwritten > 0)
    notes.push_back(plan.what + ": " + std::to_string(unwritten) + " channel" + (unwritten > 1 ? "s" : "") +
                    " of nodes the file does not hold (" + firstUnwritten + (unwritten > 1 ? ", ..." : "") +
                    "); skipped");
  return true;
}

// The take's frames, from its channels' first and last key times.
bool MeasureSpan(const FrameGrid& grid, TakePlan& plan, std::string& error) {
  if (plan.channels.empty()) return true;
  float first = INFINITY, last = -INFINITY;
  for (const KeyedChannel& c : plan.channels) {
    first = std::min(first, c.channel->times.front());
    last = std::max(last, c.channel->times.back());
  }
  plan.firstFrame = grid.FirstFrame(first);
  plan.lastFrame = std::max(plan.firstFrame, grid.LastFrame(last));
  if (plan.Frames() > kMaxAssetTakeFrames)
    return error = plan.what + ": its keys span " + SecondsText(first) + " to " + SecondsText(last) + ", " +
                   std::to_string(plan.Frames()) + " frames at " + std::to_string(grid.Rate()) +
                   " per second; a take holds at most " + std::to_string(kMaxAssetTakeFrames),
           false;
  return true;
}

// Which channel moves which path of which node (the later of two on one
// path wins, with a note), in asset node order.
void GatherMotions(const AssetScene& asset, TakePlan& plan, std::vector<std::string>& notes) {
  std::vector<int> motionOf(asset.nodes.size(), -1);
  for (const KeyedChannel& c : plan.channels) {
    int& m = motionOf[static_cast<size_t>(c.channel->node)];
    if (m < 0) {
      m = static_cast<int>(plan.motions.size());
      plan.motions.emplace_back();
      plan.motions.back().node = c.channel->node;
    }
    const KeyedChannel*& slot = plan.motions[static_cast<size_t>(m)].path[c.path];
    if (slot)
      notes.push_back(plan.what + ": two channels move the " + kPathNames[c.path] + " of " +
                      NodeWhat(asset, c.channel->node) + "; the later one is kept");
    slot = &c;
  }
  std::sort(plan.motions.begin(), plan.motions.end(),
            [](const NodeMotion& a, const NodeMotion& b) { return a.node < b.node; });
}

bool PlanTakes(const AssetScene& asset, const std::vector<KFbxNode*>& nodes, const FrameGrid& grid,
               std::vector<TakePlan>& plans, std::vector<std::string>& notes, std::string& error) {
  plans.resize(asset.animations.size());
  for (size_t a = 0; a < asset.animations.size(); ++a) {
    TakePlan& plan = plans[a];
    plan.what = AnimationWhat(asset.animations[a], a);
    if (!ReadChannels(asset, nodes, asset.animations[a], grid, plan, notes, error)) return false;
    if (!MeasureSpan(grid, plan, error)) return false;
    GatherMotions(asset, plan, notes);
    if (plan.motions.empty()) notes.push_back(plan.what + ": moves nothing the file holds; its take holds no keys");
  }
  return true;
}

// Per asset node: whether any animation scales it (a bake then keys its
// scale too).
std::vector<char> ScaledNodes(const AssetScene& asset, const std::vector<TakePlan>& plans) {
  std::vector<char> scaled(asset.nodes.size(), 0);
  for (const TakePlan& plan : plans)
    for (const NodeMotion& m : plan.motions)
      if (m.path[static_cast<int>(AssetChannel::Path::kScale)]) scaled[static_cast<size_t>(m.node)] = 1;
  return scaled;
}

// The curves a take keys: three a moved path, or with a bake six or nine
// every written node.
long long CurvesOf(const TakePlan& plan, const std::vector<KFbxNode*>& nodes, const std::vector<char>& scaled,
                   bool bake) {
  long long curves = 0;
  if (bake) {
    for (size_t n = 0; n < scaled.size(); ++n)
      if (NodeOf(nodes, static_cast<int>(n))) curves += scaled[n] ? 9 : 6;
    return curves;
  }
  for (const NodeMotion& m : plan.motions)
    for (const KeyedChannel* p : m.path) curves += p ? 3 : 0;
  return curves;
}

bool BoundKeys(const std::vector<TakePlan>& plans, const std::vector<KFbxNode*>& nodes, const std::vector<char>& scaled,
               bool bake, std::string& error) {
  long long total = 0;
  for (const TakePlan& plan : plans) {
    const long long curves = CurvesOf(plan, nodes, scaled, bake), frames = plan.Frames();
    if (curves > 0 && frames > (kMaxAssetKeys - total) / curves)
      return error = plan.what + ": " + std::to_string(frames) + " frames of " + std::to_string(curves) +
                     " curves, with the takes before it, come to more than the " + std::to_string(kMaxAssetKeys) +
                     " keys a file may hold",
             false;
    total += curves * frames;
  }
  return true;
}

// Take names: the animations' own, unique among the scene's takes.
void NameTakes(const AssetScene& asset, const KFbxScene& scene, std::vector<TakePlan>& plans,
               std::vector<std::string>& notes) {
  NameRegistry names;
  names.MakeUniqueName("Default");
  for (const std::string& taken : scene.TakeNames())
    if (!names.Contains(taken)) names.MakeUniqueName(taken);
  for (size_t a = 0; a < plans.size(); ++a) {
    const std::string& own = asset.animations[a].name;
    const std::string wanted = own.empty() ? "Animation" + std::to_string(a) : own;
    plans[a].name = names.MakeUniqueName(wanted);
    if (plans[a].name != wanted)
      notes.push_back(plans[a].what + ": written as the take " + Quoted(plans[a].name) + ", since " + Quoted(wanted) +
                      " is taken");
  }
}

// ---------------------------------------------------------------------------
// Key writing
// ---------------------------------------------------------------------------

// Every node a take keys gets a take node of every take, in the asset's
// order: the file lists takes in the order its first animated node holds
// them, and CompleteTakes would give them all anyway. Takes that key
// nothing anywhere go to the first written node, so that they exist.
// Returns each take's take nodes by asset node (null where none).
std::vector<std::vector<KFbxTakeNode*>> CreateTakeNodes(const AssetScene& asset, const std::vector<KFbxNode*>& nodes,
                                                        const std::vector<TakePlan>& plans, bool bake) {
  const size_t count = std::min(nodes.size(), asset.nodes.size());
  std::vector<char> keyed(count, 0);
  for (size_t n = 0; n < count; ++n) keyed[n] = bake && nodes[n];
  for (const TakePlan& plan : plans)
    for (const NodeMotion& m : plan.motions) keyed[static_cast<size_t>(m.node)] = 1;  // written nodes only
  if (std::find(keyed.begin(), keyed.end(), 1) == keyed.end()) {
    for (size_t n = 0; n < count; ++n) {
      if (nodes[n]) {
        keyed[n] = 1;
        break;
      }
    }
  }
  std::vector<std::vector<KFbxTakeNode*>> takeNodes(plans.size(), std::vector<KFbxTakeNode*>(count, nullptr));
  for (size_t n = 0; n < count; ++n) {
    if (!keyed[n]) continue;
    for (size_t p = 0; p < plans.size(); ++p) takeNodes[p][n] = nodes[n]->CreateTakeNode(plans[p].name);
  }
  return takeNodes;
}

// One path's three curves: a key a frame from the take's first frame on;
// with thinStill, a curve that never moves keeps only its first and last.
void WritePathKeys(KFbxTakeNode& take, int path, const FrameGrid& grid, int64_t firstFrame,
                   const std::vector<Double3>& values, bool thinStill) {
  const int count = static_cast<int>(values.size());
  for (int a = 0; a < 3; ++a) {
    KFCurve* curve = take.CurveAt("Transform", kParts[path], kAxes[a]);
    if (!curve || count == 0) continue;
    const size_t axis = static_cast<size_t>(a);
    const float first = static_cast<float>(values.front()[axis]);
    bool still = thinStill;
    for (int f = 1; f < count && still; ++f) still = static_cast<float>(values[static_cast<size_t>(f)][axis]) == first;
    curve->ReserveKeys(curve->KeyCount() + (still ? 2 : count));
    curve->BeginKeyEdit();
    for (int f = 0; f < count; ++f) {
      if (still && f != 0 && f != count - 1) continue;
      const int key = curve->AddKey(grid.Time(firstFrame + f));
      curve->SetKeyValue(key, static_cast<float>(values[static_cast<size_t>(f)][axis]));
    }
    curve->EndKeyEdit();
  }
}

// A path's values at every frame of the take: the channel's where one
// moves it, else the rest. Rotations become continuous Euler angles.
void SamplePath(const KeyedChannel* channel, const AssetNode& node, int path, const FrameGrid& grid,
                const TakePlan& plan, std::vector<Double3>& values) {
  values.clear();
  values.reserve(static_cast<size_t>(plan.Frames()));
  const bool rotation = path == static_cast<int>(AssetChannel::Path::kRotation);
  const auto& t = node.local;
  double rest[4] = {t.translation[0], t.translation[1], t.translation[2], 0};
  if (rotation) rest[0] = t.rotation[0], rest[1] = t.rotation[1], rest[2] = t.rotation[2], rest[3] = t.rotation[3];
  if (path == static_cast<int>(AssetChannel::Path::kScale))
    rest[0] = t.scale[0], rest[1] = t.scale[1], rest[2] = t.scale[2];
  size_t hint = 0;
  Double3 previous{};
  for (int64_t f = plan.firstFrame; f <= plan.lastFrame; ++f) {
    double v[4] = {rest[0], rest[1], rest[2], rest[3]};
    if (channel) SampleChannel(*channel, grid.Seconds(f), hint, v);
    if (rotation) {
      AffineTransform transform;
      transform.SetRotationQuaternion({v[0], v[1], v[2], v[3]});
      previous = ContinuousEuler(transform, values.empty() ? nullptr : &previous);
      values.push_back(previous);
    } else {
      values.push_back({v[0], v[1], v[2]});
    }
  }
}

void KeyNode(KFbxTakeNode* take, const AssetNode& node, const NodeMotion& motion, const TakePlan& plan,
             const FrameGrid& grid, bool bake, bool scaled, std::vector<Double3>& scratch) {
  if (!take) return;
  for (int p = 0; p < kPathCount; ++p) {
    const bool keyed = motion.path[p] || (bake && (p != static_cast<int>(AssetChannel::Path::kScale) || scaled));
    if (!keyed) continue;
    SamplePath(motion.path[p], node, p, grid, plan, scratch);
    WritePathKeys(*take, p, grid, plan.firstFrame, scratch, !bake);
  }
}

// The take's keys: its moved nodes' moved paths, or with a bake every
// written node's paths (moved or at rest).
void KeyTake(const AssetScene& asset, const std::vector<KFbxTakeNode*>& takeNodes, const TakePlan& plan,
             const FrameGrid& grid, bool bake, const std::vector<char>& scaled, std::vector<Double3>& scratch) {
  if (plan.Keyless()) return;
  if (!bake) {
    for (const NodeMotion& m : plan.motions) {
      const size_t n = static_cast<size_t>(m.node);
      KeyNode(takeNodes[n], asset.nodes[n], m, plan, grid, false, false, scratch);
    }
    return;
  }
  size_t next = 0;
  const NodeMotion rest;
  for (size_t n = 0; n < takeNodes.size(); ++n) {
    const NodeMotion* motion = &rest;
    if (next < plan.motions.size() && plan.motions[next].node == static_cast<int>(n)) motion = &plan.motions[next++];
    KeyNode(takeNodes[n], asset.nodes[n], *motion, plan, grid, true, scaled[n] != 0, scratch);
  }
}

void RecordSpan(KFbxScene& scene, const TakePlan& plan, const FrameGrid& grid) {
  if (plan.Keyless()) return;
  KFbxTakeInfo& info = scene.FindOrAddTakeInfo(plan.name);
  info.localStart = info.referenceStart = grid.Time(plan.firstFrame);
  info.localStop = info.referenceStop = grid.Time(plan.lastFrame);
}

}  // namespace

bool ConvertAssetAnimations(const AssetScene& asset, const std::vector<KFbxNode*>& nodes, KFbxScene& scene,
                            const AssetTakeOptions& options, std::vector<std::string>& notes, std::string& error) {
  if (asset.animations.empty()) return true;
  if (options.framesPerSecond < 1 || options.framesPerSecond > kMaxFramesPerSecond)
    return error = "animations: " + std::to_string(options.framesPerSecond) +
                   " frames per second is not a rate (1 to " + std::to_string(kMaxFramesPerSecond) + ")",
           false;
  const FrameGrid grid(options.framesPerSecond);
  std::vector<TakePlan> plans;
  std::vector<std::string> planNotes;
  if (!PlanTakes(asset, nodes, grid, plans, planNotes, error)) return false;
  const std::vector<char> scaled = ScaledNodes(asset, plans);
  if (!BoundKeys(plans, nodes, scaled, options.bake, error)) return false;
  NameTakes(asset, scene, plans, planNotes);

  const std::vector<std::vector<KFbxTakeNode*>> takeNodes = CreateTakeNodes(asset, nodes, plans, options.bake);
  std::vector<Double3> scratch;
  for (size_t p = 0; p < plans.size(); ++p) {
    KeyTake(asset, takeNodes[p], plans[p], grid, options.bake, scaled, scratch);
    RecordSpan(scene, plans[p], grid);
  }
  CompleteTakes(scene);
  notes.insert(notes.end(), planNotes.begin(), planNotes.end());
  return true;
}

}  // namespace rigloft
