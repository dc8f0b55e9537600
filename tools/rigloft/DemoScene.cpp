/*
 * Returns the embedded scene bytes as a string, using their stored size rather than a terminator.
 */
#include "tools/rigloft/DemoScene.h"

#include "DemoSceneData.h"

namespace rigloft::tools {

std::string DemoSceneJson() { return std::string(reinterpret_cast<const char*>(kDemoSceneJson), kDemoSceneJsonSize); }

}  // namespace rigloft::tools
