/*
 * Builds a node's fixed property list and keeps its tree links, attributes, animation channels and
 * global transform in step with it. Property writes arrive in PropertyChanged, which copies
 * mirrored values into transform_ and marks cached transforms stale when a local one changes.
 * Children and attributes are both held as connected sources, and ConnectionEvent vets node links,
 * so a link made without AddChild meets the same rules. GlobalTransform works lazily, comparing a
 * node's cacheEpoch_ with the process-wide g_transformEpoch. Properties are addressed by position,
 * so the table's order is binding.
 */
#include "scene/KFbxNode.h"

#include <memory>

#include "scene/KFbxNodeAttribute.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

namespace {

// Any change that can move a global transform bumps this; node caches older
// than it are recomputed. One counter for the process is enough: it only
// invalidates caches, never validates a wrong one.
uint64_t g_transformEpoch = 1;

struct NodePropertyDef {
  const char* name;
  const char* type;
  unsigned flags;
};

constexpr unsigned kAP = FlagAnimatable | FlagPlus;

// The constructor adds these rows in order, so a row's place is its property index. VectorField,
// BoolField, the numeric defaults in the constructor and the PropertyIndex enum rely on those
// numbers; inserting or moving a row means changing them all.
const NodePropertyDef kNodeProperties[KFbxNode::kPropertyCount] = {
    {"QuaternionInterpolate", "Bool", 0},
    {"Visibility", "Visibility", kAP},
    {"Lcl Translation", "Lcl Translation", kAP},
    {"Lcl Rotation", "Lcl Rotation", kAP},
    {"Lcl Scaling", "Lcl Scaling", kAP},
    {"RotationOffset", "Vector", 0},
    {"RotationPivot", "Vector", 0},
    {"ScalingOffset", "Vector", 0},
    {"ScalingPivot", "Vector", 0},
    {"TranslationActive", "Bool", 0},
    {"TranslationMin", "Vector", 0},
    {"TranslationMax", "Vector", 0},
    {"TranslationMinX", "Bool", 0},
    {"TranslationMinY", "Bool", 0},
    {"TranslationMinZ", "Bool", 0},
    {"TranslationMaxX", "Bool", 0},
    {"TranslationMaxY", "Bool", 0},
    {"TranslationMaxZ", "Bool", 0},
    {"RotationOrder", "Enum", 0},
    {"RotationSpaceForLimitOnly", "Bool", 0},
    {"AxisLen", "Number", 0},
    {"PreRotation", "Vector", 0},
    {"PostRotation", "Vector", 0},
    {"RotationActive", "Bool", 0},
    {"RotationMin", "Vector", 0},
    {"RotationMax", "Vector", 0},
    {"RotationMinX", "Bool", 0},
    {"RotationMinY", "Bool", 0},
    {"RotationMinZ", "Bool", 0},
    {"RotationMaxX", "Bool", 0},
    {"RotationMaxY", "Bool", 0},
    {"RotationMaxZ", "Bool", 0},
    {"RotationStiffnessX", "Number", 0},
    {"RotationStiffnessY", "Number", 0},
    {"RotationStiffnessZ", "Number", 0},
    {"MinDampRangeX", "Number", 0},
    {"MinDampRangeY", "Number", 0},
    {"MinDampRangeZ", "Number", 0},
    {"MaxDampRangeX", "Number", 0},
    {"MaxDampRangeY", "Number", 0},
    {"MaxDampRangeZ", "Number", 0},
    {"MinDampStrengthX", "Number", 0},
    {"MinDampStrengthY", "Number", 0},
    {"MinDampStrengthZ", "Number", 0},
    {"MaxDampStrengthX", "Number", 0},
    {"MaxDampStrengthY", "Number", 0},
    {"MaxDampStrengthZ", "Number", 0},
    {"PreferedAngleX", "Number", 0},
    {"PreferedAngleY", "Number", 0},
    {"PreferedAngleZ", "Number", 0},
    {"InheritType", "Enum", 0},
    {"ScalingActive", "Bool", 0},
    {"ScalingMin", "Vector", 0},
    {"ScalingMax", "Vector", 0},
    {"ScalingMinX", "Bool", 0},
    {"ScalingMinY", "Bool", 0},
    {"ScalingMinZ", "Bool", 0},
    {"ScalingMaxX", "Bool", 0},
    {"ScalingMaxY", "Bool", 0},
    {"ScalingMaxZ", "Bool", 0},
    {"GeometricTranslation", "Vector", 0},
    {"GeometricRotation", "Vector", 0},
    {"GeometricScaling", "Vector", 0},
    {"LookAtProperty", "object", 0},
    {"UpVectorProperty", "object", 0},
    {"Show", "Bool", 0},
    {"NegativePercentShapeSupport", "Bool", 0},
    {"DefaultAttributeIndex", "Integer", 0},
};

// One immutable list, built on the first call and handed to the RotationOrder property of each
// node as a shared pointer.
std::shared_ptr<const std::vector<std::string>> RotationOrderTexts() {
  static const auto texts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
      "Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ", "Euler ZXY", "Euler ZYX", "Spheric XYZ"});
  return texts;
}

