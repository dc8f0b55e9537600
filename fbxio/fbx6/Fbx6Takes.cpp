// The "Takes" section of the FBX 6.1 document: one "Take" record per take,
// each object's block of channels, and the curves inside them.
#include <string>
#include <vector>

#include "anim/KFCurve.h"
#include "anim/KFCurveNode.h"
#include "fbxio/TakeSpans.h"
#include "fbxio/WrittenNames.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxTakeNodeContainer.h"
#include "stream/KFbx.h"

namespace rigloft {

// ===========================================================================
// Curves and channels
// ===========================================================================

namespace {

// Writes a letter and then the weights it announces: 'r' the right one, 'l' the next left one, 'a'
// both with the right one first, 'n' none. A reader needs the letter to know how many numbers
// follow.
void WriteWeights(KFbx& stream, const KFCurveKey& key) {
  // Masked first, because the comparisons below are for equality and any other bit in the field
  // would make them fail.
  const int mode = key.weightedMode & KFCurveKey::kWeightedAll;
  stream.WriteChar(mode == KFCurveKey::kWeightedAll        ? 'a'
                   : mode == KFCurveKey::kWeightedRight    ? 'r'
                   : mode == KFCurveKey::kWeightedNextLeft ? 'l'
                                                           : 'n');
  if (mode & KFCurveKey::kWeightedRight) stream.WriteDouble(key.RightWeight());
  if (mode & KFCurveKey::kWeightedNextLeft) stream.WriteDouble(key.NextLeftWeight());
}

// Appends one key to the open "Key" record. Keys follow each other there without separators, so
// the letters are what tells a reader where the next key begins. A linear key is three values
// (time, value, 'L'), a constant one is four.
void WriteKey(KFbx& stream, const KFCurveKey& key) {
  stream.WriteTime(key.time);
  stream.WriteDouble(key.value);
  switch (key.interpolation) {
    case KFCurveKey::kConstant:
      stream.WriteChar('C');
      stream.WriteChar(key.constantNext ? 'n' : 's');
      return;
    case KFCurveKey::kLinear: stream.WriteChar('L'); return;
    // Only cubic keys go on to the tangents; the other kinds return from inside this switch.
    case KFCurveKey::kCubic: stream.WriteChar('U'); break;
    default: return;
  }
  switch (key.tangentMode) {
    case KFCurveKey::kTangentAuto:
    case KFCurveKey::kTangentAutoBreak:
      // Two zero slopes take the short form: the letter 'a' and the clamp letter, without slopes
      // or weights. An unclamped key then ends in 'U', 'a', 'n'. With slopes of 0.5, no weights
      // and no clamp, an auto key ends in 'U', 'p', 0.5, 0.5, 'n', 'n', where the first 'n' is for
      // the weights and the second for the clamp.
      if (key.rightSlope == 0.0f && key.nextLeftSlope == 0.0f) {
        stream.WriteChar('a');
      } else {
        stream.WriteChar(key.tangentMode == KFCurveKey::kTangentAuto ? 'p' : 'q');
        stream.WriteDouble(key.rightSlope);
        stream.WriteDouble(key.nextLeftSlope);
        WriteWeights(stream, key);
      }
      stream.WriteChar(key.clamp ? 'c' : 'n');
      break;
    // These keys carry three numbers and neither weights nor a clamp letter.
    case KFCurveKey::kTangentTCB:
      stream.WriteChar('t');
      stream.WriteDouble(key.tension);
      stream.WriteDouble(key.continuity);
      stream.WriteDouble(key.bias);
      break;
    case KFCurveKey::kTangentUser:
    case KFCurveKey::kTangentBreak:
      // User and break tangents share one layout and differ only in this letter. The slopes are
      // written even when both are 0, and no clamp letter follows.
      stream.WriteChar(key.tangentMode == KFCurveKey::kTangentUser ? 's' : 'b');
      stream.WriteDouble(key.rightSlope);
      stream.WriteDouble(key.nextLeftSlope);
      WriteWeights(stream, key);
      break;
    default: break;
  }
}

void WriteExtrapolation(KFbx& stream, const char* name, int mode, int count) {
  // Mode 0 and a constant extrapolation with a count of 0 write no record. A repetition with a
  // count of 0 is still written, as 'R' and 0.
  if (mode == 0 || (mode == KFCurve::kConstant && count == 0)) return;
  stream.BeginRecord(name);
  stream.BeginBlock();
  stream.BeginRecord("Type");
  stream.WriteChar(mode == KFCurve::kConstant           ? 'C'
                   : mode == KFCurve::kRepetition       ? 'R'
                   : mode == KFCurve::kMirrorRepetition ? 'M'
                   : mode == KFCurve::kKeepSlope        ? 'K'
                                                        : '0');
  stream.EndRecord();
  stream.BeginRecord("Repetition");
  stream.WriteInt(count);
  stream.EndRecord();
  stream.EndBlock();
  stream.EndRecord();
}

}  // namespace

void StoreCurve(KFbx& stream, const KFCurve& curve, bool defaultsOnly, bool writeColor) {
  stream.BeginRecord("Default");
  stream.WriteDouble(curve.DefaultValue());
  stream.EndRecord();
  // Returns before the color as well, so writeColor has no effect together with defaultsOnly.
  if (defaultsOnly) return;
  // A curve without keys has no "KeyCount" of 0: it goes from "Default" straight to its color, and
  // its extrapolations are dropped.
  if (curve.KeyCount() > 0) {
    stream.BeginRecord("KeyVer");
    stream.WriteInt(4005);
    stream.EndRecord();
    stream.BeginRecord("KeyCount");
    stream.WriteInt(curve.KeyCount());
    stream.EndRecord();
    stream.BeginRecord("Key");
    for (int i = 0; i < curve.KeyCount(); ++i) WriteKey(stream, curve.KeyAt(i));
    stream.EndRecord();
    WriteExtrapolation(stream, "Pre-Extrapolation", curve.PreExtrapolation(), curve.PreExtrapolationCount());
    WriteExtrapolation(stream, "Post-Extrapolation", curve.PostExtrapolation(), curve.PostExtrapolationCount());
  }
  if (writeColor) {
    stream.BeginRecord("Color");
    const float* color = curve.Color();
    stream.WriteDouble(color[0]);
    stream.WriteDouble(color[1]);
    stream.WriteDouble(color[2]);
    stream.EndRecord();
  }
}

// Calls itself for the children, which are written inside this channel's block. recordName applies
// to the outermost channel only; everything below it is a "Channel".
void StoreChannel(KFbx& stream, const KFCurveNode& channel, bool shortNames, const char* recordName) {
  stream.BeginRecord(recordName);
  const char* shortName = nullptr;
  if (shortNames) {
    // Other types leave shortName null and keep their own name. The flag is passed down, so the
    // types are checked again at every depth.
    if (channel.Type() == KFCurveNode::kTranslation) shortName = "T";
    if (channel.Type() == KFCurveNode::kRotation) shortName = "R";
    if (channel.Type() == KFCurveNode::kScaling) shortName = "S";
  }
  stream.WriteString(shortName ? std::string(shortName) : channel.Name());
  stream.BeginBlock();
  // The channel's own curve comes before its children, always in full and with its color.
  if (const KFCurve* curve = channel.Curve()) StoreCurve(stream, *curve, false, true);
  for (int i = 0; i < channel.ChannelCount(); ++i) StoreChannel(stream, *channel.ChannelAt(i), shortNames, "Channel");
  // An id or type of 0 is left out, so a channel without these records stands for 0.
  if (channel.LayerId() != 0) {
    stream.BeginRecord("LayerID");
    stream.WriteInt(channel.LayerId());
    stream.EndRecord();
  }
  if (channel.LayerType() != 0) {
    stream.BeginRecord("LayerType");
    stream.WriteInt(channel.LayerType());
    stream.EndRecord();
  }
  stream.EndBlock();
  stream.EndRecord();
}

bool WriteObjectTake(KFbx& stream, KFbxTakeNodeContainer& container, const std::string& prefixedName,
                     const std::string& takeName, const char* recordName) {
  // Done before the first record, so an object without this take leaves the stream untouched. The
  // switch is not undone here: the container stays on this take node.
  if (!container.SetCurrentTakeNode(takeName)) return false;
  stream.BeginRecord(recordName);
  stream.WriteString(prefixedName);
  stream.BeginBlock();
  stream.BeginRecord("Version");
  stream.WriteDouble(1.1);
  stream.EndRecord();
  // Read after the switch above, so it is the index of the take just made current. Index 0 is the
  // "Default" take node, whose block holds only the version.
  const int current = container.CurrentTakeNodeIndex();
  if (current != 0) {
    const KFCurveNode& root = container.TakeNodeAt(current)->Root();
    // The root channel gets no record of its own; its children stand directly in the object's
    // block.
    for (int i = 0; i < root.ChannelCount(); ++i) StoreChannel(stream, *root.ChannelAt(i), true, "Channel");
  }
  stream.EndBlock();
  stream.EndRecord();
  return true;
}

// ===========================================================================
// "Takes"
// ===========================================================================

namespace {

const std::string kDefaultTake = "Default";
const std::string kDashes52(52, '-');

void TimeSpanRecord(KFbx& s, const char* name, KTime start, KTime stop) {
  s.BeginRecord(name);
  s.WriteTime(start);
  s.WriteTime(stop);
  s.EndRecord();
}

// The pointers are only read during the call, so c_str() of a string that outlives it is enough.
void Comments(KFbx& s, std::initializer_list<const char*> lines) {
  for (const char* line : lines) s.WriteComment(line);
}

// Materials and textures are listed as plain objects; those of this build
// are all take node containers.
KFbxTakeNodeContainer* TakeContainerOf(KFbxObject* object) {
  // Null for a missing object or one of another class; the callers then skip it without a progress
  // step.
  if (!object || !object->IsA(KFbxTakeNodeContainer::StaticClassId())) return nullptr;
  return static_cast<KFbxTakeNodeContainer*>(object);
}

}  // namespace

void WriteTakesSection(KFbx& s, KFbxScene& scene, const WrittenNames& names, const TakeProgress& progress) {
  // Computing spans switches the current take; the name is put back at the
  // end so that the summary section names the same current take as this one.
  const std::string current = scene.CurrentTakeName();
  Comments(s, {"Takes and animation section", kDashes52.c_str(), ""});
  s.BeginRecord("Takes");
  s.BeginBlock();
  s.WriteStringRecord("Current", current.c_str());

  // This total goes to takeStarted for each take. The switcher's block, written separately below,
  // reports no step.
  const int objectBlocks =
      (scene.Root() ? scene.Root()->ChildCount(true) : 0) + scene.TextureCount() + scene.MaterialCount();
  for (const std::string& name : scene.TakeNames()) {
    if (name == kDefaultTake) continue;
    KFbxTakeInfo* chosen = WrittenTakeInfo(scene, name);
    // No info means the take is not to be written. Skipping here keeps it out of the progress
    // reports too.
    if (!chosen) continue;
    const KFbxTakeInfo& info = *chosen;
    // Both callbacks may be empty, and calling an empty std::function throws, hence the tests.
    if (progress.takeStarted) progress.takeStarted("Storing take " + name, objectBlocks);

    s.BeginRecord("Take");
    s.WriteString(name);
    s.BeginBlock();
    s.WriteStringRecord("FileName", TakeFileName(name).c_str());

    TimeSpanRecord(s, "LocalTime", info.localStart, info.localStop);
    TimeSpanRecord(s, "ReferenceTime", info.referenceStart, info.referenceStop);
    if (!info.comment.empty()) s.WriteStringRecord("Comments", info.comment.c_str());

    // The result of WriteObjectTake is ignored on purpose of the count: an object without this
    // take writes nothing but still reports its step, so the number of steps does not depend on
    // which objects are animated.
    auto objectTake = [&](KFbxTakeNodeContainer& container, const char* recordName) {
      WriteObjectTake(s, container, names.PrefixedNameOf(container), name, recordName);
      if (progress.objectWritten) progress.objectWritten();
    };
    Comments(s, {"", "Models animation", kDashes52.c_str()});
    if (KFbxNode* switcher = scene.SwitcherNode()) {
      WriteObjectTake(s, *switcher, names.PrefixedNameOf(*switcher), name, "Model");
    }
    for (int i = 0; i < scene.NodeCount(); ++i) objectTake(*scene.NodeAt(i), "Model");
    // Only the heading is written for this group, as for the constraints at the end; no blocks
    // follow either.
    Comments(s, {"", "Generic nodes animation", kDashes52.c_str()});
    Comments(s, {"", "Textures animation", kDashes52.c_str()});
    for (int i = 0; i < scene.TextureCount(); ++i) {
      if (auto* texture = TakeContainerOf(scene.TextureAt(i))) objectTake(*texture, "Texture");
    }
    Comments(s, {"", "Materials animation", kDashes52.c_str(), ""});
    for (int i = 0; i < scene.MaterialCount(); ++i) {
      if (auto* material = TakeContainerOf(scene.MaterialAt(i))) objectTake(*material, "Material");
    }
    Comments(s, {"", "Constraints animation", kDashes52.c_str()});
    s.EndBlock();
    s.EndRecord();
  }
  s.EndBlock();
  s.EndRecord();
  // Skipped takes use continue, so this line is reached for them too. A return added inside the
  // loop would leave the scene on another take and the blocks open.
  scene.SetCurrentTakeName(current);
}

}  // namespace rigloft
