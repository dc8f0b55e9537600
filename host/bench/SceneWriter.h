// Writes a HostScene as a scene file (the format SceneFile reads), so that a
// document built in memory can also be exported through the command line.
// Reading the text back with SceneFile gives the same document: every float
// is written in the shortest form that reads back to the same float.
// Writing streams through a buffer of a few MB: the text is never whole in
// memory unless asked for (SceneFileText).
#pragma once

#include <cstdio>
#include <string>

#include "input/HostScene.h"

namespace rigloft::host::bench {

// False when a write failed.
bool WriteSceneFile(const input::HostScene& scene, std::FILE* out);

std::string SceneFileText(const input::HostScene& scene);

}  // namespace rigloft::host::bench
