// libFuzzer target: the substitute host's scene file parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rigloft::input::HostScene scene;
  std::string error;
  rigloft::input::SceneFile::Parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json", scene, error);
  return 0;
}
