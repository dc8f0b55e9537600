// rigloft demo [--ascii] [OUT.fbx]
#include <iostream>
#include <string>

#include "input/SceneFile.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/DemoScene.h"
#include "tools/rigloft/ExportRunner.h"

namespace rigloft::tools {

namespace {
// Goes to stdout with status 0 for --help, and to stderr after the problem line for wrong usage.
const char* const kUsage =
    "usage: rigloft demo [--ascii] [OUT.fbx]\n"
    "\n"
    "Exports the built-in sample scene (examples/demo.json: a textured,\n"
    "vertex-coloured, skinned arm with three bones, two materials and two\n"
    "animations) through the plug-in with the dialog's defaults (with\n"
    "--ascii: Ascii checked).\n"
    "OUT.fbx defaults to demo.fbx in the current directory, where the log\n"
    "goes too. Exit status as for 'rigloft export'.\n";
}  // namespace

// Parses the embedded JSON with the scene file parser and moves the result into ExportRunner::Run,
// whose status it returns. Apart from the plug-in path and the ASCII choice, the request keeps its
// defaults. A parse failure gives kExitFailed rather than kExitUsage, since the user supplied no
// scene.
int RunDemoExport(const std::string& outputUtf8, const std::string& pluginPath, bool ascii) {
  input::HostScene scene;
  std::string error;
  input::InputFailure failure = input::InputFailure::kBadInput;
  if (!input::SceneFile::ParseText(DemoSceneJson(), "demo.json", scene, error, &failure)) {
    // Out of memory says nothing against the scene.
    std::cerr << "rigloft demo: " << (failure == input::InputFailure::kSystem ? "" : "the built-in scene is broken: ")
              << error << "\n";
    return kExitFailed;
  }
  ExportRequest request;
  request.pluginPath = pluginPath;
  request.choices.format.ascii = ascii;
  return ExportRunner::Run(std::move(scene), outputUtf8, request, std::cout, std::cerr);
}

int RunDemoCommand(int argc, char** argv) {
  std::string output;
  bool ascii = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitSuccess;
    }
    if (arg == "--ascii") {
      ascii = true;
      continue;
    }
    // A lone "-" has size 1 and so passes as an output name.
    if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "rigloft demo: unknown option " << arg << "\n\n" << kUsage;
      return kExitUsage;
    }
    // The empty string stands for "no output yet", so an empty argument counts as none and
    // demo.fbx is still used.
    if (!output.empty()) {
      std::cerr << "rigloft demo: too many arguments\n\n" << kUsage;
      return kExitUsage;
    }
    output = arg;
  }
  // The empty plug-in path selects the default plug-in.
  return RunDemoExport(output.empty() ? "demo.fbx" : output, "", ascii);
}

}  // namespace rigloft::tools
