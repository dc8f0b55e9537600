// Reads a scene file (UTF-8 JSON, "rigloft-scene" version 1) into a HostScene
// and validates it strictly, so that nothing reaching the plug-in can break a
// promise the real host and bone plug-in keep (indices in range, counts that
// match, texts the host's code page can hold within its buffers).
//
// Errors are one line: the file's display name, the JSON path of the bad
// value, what was expected, e.g.
//   walk.json: $.skins[0].weights[12][1][0]: bone 9 does not exist (4 bones)
// Unknown and duplicate keys are errors. Only the first error is reported.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/HostScene.h"
#include "input/InputFile.h"

namespace rigloft::input {

class SceneFile {
 public:
  // Byte capacity in code page 932, terminator excluded: the host's name
  // buffers hold 64 bytes, its texture path buffers 260.
  static constexpr size_t kNameCapacity = 63;
  static constexpr size_t kTexturePathCapacity = 259;

  // Parses JSON text. displayName starts every error message. On failure
  // returns false, sets error (and its kind in failure, when given: out of
  // memory or no text converter is kSystem) and leaves scene untouched.
  static bool Parse(const std::string& text, const std::string& displayName, HostScene& scene, std::string& error);
  static bool ParseText(std::string_view text, const std::string& displayName, HostScene& scene, std::string& error,
                        InputFailure* failure = nullptr);

  // Reads and parses the file at a UTF-8 path (see InputFile: read once, a
  // pipe too); the path as given names the file in messages.
  static bool Load(const std::string& utf8Path, HostScene& scene, std::string& error);
};

}  // namespace rigloft::input
