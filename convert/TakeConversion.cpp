#include "convert/TakeConversion.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/KFCurveNode.h"
#include "convert/NameRegistry.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/SendUserMessage.h"
#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "scene/AffineTransform.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"

namespace rigloft {

namespace {

constexpr double kFramesPerSecond = 60.0;
const char* const kAxes[3] = {"X", "Y", "Z"};

// Document frames run at 60 per second, so frame 90 lands at 1.5 seconds.
KTime FrameTime(int frame) {
  KTime time;
  time.SetSeconds(frame / kFramesPerSecond);
  return time;
}

// The six keyed curves of one bone in one take, found once.
struct BoneCurves {
  KFCurve* translation[3] = {nullptr, nullptr, nullptr};
  KFCurve* rotation[3] = {nullptr, nullptr, nullptr};

  // A null take leaves all six pointers null, and Begin, Key and End skip null curves, so callers
  // need no check of their own for a bone without a node.
  explicit BoneCurves(const KFbxTakeNode* take) {
    if (!take) return;
    for (int a = 0; a < 3; ++a) {
      translation[a] = take->CurveAt("Transform", "T", kAxes[a]);
      rotation[a] = take->CurveAt("Transform", "R", kAxes[a]);
    }
  }
  // Opens the three curves for adding keys; a matching End must follow once the last key is in.
  static void Begin(KFCurve* const (&curves)[3], int keys) {
    for (KFCurve* c : curves) {
      if (!c) continue;
      // Bounded: a broken document's frame count must not ask for the moon.
      c->ReserveKeys(c->KeyCount() + std::min(keys, 1 << 20));
      c->BeginKeyEdit();
    }
  }
  static void End(KFCurve* const (&curves)[3]) {
    for (KFCurve* c : curves)
      if (c) c->EndKeyEdit();
  }
  static void Key(KFCurve* const (&curves)[3], KTime time, const double (&values)[3]) {
    for (int a = 0; a < 3; ++a) {
      // AddKey returns the index that SetKeyValue then fills. Values are computed in double and
      // narrowed to float only here.
      if (curves[a]) curves[a]->SetKeyValue(curves[a]->AddKey(time), static_cast<float>(values[a]));
    }
  }
};

// Keys of one kind in frame order: the identity when the document gives them
// in order (the usual case, no allocation), else a stable sort of indices.
template <typename FrameOf>
std::vector<int> FrameOrder(int count, FrameOf frameOf, bool& sorted) {
  sorted = true;
  for (int i = 1; i < count && sorted; ++i) sorted = frameOf(i - 1) <= frameOf(i);
  std::vector<int> order;
  if (sorted) return order;
  order.resize(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return frameOf(a) < frameOf(b); });
  return order;
}

std::string AnimationNameUtf8(const char* name932, ExportLog& log) {
  const std::string raw(name932);
  std::string utf8;
  if (platform::CodePageToUtf8(platform::kCodePage932, raw, utf8)) return utf8;
  // Bytes code page 932 cannot read: keep them rather than lose the take.
  log.AddWarning(texts::kAnimationNameNot932 + raw);
  return raw;
}

// The frame the bake runs to: the last rotation key of track 0. Without one,
// the last key frame of any track (of a bone that exists); with no key at
// all, 0. Both fallbacks are logged.
int BakeLastFrame(const bonedoc::AnimationRecord& animation, int trackLimit, ExportLog& log) {
  if (trackLimit > 0) {
    const bonedoc::TrackRecord track0 = animation.Track(0);
    const int count = track0.RotationKeyCount();
    if (count > 0) {
      int last = track0.RotationKeyAt(0).frame;
      for (int i = 1; i < count; ++i) last = std::max(last, track0.RotationKeyAt(i).frame);
      return last;
    }
  }
  bool any = false;
  int last = 0;
  for (int k = 0; k < trackLimit; ++k) {
    const bonedoc::TrackRecord track = animation.Track(k);
    for (int i = 0; i < track.PositionKeyCount(); ++i) {
      last = any ? std::max(last, track.PositionKeyAt(i).frame) : track.PositionKeyAt(i).frame;
      any = true;
    }
    for (int i = 0; i < track.RotationKeyCount(); ++i) {
      last = any ? std::max(last, track.RotationKeyAt(i).frame) : track.RotationKeyAt(i).frame;
      any = true;
    }
  }
  const std::string name = animation.Name();
  if (any) {
    log.AddWarning(texts::kAnimation + name + texts::kBakeNoRotationKey + std::to_string(last) + texts::kBakeUpTo);
  } else {
    log.AddWarning(texts::kAnimation + name + texts::kBakeNoKey);
  }
  return last;
}

}  // namespace

