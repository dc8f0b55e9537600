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
// another scene (error 2): an object has one scene, so it is destroyed once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stream/ErrorState.h"
#include "scene/GlobalCameraSettings.h"
#include "scene/GlobalLightSettings.h"
#include "scene/GlobalTimeSettings.h"
#include "scene/KFbxObject.h"
#include "scene/KFbxTakeInfo.h"

namespace rigloft {

class KFbxGlobalSettings;
class KFbxNode;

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
  KFbxObject* TakeNodeContainerAt(int index) const;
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

  // Takes (the operations that create them come later).
  const std::string& CurrentTakeName() const { return currentTakeName_; }
  void SetCurrentTakeName(const std::string& name) { currentTakeName_ = name; }
  std::vector<KFbxTakeInfo>& TakeInfos() { return takeInfos_; }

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
