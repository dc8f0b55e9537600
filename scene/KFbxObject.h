// KFbxPlug and KFbxObject: the common base of every scene object.
//
// Objects are created and destroyed only through their KFbxSdkManager
// (CreateObject / DestroyObject); the manager owns them. An object has a class
// id ("is a" follows the registered parent chain), a name stored without any
// prefix, ordered properties, and ordered source and destination connections.
// B a source of A is the same fact as A a destination of B.
//
// Connection events: each connect or disconnect sends, in order, the
// about-to events (either end may refuse a connect), the connecting events,
// changes the lists, then sends the connected events; ConnectionEvent is the
// hook subclasses override (calling the base). Scene membership, attributes
// learning their node and take-node channels are reactions to these events.
//
// Property connections: a source may be tied to named properties of its
// destination instead of to the object itself (a texture to a material's
// "NormalMap"): see AddPropertySource.
//
// Scene membership: an object belongs to the scene it is a source of.
// Connecting an object as a source of a scene, or of an object that belongs to
// a scene, brings it and its sources (recursively) into that scene.
//
// Deep trees are walked iteratively (attach, destroy): a 10,000-node chain
// must not exhaust the stack.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "scene/ConnectionList.h"
#include "scene/KFbxProperty.h"

namespace rigloft {

class KFbxScene;
class KFbxSdkManager;

class KFbxPlug {
 public:
  virtual ~KFbxPlug() = default;
  KFbxPlug(const KFbxPlug&) = delete;
  KFbxPlug& operator=(const KFbxPlug&) = delete;

  static int StaticClassId();
  int GetClassId() const { return classId_; }
  bool IsA(int classId) const;

 protected:
  explicit KFbxPlug(int classId) : classId_(classId) {}

 private:
  int classId_;
};

enum class EConnectionEvent {
  // Received by the destination about a source (other = the source).
  SourceAboutToConnect,  // may refuse
  SourceConnecting,
  SourceConnected,
  SourceAboutToDisconnect,
  SourceDisconnecting,
  SourceDisconnected,
  // Received by the source about a destination (other = the destination).
  DestinationAboutToConnect,  // may refuse
  DestinationConnecting,
  DestinationConnected,
  DestinationAboutToDisconnect,
  DestinationDisconnecting,
  DestinationDisconnected,
};

// Told when a watched object is destroyed (owners that hold objects without
// being connected to them, e.g. the default camera settings).
class KFbxDestroyListener {
 public:
  virtual void ObjectDestroyed(KFbxObject* object) = 0;

 protected:
  ~KFbxDestroyListener() = default;
};

class KFbxObject : public KFbxPlug {
 public:
  static int StaticClassId();

  KFbxSdkManager* Manager() const { return manager_; }
  // Unique per manager for the life of the manager (never reused, unlike an
  // address): lets holders that are not connected tell a live object from a
  // new one at the address of a destroyed one.
  uint64_t Serial() const { return serial_; }

  // Names -------------------------------------------------------------------
  const std::string& Name() const { return name_; }
  const std::string& InitialName() const { return initialName_; }
  void SetName(const std::string& name) { name_ = name; }
  // Class prefix ("Model::", "Geometry::"...) + Name(), nothing stripped.
  std::string PrefixedName() const;
  int ClassKind() const;
  // Empty for a plain object; each class defines its own.
  virtual std::string TypeName() const { return std::string(); }

  // Connections -------------------------------------------------------------
  // False for null, this object itself, or when either end refuses.
  bool AddSource(KFbxObject* source);
  bool RemoveSource(KFbxObject* source);
  bool IsSource(const KFbxObject* object) const { return object && sources_.Contains(object); }

  int SourceCount() const { return sources_.Count(); }
  KFbxObject* SourceAt(int index) const { return sources_.At(index); }
  int SourceCount(int classId) const { return sources_.CountOf(classId); }
  KFbxObject* SourceAt(int classId, int index) const { return sources_.AtOf(classId, index); }
  int DestinationCount() const { return destinations_.Count(); }
  KFbxObject* DestinationAt(int index) const { return destinations_.At(index); }
  int DestinationCount(int classId) const { return destinations_.CountOf(classId); }
  KFbxObject* DestinationAt(int classId, int index) const { return destinations_.AtOf(classId, index); }
  template <class T>
  int SourceCount() const {
    return SourceCount(T::StaticClassId());
  }
  template <class T>
  T* SourceAt(int index) const {
    return static_cast<T*>(SourceAt(T::StaticClassId(), index));
  }
  template <class T>
  int DestinationCount() const {
    return DestinationCount(T::StaticClassId());
  }
  template <class T>
  T* DestinationAt(int index) const {
    return static_cast<T*>(DestinationAt(T::StaticClassId(), index));
  }
  // All sources of a class in order (a view valid until the list changes).
  const std::vector<KFbxObject*>& SourcesOf(int classId) const { return sources_.AllOf(classId); }