// Shifts angle by whole turns until it is within 180 degrees of reference. With reference 350 and
// angle 10 the gap is 340, so one turn is added and the result is 370. A value that is not finite
// returns angle unchanged.
double NormalizeAngle(double reference, double angle) {
  if (!std::isfinite(reference) || !std::isfinite(angle)) return angle;
  const double below = reference - angle;
  if (below > 180.0) {
    // The number of turns is computed at once, so a far-off angle doesn't need one loop pass per
    // turn.
    angle += 360.0 * std::ceil((below - 180.0) / 360.0);
    while (reference - angle > 180.0) angle += 360.0;  // rounding of the product
  } else if (below < -180.0) {
    angle -= 360.0 * std::ceil((-below - 180.0) / 360.0);
    while (reference - angle < -180.0) angle -= 360.0;
  }
  return angle;
}

// Picks the Euler angles nearest to the previous key, so that interpolation between keys doesn't
// swing through a needless turn. After (0, 89, 0), a decomposition of (180, 89, 180) is 360
// degrees away in sum, while its twin (360, 91, 360) normalizes to (0, 91, 0), only 2 away, and
// wins. Without a previous key the plain decomposition is returned.
Double3 ContinuousEuler(const AffineTransform& transform, const Double3* previous) {
  const Double4 r = transform.RotationPart();
  if (!previous) return {r[0], r[1], r[2]};
  const Double3& p = *previous;
  // (x, y, z) and (x + 180, 180 - y, z + 180) give the same rotation.
  const Double3 candidates[2] = {{r[0], r[1], r[2]}, {r[0] + 180.0, 180.0 - r[1], r[2] + 180.0}};
  Double3 best{};
  double bestDistance = 0;
  for (int c = 0; c < 2; ++c) {
    Double3 v;
    double distance = 0;
    for (size_t a = 0; a < 3; ++a) {
      v[a] = NormalizeAngle(p[a], candidates[c][a]);
      distance += std::fabs(v[a] - p[a]);
    }
    // Ties keep the plain decomposition.
    if (c == 0 || distance < bestDistance) {
      best = v;
      bestDistance = distance;
    }
  }
  return best;
}

BoneMessageSender BonePluginSender(MQDocument document) {
  return [document](const std::string& description) {
    SendUserMessage(document, bonedoc::kBonePluginProduct, bonedoc::kBonePluginId, description.c_str(), nullptr);
  };
}

// An empty sender makes this and SendFrameMove do nothing.
void SendSetAnimationSet(const BoneMessageSender& send, int number) {
  if (send) send("SetAnimationSet:" + std::to_string(number));
}

void SendFrameMove(const BoneMessageSender& send, int frame) {
  if (send) send("FrameMove:" + std::to_string(frame));
}