// Mirrored properties by position: where each one lives in the transform data.
Double3* VectorField(KFbxNodeTransformData& d, int index) {
  // Null means the position holds no mirrored vector, which lets MirrorIntoTransformData try
  // BoolField next. The three Lcl vectors are absent because transform_ has no field for them.
  switch (index) {
    case 5: return &d.rotationOffset;
    case 6: return &d.rotationPivot;
    case 7: return &d.scalingOffset;
    case 8: return &d.scalingPivot;
    case 10: return &d.translationMin;
    case 11: return &d.translationMax;
    case 21: return &d.preRotation;
    case 22: return &d.postRotation;
    case 24: return &d.rotationMin;
    case 25: return &d.rotationMax;
    case 52: return &d.scalingMin;
    case 53: return &d.scalingMax;
    case 60: return &d.geometricTranslation;
    case 61: return &d.geometricRotation;
    case 62: return &d.geometricScaling;
    default: return nullptr;
  }
}

bool* BoolField(KFbxNodeTransformData& d, int index) {
  if (index == 0) return &d.quaternionInterpolate;
  if (index == 9) return &d.translationActive;
  // Limit switches come in runs of six, ordered like the arrays they map to: position 15,
  // TranslationMaxX, gives translationLimitAxes[3].
  if (index >= 12 && index <= 17) return &d.translationLimitAxes[index - 12];
  if (index == 19) return &d.rotationSpaceForLimitOnly;
  if (index == 23) return &d.rotationActive;
  if (index >= 26 && index <= 31) return &d.rotationLimitAxes[index - 26];
  if (index == 51) return &d.scalingActive;
  if (index >= 54 && index <= 59) return &d.scalingLimitAxes[index - 54];
  return nullptr;
}

}  // namespace

int KFbxNode::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxNode");
  return id;
}

