// KFbxVideo: the clip that holds a texture's image file, written as a
// "Video" record of type "Clip". Paths are UTF-8 texts; setting one passes it
// on to the texture the video is a source of.
#pragma once

#include <string>

#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

class KFbxTexture;

class KFbxVideo : public KFbxTakeNodeContainer {
 public:
  static int StaticClassId();
  KFbxVideo(KFbxSdkManager& manager, int classId, const char* name);

  std::string TypeName() const override { return "Clip"; }

  // False for an empty text; true without change for the current path;
  // otherwise stored (and the "Path" property with it) and passed on to the
  // texture.
  bool SetFilePath(const std::string& path);
  bool SetRelativeFilePath(const std::string& path);
  const std::string& FilePath() const { return filePath_; }
  const std::string& RelativeFilePath() const { return relativeFilePath_; }
  bool UseMipMap() const { return useMipMap_; }
  // The texture this video is a source of (its first one), null when none.
  KFbxTexture* Texture() const;

 private:
  std::string filePath_, relativeFilePath_;
  bool useMipMap_ = false;
};

}  // namespace rigloft
