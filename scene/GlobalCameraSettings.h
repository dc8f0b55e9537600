// GlobalCameraSettings: a scene's seven default cameras ("Producer
// Perspective", "Producer Top", "Producer Bottom", "Producer Front",
// "Producer Back", "Producer Right", "Producer Left"), the default camera name
// and the default viewing mode.
//
// The camera nodes are created through the manager and owned by these
// settings, never attached to the scene; they die with the settings (the
// scene's). A node destroyed from outside is forgotten here (ProducerNodeAt
// then answers null).
#pragma once

#include <string>

#include "scene/KFbxObject.h"

namespace rigloft {

class KFbxCamera;
class KFbxNode;
class KFbxSdkManager;

class GlobalCameraSettings final : private KFbxDestroyListener {
 public:
  static constexpr int kCameraCount = 7;

  explicit GlobalCameraSettings(KFbxSdkManager& manager);
  ~GlobalCameraSettings();
  GlobalCameraSettings(const GlobalCameraSettings&) = delete;
  GlobalCameraSettings& operator=(const GlobalCameraSettings&) = delete;

  void ResetProducerCameras();
  const std::string& DefaultCameraName() const { return defaultCameraName_; }
  int ViewingMode() const { return viewingMode_; }
  KFbxNode* ProducerNodeAt(int index) const;  // 0..6, null outside or when gone
  KFbxCamera* ProducerCameraAt(int index) const;

  static const char* ProducerName(int index);

 private:
  void ObjectDestroyed(KFbxObject* object) override;

  std::string defaultCameraName_;
  int viewingMode_ = 0;
  void ReleaseNodes();  // destroys the nodes (and their cameras) still held

  KFbxNode* nodes_[kCameraCount] = {};
};

}  // namespace rigloft
