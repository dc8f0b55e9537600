/*
 * Stores a clip's playback properties and image paths, and forwards each new path to the first
 * texture the clip feeds. The path is stored before it is forwarded, because the texture compares
 * it with its own copy to decide whether to call back.
 */
#include "scene/KFbxVideo.h"

#include "scene/KFbxSdkManager.h"
#include "scene/KFbxTexture.h"

namespace rigloft {

namespace {
// Position of "Path" among the constructor's AddProperty calls, counted from 0; a property added
// ahead of it shifts this number.
constexpr int kPathProperty = 4;
}  // namespace

int KFbxVideo::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxVideo");
  return id;
}

KFbxVideo::KFbxVideo(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {
  AddProperty("FrameRate", "Number").Set(0.0);
  AddProperty("LastFrame", "Integer").Set(int32_t{0});
  AddProperty("Width", "Integer").Set(int32_t{0});
  AddProperty("Height", "Integer").Set(int32_t{0});
  AddProperty("Path", "charptr").Set(std::string());
  AddProperty("StartFrame", "Integer").Set(int32_t{0});
  AddProperty("StopFrame", "Integer").Set(int32_t{0});
  AddProperty("PlaySpeed", "Number").Set(1.0);
  AddProperty("Offset", "Time").Set(KTime(0));
  AddProperty("InterlaceMode", "Enum").Set(int32_t{0});
  AddProperty("FreeRunning", "Bool").Set(false);
  AddProperty("Loop", "Bool").Set(false);
  AddProperty("AccessMode", "Enum").Set(int32_t{0});
  CreateTakeNode("Default");
}

KFbxTexture* KFbxVideo::Texture() const { return DestinationAt<KFbxTexture>(0); }

bool KFbxVideo::SetFilePath(const std::string& path) {
  if (path.empty()) return false;
  // An unchanged path returns here, so neither the property nor the texture is written again.
  if (path == filePath_) return true;
  filePath_ = path;
  PropertyAt(kPathProperty).Set(path);
  if (KFbxTexture* texture = Texture()) texture->SetFilePath(path);
  return true;
}

bool KFbxVideo::SetRelativeFilePath(const std::string& path) {
  if (path.empty()) return false;
  if (path == relativeFilePath_) return true;
  // Unlike the absolute path, this one has no property to update.
  relativeFilePath_ = path;
  if (KFbxTexture* texture = Texture()) texture->SetRelativeFilePath(path);
  return true;
}

}  // namespace rigloft
