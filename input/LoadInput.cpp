/*
 * Loads a scene from a path or from memory, choosing between the glTF and scene-file parsers by
 * the content. LoadInput hands the file's bytes to LoadInputBytes through a callback, so both
 * entries share one parsing path. Each builds a local SceneImport and moves it into the caller's
 * result as its last step. Running out of memory is caught in both and reported as a system
 * failure.
 */
#include "input/LoadInput.h"

#include <new>

#include "input/GltfFile.h"
#include "input/InputFile.h"
#include "input/SceneFile.h"

namespace rigloft::input {

bool LoadInputBytes(std::string_view content, const std::string& displayPath, const std::string& outputUtf8,
                    SceneImport& result, std::string& error, InputFailure* failure) {
  // Set up front, so a parser that returns false without writing failure leaves the input at
  // fault. It is written on success too, and so means something only after a false return.
  if (failure) *failure = InputFailure::kBadInput;
  try {
    SceneImport import;
    if (GltfFile::IsGltf(content)) {
      if (!GltfFile::Parse(content, displayPath, outputUtf8, import, error, failure)) return false;
    } else if (!SceneFile::ParseText(content, displayPath, import.scene, error, failure)) {
      return false;
    } else {
      // A scene names its texture files (from the current directory, where
      // the plug-in resolves them).
      const auto& materials = import.scene.materials;
      // Materials without a texture are passed over; the index in the description is the position
      // in the materials array, counted from zero.
      for (size_t i = 0; i < materials.size(); ++i)
        if (!materials[i].texture.empty())
          import.inputFiles.push_back({materials[i].texture, "the texture of materials[" + std::to_string(i) + "] (\"" +
                                                                 materials[i].name + "\")"});
    }
    result = std::move(import);
    return true;
  } catch (const std::bad_alloc&) {
    error = displayPath + ": out of memory reading it";
    if (failure) *failure = InputFailure::kSystem;
    return false;
  }
}

bool LoadInput(const std::string& utf8Path, const std::string& outputUtf8, SceneImport& result, std::string& error,
               InputFailure* failure) {
  // Two separate causes, because reading and parsing can each fail and the caller gets just one
  // answer.
  InputFailure fileFailure = InputFailure::kBadInput, parseFailure = InputFailure::kBadInput;
  try {
    SceneImport import;
    bool parsed = false, parseOk = false;
    const bool read = InputFile::ParseWhole(
        utf8Path, error,
        [&](std::string_view bytes, std::string& problem) {
          parseOk = LoadInputBytes(bytes, utf8Path, outputUtf8, import, problem, &parseFailure);
          // Set after the parse returns, so it tells a file that never reached the parser from one
          // whose content was refused.
          parsed = true;
          return parseOk;
        },
        &fileFailure);
    if (!read) {
      // The file could not be read, or its content not parsed; or it was
      // cut short while it was read, which is the input's own trouble.
      if (failure) *failure = !parsed ? fileFailure : !parseOk ? parseFailure : InputFailure::kBadInput;
      return false;
    }
    result = std::move(import);
    return true;
  } catch (const std::bad_alloc&) {
    error = utf8Path + ": out of memory reading it";
    if (failure) *failure = InputFailure::kSystem;
    return false;
  }
}

}  // namespace rigloft::input
