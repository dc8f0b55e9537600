#include "scene/KFbxCameraSwitcher.h"

#include <memory>

#include "stream/KFbx.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxCameraSwitcher::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxCameraSwitcher");
  return id;
}

KFbxCameraSwitcher::KFbxCameraSwitcher(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxNodeAttribute(manager, classId, name) {
  AddProperty("Camera Index", "Integer", FlagAnimatable | FlagPlus).Set(int32_t{100});
}

void KFbxCameraSwitcher::AddChannels(KFbxTakeNode& take) const {
  if (take.Root().FindChannel("Camera Index")) return;
  KFCurveNode* channel = take.Root().FindOrAddChannel("Camera Index", true);
  channel->Curve()->SetDefaultValue(1.0f);
}

void KFbxCameraSwitcher::WriteModelContent(KFbx& stream, const KFbxNode& node, bool modelOption) const {
  if (!modelOption) {
    WriteTypeFlags(stream, {"Null"});
    return;
  }
  stream.BeginRecord("Version");
  stream.WriteInt(101);
  stream.EndRecord();
  stream.WriteStringRecord("Name", "Model::Camera Switcher");
  int cameraId = 0;
  if (KFbxTakeNode* take = node.DefaultTakeNode()) {
    if (KFCurve* curve = take->CurveAt("Camera Index")) {
      // Truncated like any int conversion, but a value no int can hold
      // (NaN, huge) writes 0 instead of undefined behaviour.
      const float value = curve->DefaultValue();
      if (value > -2147483648.0f && value < 2147483648.0f) cameraId = static_cast<int>(value);
    }
  }
  stream.BeginRecord("CameraId");
  stream.WriteInt(cameraId);
  stream.EndRecord();
  stream.BeginRecord("CameraName");
  stream.WriteInt(100);
  stream.EndRecord();
  stream.BeginRecord("CameraIndexName");
  for (const std::string& name : cameraNames_) stream.WriteString(name);
  stream.EndRecord();
}

}  // namespace rigloft
