#include "scene/KFbxObject.h"

#include <cctype>
#include <utility>

#include "scene/KFbxNodeAttribute.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

// ===========================================================================
// Class identity
// ===========================================================================

int KFbxPlug::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxPlug");
  return id;
}

bool KFbxPlug::IsA(int classId) const { return KFbxClassRegistry::Instance().IsA(classId_, classId); }

int KFbxObject::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxObject");
  return id;
}

const char* ClassKindPrefix(int kind) {
  switch (kind) {
    case 1: return "Model::";
    case 2: return "Texture::";
    case 3: return "Material::";
    case 4:
    case 5: return "Video::";
    case 6:
    case 8:
    case 13: return "Constraint::";
    case 7: return "MarkerSet::";
    case 9:
    case 11: return "Pose::";
    case 12: return "ControlSetPlug::";
    case 14: return "Geometry::";
    case 16: return "GeometryWeightedMap::";
    case 17: return "Scene::";
    case 18: return "Deformer::";
    case 19: return "SubDeformer::";
    case 21: return "Cache::";
    default: return "";
  }
}

// ===========================================================================
// Construction
// ===========================================================================

KFbxObject::KFbxObject(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxPlug(classId), manager_(&manager), initialName_(name ? name : ""), name_(initialName_) {}

KFbxObject::~KFbxObject() {
  // DestroyObject has cut every connection already. An object whose
  // constructor threw (out of memory) after connecting objects it made never
  // went through it: cut those ties here, so that none of the objects left
  // to the manager points at freed memory. (No allocation on this path.)
  // CutConnection, not Disconnect: an event that throws must not leave a
  // destructor (which would end the host process).
  while (sources_.Count() > 0) CutConnection(this, sources_.At(0));
  while (destinations_.Count() > 0) CutConnection(destinations_.At(0), this);
  // Properties go last first, as they were built first first.
  while (!properties_.empty()) properties_.pop_back();
}

int KFbxObject::ClassKind() const {
  const KFbxClassInfo* info = KFbxClassRegistry::Instance().Info(GetClassId());
  return info ? info->kind : 0;
}

std::string KFbxObject::PrefixedName() const { return ClassKindPrefix(ClassKind()) + name_; }

// ===========================================================================
// Properties
// ===========================================================================

KFbxProperty KFbxObject::AddProperty(const char* name, const char* dataTypeName, unsigned flags) {
  KDataType type = manager_->DataTypeByName(dataTypeName);
  properties_.emplace_back();
  PropertyData& d = properties_.back();
  d.name = manager_->Intern(name);
  d.type = type;
  d.flags = flags;
  d.value = ZeroValue(type.BaseType());
  d.owner = this;
  return KFbxProperty(&d);
}

KFbxProperty KFbxObject::PropertyAt(int index) const {
  if (index < 0 || index >= PropertyCount()) return KFbxProperty();
  return KFbxProperty(const_cast<PropertyData*>(&properties_[static_cast<size_t>(index)]));
}

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

KFbxProperty KFbxObject::FindProperty(const std::string& name, bool caseSensitive) const {
  for (const PropertyData& d : properties_) {
    if (caseSensitive ? *d.name == name : EqualsIgnoringCase(*d.name, name)) {
      return KFbxProperty(const_cast<PropertyData*>(&d));
    }
  }
  return KFbxProperty();
}

KFbxProperty KFbxObject::FindOrCreateProperty(const std::string& name, KDataType type, const std::string& label) {
  KFbxProperty found = FindProperty(name, true);
  if (found.IsValid()) return found;
  properties_.emplace_back();
  PropertyData& d = properties_.back();
  d.name = manager_->Intern(name);
  d.type = type;
  d.value = ZeroValue(type.BaseType());
  d.owner = this;
  KFbxProperty property(&d);
  if (!label.empty()) property.SetLabel(manager_->Intern(label));
  return property;
}

bool KFbxObject::DestroyLastProperty() {
  if (properties_.empty()) return false;
  properties_.pop_back();
  return true;
}

void KFbxObject::PropertyChanged(KFbxProperty&) {}

// ===========================================================================
// Connections
// ===========================================================================

bool KFbxObject::Connect(KFbxObject* destination, KFbxObject* source) {
  if (!destination || !source || destination == source) return false;
  if (!destination->ConnectionEvent(EConnectionEvent::SourceAboutToConnect, source)) return false;
  if (!source->ConnectionEvent(EConnectionEvent::DestinationAboutToConnect, destination)) return false;
  destination->ConnectionEvent(EConnectionEvent::SourceConnecting, source);
  source->ConnectionEvent(EConnectionEvent::DestinationConnecting, destination);
  destination->sources_.Append(source);
  // Both ends or neither: a one-sided connection would leave a dangling
  // pointer behind when either object is destroyed.
  try {
    source->destinations_.Append(destination);
  } catch (...) {
    destination->sources_.RemoveLast(source);
    throw;
  }
  destination->ConnectionEvent(EConnectionEvent::SourceConnected, source);
  source->ConnectionEvent(EConnectionEvent::DestinationConnected, destination);
  return true;
}

bool KFbxObject::Disconnect(KFbxObject* destination, KFbxObject* source, bool forced) {
  if (!destination || !source || !destination->sources_.Contains(source)) return false;
  const bool allowed = destination->ConnectionEvent(EConnectionEvent::SourceAboutToDisconnect, source) &&
                       source->ConnectionEvent(EConnectionEvent::DestinationAboutToDisconnect, destination);
  if (!allowed && !forced) return false;
  destination->ConnectionEvent(EConnectionEvent::SourceDisconnecting, source);
  source->ConnectionEvent(EConnectionEvent::DestinationDisconnecting, destination);
  destination->sources_.Remove(source);
  source->destinations_.Remove(destination);
  destination->ForgetPropertySource(source);
  destination->ConnectionEvent(EConnectionEvent::SourceDisconnected, source);
  source->ConnectionEvent(EConnectionEvent::DestinationDisconnected, destination);
  return true;
}

void KFbxObject::CutConnection(KFbxObject* destination, KFbxObject* source) noexcept {
  bool cut = false;
  try {
    cut = Disconnect(destination, source, true);
  } catch (...) {
  }
  // Out of memory in an event, or a tie one side did not know of: the lists
  // are cut all the same (removal allocates nothing).
  if (!cut) {
    destination->sources_.Remove(source);
    source->destinations_.Remove(destination);
    destination->ForgetPropertySource(source);
  }
}

void KFbxObject::ForgetPropertySource(const KFbxObject* source) noexcept {
  // A pair may be connected more than once: the ties go with the last one.
  if (propertySources_.empty() || sources_.Contains(source)) return;
  size_t kept = 0;
  for (const PropertySource& tie : propertySources_) {
    if (tie.source != source) propertySources_[kept++] = tie;
  }
  propertySources_.resize(kept);
}

bool KFbxObject::AddPropertySource(const std::string& property, KFbxObject* source) {
  if (!source || source == this || property.empty()) return false;
  const std::string* name = manager_->Intern(property);
  for (const PropertySource& tie : propertySources_) {
    if (tie.source == source && tie.property == name) return true;
  }
  // Room first: a connection made and then left without its tie would
  // write the source as tied to the object.
  propertySources_.reserve(propertySources_.size() + 1);
  if (!sources_.Contains(source) && !AddSource(source)) return false;
  propertySources_.push_back({name, source});
  return true;
}

bool KFbxObject::IsPropertySource(const KFbxObject* source) const {
  for (const PropertySource& tie : propertySources_) {
    if (tie.source == source) return true;
  }
  return false;
}

bool KFbxObject::AddSource(KFbxObject* source) { return Connect(this, source); }

bool KFbxObject::RemoveSource(KFbxObject* source) { return Disconnect(this, source, false); }

namespace {

// Set while AttachToScene walks a tree: the connect events it causes then only
// record membership, and the walk itself visits the sources (no recursion).
int g_attachWalks = 0;

}  // namespace

bool KFbxObject::ConnectionEvent(EConnectionEvent event, KFbxObject* other) {
  switch (event) {
    case EConnectionEvent::DestinationConnected:
      if (other->IsA(KFbxScene::StaticClassId())) {
        scene_ = static_cast<KFbxScene*>(other);
        if (g_attachWalks == 0) AttachToScene(scene_);
      } else if (other->scene_ && g_attachWalks == 0) {
        AttachToScene(other->scene_);
      }
      break;
    case EConnectionEvent::DestinationDisconnected:
      if (other == scene_) scene_ = nullptr;
      break;
    default: break;
  }
  return true;
}

void KFbxObject::AttachToScene(KFbxScene* scene) {
  if (!scene) {
    if (scene_) Disconnect(scene_, this, false);
    return;
  }
  // Counted down also when the walk throws (out of memory): a count left
  // raised would keep every later connection of the process from attaching.
  struct WalkScope {
    WalkScope() { ++g_attachWalks; }
    ~WalkScope() { --g_attachWalks; }
  } walk;
  // Depth first, sources in order: the order the scene's lists end up in.
  std::vector<KFbxObject*> stack{this};
  while (!stack.empty()) {
    KFbxObject* object = stack.back();
    stack.pop_back();
    if (object->scene_ && object->scene_ != scene) continue;  // another scene keeps it
    if (object != this && object->scene_ == scene) continue;  // reached before
    if (object->scene_ != scene) Connect(scene, object);
    if (object->scene_ != scene) continue;  // refused
    std::vector<KFbxObject*> sources = object->sources_.Snapshot();
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
      if (!(*it)->scene_) stack.push_back(*it);
    }
  }
}

