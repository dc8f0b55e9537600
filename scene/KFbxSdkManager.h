// KFbxSdkManager: the object manager of one export run, and the process-wide
// class registry it creates objects from.
//
// The manager owns every object it creates until DestroyObject (or
// DestroyManager) frees it. It also holds the named data types (in their fixed
// registration order) and the interned property names its objects share.
//
// Class registry: every class has a name, a parent (for "is a"), a class kind
// (selects the name prefix in files) and a factory; ids are handed out in
// registration order when the registry is first used. Classes the export road
// knows but this build does not create yet have no factory: CreateObject
// answers null for them. The exporter and its stream options belong to the
// file layer above this one: RegisterFbxIOClasses (fbxio/) installs their
// factories, and must run after CreateManager before they can be created.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scene/KDataType.h"
#include "scene/KFbxLayerElement.h"
#include "stream/ErrorState.h"

namespace rigloft {

class KFbxObject;
class KFbxScene;
class KFbxSdkManager;

using KFbxFactory = KFbxObject* (*)(KFbxSdkManager& manager, int classId, const char* name);

// The factory of a class built as T(manager, classId, name). Out of memory
// throws: no half-built object is left behind.
template <class T>
KFbxObject* FactoryOf(KFbxSdkManager& manager, int classId, const char* name) {
  return new T(manager, classId, name);
}

struct KFbxClassInfo {
  std::string name;
  int parent = -1;  // -1: none
  int kind = 0;
  KFbxFactory factory = nullptr;
  std::vector<char> isA;  // isA[id]: this class is id or derives from it
};

class KFbxClassRegistry {
 public:
  static const KFbxClassRegistry& Instance();
  int IdOf(std::string_view name) const;  // -1 when unknown
  const KFbxClassInfo* Info(int classId) const;
  bool IsA(int classId, int baseId) const;
  int Count() const { return static_cast<int>(classes_.size()); }

  // Installs the factory of a class this layer knows only by name (the IO
  // classes of the file layer above). Ids and kinds do not change. False for
  // an unknown class name.
  static bool SetFactory(std::string_view className, KFbxFactory factory);

 private:
  KFbxClassRegistry();
  static KFbxClassRegistry& Mutable();
  int Add(const char* name, const char* parent, int kind, KFbxFactory factory);
  std::vector<KFbxClassInfo> classes_;
  std::unordered_map<std::string, int> byName_;
};

class KFbxSdkManager {
 public:
  // Null only when the manager cannot be allocated.
  static KFbxSdkManager* CreateManager();
  // Destroys every object still held, then the manager itself.
  void DestroyManager();

  KFbxSdkManager(const KFbxSdkManager&) = delete;
  KFbxSdkManager& operator=(const KFbxSdkManager&) = delete;

  // Builds an object of a registered class with its properties; null (name
  // taken as empty) is allowed. The object belongs to no scene. Null for an
  // unknown class id or a class without factory. Out of memory throws
  // std::bad_alloc (and registers nothing), rather than leave a scene
  // silently short of an object.
  KFbxObject* CreateObject(int classId, const char* name);
  template <class T>
  T* CreateObject(const char* name = "") {
    return static_cast<T*>(CreateObject(T::StaticClassId(), name));
  }

  static int ClassIdOf(std::string_view className);

  KDataType DataTypeByName(const std::string& name) const { return dataTypes_.ByName(name); }
  KDataType RegisterDataType(const std::string& name, EBaseType base) { return dataTypes_.Register(name, base); }
  int DataTypeCount() const { return dataTypes_.Count(); }
  KDataType DataTypeAt(int index) const { return dataTypes_.At(index); }

  // Whether the object is alive and recorded in this manager.
  bool Owns(const KFbxObject* object) const { return object && index_.count(object) != 0; }
  int ObjectCount() const { return static_cast<int>(objects_.size()); }
  // The scenes alive in this manager, in creation order.
  int SceneCount() const { return static_cast<int>(scenes_.size()); }
  KFbxScene* SceneAt(int index) const {
    return index >= 0 && index < SceneCount() ? scenes_[static_cast<size_t>(index)] : nullptr;
  }

  // A stable shared copy of a text (property names and labels).
  const std::string* Intern(std::string_view text);

  // Layer elements ------------------------------------------------------------
  // A new element of class T (a LayerElement* class) with its defaults and
  // the given name; the manager owns it.
  template <class T>
  T* CreateLayerElement(const std::string& name) {
    return layerElements_.Create<T>(name);
  }
  // Frees an element this manager created; false (kNotOwnedByManager) for any
  // other pointer.
  bool DestroyLayerElement(LayerElement* element);
  int LayerElementCount(LayerElement::EClass elementClass) const { return layerElements_.Count(elementClass); }

  ErrorState& Error() { return error_; }

  // Called once when the manager is destroyed, after all its objects, in the
  // reverse order of registration: lets a layer above (the file layer's
  // writer registry) live exactly as long as the managers that use it.
  void AddReleaseHook(void (*hook)());

 private:
  friend class KFbxObject;
  KFbxSdkManager();
  ~KFbxSdkManager();
  void Forget(KFbxObject* object);
  void DestroyAllObjects();  // throws only when out of memory

  KDataTypeRegistry dataTypes_;
  std::list<KFbxObject*> objects_;  // creation order
  std::unordered_map<const KFbxObject*, std::list<KFbxObject*>::iterator> index_;
  uint64_t nextSerial_ = 0;
  std::vector<KFbxScene*> scenes_;  // few: kept apart so that poses need not scan objects_
  std::unordered_set<std::string> interned_;
  LayerElementStore layerElements_;
  ErrorState error_;
  std::vector<void (*)()> releaseHooks_;
};

}  // namespace rigloft
