// What reading an input file gives the export: the host scene, notes for the
// user, and the images an asset embeds, to be written beside the output.
#pragma once

#include <string>
#include <vector>

#include "input/HostScene.h"

namespace rigloft::input {

// An image embedded in an asset, to be written beside the output file.
struct SceneImageFile {
  std::string path;   // UTF-8, in the output's folder
  std::string bytes;  // the image file as stored in the asset
  int material = -1;  // the scene material whose texture it is
};

// A file the input reads or names besides itself: a glTF asset's external
// buffers and images, a scene's texture files. The export writes over none
// of them (the command refuses an output that is one).
struct SceneInputFile {
  std::string path;  // UTF-8, as reached from the current directory
  std::string what;  // what names it, e.g. buffers[0] ("mesh data")
};

struct SceneImport {
  HostScene scene;
  std::vector<std::string> notes;      // one line each, without the file name
  std::vector<SceneImageFile> images;  // written by the command line, beside the output
  std::vector<SceneInputFile> inputFiles;
};

}  // namespace rigloft::input