void KeyTrack(KFbxNode& node, const std::string& takeName, const bonedoc::TrackRecord& track) {
  node.CreateTakeNode(takeName);
  node.SetCurrentTakeNode(takeName);
  const BoneCurves curves(node.CurrentTakeNode());

  Double3 base{};
  node.PropertyAt(KFbxNode::kLclTranslation).Get(base);

  const int positions = std::max(0, track.PositionKeyCount());
  bool sorted = true;
  const std::vector<int> positionOrder = FrameOrder(
      positions, [&](int i) { return track.PositionKeyAt(i).frame; }, sorted);
  BoneCurves::Begin(curves.translation, positions);
  for (int n = 0; n < positions; ++n) {
    const bonedoc::PositionKey p = track.PositionKeyAt(sorted ? n : positionOrder[static_cast<size_t>(n)]);
    const double values[3] = {base[0] + p.x, base[1] + p.y, base[2] + p.z};
    BoneCurves::Key(curves.translation, FrameTime(p.frame), values);
  }
  BoneCurves::End(curves.translation);

  const int rotations = std::max(0, track.RotationKeyCount());
  const std::vector<int> rotationOrder = FrameOrder(
      rotations, [&](int i) { return track.RotationKeyAt(i).frame; }, sorted);
  BoneCurves::Begin(curves.rotation, rotations);
  Double3 previous{};
  for (int n = 0; n < rotations; ++n) {
    const bonedoc::RotationKey r = track.RotationKeyAt(sorted ? n : rotationOrder[static_cast<size_t>(n)]);
    AffineTransform transform;
    transform.SetRotationQuaternion({r.x, r.y, r.z, r.w});
    previous = ContinuousEuler(transform, n > 0 ? &previous : nullptr);
    const double values[3] = {previous[0], previous[1], previous[2]};
    BoneCurves::Key(curves.rotation, FrameTime(r.frame), values);
  }
  BoneCurves::End(curves.rotation);
}

// True when frames times bones stays within kMaxBakedPoses. The limit is divided instead of
// multiplying the two, so nothing can overflow; with a limit of 1000 and 300 bones, 3 frames fit,
// so lastFrame may be at most 2.
bool BakeFits(int lastFrame, size_t bones) {
  // Frame 0 is baked too, hence the + 1, done in long long because lastFrame may be INT_MAX.
  const long long frames = static_cast<long long>(std::max(0, lastFrame)) + 1;
  // At least 1, so that an empty bone list doesn't divide by zero.
  const long long posed = static_cast<long long>(std::max<size_t>(1, std::min<size_t>(bones, INT_MAX)));
  return frames <= kMaxBakedPoses / posed;
}

void BakeAnimation(const std::vector<KFbxNode*>& nodes, const std::string& takeName, int lastFrame,
                   const bonedoc::XSDocument& bones, const BoneMessageSender& send) {
  const size_t count = std::min(nodes.size(), static_cast<size_t>(std::max(0, bones.BoneCount())));
  std::vector<BoneCurves> curves;
  std::vector<bonedoc::BoneRecord> records;
  curves.reserve(count);
  records.reserve(count);
  const int last = std::max(0, lastFrame);
  const int frames = last == INT_MAX ? last : last + 1;
  for (size_t i = 0; i < count; ++i) {
    // A bone without a node still gets an entry with null curves, which keeps curves, records and
    // previous on the same index as the bones.
    KFbxTakeNode* take = nodes[i] ? nodes[i]->CreateTakeNode(takeName) : nullptr;
    curves.emplace_back(take);
    // The record is fetched once, but its matrix is read again for each frame, so the sender must
    // have posed the bones by the time it returns.
    records.push_back(bones.Bone(static_cast<int>(i)));
    BoneCurves::Begin(curves.back().translation, frames);
    BoneCurves::Begin(curves.back().rotation, frames);
  }
  // Each bone's rotation continues from its previous frame.
  std::vector<Double3> previous(count);
  for (int frame = 0; frame <= last; ++frame) {
    SendFrameMove(send, frame);
    const KTime time = FrameTime(frame);
    for (size_t i = 0; i < count; ++i) {
      Matrix44 m{};
      for (int r = 0; r < 4; ++r) {
        // The record supplies three columns per row; the fourth is filled in as 0, 0, 0, 1. Row 3
        // holds the translation, which is keyed as it stands, with no base added as in KeyTrack.
        for (int c = 0; c < 3; ++c) m[r][c] = records[i].Transform(r, c);
        m[r][3] = r == 3 ? 1.0 : 0.0;
      }
      const AffineTransform transform(m);
      const double translation[3] = {m[3][0], m[3][1], m[3][2]};
      BoneCurves::Key(curves[i].translation, time, translation);
      previous[i] = ContinuousEuler(transform, frame > 0 ? &previous[i] : nullptr);
      const double rotation[3] = {previous[i][0], previous[i][1], previous[i][2]};
      BoneCurves::Key(curves[i].rotation, time, rotation);
    }
    if (frame == last) break;  // last may be INT_MAX
  }
  for (BoneCurves& c : curves) {
    BoneCurves::End(c.translation);
    BoneCurves::End(c.rotation);
  }
}

