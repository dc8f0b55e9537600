// KFbxGlobalSettings: the "GlobalSettings" object of a scene: axis system and
// unit scale as properties ("UpAxis" 1, "UpAxisSign" 1, "FrontAxis" 2,
// "FrontAxisSign" 1, "CoordAxis" 0, "CoordAxisSign" 1, "UnitScaleFactor" 1.0).
#pragma once

#include "scene/KFbxObject.h"

namespace rigloft {

class KFbxGlobalSettings : public KFbxObject {
 public:
  static int StaticClassId();
  KFbxGlobalSettings(KFbxSdkManager& manager, int classId, const char* name);
};

}  // namespace rigloft
