/*
 * Turns the bytes of an input into a SceneImport, choosing the glTF reader or the scene text
 * reader by the content, not by the path. LoadInput gets the bytes through InputFile::ParseWhole
 * and passes them to LoadInputBytes, which picks the reader. Both work on a local import and move
 * it into result as the last step, so a failed read leaves the caller's result as it was.
 */
#include "host/LoadInput.h"

#include <new>

#include "host/GltfFile.h"
#include "host/InputFile.h"
#include "host/SceneFile.h"

namespace rigloft::host {

bool LoadInputBytes(std::string_view content, const std::string& displayPath, const std::string& outputUtf8,
                    SceneImport& result, std::string& error) {
  try {
    SceneImport import;
    if (GltfFile::IsGltf(content)) {
      if (!GltfFile::Parse(content, displayPath, outputUtf8, import, error)) return false;
    } else if (!SceneFile::ParseText(content, displayPath, import.scene, error)) {
      return false;
    } else {
      // A scene names its texture files (from the current directory, where
      // the plug-in resolves them).
      const auto& materials = import.scene.materials;
      for (size_t i = 0; i < materials.size(); ++i)
        if (!materials[i].texture.empty())
          import.inputFiles.push_back(
              {materials[i].texture, "the texture of materials[" + std::to_string(i) + "] (\"" + materials[i].name + "\")"});
    }
    result = std::move(import);
    return true;
  } catch (const std::bad_alloc&) {
    // Only running out of memory becomes an error text here; other exceptions go on to the caller.
    error = displayPath + ": not enough memory to read it";
    return false;
  }
}

bool LoadInput(const std::string& utf8Path, const std::string& outputUtf8, SceneImport& result, std::string& error) {
  SceneImport import;
  if (!InputFile::ParseWhole(utf8Path, error, [&](std::string_view bytes, std::string& problem) {
        return LoadInputBytes(bytes, utf8Path, outputUtf8, import, problem);
      }))
    return false;
  result = std::move(import);
  return true;
}

}  // namespace rigloft::host