namespace {

// The channels CompleteTakes makes whole: the curve node under "Transform"
// and the node property that holds its rest value. The plug-in never keys
// scaling; an asset's takes may.
struct FilledChannel {
  const char* part;
  int property;
};
constexpr int kFilledCount = 3;
const FilledChannel kFilledChannels[kFilledCount] = {
    {"T", KFbxNode::kLclTranslation}, {"R", KFbxNode::kLclRotation}, {"S", KFbxNode::kLclScaling}};

bool HasKeys(const KFCurve* curve) { return curve && curve->KeyCount() > 0; }

}  // namespace

void CompleteTakes(KFbxScene& scene) {
  std::vector<std::string> takes;
  std::unordered_map<std::string, size_t> takeIndex;
  for (const std::string& name : scene.TakeNames()) {
    if (name == "Default") continue;
    const KFbxTakeInfo* info = scene.TakeInfoOf(name);
    if (info && !info->selected) continue;
    takeIndex.emplace(name, takes.size());
    takes.push_back(name);
  }
  if (takes.size() < 2) return;  // a lone take keys whatever is keyed

  // Each node's take node of each written take (null where it has none),
  // found by one pass over its take nodes; and each take's first key.
  const int nodeCount = scene.NodeCount();
  std::vector<KFbxTakeNode*> takeNodes(static_cast<size_t>(std::max(0, nodeCount)) * takes.size(), nullptr);
  std::vector<KTime> firstKey(takes.size(), KTime::Infinite());
  std::vector<KTime> lastKey(takes.size(), KTime::MinusInfinite());
  for (int n = 0; n < nodeCount; ++n) {
    KFbxNode* node = scene.NodeAt(n);
    if (!node) continue;
    KFbxTakeNode** row = &takeNodes[static_cast<size_t>(n) * takes.size()];
    for (int t = 1; t < node->TakeNodeCount(); ++t) {  // 0 is "Default"
      KFbxTakeNode* take = node->TakeNodeAt(t);
      const auto found = take ? takeIndex.find(take->Name()) : takeIndex.end();
      if (found == takeIndex.end()) continue;
      row[found->second] = take;
      take->Root().AnimationSpan(firstKey[found->second], lastKey[found->second]);
    }
  }

  std::vector<bool> keylessFilled(takes.size(), false);
  for (int n = 0; n < nodeCount; ++n) {
    KFbxNode* node = scene.NodeAt(n);
    if (!node) continue;
    KFbxTakeNode** row = &takeNodes[static_cast<size_t>(n) * takes.size()];
    bool animated[kFilledCount] = {false, false, false};
    for (size_t t = 0; t < takes.size(); ++t) {
      if (!row[t]) continue;
      for (int c = 0; c < kFilledCount; ++c) {
        for (int a = 0; a < 3 && !animated[c]; ++a)
          animated[c] = HasKeys(row[t]->CurveAt("Transform", kFilledChannels[c].part, kAxes[a]));
      }
    }
    if (!animated[0] && !animated[1] && !animated[2]) continue;
    for (size_t t = 0; t < takes.size(); ++t) {
      // Appended in the scene's take order: the first node that holds any of
      // the takes then lists them all in that order, which keeps the order
      // the takes are written in.
      if (!row[t]) row[t] = node->CreateTakeNode(takes[t]);
      if (!row[t]) continue;
      const bool keyless = firstKey[t] > lastKey[t];
      const KTime at = keyless ? KTime(0) : firstKey[t];
      for (int c = 0; c < kFilledCount; ++c) {
        if (!animated[c]) continue;
        Double3 rest{};
        node->PropertyAt(kFilledChannels[c].property).Get(rest);
        for (int a = 0; a < 3; ++a) {
          KFCurve* curve = row[t]->CurveAt("Transform", kFilledChannels[c].part, kAxes[a]);
          if (!curve || curve->KeyCount() > 0) continue;
          curve->BeginKeyEdit();
          // A key at each end of the span: readers built on assimp (Godot
          // 3.2) drop a curve of one key at the rest value, and the bone
          // would keep the pose of the animation played before.
          for (const KTime time : {at, keyless ? at : lastKey[t]}) {
            if (curve->KeyCount() > 0 && time <= curve->KeyAt(curve->KeyCount() - 1).time) continue;
            const int key = curve->AddKey(time);
            curve->SetKeyValue(key, static_cast<float>(rest[static_cast<size_t>(a)]));
            // The value holds over the whole take whatever the interpolation;
            // constant says so to readers that look.
            curve->KeyAt(key).interpolation = KFCurveKey::kConstant;
            curve->KeyAt(key).constantNext = false;
          }
          curve->EndKeyEdit();
          if (keyless) keylessFilled[t] = true;
        }
      }
    }
  }

  // A take without keys is written 0 to 1 second long; its fill key at 0
  // alone would make it 0 to 0.
  for (size_t t = 0; t < takes.size(); ++t) {
    if (!keylessFilled[t]) continue;
    KFbxTakeInfo& info = scene.FindOrAddTakeInfo(takes[t]);
    if (info.localStart == KTime(0) && info.localStop == KTime(0)) info.localStop = KTime(KTime::kTicksPerSecond);
    if (info.referenceStart == KTime(0) && info.referenceStop == KTime(0))
      info.referenceStop = KTime(KTime::kTicksPerSecond);
  }
}

