// libFuzzer target: the glTF readers (into the host scene, and into the
// asset model) on arbitrary bytes, as text (.gltf) and as the binary
// container (.glb): the first byte picks the form, so that the fuzzer
// mutates the JSON of a binary asset as freely as a text one. The asset's
// folder is a path that does not exist: no external buffer is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "input/GltfAsset.h"
#include "input/GltfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string content;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t restSize = size - 1;
  if (data[0] & 1) {
    // The rest is the JSON chunk, up to a 0 byte that starts the BIN chunk.
    const char* zero = static_cast<const char*>(std::memchr(rest, 0, restSize));
    const size_t json = zero ? static_cast<size_t>(zero - rest) : restSize;
    const auto put = [&](uint32_t v) { content.append(reinterpret_cast<const char*>(&v), 4); };
    const size_t bin = zero ? restSize - json - 1 : 0;
    const uint32_t total = static_cast<uint32_t>(12 + 8 + json + (zero ? 8 + bin : 0));
    content = "glTF";
    put(2);
    put(total);
    put(static_cast<uint32_t>(json));
    content += "JSON";
    content.append(rest, json);
    if (zero) {
      put(static_cast<uint32_t>(bin));
      content.append("BIN\0", 4);
      content.append(zero + 1, bin);
    }
  } else {
    content.assign(rest, restSize);
  }
  rigloft::input::SceneImport import;
  std::string error;
  rigloft::input::GltfFile::Parse(content, "/nonexistent-fuzz-folder/asset.glb", "/nonexistent-fuzz-folder/out.fbx",
                                  import, error);
  rigloft::input::AssetScene asset;
  rigloft::input::ReadGltfAsset(content, "/nonexistent-fuzz-folder/asset.glb", {}, asset, error);
  return 0;
}
