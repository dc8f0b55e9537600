// KFbxTexture: an image texture ("TextureVideoClip") that meshes refer to
// through their texture layer elements, written as a "Texture" record. Its
// image is held by a KFbxVideo source (the first one), whose file path,
// relative file path and name the texture keeps in step with.
//
// Paths are UTF-8 texts. Properties in order: "Translation", "Rotation",
// "Scaling", "Texture alpha" (animatable), "TextureTypeUse",
// "CurrentTextureBlendMode", "UseMaterial", "UseMipMap",
// "CurrentMappingType", "UVSwap", "WrapModeU", "WrapModeV",
// "TextureRotationPivot", "TextureScalingPivot", "VideoProperty".
#pragma once

#include <string>

#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

class KFbxVideo;

class KFbxTexture : public KFbxTakeNodeContainer {
 public:
  static int StaticClassId();
  KFbxTexture(KFbxSdkManager& manager, int classId, const char* name);

  std::string TypeName() const override { return "TextureVideoClip"; }

  // False (nothing changed) for an empty text; otherwise stored and passed on
  // to the video source when its path differs.
  bool SetFilePath(const std::string& path);
  bool SetRelativeFilePath(const std::string& path);
  const std::string& FilePath() const { return filePath_; }
  const std::string& RelativeFilePath() const { return relativeFilePath_; }
  void SetMediaName(const std::string& name) { mediaName_ = name; }
  const std::string& MediaName() const { return mediaName_; }
  // The first video source, null when none.
  KFbxVideo* Video() const;

  void SetTextureUseCode(int code);
  void SetMappingCode(int code);
  void SetPlanarNormalCode(int code);
  void SetMaterialUseCode(int code);
  void SetUVSwapFlag(bool swap);
  void SetUVTranslation(double u, double v);
  void SetUVRotation(double u, double v, double w);
  void SetUVScaling(double u, double v);
  void SetAlphaSource(int source) { alphaSource_ = source; }
  void SetCropping(int left, int top, int right, int bottom);

  int MappingCode() const { return mappingCode_; }
  int PlanarNormalCode() const { return planarNormalCode_; }
  int AlphaSource() const { return alphaSource_; }
  const int* Cropping() const { return cropping_; }
  const Double2& ModelUVTranslation() const { return modelUVTranslation_; }
  const Double2& ModelUVScaling() const { return modelUVScaling_; }

 protected:
  bool ConnectionEvent(EConnectionEvent event, KFbxObject* other) override;

 private:
  std::string filePath_, relativeFilePath_, mediaName_;
  Double2 modelUVTranslation_{0, 0};
  Double2 modelUVScaling_{1, 1};
  int alphaSource_ = 0;
  int cropping_[4] = {0, 0, 0, 0};
  int mappingCode_ = 6;
  int planarNormalCode_ = 0;
};

}  // namespace rigloft
