/*
 * Turns the bytes of a glTF asset into an AssetScene, and a failed read into an error line.
 * ReadGltfAsset parses the document, adds up its bytes and those of its buffer files, and runs an
 * AssetReader whose passes fill a local scene in a fixed order. The caller's result is assigned
 * only after every pass has succeeded. ReadBudget carries one running allowance through the whole
 * read.
 */
#include "input/GltfAsset.h"

#include <filesystem>
#include <new>

#include "input/GltfAssetReader.h"

namespace rigloft::input {

namespace gltf {

ReadBudget::ReadBudget(size_t assetBytes) {
  const size_t slack = Accessors::kMaxBytesWithoutView;
  // Tested by division because the product could overflow; a total too large to hold becomes
  // SIZE_MAX. With a factor of 16, a 1 MB asset gets 16 + 64 = 80 MB.
  total_ = assetBytes > (SIZE_MAX - slack) / kFactor ? SIZE_MAX : assetBytes * kFactor + slack;
  left_ = total_;
}

void ReadBudget::Charge(size_t count, size_t each, const std::string& what) {
  // Dividing avoids an overflow of count * each, and a size of 0 costs nothing. A refused charge
  // leaves the allowance as it was.
  if (each == 0 || count <= left_ / each) {
    left_ -= count * each;
    return;
  }
  Fail(what + ": reading it would take what is read of the asset past " + std::to_string(total_ >> 20) + " MB, " +
       std::to_string(kFactor) + " times the asset's size (its data is read over and over)");
}

AssetReader::AssetReader(const Document& doc, const std::string& baseDir, int scene, size_t assetBytes, AssetScene& out)
    : doc_(doc), accessors_(doc), baseDir_(baseDir), sceneOption_(scene), budget_(assetBytes), out_(out) {}

// InputFiles has to follow Images, whose paths it lists.
void AssetReader::Run() {
  ChooseScene();
  NodeTree();
  Meshes();
  Skins();
  Materials();
  Images();
  Animations();
  InputFiles();
}

// The files besides the asset that it reads (its external buffers) or names
// (its external images, used or not): the export writes over none of them.
void AssetReader::InputFiles() {
  for (const Document::FileName& file : doc_.fileNames) out_.inputFiles.push_back({file.path, file.what});
  for (size_t i = 0; i < out_.images.size(); ++i)
    if (!out_.images[i].path.empty())
      out_.inputFiles.push_back({out_.images[i].path, Object("images", i, doc_.images[i].name)});
}

}  // namespace gltf

bool ReadGltfAsset(std::string_view content, const std::string& displayPath, const GltfAssetOptions& options,
                   AssetScene& result, std::string& error, InputFailure* failure) {
  // Set before any work, so every failure but running out of memory is already classed as bad
  // input.
  if (failure) *failure = InputFailure::kBadInput;
  if (content.size() > 0xFFFFFFFFu) {
    error = displayPath + ": larger than 4 GB, which glTF does not allow";
    return false;
  }
  try {
    std::string baseDir = std::filesystem::u8path(displayPath).parent_path().u8string();
    if (baseDir.empty()) baseDir = ".";
    gltf::Document doc;
    gltf::ReadDocument(content, baseDir, doc);
    // The budget counts the asset's own bytes and its buffer files'.
    size_t assetBytes = content.size();
    for (const auto& file : doc.files) assetBytes += file->Bytes().size();
    AssetScene scene;
    gltf::AssetReader(doc, baseDir, options.scene, assetBytes, scene).Run();
    // Checked after the passes, which read the buffers, and before the result is handed over.
    if (doc.Changed()) gltf::Fail("a buffer file changed while it was being read");
    result = std::move(scene);
    return true;
  } catch (const gltf::Error& e) {
    error = displayPath + ": " + e.message;
  } catch (const std::bad_alloc&) {
    error = displayPath + ": out of memory reading the asset";
    if (failure) *failure = InputFailure::kSystem;
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (what.size() > 200) what = what.substr(0, 200) + "...";
    error = displayPath + ": not a readable glTF 2.0 asset: " + what;
  }
  return false;
}

}  // namespace rigloft::input
