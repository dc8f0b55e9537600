/*
 * Defines a node attribute with one animatable integer property, "Camera Index", and the take
 * channel that goes with it.
 */
#include "scene/KFbxCameraSwitcher.h"

#include <memory>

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
  // An existing channel is kept, so a repeated call does not put its curve default back to 1.
  if (take.Root().FindChannel("Camera Index")) return;
  KFCurveNode* channel = take.Root().FindOrAddChannel("Camera Index", true);
  channel->Curve()->SetDefaultValue(1.0f);
}

}  // namespace rigloft
