// What every file format writes of a take beside its curves: whether it is
// written at all, its spans, and its file name.
#pragma once

#include <string>

namespace rigloft {

class KFbxScene;
struct KFbxTakeInfo;

// The info of a take that is written, or null: "Default" and takes whose
// info is not selected are not. A take without info gets a default one,
// stored in the scene. Spans the info leaves empty (0 to 0) are computed
// from the keys over the camera switcher and the node tree (0 to 1 second
// when nothing is keyed) and stored; computing them makes the take current
// in the scene (containers without it fall back to their "Default").
KFbxTakeInfo* WrittenTakeInfo(KFbxScene& scene, const std::string& name);

// The take's file name: spaces and tabs would split the name in the tools
// that read these files, so they become underscores.
std::string TakeFileName(const std::string& name);

}  // namespace rigloft
