// Animation objects of the FBX 7.4 document: one stack with one layer per
// take, one curve node per keyed channel, one curve per keyed component.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "anim/KFCurve.h"
#include "anim/KFCurveNode.h"
#include "fbxio/TakeSpans.h"
#include "fbxio/WrittenNames.h"
#include "fbxio/fbx7/Fbx7Records.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTakeNodeContainer.h"
#include "scene/KFbxTexture.h"
#include "stream/KFbx.h"

namespace rigloft {

// ===========================================================================
// Plan
// ===========================================================================

namespace {

bool HasKeys(const KFCurveNode& channel) { return channel.Curve() && channel.Curve()->KeyCount() > 0; }

// The property a channel animates and the curve node's name: translation,
// rotation and scaling drive the local transform and are named as the
// format's readers expect ("T", "R", "S").
void NamesOf(const KFCurveNode& channel, std::string& name, std::string& property) {
  switch (channel.Type()) {
    case KFCurveNode::kTranslation: name = "T", property = "Lcl Translation"; return;
    case KFCurveNode::kRotation: name = "R", property = "Lcl Rotation"; return;
    case KFCurveNode::kScaling: name = "S", property = "Lcl Scaling"; return;
    default: name = channel.Name(), property = channel.Name(); return;
  }
}

class TakePlanner {
 public:
  TakePlanner(Fbx7Plan& plan, Fbx7TakePlan& take, int64_t& nextId) : plan_(plan), take_(take), nextId_(nextId) {}

  // Walks a take node's channels: a channel whose children are all curves
  // (T with X, Y, Z) is one curve node; a lone curve (Visibility) is a curve
  // node of one component; a channel of channels ("Transform") is entered.
  void PlanChannels(const KFCurveNode& root, int64_t target) {
    std::vector<const KFCurveNode*> stack;
    for (int i = root.ChannelCount() - 1; i >= 0; --i) stack.push_back(root.ChannelAt(i));
    while (!stack.empty()) {
      const KFCurveNode& channel = *stack.back();
      stack.pop_back();
      if (channel.ChannelCount() == 0) {
        if (HasKeys(channel)) AddCurveNode(channel, {&channel}, target);
        continue;
      }
      bool components = true;
      for (int i = 0; i < channel.ChannelCount() && components; ++i) {
        components = channel.ChannelAt(i)->ChannelCount() == 0;
      }
      if (components) {
        std::vector<const KFCurveNode*> parts;
        bool keyed = false;
        for (int i = 0; i < channel.ChannelCount(); ++i) {
          parts.push_back(channel.ChannelAt(i));
          keyed = keyed || HasKeys(*channel.ChannelAt(i));
        }
        if (keyed) AddCurveNode(channel, parts, target);
        continue;
      }
      for (int i = channel.ChannelCount() - 1; i >= 0; --i) stack.push_back(channel.ChannelAt(i));
    }
  }

 private:
  void AddCurveNode(const KFCurveNode& channel, const std::vector<const KFCurveNode*>& parts, int64_t target) {
    Fbx7CurveNodePlan node;
    node.id = nextId_++;
    NamesOf(channel, node.name, node.property);
    node.target = target;
    for (const KFCurveNode* part : parts) {
      const KFCurve* curve = part->Curve();
      const std::string component = "d|" + part->Name();
      node.defaults.emplace_back(component, curve ? curve->DefaultValue() : 0.0);
      if (curve && curve->KeyCount() > 0) node.curves.push_back({nextId_++, curve, component});
    }
    plan_.connections.push_back({node.id, take_.layerId, {}});
    plan_.connections.push_back({node.id, target, node.property});
    for (const Fbx7CurvePlan& curve : node.curves) plan_.connections.push_back({curve.id, node.id, curve.component});
    plan_.curveCount += static_cast<int>(node.curves.size());
    ++plan_.curveNodeCount;
    take_.curveNodes.push_back(std::move(node));
  }

