// KFbxCameraSwitcher: the attribute of a scene's camera switcher node. After
// "Color" it has "Camera Index" (Integer, animatable, 100) and it keeps a list
// of camera names (empty). Attached to a node it adds the channel
// "Camera Index" (curve default 1) to the node's take nodes; the "CameraId"
// of the Model record is that curve's default in the "Default" take node.
#pragma once

#include <string>
#include <vector>

#include "scene/KFbxNodeAttribute.h"

namespace rigloft {

class KFbxCameraSwitcher : public KFbxNodeAttribute {
 public:
  static int StaticClassId();
  KFbxCameraSwitcher(KFbxSdkManager& manager, int classId, const char* name);

  int AttributeType() const override { return eCameraSwitcher; }
  std::string TypeName() const override { return "CameraSwitcher"; }

  std::vector<std::string>& CameraNames() { return cameraNames_; }
  const std::vector<std::string>& CameraNames() const { return cameraNames_; }

  void AddChannels(KFbxTakeNode& take) const override;
  std::vector<std::string> ChannelNames() const override { return {"Camera Index"}; }

 private:
  std::vector<std::string> cameraNames_;
};

}  // namespace rigloft
