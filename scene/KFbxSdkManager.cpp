#include "scene/KFbxSdkManager.h"

#include <cstdint>

#include <new>

#include "scene/KFbxCamera.h"
#include "scene/KFbxCameraSwitcher.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxGlobalSettings.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSkin.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"

namespace rigloft {

// ===========================================================================
// Class registry
// ===========================================================================

KFbxClassRegistry::KFbxClassRegistry() {
  // Parents before children. Classes without a factory are known by name and
  // kind (counts, prefixes) but cannot be created in this build.
  Add("KFbxPlug", nullptr, 0, nullptr);
  Add("KFbxObject", "KFbxPlug", 0, nullptr);
  Add("KFbxScene", "KFbxObject", 17, &FactoryOf<KFbxScene>);
  Add("KFbxGlobalSettings", "KFbxObject", 20, &FactoryOf<KFbxGlobalSettings>);
  Add("KFbxSceneInfo", "KFbxObject", 0, nullptr);
  Add("KFbxPose", "KFbxObject", 11, &FactoryOf<KFbxPose>);
  Add("KFbxTakeNodeContainer", "KFbxObject", 0, nullptr);
  Add("KFbxNodeAttribute", "KFbxObject", 14, &FactoryOf<KFbxNodeAttribute>);
  Add("KFbxIO", "KFbxObject", 0, nullptr);
  Add("KFbxStreamOptions", "KFbxObject", 0, nullptr);
  Add("KFbxNode", "KFbxTakeNodeContainer", 1, &FactoryOf<KFbxNode>);
  Add("KFbxSurfaceMaterial", "KFbxTakeNodeContainer", 3, &FactoryOf<KFbxSurfaceMaterial>);
  Add("KFbxTexture", "KFbxTakeNodeContainer", 2, &FactoryOf<KFbxTexture>);
  Add("KFbxVideo", "KFbxTakeNodeContainer", 5, &FactoryOf<KFbxVideo>);
  Add("KFbxDeformer", "KFbxTakeNodeContainer", 18, nullptr);
  Add("KFbxSubDeformer", "KFbxTakeNodeContainer", 19, nullptr);
  Add("KFbxSkin", "KFbxDeformer", 18, &FactoryOf<KFbxSkin>);
  Add("KFbxCluster", "KFbxSubDeformer", 19, &FactoryOf<KFbxCluster>);
  Add("KFbxNull", "KFbxNodeAttribute", 14, &FactoryOf<KFbxNull>);
  Add("KFbxSkeleton", "KFbxNodeAttribute", 14, &FactoryOf<KFbxSkeleton>);
  Add("KFbxCamera", "KFbxNodeAttribute", 14, &FactoryOf<KFbxCamera>);
  Add("KFbxCameraSwitcher", "KFbxNodeAttribute", 14, &FactoryOf<KFbxCameraSwitcher>);
  Add("KFbxLayerContainer", "KFbxNodeAttribute", 14, &FactoryOf<KFbxLayerContainer>);
  Add("KFbxGeometryBase", "KFbxLayerContainer", 14, &FactoryOf<KFbxGeometryBase>);
  Add("KFbxGeometry", "KFbxGeometryBase", 14, &FactoryOf<KFbxGeometry>);
  Add("KFbxMesh", "KFbxGeometry", 14, &FactoryOf<KFbxMesh>);
  Add("KFbxSurfaceLambert", "KFbxSurfaceMaterial", 3, &FactoryOf<KFbxSurfaceLambert>);
  Add("KFbxSurfacePhong", "KFbxSurfaceMaterial", 3, &FactoryOf<KFbxSurfacePhong>);
  // The IO classes are known here by name and kind only: the file layer above
  // installs their factories (SetFactory) when a run registers it.
  Add("KFbxExporter", "KFbxIO", 0, nullptr);
  Add("KFbxStreamOptionsFbxWriter", "KFbxStreamOptions", 0, nullptr);

  const size_t n = classes_.size();
  for (size_t id = 0; id < n; ++id) {
    classes_[id].isA.assign(n, 0);
    for (int c = static_cast<int>(id); c >= 0; c = classes_[static_cast<size_t>(c)].parent) {
      classes_[id].isA[static_cast<size_t>(c)] = 1;
    }
  }
}

int KFbxClassRegistry::Add(const char* name, const char* parent, int kind, KFbxFactory factory) {
  const int id = static_cast<int>(classes_.size());
  KFbxClassInfo info;
  info.name = name;
  info.parent = parent ? IdOf(parent) : -1;
  info.kind = kind;
  info.factory = factory;
  classes_.push_back(std::move(info));
  byName_.emplace(name, id);
  return id;
}

KFbxClassRegistry& KFbxClassRegistry::Mutable() {
  static KFbxClassRegistry registry;  // filled once per process
  return registry;
}

const KFbxClassRegistry& KFbxClassRegistry::Instance() { return Mutable(); }

bool KFbxClassRegistry::SetFactory(std::string_view className, KFbxFactory factory) {
  KFbxClassRegistry& registry = Mutable();
  const int id = registry.IdOf(className);
  if (id < 0) return false;
  registry.classes_[static_cast<size_t>(id)].factory = factory;
  return true;
}

int KFbxClassRegistry::IdOf(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? -1 : it->second;
}

const KFbxClassInfo* KFbxClassRegistry::Info(int classId) const {
  if (classId < 0 || classId >= Count()) return nullptr;
  return &classes_[static_cast<size_t>(classId)];
}

bool KFbxClassRegistry::IsA(int classId, int baseId) const {
  const KFbxClassInfo* info = Info(classId);
  if (!info || baseId < 0 || baseId >= Count()) return false;
  return info->isA[static_cast<size_t>(baseId)] != 0;
}

// ===========================================================================
// Manager
// ===========================================================================

KFbxSdkManager::KFbxSdkManager() = default;

KFbxSdkManager::~KFbxSdkManager() {
  // Modules registered later are released first, like a stack of layers.
  for (auto it = releaseHooks_.rbegin(); it != releaseHooks_.rend(); ++it) (*it)();
}

void KFbxSdkManager::AddReleaseHook(void (*hook)()) {
  if (hook) releaseHooks_.push_back(hook);
}

KFbxSdkManager* KFbxSdkManager::CreateManager() {
  KFbxClassRegistry::Instance();
  return new (std::nothrow) KFbxSdkManager();
}

void KFbxSdkManager::DestroyManager() {
  // Taking the graph apart needs a little memory of its own. When there is
  // none, destruction stops with every remaining object intact (see
  // DestroyObject) and is tried again as long as it makes progress; what
  // still cannot be taken apart is left behind rather than crash the host.
  size_t leftAtFailure = SIZE_MAX;
  for (;;) {
    try {
      DestroyAllObjects();
      break;
    } catch (...) {
      if (objects_.size() >= leftAtFailure) {
        objects_.clear();
        index_.clear();
        scenes_.clear();
        break;
      }
      leftAtFailure = objects_.size();
    }
  }
  layerElements_.Clear();
  delete this;
}

void KFbxSdkManager::DestroyAllObjects() {
  // Scenes first: they take their standing objects and camera settings along.
  for (bool scenesOnly : {true, false}) {
    for (auto it = objects_.begin(); it != objects_.end();) {
      KFbxObject* object = *it;
      if (scenesOnly && !object->IsA(KFbxScene::StaticClassId())) {
        ++it;
        continue;
      }
      object->DestroyObject(true);
      it = objects_.begin();  // destruction may remove any number of entries
    }
  }
}

bool KFbxSdkManager::DestroyLayerElement(LayerElement* element) {
  if (layerElements_.Destroy(element)) return true;
  error_.SetError(ErrorCode::kNotOwnedByManager);
  return false;
}

int KFbxSdkManager::ClassIdOf(std::string_view className) { return KFbxClassRegistry::Instance().IdOf(className); }

KFbxObject* KFbxSdkManager::CreateObject(int classId, const char* name) {
  const KFbxClassInfo* info = KFbxClassRegistry::Instance().Info(classId);
  if (!info || !info->factory) {
    error_.SetError(ErrorCode::kObjectNotCreated);
    return nullptr;
  }
  KFbxObject* object = info->factory(*this, classId, name ? name : "");
  if (!object) {
    error_.SetError(ErrorCode::kObjectNotCreated);
    return nullptr;
  }
  // Registered in all three lists or in none (out of memory): an object in
  // one list only would make destruction loop or leak.
  try {
    objects_.push_back(object);
    try {
      index_.emplace(object, std::prev(objects_.end()));
      if (object->IsA(KFbxScene::StaticClassId())) scenes_.push_back(static_cast<KFbxScene*>(object));
    } catch (...) {
      index_.erase(object);
      objects_.pop_back();
      throw;
    }
  } catch (...) {
    delete object;
    throw;
  }
  object->serial_ = ++nextSerial_;
  return object;
}

void KFbxSdkManager::Forget(KFbxObject* object) {
  auto it = index_.find(object);
  if (it == index_.end()) return;
  objects_.erase(it->second);
  index_.erase(it);
  if (object->IsA(KFbxScene::StaticClassId())) {
    for (auto s = scenes_.begin(); s != scenes_.end(); ++s) {
      if (*s == object) {
        scenes_.erase(s);
        break;
      }
    }
  }
}

const std::string* KFbxSdkManager::Intern(std::string_view text) { return &*interned_.emplace(text).first; }

}  // namespace rigloft
