// The built-in sample scene: the bytes of examples/demo.json, embedded at
// build time so that the file stays the one source of truth.
#pragma once

#include <string>

namespace rigloft::tools {

// The JSON text of examples/demo.json.
std::string DemoSceneJson();

// Exports the demo scene to outputUtf8 with the dialog's defaults through the
// plug-in at pluginPath (empty: the default plug-in). Exit status as for
// "rigloft export".
int RunDemoExport(const std::string& outputUtf8, const std::string& pluginPath, bool ascii = false);

}  // namespace rigloft::tools