KFbxNode::KFbxNode(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {
  for (const NodePropertyDef& def : kNodeProperties) AddProperty(def.name, def.type, def.flags);
  // Defaults straight into the storage: the take node does not exist yet and
  // the transform data already holds its defaults.
  auto set = [&](int index, auto value) { PropertyAt(index).Data()->value = value; };
  set(kVisibility, 1.0);
  set(kLclScaling, Double3{1, 1, 1});
  set(20, 10.0);  // AxisLen
  set(52, Double3{1, 1, 1});
  set(53, Double3{1, 1, 1});
  set(62, Double3{1, 1, 1});
  set(kShow, true);
  set(66, true);  // NegativePercentShapeSupport
  set(kDefaultAttributeIndex, int32_t{-1});
  PropertyAt(kRotationOrder).SetEnumTexts(RotationOrderTexts());
  // Comes last because AddTakeNodeChannels copies the property values set above into the curves as
  // their defaults.
  CreateTakeNode("Default");
}

// ===========================================================================
// Tree
// ===========================================================================

KFbxNode* KFbxNode::Parent() const { return DestinationAt<KFbxNode>(0); }

// The cycle test runs before the node leaves its old parent, so a node refused by it stays where
// it was. Adding a node that is already a child here takes it out and puts it back at the end.
bool KFbxNode::AddChild(KFbxNode* node) {
  if (!node || IsAncestorOrSelf(node)) return false;
  // Has to precede AddSource: ConnectionEvent refuses a new parent for as long as the node has
  // one.
  if (KFbxNode* parent = node->Parent()) parent->RemoveSource(node);
  return AddSource(node);
}

// Walks up from this node to the root, so the cost is the depth, not the size of the tree. With A
// over B over C, C.AddChild(A) climbs to B, then A, finds a match and is refused.
bool KFbxNode::IsAncestorOrSelf(const KFbxNode* node) const {
  if (node == this) return true;
  // A childless node cannot be an ancestor: skip the walk in the usual
  // bottom-up and top-down builds.
  if (node->SourceCount(StaticClassId()) == 0) return false;
  for (const KFbxNode* n = Parent(); n; n = n->Parent()) {
    if (n == node) return true;
  }
  return false;
}

int KFbxNode::ChildCount(bool recursive) const {
  if (!recursive) return SourceCount(StaticClassId());
  int count = 0;
  // Counts descendants without this node itself: two children, one with three of its own, give 5.
  // An explicit stack keeps deep trees off the call stack.
  std::vector<const KFbxNode*> stack{this};
  while (!stack.empty()) {
    const KFbxNode* n = stack.back();
    stack.pop_back();
    for (KFbxObject* child : n->SourcesOf(StaticClassId())) {
      ++count;
      stack.push_back(static_cast<const KFbxNode*>(child));
    }
  }
  return count;
}

KFbxNode* KFbxNode::ChildAt(int index) const { return SourceAt<KFbxNode>(index); }

// Runs on both ends of a link. As the future parent (SourceAboutToConnect) the node rejects itself
// and its ancestors; as the future child (DestinationAboutToConnect) it rejects a second parent.
// Returning false before the connection refuses it.
bool KFbxNode::ConnectionEvent(EConnectionEvent event, KFbxObject* other) {
  const bool otherIsNode = other->IsA(StaticClassId());
  if (event == EConnectionEvent::SourceAboutToConnect && otherIsNode &&
      IsAncestorOrSelf(static_cast<KFbxNode*>(other))) {
    return false;
  }
  if (event == EConnectionEvent::DestinationAboutToConnect && otherIsNode && Parent()) return false;
  if (!KFbxTakeNodeContainer::ConnectionEvent(event, other)) return false;
  // Only the child's side bumps the epoch, as its position is what a new or lost parent changes.
  // Attribute links leave transforms alone.
  if (otherIsNode &&
      (event == EConnectionEvent::DestinationConnected || event == EConnectionEvent::DestinationDisconnected)) {
    ++g_transformEpoch;
  }
  return true;
}

// Decides what goes down with this node: attributes it owns, deformers in any case, child nodes
// only when deep. Other kinds of source are not owned.
bool KFbxNode::OwnsSource(KFbxObject* source, bool deep) const {
  // A shared attribute belongs to its owner alone.
  if (source->IsA(KFbxNodeAttribute::StaticClassId())) return static_cast<KFbxNodeAttribute*>(source)->Node() == this;
  static const int deformer = KFbxSdkManager::ClassIdOf("KFbxDeformer");
  if (source->IsA(deformer)) return true;
  return deep && source->IsA(StaticClassId());
}

// ===========================================================================
// Attributes
// ===========================================================================

int KFbxNode::NodeAttributeCount() const { return SourceCount(KFbxNodeAttribute::StaticClassId()); }

KFbxNodeAttribute* KFbxNode::NodeAttributeAt(int index) const { return SourceAt<KFbxNodeAttribute>(index); }

KFbxNodeAttribute* KFbxNode::CurrentAttribute() const {
  // Stays -1, meaning no attribute, if the property yields nothing.
  int32_t index = -1;
  PropertyAt(kDefaultAttributeIndex).Get(index);
  return NodeAttributeAt(index);
}

// Either switches the index to an attribute already attached, keeping the others, or replaces the
// whole set with the given one. Null skips the first case and detaches everything. Of the detached
// attributes that no other node shows, the current one is returned and the rest are destroyed.
KFbxNodeAttribute* KFbxNode::SetNodeAttribute(KFbxNodeAttribute* attribute) {
  KFbxProperty indexProperty = PropertyAt(kDefaultAttributeIndex);
  for (int i = NodeAttributeCount() - 1; attribute && i >= 0; --i) {
    if (NodeAttributeAt(i) == attribute) {
      indexProperty.Set(int32_t{i});
      return nullptr;
    }
  }
  int32_t current = -1;
  indexProperty.Get(current);
  KFbxNodeAttribute* previous = nullptr;
  // Counts down so that a removal does not shift the positions still to be visited, and i can be
  // compared with the index read beforehand. With three unshared attributes and index 1,
  // attributes 2 and 0 are destroyed and 1 is returned.
  for (int i = NodeAttributeCount() - 1; i >= 0; --i) {
    KFbxNodeAttribute* old = NodeAttributeAt(i);
    RemoveSource(old);
    // Node() must be read after RemoveSource, since disconnecting is what passes ownership to
    // another node.
    if (old->Node()) continue;  // shown by other nodes too: theirs now
    if (i == current) {
      previous = old;
    } else {
      old->DestroyObject(false);
    }
  }
  // The set was just emptied, so an attribute that connects sits at position 0; -1 records that
  // none did.
  indexProperty.Set(int32_t{AddSource(attribute) ? 0 : -1});
  // Replacing the attribute resets both display settings, so values set by the caller beforehand
  // are lost. Multi-take becomes 0 for a light or camera and 1 for anything else, no attribute
  // included.
  multiLayer_ = false;
  const int type = attribute ? attribute->AttributeType() : KFbxNodeAttribute::eUnknown;
  multiTake_ = (type == KFbxNodeAttribute::eLight || type == KFbxNodeAttribute::eCamera) ? 0 : 1;
  return previous;
}

void KFbxNode::AddAttributeChannels(const KFbxNodeAttribute& attribute) {
  for (int i = 0; i < TakeNodeCount(); ++i) attribute.AddChannels(*TakeNodeAt(i));
}

// Removes by name from the root of each take node, so an attribute's ChannelNames must cover what
// its AddChannels put there, or channels stay behind after a detach.
void KFbxNode::RemoveAttributeChannels(const KFbxNodeAttribute& attribute) {
  const std::vector<std::string> names = attribute.ChannelNames();
  for (int i = 0; i < TakeNodeCount(); ++i) {
    for (const std::string& name : names) TakeNodeAt(i)->Root().RemoveChannel(name);
  }
}

// Lays out Transform with T, R and S, each split into X, Y and Z curves, and a Visibility channel
// beside it. Curve defaults come from the current property values, narrowed to float, so a take
// without keys still holds the node's pose.
void KFbxNode::AddTakeNodeChannels(KFbxTakeNode& take) {
  KFCurveNode& root = take.Root();
  KFCurveNode* transform = root.AddChannel(std::make_unique<KFCurveNode>("Transform"));
  struct Part {
    const char* name;
    KFCurveNode::DataType type;
    int layerType;
    int property;
  };
  const Part parts[] = {{"T", KFCurveNode::kTranslation, 1, kLclTranslation},
                        {"R", KFCurveNode::kRotation, 2, kLclRotation},
                        {"S", KFCurveNode::kScaling, 3, kLclScaling}};
  static const char* const kAxes[] = {"X", "Y", "Z"};
  static const float kColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Part& part : parts) {
    KFCurveNode* channel = transform->AddChannel(std::make_unique<KFCurveNode>(part.name, part.type, part.layerType));
    Double3 value{};
    PropertyAt(part.property).Get(value);
    for (int axis = 0; axis < 3; ++axis) {
      KFCurveNode* leaf = channel->FindOrAddChannel(kAxes[axis], true);
      leaf->Curve()->SetDefaultValue(static_cast<float>(value[static_cast<size_t>(axis)]));
      leaf->Curve()->SetColor(kColors[axis][0], kColors[axis][1], kColors[axis][2]);
    }
  }
  KFCurveNode* visibility = root.AddChannel(std::make_unique<KFCurveNode>("Visibility", KFCurveNode::kVisibility, 1));
  // Visibility has no axis children, so its curve is attached to the channel itself.
  visibility->SetCurve(std::make_unique<KFCurve>());
  double v = 1.0;
  PropertyAt(kVisibility).Get(v);
  visibility->Curve()->SetDefaultValue(static_cast<float>(v));
  visibility->Curve()->SetColor(0.75f, 0.0f, 0.0f);
  // A take node made after an attribute was attached carries its channels too.
  if (KFbxNodeAttribute* attribute = CurrentAttribute()) attribute->AddChannels(take);
}

