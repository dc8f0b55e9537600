// GlobalTimeSettings: a scene's frame rate and time line (written in the
// "Version5" section). Time markers are not supported (the export makes none).
#pragma once

#include "stream/KTime.h"

namespace rigloft {

struct GlobalTimeSettings {
  int timeMode = kTimeMode30;
  int timeFormat = 1;
  bool snapOnFrames = false;
  int referenceTimeIndex = -1;
  KTime timeLineStart{0};
  KTime timeLineStop{KTime::kTicksPerSecond};
};

}  // namespace rigloft