int ConvertTakes(KFbxScene& scene, const std::vector<KFbxNode*>& boneNodes, const bonedoc::XSDocument& bones,
                 const ExportOptions& options, const BoneMessageSender& send, NameRegistry& takeNames, ExportLog& log) {
  // The scene's own take: an animation of that name must not write its keys
  // into the default take node (where they would never be written).
  takeNames.MakeUniqueName("Default");
  int made = 0;
  const int boneCount = static_cast<int>(boneNodes.size());
  for (int i = 0; i < bones.AnimationCount(); ++i) {
    if (!options.IsTakeChosen(i)) continue;
    const bonedoc::AnimationRecord animation = bones.Animation(i);
    if (!animation) continue;  // a null record (noted by the run)
    const std::string takeName = takeNames.MakeUniqueName(AnimationNameUtf8(animation.Name(), log));
    const int trackCount = std::max(0, animation.TrackCount());
    if (trackCount > boneCount) {
      log.AddWarning(texts::kAnimation + std::string(animation.Name()) + texts::kExtraTracks +
                     std::to_string(trackCount) + texts::kExtraTracksBones + std::to_string(boneCount) +
                     texts::kExtraTracksIgnored);
    }
    const int tracks = std::min(trackCount, boneCount);
    if (options.bake) {
      const int lastFrame = BakeLastFrame(animation, tracks, log);
      const size_t baked = std::min(boneNodes.size(), static_cast<size_t>(std::max(0, bones.BoneCount())));
      if (!BakeFits(lastFrame, baked)) {
        // Refused before the bone plug-in is asked for anything: a file
        // without this take would look like a complete export.
        log.AddError(texts::kAnimation + std::string(animation.Name()) + texts::kBakeTooLarge +
                     std::to_string(lastFrame) + texts::kBakeTooLargeFor + std::to_string(baked) +
                     texts::kBakeTooLargeBones + std::to_string(kMaxBakedPoses) + texts::kBakeTooLargeAdvice);
        return kTakesRefused;
      }
      SendSetAnimationSet(send, animation.SetNumber());
      BakeAnimation(boneNodes, takeName, lastFrame, bones, send);
    } else {
      for (int k = 0; k < tracks; ++k) {
        if (boneNodes[static_cast<size_t>(k)])
          KeyTrack(*boneNodes[static_cast<size_t>(k)], takeName, animation.Track(k));
      }
    }
    ++made;
  }
  if (made == 0) {
    scene.CreateTake(takeNames.MakeUniqueName("001"));
  } else {
    CompleteTakes(scene);
  }
  return made;
}

}  // namespace rigloft