  Fbx7Plan& plan_;
  Fbx7TakePlan& take_;
  int64_t& nextId_;
};

}  // namespace

void PlanTakes(KFbxScene& scene, const WrittenNames& names, int64_t& nextId, Fbx7Plan& plan) {
  const std::string current = scene.CurrentTakeName();
  for (const std::string& name : scene.TakeNames()) {
    const KFbxTakeInfo* info = WrittenTakeInfo(scene, name);
    if (!info) continue;
    plan.takes.emplace_back();
    Fbx7TakePlan& take = plan.takes.back();
    take.name = name;
    take.localStart = info->localStart;
    take.localStop = info->localStop;
    take.referenceStart = info->referenceStart;
    take.referenceStop = info->referenceStop;
    take.stackId = nextId++;
    take.layerId = nextId++;
    plan.connections.push_back({take.layerId, take.stackId, {}});
    TakePlanner planner(plan, take, nextId);
    auto container = [&](KFbxTakeNodeContainer* object) {
      if (!object || !object->SetCurrentTakeNode(name)) return;
      const int index = object->CurrentTakeNodeIndex();
      if (index == 0) return;  // the object has only its "Default" take node
      planner.PlanChannels(object->TakeNodeAt(index)->Root(), names.IdOf(*object));
    };
    // The root node is the scene itself to 7.4 readers, and the camera
    // switcher is not written: neither carries curves here.
    for (int i = 0; i < scene.NodeCount(); ++i) {
      KFbxNode* node = scene.NodeAt(i);
      if (node != scene.Root() && node != scene.SwitcherNode()) container(node);
    }
    // Textures and materials animate only where they are written (the
    // options may leave them out).
    for (KFbxTexture* texture : plan.textures) container(texture);
    for (KFbxSurfaceMaterial* material : plan.materials) container(material);
  }
  scene.SetCurrentTakeName(current);
}

// ===========================================================================
// Records
// ===========================================================================

namespace {

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t Packed(int16_t low, int16_t high) {
  return static_cast<uint32_t>(static_cast<uint16_t>(low)) | (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

struct KeyAttribute {
  int32_t flags;
  std::array<uint32_t, 4> data;  // raw bits: slopes or T, C, B; weights; velocities
  bool operator==(const KeyAttribute& o) const { return flags == o.flags && data == o.data; }
};

// A key's flags and data words in the 7.x layout: interpolation, then for
// cubic keys the tangent mode, clamping and weighting; constant keys that
// hold the next key's value carry 0x100.
KeyAttribute AttributeOf(const KFCurveKey& key) {
  KeyAttribute a{key.interpolation,
                 {0, 0, Packed(key.rightWeight, key.nextLeftWeight), Packed(key.velocity[0], key.velocity[1])}};
  if (key.interpolation == KFCurveKey::kConstant) {
    if (key.constantNext) a.flags |= 0x100;
  } else if (key.interpolation == KFCurveKey::kCubic) {
    a.flags |= key.tangentMode | key.weightedMode;
    if (key.clamp) a.flags |= KFCurveKey::kClampFlag;
    if (key.tangentMode == KFCurveKey::kTangentTCB) {
      a.data[0] = Bits(key.tension);
      a.data[1] = Bits(key.continuity);
      a.data[2] = Bits(key.bias);
    } else {
      a.data[0] = Bits(key.rightSlope);
      a.data[1] = Bits(key.nextLeftSlope);
    }
  }
  return a;
}

void WriteCurve(KFbx& s, const Fbx7CurvePlan& plan) {
  const KFCurve& curve = *plan.curve;
  s.BeginRecord("AnimationCurve");
  s.WriteInt64(plan.id);
  s.WriteString(Fbx7ObjectName(s, "", "AnimCurve"));
  s.WriteString("");
  s.BeginBlock();
  s.BeginRecord("Default");
  s.WriteDouble(curve.DefaultValue());
  s.EndRecord();
  s.BeginRecord("KeyVer");
  s.WriteInt(4009);
  s.EndRecord();
  const size_t count = static_cast<size_t>(curve.KeyCount());
  std::vector<int64_t> times(count);
  std::vector<float> values(count);
  // Keys share an attribute entry with the keys before them when flags and
  // data are the same: the counts say how many keys each entry covers.
  std::vector<int32_t> flags, refCounts;
  std::vector<float> data;
  KeyAttribute last{};
  for (size_t i = 0; i < count; ++i) {
    const KFCurveKey& key = curve.KeyAt(static_cast<int>(i));
    times[i] = key.time.Ticks();
    values[i] = key.value;
    const KeyAttribute a = AttributeOf(key);
    if (i > 0 && a == last) {
      ++refCounts.back();
      continue;
    }
    last = a;
    flags.push_back(a.flags);
    for (uint32_t word : a.data) data.push_back(FromBits(word));
    refCounts.push_back(1);
  }
  s.BeginRecord("KeyTime");
  s.WriteInt64Array(times);
  s.EndRecord();
  s.BeginRecord("KeyValueFloat");
  s.WriteFloatArray(values);
  s.EndRecord();
  s.BeginRecord("KeyAttrFlags");
  s.WriteIntArray(flags);
  s.EndRecord();
  s.BeginRecord("KeyAttrDataFloat");
  s.WriteFloatArray(data);
  s.EndRecord();
  s.BeginRecord("KeyAttrRefCount");
  s.WriteIntArray(refCounts);
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();
}

}  // namespace

void WriteAnimationObjects7(KFbx& s, const Fbx7Plan& plan, const std::function<void(const std::string&)>& takeStarted) {
  for (const Fbx7TakePlan& take : plan.takes) {
    if (takeStarted) takeStarted(take.name);
    s.BeginRecord("AnimationStack");
    s.WriteInt64(take.stackId);
    s.WriteString(Fbx7ObjectName(s, take.name, "AnimStack"));
    s.WriteString("");
    s.BeginBlock();
    s.BeginRecord("Properties70");
    s.BeginBlock();
    P70Time(s, "LocalStart", take.localStart);
    P70Time(s, "LocalStop", take.localStop);
    P70Time(s, "ReferenceStart", take.referenceStart);
    P70Time(s, "ReferenceStop", take.referenceStop);
    s.EndBlock();
    s.EndRecord();
    s.EndBlock();
    s.EndRecord();

    s.BeginRecord("AnimationLayer");
    s.WriteInt64(take.layerId);
    s.WriteString(Fbx7ObjectName(s, "BaseLayer", "AnimLayer"));
    s.WriteString("");
    s.BeginBlock();
    s.EndBlock();
    s.EndRecord();

    for (const Fbx7CurveNodePlan& node : take.curveNodes) {
      s.BeginRecord("AnimationCurveNode");
      s.WriteInt64(node.id);
      s.WriteString(Fbx7ObjectName(s, node.name, "AnimCurveNode"));
      s.WriteString("");
      s.BeginBlock();
      s.BeginRecord("Properties70");
      s.BeginBlock();
      for (const auto& value : node.defaults) P70Double(s, value.first.c_str(), "Number", "", "A", value.second);
      s.EndBlock();
      s.EndRecord();
      s.EndBlock();
      s.EndRecord();
      for (const Fbx7CurvePlan& curve : node.curves) WriteCurve(s, curve);
    }
  }
}

}  // namespace rigloft
