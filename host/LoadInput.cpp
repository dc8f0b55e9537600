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
    }
    result = std::move(import);
    return true;
  } catch (const std::bad_alloc&) {
    error = displayPath + ": not enough memory to read it";
    return false;
  }
}

bool LoadInput(const std::string& utf8Path, const std::string& outputUtf8, SceneImport& result, std::string& error) {
  InputFile file;
  if (!file.Open(utf8Path, true, error)) return false;
  SceneImport import;
  std::string problem;
  const bool ok = LoadInputBytes(file.Bytes(), utf8Path, outputUtf8, import, problem);
  // A file cut short while it was read gives zeros past its new end, and
  // what was read from them means nothing.
  if (file.Changed()) {
    error = utf8Path + ": changed while it was being read; nothing was converted";
    return false;
  }
  if (!ok) {
    error = problem;
    return false;
  }
  result = std::move(import);
  return true;
}

}  // namespace rigloft::host
