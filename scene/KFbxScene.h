// KFbxScene: the scene object. At creation it makes and holds its standing
// objects: the root node "RootNode" (never written as a Model), the hidden
// "Camera Switcher" node with its KFbxCameraSwitcher attribute, the
// "GlobalSettings" object, the global light, camera (seven default cameras)
// and time settings, the current take name and the take infos.
//
// Every object of the scene is one of its sources; destroying the scene
// destroys them all, and the camera settings with their nodes. The typed
// lists (nodes, materials, ...) are its sources by class, in connection order,
// answered from per-class indexes (no scan per call).
//
// A scene refuses an object that is already one of its sources or belongs to
// another scene (kObjectAlreadyOwned): an object has one scene, so it is destroyed once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/GlobalCameraSettings.h"
#include "scene/GlobalLightSettings.h"
#include "scene/GlobalTimeSettings.h"
#include "scene/KFbxObject.h"
#include "scene/KFbxTakeInfo.h"
#include "stream/ErrorState.h"

namespace rigloft {

class KFbxGlobalSettings;
class KFbxNode;
class KFbxTakeNodeContainer;

class KFbxScene : public KFbxObject {
 public:
  static int StaticClassId();
  KFbxScene(KFbxSdkManager& manager, int classId, const char* name);
  ~KFbxScene() override;

  // Null once the object has been destroyed or taken out of the scene.
  KFbxNode* Root() const { return root_; }
  KFbxNode* SwitcherNode() const { return switcherNode_; }
  KFbxGlobalSettings* GlobalSettingsObject() const { return globalSettings_; }

  GlobalLightSettings& LightSettings() { return light_; }
  GlobalTimeSettings& TimeSettings() { return time_; }
  GlobalCameraSettings& CameraSettings() { return *cameraSettings_; }
  const GlobalLightSettings& LightSettings() const { return light_; }
  const GlobalTimeSettings& TimeSettings() const { return time_; }
  const GlobalCameraSettings& CameraSettings() const { return *cameraSettings_; }

  // Typed lists (sources by class, connection order).
  int NodeCount() const;
  KFbxNode* NodeAt(int index) const;
  int TakeNodeContainerCount() const;
  KFbxTakeNodeContainer* TakeNodeContainerAt(int index) const;
  int MaterialCount() const;
  KFbxObject* MaterialAt(int index) const;
  int TextureCount() const;
  KFbxObject* TextureAt(int index) const;
  int VideoCount() const;
  KFbxObject* VideoAt(int index) const;
  int DeformerCount() const;
  KFbxObject* DeformerAt(int index) const;
  int PoseCount() const;
  KFbxObject* PoseAt(int index) const;
  int NodeAttributeCount() const;
  KFbxObject* NodeAttributeAt(int index) const;
  // Sources of a class by name; 0/null for a class this build does not know.
  int CountOf(const char* className) const;
  KFbxObject* AtOf(const char* className, int index) const;

  // Takes. A take is one take node of that name in each take node container
  // (nodes, materials, textures, ...). kTakeError carries the take texts.
  //
  // CreateTake: CreateTakeNode(name) on every container, in list order, all
  // of them even after a failure; false (kTakeError, "At least one node, texture
  // or material already has a take called <name>") when any failed.
  bool CreateTake(const std::string& name);
  // Makes name the current take and SetCurrentTakeNode(name) on every
  // container; false (kTakeError, "Not all nodes have a take node called <name>")
  // when any container lacks it (those fall back to their "Default").
  bool SetCurrentTake(const std::string& name);
  const std::string& CurrentTakeName() const { return currentTakeName_; }
  void SetCurrentTakeName(const std::string& name) { currentTakeName_ = name; }
  // Every take node name of every container, first occurrence order,
  // "Default" included. Linear in the containers' take nodes.
  std::vector<std::string> TakeNames() const;
  // The first take info of that exact name; null when none. The pointer is
  // valid until the next SetTakeInfo.
  KFbxTakeInfo* TakeInfoOf(const std::string& name);
  // Stores a copy of info (overwriting the one of the same name); false when
  // no container has a take node of that name.
  bool SetTakeInfo(const KFbxTakeInfo& info);
  // The take info of that name; one with default values (selected, no spans)
  // is stored first when there is none. Whether any container has the take
  // is not checked (the caller names a take of TakeNames()). The reference
  // is valid until the next info is stored.
  KFbxTakeInfo& FindOrAddTakeInfo(const std::string& name);
  const std::vector<KFbxTakeInfo>& TakeInfos() const { return takeInfos_; }

  ErrorState& Error() { return error_; }

 protected:
  bool ConnectionEvent(EConnectionEvent event, KFbxObject* other) override;
  bool OwnsSource(KFbxObject*, bool) const override { return true; }
  void BeforeDestroy() override;

 private:
  KFbxNode* root_ = nullptr;
  KFbxNode* switcherNode_ = nullptr;
  KFbxGlobalSettings* globalSettings_ = nullptr;
  GlobalLightSettings light_;
  GlobalTimeSettings time_;
  std::unique_ptr<GlobalCameraSettings> cameraSettings_;
  std::string currentTakeName_;
  std::vector<KFbxTakeInfo> takeInfos_;
  ErrorState error_;
};

}  // namespace rigloft
