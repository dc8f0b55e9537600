// GlobalLightSettings: a scene's ambient light and fog (written in the
// "Version5" section). Shadow planes are not supported: the export never
// makes one, so the count is always 0.
#pragma once

#include "scene/KFbxTypes.h"

namespace rigloft {

struct GlobalLightSettings {
  Double4 ambientColor{0.4, 0.4, 0.4, 0.0};
  bool fogEnable = false;
  int fogMode = 0;
  Double4 fogColor{1.0, 1.0, 1.0, 0.0};
  double fogDensity = 0.002;
  double fogStart = 0.3;
  double fogEnd = 1000.0;
  int ShadowPlaneCount() const { return 0; }
};

}  // namespace rigloft