bool KFbxObject::OwnsSource(KFbxObject*, bool) const { return false; }

// ===========================================================================
// Destruction
// ===========================================================================

void KFbxObject::DestroyObject(bool deep) {
  KFbxSdkManager* manager = manager_;
  // Work list instead of recursion: chains of nodes can be very deep.
  // Each object's step allocates everything it needs before it changes
  // anything, so that running out of memory here (it throws) leaves every
  // object not yet destroyed whole, connected and owned by the manager,
  // which can then take it apart later.
  std::vector<std::pair<KFbxObject*, bool>> work{{this, deep}};
  std::vector<KFbxObject*> sources, destinations, owned;
  while (!work.empty()) {
    auto [object, objectDeep] = work.back();
    if (!manager->Owns(object)) {  // already gone along another path
      work.pop_back();
      continue;
    }
    sources = object->sources_.Snapshot();
    destinations = object->destinations_.Snapshot();
    owned.clear();
    owned.reserve(sources.size());
    work.reserve(work.size() + sources.size());

    work.pop_back();
    manager->Forget(object);
    // From here the object goes whatever happens: an event handler that
    // runs out of memory still gets its connection cut (without the rest of
    // its events), so that nothing is left half destroyed or unreleased.
    for (KFbxObject* source : sources) {
      if (object->OwnsSource(source, objectDeep)) owned.push_back(source);
      CutConnection(object, source);
    }
    for (KFbxObject* destination : destinations) CutConnection(destination, object);
    try {
      object->BeforeDestroy();
    } catch (...) {
    }
    try {
      if (object->destroyListener_) object->destroyListener_->ObjectDestroyed(object);
    } catch (...) {
    }
    delete object;
    // Pushed in reverse so that owned sources go in source order.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) work.emplace_back(*it, objectDeep);
  }
}

}  // namespace rigloft