// ===========================================================================
// Transform
// ===========================================================================

bool KFbxNode::SetLocalTranslation(const Double4& v) {
  // The fourth component is dropped; the property holds three values.
  return PropertyAt(kLclTranslation).Set(Double3{v[0], v[1], v[2]});
}
bool KFbxNode::SetLocalRotation(const Double4& v) { return PropertyAt(kLclRotation).Set(Double3{v[0], v[1], v[2]}); }
bool KFbxNode::SetLocalScaling(const Double4& v) { return PropertyAt(kLclScaling).Set(Double3{v[0], v[1], v[2]}); }

Double3 KFbxNode::LocalTranslation() const {
  Double3 v{};
  PropertyAt(kLclTranslation).Get(v);
  return v;
}
Double3 KFbxNode::LocalRotation() const {
  Double3 v{};
  PropertyAt(kLclRotation).Get(v);
  return v;
}
Double3 KFbxNode::LocalScaling() const {
  // Starts at 1, the neutral scale, where the other two getters start at 0.
  Double3 v{1, 1, 1};
  PropertyAt(kLclScaling).Get(v);
  return v;
}

// Positions without a field in the transform data, such as 20 (AxisLen), fall through all three
// branches and change nothing.
void KFbxNode::MirrorIntoTransformData(int index, const KFbxProperty& property) {
  if (Double3* v = VectorField(transform_, index)) {
    property.Get(*v);
  } else if (bool* b = BoolField(transform_, index)) {
    property.Get(*b);
  } else if (index == kRotationOrder) {
    // Read through an int32_t, the type the enum property is read as, then stored in the plain int
    // field.
    int32_t order = 0;
    property.Get(order);
    transform_.rotationOrder = order;
  }
}

