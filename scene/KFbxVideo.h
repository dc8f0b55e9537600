// KFbxVideo: the clip that holds a texture's image file, written as a
// "Video" record of type "Clip". Paths are UTF-8 texts; setting one passes it
// on to the texture the video is a source of.
//
// A video may also hold the image file's bytes (SetContent): files that can
// carry them (7.4, as the video's "Content") then hold the image itself, and
// keep its paths beside it for readers that look for the file; 6.1 files
// never carry them. A texture made without a video gets one from the
// pre-write pass, without content: a converter that embeds an image makes
// the video itself and connects it to its texture (AddSource). The video
// owns its copy of the bytes (the image file as stored: PNG, JPEG...).
#pragma once

#include <string>
#include <utility>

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
  // The image file's bytes, empty when the file is only referred to.
  void SetContent(std::string bytes) { content_ = std::move(bytes); }
  const std::string& Content() const { return content_; }
  // The texture this video is a source of (its first one), null when none.
  KFbxTexture* Texture() const;

 private:
  std::string filePath_, relativeFilePath_;
  std::string content_;
  bool useMipMap_ = false;
};

}  // namespace rigloft
