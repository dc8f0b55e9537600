/*
 * Builds a scene's standing objects, screens what may be connected to it, and answers its
 * class-based lists. The constructor creates the objects through the manager and attaches them;
 * ConnectionEvent later clears the matching raw pointer when one of them leaves. The lists keep no
 * state here: each call turns a class into an id and asks the scene's sources by that id.
 */
#include "scene/KFbxScene.h"

#include "scene/KFbxCameraSwitcher.h"
#include "scene/KFbxGlobalSettings.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNodeAttribute.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

int KFbxScene::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxScene");
  return id;
}

// The manager records an object only after its factory returns, so these standing objects enter
// its list before the scene itself does. The root is attached first and therefore precedes the
// switcher node in the node list.
KFbxScene::KFbxScene(KFbxSdkManager& manager, int classId, const char* name) : KFbxObject(manager, classId, name) {
  root_ = manager.CreateObject<KFbxNode>("RootNode");
  if (root_) root_->AttachToScene(this);
  switcherNode_ = manager.CreateObject<KFbxNode>("Camera Switcher");
  if (switcherNode_) {
    switcherNode_->AttachToScene(this);
    switcherNode_->SetVisibility(false);
    switcherNode_->SetShadingMode(1);
    switcherNode_->SetNodeAttribute(manager.CreateObject<KFbxCameraSwitcher>(""));
  }
  cameraSettings_ = std::make_unique<GlobalCameraSettings>(manager);
  globalSettings_ = manager.CreateObject<KFbxGlobalSettings>("GlobalSettings");
  if (globalSettings_) AddSource(globalSettings_);
}

KFbxScene::~KFbxScene() = default;

// CameraSettings() dereferences this pointer, so it must not be called from here on.
void KFbxScene::BeforeDestroy() { cameraSettings_.reset(); }

bool KFbxScene::ConnectionEvent(EConnectionEvent event, KFbxObject* other) {
  if (event == EConnectionEvent::SourceAboutToConnect) {
    // An object without a scene passes; a repeated connection or a foreign scene is refused before
    // the base class acts.
    if (IsSource(other) || (other->Scene() && other->Scene() != this)) {
      error_.SetError(ErrorCode::kObjectAlreadyOwned);
      return false;
    }
  }
  if (!KFbxObject::ConnectionEvent(event, other)) return false;
  if (event == EConnectionEvent::SourceDisconnected) {
    // The pointer is only compared, never followed. Clearing it keeps Root() and its siblings from
    // returning an object that has left.
    if (other == root_) root_ = nullptr;
    if (other == switcherNode_) switcherNode_ = nullptr;
    if (other == globalSettings_) globalSettings_ = nullptr;
  }
  return true;
}

int KFbxScene::NodeCount() const { return SourceCount(KFbxNode::StaticClassId()); }
KFbxNode* KFbxScene::NodeAt(int index) const { return SourceAt<KFbxNode>(index); }

// An unknown name gives id -1 and so a count of 0. Each call repeats the name lookup.
int KFbxScene::CountOf(const char* className) const {
  const int id = KFbxSdkManager::ClassIdOf(className);
  return id < 0 ? 0 : SourceCount(id);
}

KFbxObject* KFbxScene::AtOf(const char* className, int index) const {
  const int id = KFbxSdkManager::ClassIdOf(className);
  return id < 0 ? nullptr : SourceAt(id, index);
}

int KFbxScene::TakeNodeContainerCount() const { return CountOf("KFbxTakeNodeContainer"); }
KFbxTakeNodeContainer* KFbxScene::TakeNodeContainerAt(int i) const {
  // Only take node containers are filed under that class.
  return static_cast<KFbxTakeNodeContainer*>(AtOf("KFbxTakeNodeContainer", i));
}
int KFbxScene::MaterialCount() const { return CountOf("KFbxSurfaceMaterial"); }
KFbxObject* KFbxScene::MaterialAt(int i) const { return AtOf("KFbxSurfaceMaterial", i); }
int KFbxScene::TextureCount() const { return CountOf("KFbxTexture"); }
KFbxObject* KFbxScene::TextureAt(int i) const { return AtOf("KFbxTexture", i); }
int KFbxScene::VideoCount() const { return CountOf("KFbxVideo"); }
KFbxObject* KFbxScene::VideoAt(int i) const { return AtOf("KFbxVideo", i); }
int KFbxScene::DeformerCount() const { return CountOf("KFbxDeformer"); }
KFbxObject* KFbxScene::DeformerAt(int i) const { return AtOf("KFbxDeformer", i); }
int KFbxScene::PoseCount() const { return CountOf("KFbxPose"); }
KFbxObject* KFbxScene::PoseAt(int i) const { return AtOf("KFbxPose", i); }
int KFbxScene::NodeAttributeCount() const { return SourceCount(KFbxNodeAttribute::StaticClassId()); }
KFbxObject* KFbxScene::NodeAttributeAt(int i) const { return SourceAt(KFbxNodeAttribute::StaticClassId(), i); }

}  // namespace rigloft