void KFbxNode::PropertyChanged(KFbxProperty& property) {
  KFbxTakeNodeContainer::PropertyChanged(property);
  // Finds the position by comparing handles along the list. A property outside the fixed 68 ends
  // at kPropertyCount and is left to the base class.
  int index = 0;
  while (index < kPropertyCount && PropertyAt(index) != property) ++index;
  if (index < kPropertyCount) {
    MirrorIntoTransformData(index, property);
    // Only these three feed GlobalTransform. If it comes to read another property, that one must
    // bump the epoch too, or stale matrices will be returned.
    if (index == kLclTranslation || index == kLclRotation || index == kLclScaling) ++g_transformEpoch;
  }
}

// Returns a reference to the cached member, so its contents change when a later call recomputes
// this node.
const AffineTransform& KFbxNode::GlobalTransform() {
  if (cacheEpoch_ == g_transformEpoch) return global_;
  // Walk up to the first node with a valid cache (or the top), then compute
  // downwards: every node computed on the way is cached, so computing all
  // nodes of a tree costs linear time, and nothing recurses.
  std::vector<KFbxNode*> chain;
  for (KFbxNode* n = this; n && n->cacheEpoch_ != g_transformEpoch; n = n->Parent()) chain.push_back(n);
  // Goes from the topmost stale node down, so a parent's cached parts are current before its child
  // reads them.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    KFbxNode* n = *it;
    KFbxNode* parent = n->Parent();
    const Double3 t = n->LocalTranslation();
    const Double3 r = n->LocalRotation();
    const Double3 s = n->LocalScaling();
    Matrix44 rotation = AffineTransform::EulerMatrix(r[0], r[1], r[2]);
    Double3 scaling = s;
    Double4 translation{t[0], t[1], t[2], 1.0};
    if (parent) {
      // Rotation and scaling are accumulated apart, and the scaling axis by axis, so the parent's
      // scale never enters the rotation matrix.
      rotation = (AffineTransform(rotation) * AffineTransform(parent->globalRotation_)).Matrix();
      for (int i = 0; i < 3; ++i)
        scaling[static_cast<size_t>(i)] = parent->globalScaling_[static_cast<size_t>(i)] * s[static_cast<size_t>(i)];
      const Matrix44& pm = parent->global_.Matrix();
      for (int c = 0; c < 3; ++c) {
        // Carries the local translation through the parent's full matrix, with translation in row
        // 3. For an unrotated parent at x = 10 with x scale 2, a child at x = 3 lands at 3 * 2 +
        // 10 = 16.
        translation[static_cast<size_t>(c)] = t[0] * pm[0][c] + t[1] * pm[1][c] + t[2] * pm[2][c] + pm[3][c];
      }
    }
    Matrix44 m{};
    for (int row = 0; row < 3; ++row) {
      // Each row is a rotated axis, multiplied by that axis's accumulated scale.
      for (int col = 0; col < 3; ++col) m[row][col] = scaling[static_cast<size_t>(row)] * rotation[row][col];
    }
    m[3][0] = translation[0];
    m[3][1] = translation[1];
    m[3][2] = translation[2];
    m[3][3] = 1.0;
    n->globalRotation_ = rotation;
    n->globalScaling_ = scaling;
    n->global_ = AffineTransform(m);
    n->cacheEpoch_ = g_transformEpoch;
  }
  return global_;
}

// ===========================================================================
// Display
// ===========================================================================

void KFbxNode::SetVisibility(bool visible) {
  // Writes both properties, but VisibilityValue reads only Visibility, which is a number and may
  // hold values between 0 and 1.
  PropertyAt(kShow).Set(visible);
  PropertyAt(kVisibility).Set(visible ? 1.0 : 0.0);
}

double KFbxNode::VisibilityValue() const {
  double v = 1.0;
  if (!PropertyAt(kVisibility).Get(v)) return 1.0;
  return v;
}

std::string KFbxNode::TypeName() const {
  KFbxNodeAttribute* attribute = CurrentAttribute();
  return attribute ? attribute->TypeName() : "Null";
}

std::vector<std::string> KFbxNode::TypeFlags() const {
  KFbxNodeAttribute* attribute = CurrentAttribute();
  return attribute ? attribute->TypeFlags() : std::vector<std::string>{"Null"};
}

}  // namespace rigloft
