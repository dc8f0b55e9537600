// KFbxTakeInfo: what a scene keeps about one take (its time spans and
// comment). The take operations that fill it come with the takes.
#pragma once

#include <string>

#include "stream/KTime.h"

namespace rigloft {

struct KFbxTakeInfo {
  std::string name;
  std::string comment;
  bool selected = true;
  KTime localStart{0}, localStop{0};
  KTime referenceStart{0}, referenceStop{0};
};

}  // namespace rigloft
