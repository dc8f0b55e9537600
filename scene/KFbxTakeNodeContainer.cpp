/*
 * Keeps an object's property values and the default values of its animation curves in step, in
 * both directions, across an owned list of takes. The first take is built from nothing and bound
 * to the properties by name; later ones start as clones of it. A property change enters at
 * PropertyChanged, finds its channel through ChannelFor and ends in SetChannelDefaults. A changed
 * curve default travels the other way, through the callbacks that BindDefaultCurves installs, and
 * ends in WriteComponent. Properties must exist before the first take is created, because binding
 * looks them up just once.
 */
#include "scene/KFbxTakeNodeContainer.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

// The id is looked up on the first call and kept for the rest of the run, so the class name has to
// be resolvable by then.
int KFbxTakeNodeContainer::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxTakeNodeContainer");
  return id;
}

KFbxTakeNodeContainer::KFbxTakeNodeContainer(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxObject(manager, classId, name) {}

KFbxTakeNode* KFbxTakeNodeContainer::CreateTakeNode(const std::string& name) {
  for (const auto& t : takeNodes_) {
    if (t->Name() == name) {
      takeError_.SetError(ErrorCode::kTakeError, "Take node already exists");
      return nullptr;
    }
  }
  if (takeNodes_.empty()) {
    auto take = std::make_unique<KFbxTakeNode>(name);
    AddTakeNodeChannels(*take);
    // Channels come first: BindDefaultCurves walks the channels it finds under the root now, and
    // one added later would stay unbound.
    BindDefaultCurves(*take);
    takeNodes_.push_back(std::move(take));
  } else {
    // The pattern is the first take, even while another one is current.
    takeNodes_.push_back(takeNodes_.front()->Clone(name));
  }
  return takeNodes_.back().get();
}

bool KFbxTakeNodeContainer::SetCurrentTakeNode(const std::string& name) {
  for (size_t i = 0; i < takeNodes_.size(); ++i) {
    if (takeNodes_[i]->Name() == name) {
      current_ = static_cast<int>(i);
      return true;
    }
  }
  takeError_.SetError(ErrorCode::kTakeError, "Unknown take node name");
  // A failed lookup also drops the earlier choice, so a caller that wants to keep it must save the
  // index beforehand.
  current_ = 0;
  return false;
}

KFbxTakeNode* KFbxTakeNodeContainer::CurrentTakeNode() {
  // An empty list fails this test too, since current_ is then 0 and so is the count.
  if (current_ < 0 || current_ >= TakeNodeCount()) {
    takeError_.SetError(ErrorCode::kTakeError, "Take node does not exist");
    return nullptr;
  }
  return takeNodes_[static_cast<size_t>(current_)].get();
}

KFbxTakeNode* KFbxTakeNodeContainer::DefaultTakeNode() const {
  return takeNodes_.empty() ? nullptr : takeNodes_.front().get();
}

KFbxTakeNode* KFbxTakeNodeContainer::TakeNodeAt(int index) const {
  if (index < 0 || index >= TakeNodeCount()) return nullptr;
  return takeNodes_[static_cast<size_t>(index)].get();
}

const char* KFbxTakeNodeContainer::TakeNodeNameAt(int index) const {
  KFbxTakeNode* t = TakeNodeAt(index);
  return t ? t->Name().c_str() : nullptr;
}

bool KFbxTakeNodeContainer::RemoveTakeNode(int index) {
  // Tested before the range, so index 0 gets this text even when the list is empty. Keeping the
  // first take preserves the pattern for clones and the take that SyncChannelDefaults updates.
  if (index == 0) {
    takeError_.SetError(ErrorCode::kTakeError, "Cannot remove default take node");
    return false;
  }
  if (index < 0 || index >= TakeNodeCount()) {
    takeError_.SetError(ErrorCode::kTakeError, "Index out of range");
    return false;
  }
  takeNodes_.erase(takeNodes_.begin() + index);
  // Takes behind the gap move down by one. With index 1 removed, a current index of 2 becomes 1
  // and still means the same take; if the current take itself was removed, the one before it
  // becomes current.
  if (current_ >= index && current_ > 0) --current_;
  return true;
}

namespace {

// Writes one component of a property from a curve's default value.
void WriteComponent(KFbxProperty property, int component, float value) {
  switch (property.BaseType()) {
    case EBaseType::Double3: {
      Double3 v{};
      // The whole vector is read first so that the other components survive: (1, 2, 3) with
      // component 1 and value 9 is stored as (1, 9, 3).
      property.Get(v);
      v[static_cast<size_t>(component)] = value;
      property.Set(v);
      return;
    }
    case EBaseType::Double4: {
      Double4 v{};
      property.Get(v);
      v[static_cast<size_t>(component)] = value;
      property.Set(v);
      return;
    }
    case EBaseType::Bool: property.Set(value != 0.0f); return;
    case EBaseType::Int:
    // The cast drops the fraction, so a curve default of 2.9 is written as 2.
    case EBaseType::Enum: property.Set(static_cast<int32_t>(value)); return;
    case EBaseType::Float: property.Set(value); return;
    case EBaseType::Double: property.Set(static_cast<double>(value)); return;
    default: return;
  }
}

// Gives each axis curve a callback that remembers its own component number; a scalar property uses
// the channel's own curve. The callbacks hold a copy of the property handle, because the parameter
// is gone by the time they run. Axes without a channel or curve are skipped.
void BindChannel(KFCurveNode& channel, KFbxProperty property) {
  static const char* const kAxes[] = {"X", "Y", "Z", "W"};
  const EBaseType base = property.BaseType();
  if (base == EBaseType::Double3 || base == EBaseType::Double4) {
    const int n = base == EBaseType::Double3 ? 3 : 4;
    for (int i = 0; i < n; ++i) {
      KFCurveNode* axis = channel.FindChannel(kAxes[i]);
      if (axis && axis->Curve())
        axis->Curve()->BindDefaultValue([property, i](float v) { WriteComponent(property, i, v); });
    }
  } else if (channel.Curve()) {
    channel.Curve()->BindDefaultValue([property](float v) { WriteComponent(property, 0, v); });
  }
}

}  // namespace

void KFbxTakeNodeContainer::BindDefaultCurves(KFbxTakeNode& take) {
  KFCurveNode& root = take.Root();
  for (int i = 0; i < root.ChannelCount(); ++i) {
    KFCurveNode& channel = *root.ChannelAt(i);
    if (channel.Name() == "Transform") {
      // Transform matches no single property: its three children each mirror one, and the table
      // must agree with the names in ChannelFor or the two directions would reach different
      // curves.
      static const char* const kParts[3][2] = {{"T", "Lcl Translation"}, {"R", "Lcl Rotation"}, {"S", "Lcl Scaling"}};
      for (const auto& part : kParts) {
        KFCurveNode* sub = channel.FindChannel(part[0]);
        const KFbxProperty property = FindProperty(part[1]);
        if (sub && property.IsValid() && property.HasFlag(FlagAnimatable)) BindChannel(*sub, property);
      }
      continue;
    }
    const KFbxProperty property = FindProperty(channel.Name());
    if (property.IsValid() && property.HasFlag(FlagAnimatable)) BindChannel(channel, property);
  }
}

// Vectors are spread over the axis children, while scalars are widened to double and go to the
// channel's own curve. Both are narrowed to float at the end, so large integers can lose low
// digits. Properties of other types leave the curves untouched.
void SetChannelDefaults(KFCurveNode& channel, const KFbxProperty& property) {
  static const char* const kAxes[] = {"X", "Y", "Z", "W"};
  auto setComponents = [&](const double* values, int n) {
    for (int i = 0; i < n; ++i) {
      KFCurveNode* axis = channel.FindChannel(kAxes[i]);
      if (axis && axis->Curve()) axis->Curve()->SyncDefaultValue(static_cast<float>(values[i]));
    }
  };
  switch (property.BaseType()) {
    case EBaseType::Double3: {
      Double3 v{};
      property.Get(v);
      setComponents(v.data(), 3);
      return;
    }
    case EBaseType::Double4: {
      Double4 v{};
      property.Get(v);
      setComponents(v.data(), 4);
      return;
    }
    default: break;
  }
  double value = 0;
  switch (property.BaseType()) {
    case EBaseType::Bool: {
      bool b = false;
      property.Get(b);
      value = b ? 1 : 0;
      break;
    }
    case EBaseType::Int:
    case EBaseType::Enum: {
      int32_t i = 0;
      property.Get(i);
      value = i;
      break;
    }
    case EBaseType::Float: {
      float f = 0;
      property.Get(f);
      value = f;
      break;
    }
    case EBaseType::Double: property.Get(value); break;
    default: return;
  }
  if (channel.Curve()) channel.Curve()->SyncDefaultValue(static_cast<float>(value));
}

namespace {

// Null when the take lacks the channel, which the caller treats as nothing to update.
KFCurveNode* ChannelFor(KFbxTakeNode& take, const std::string& propertyName) {
  const char* transformChannel = nullptr;
  if (propertyName == "Lcl Translation") transformChannel = "T";
  if (propertyName == "Lcl Rotation") transformChannel = "R";
  if (propertyName == "Lcl Scaling") transformChannel = "S";
  if (transformChannel) {
    KFCurveNode* transform = take.Root().FindChannel("Transform");
    return transform ? transform->FindChannel(transformChannel) : nullptr;
  }
  return take.Root().FindChannel(propertyName);
}

}  // namespace

void KFbxTakeNodeContainer::SyncChannelDefaults(const KFbxProperty& property) {
  if (!property.HasFlag(FlagAnimatable) || takeNodes_.empty()) return;
  KFbxTakeNode* takes[2] = {takeNodes_.front().get(), nullptr};
  // The second slot stays null while the first take is current, so that take is not updated twice.
  // Takes that are neither first nor current keep their old defaults.
  if (current_ > 0 && current_ < TakeNodeCount()) takes[1] = takeNodes_[static_cast<size_t>(current_)].get();
  for (KFbxTakeNode* take : takes) {
    if (!take) continue;
    if (KFCurveNode* channel = ChannelFor(*take, property.Name())) SetChannelDefaults(*channel, property);
  }
}

// Values set in a constructor before the first take exists pass through here without effect,
// because SyncChannelDefaults returns on an empty list.
void KFbxTakeNodeContainer::PropertyChanged(KFbxProperty& property) {
  KFbxObject::PropertyChanged(property);
  SyncChannelDefaults(property);
}

}  // namespace rigloft