  // Property connections -------------------------------------------------------
  // Ties source to the property of this object named property: the
  // connection a reader looks a texture up by (a material's "NormalMap",
  // "EmissiveColor", or a name of its own). The name is what the files
  // write; this object need not hold a property of that name. The source
  // becomes a source of this object (AddSource) unless it is one already,
  // with all that brings (it joins this object's scene, it is not owned),
  // and the tie lasts as long as that connection: RemoveSource, or
  // destroying either end, unties it from every property. A source tied to
  // properties is written as tied to those properties only, not to the
  // object. False for null, this object, an empty name, or a refused
  // connection; true, nothing added, when the tie exists already. Ties are
  // few per object (a material's maps): kept in a plain list.
  bool AddPropertySource(const std::string& property, KFbxObject* source);
  struct PropertySource {
    const std::string* property;  // interned in the manager
    KFbxObject* source;
  };
  // Every tie, in the order made (a view valid until the next change).
  const std::vector<PropertySource>& PropertySources() const { return propertySources_; }
  // Whether source is tied to any property of this object.
  bool IsPropertySource(const KFbxObject* source) const;

  // Scene membership ----------------------------------------------------------
  KFbxScene* Scene() const { return scene_; }
  // With a scene: joins it (unless this object belongs to another scene) and
  // brings along every source that belongs to no scene. With null: leaves its
  // scene.
  void AttachToScene(KFbxScene* scene);

  // Destruction ---------------------------------------------------------------
  // Destroys this object and the sources it owns (OwnsSource); every other
  // source only loses its connection. The object is gone afterwards.
  void DestroyObject(bool deep = false);
  void SetDestroyListener(KFbxDestroyListener* listener) { destroyListener_ = listener; }

  // Properties ----------------------------------------------------------------
  int PropertyCount() const { return static_cast<int>(properties_.size()); }
  KFbxProperty PropertyAt(int index) const;
  KFbxProperty FindProperty(const std::string& name, bool caseSensitive = true) const;
  // An existing property of that name, or a new zero-valued one without flags.
  KFbxProperty FindOrCreateProperty(const std::string& name, KDataType type, const std::string& label = {});
  // Removes the most recently added property (temporary properties a record
  // writer adds and takes away again); handles on the others stay valid.
  // False when there is none.
  bool DestroyLastProperty();

  // Called by KFbxProperty after a successful SetValue.
  virtual void PropertyChanged(KFbxProperty& property);

 protected:
  KFbxObject(KFbxSdkManager& manager, int classId, const char* name);
  ~KFbxObject() override;

  // Appends a property with a registered data type name, flags and value
  // zero-filled; callers set the default right after.
  KFbxProperty AddProperty(const char* name, const char* dataTypeName, unsigned flags = FlagNone);

  // Connection hook; return false on an about-to event to refuse. Overrides
  // must call the base.
  virtual bool ConnectionEvent(EConnectionEvent event, KFbxObject* other);
  // Whether destroying this object destroys this source with it.
  virtual bool OwnsSource(KFbxObject* source, bool deep) const;
  // Last words before the object is freed (still connected to nothing).
  virtual void BeforeDestroy() {}

 private:
  friend class KFbxSdkManager;
  static bool Connect(KFbxObject* destination, KFbxObject* source);
  static bool Disconnect(KFbxObject* destination, KFbxObject* source, bool forced);
  // A forced Disconnect that never fails: used while destroying.
  static void CutConnection(KFbxObject* destination, KFbxObject* source) noexcept;
  // Unties a source that is no longer a source from every property
  // (allocates nothing).
  void ForgetPropertySource(const KFbxObject* source) noexcept;

  KFbxSdkManager* manager_;
  uint64_t serial_ = 0;
  std::string initialName_;
  std::string name_;
  std::deque<PropertyData> properties_;  // deque: handles stay valid on growth
  ConnectionList sources_;
  ConnectionList destinations_;
  std::vector<PropertySource> propertySources_;
  KFbxScene* scene_ = nullptr;
  KFbxDestroyListener* destroyListener_ = nullptr;
};

// The prefix written before an object's name for a class kind.
const char* ClassKindPrefix(int kind);

}  // namespace rigloft
