/*
 * Builds a texture's properties and translates numeric codes into the property values that go with
 * them. The setters reach properties by position, so the index enumeration and the constructor's
 * order of creation have to agree. Paths are held both here and in the first video source: a
 * setter stores its path and then passes it on, while connecting a video copies that video's paths
 * and name back here.
 */
#include "scene/KFbxTexture.h"

#include <memory>
#include <vector>

#include "scene/KFbxSdkManager.h"
#include "scene/KFbxVideo.h"

namespace rigloft {

namespace {

using Texts = std::shared_ptr<const std::vector<std::string>>;

Texts MakeTexts(std::vector<std::string> texts) {
  return std::make_shared<const std::vector<std::string>>(std::move(texts));
}

// Positions of the first ten properties in the order the constructor adds them. Moving an
// AddProperty call there without changing these values makes the setters write to another
// property.
enum TexturePropertyIndex {
  kTranslation = 0,
  kRotation = 1,
  kScaling = 2,
  kTextureAlpha = 3,
  kTextureTypeUse = 4,
  kCurrentTextureBlendMode = 5,
  kUseMaterial = 6,
  kUseMipMap = 7,
  kCurrentMappingType = 8,
  kUVSwap = 9,
};

}  // namespace

int KFbxTexture::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxTexture");
  return id;
}

KFbxTexture::KFbxTexture(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {
  // These lists are built once, on the first construction. The code setters below store positions
  // in them, so reordering the texts changes what a code means.
  static const Texts kUse =
      MakeTexts({"Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map", "Bump Map (NormalMap)"});
  static const Texts kBlend = MakeTexts({"Translucent", "Additive", "Modulate", "Modulate2"});
  static const Texts kMapping =
      MakeTexts({"UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment", "Projection", "Box", "Face", "None"});
  static const Texts kWrap = MakeTexts({"Repeat", "Clamp"});
  const unsigned animated = FlagAnimatable | FlagPlus;
  AddProperty("Translation", "Vector", animated).Set(Double3{0, 0, 0});
  AddProperty("Rotation", "Vector", animated).Set(Double3{0, 0, 0});
  AddProperty("Scaling", "Vector", animated).Set(Double3{1, 1, 1});
  AddProperty("Texture alpha", "Number", animated).Set(1.0);
  KFbxProperty use = AddProperty("TextureTypeUse", "Enum");
  use.SetEnumTexts(kUse);
  KFbxProperty blend = AddProperty("CurrentTextureBlendMode", "Enum");
  blend.SetEnumTexts(kBlend);
  // Position 1 of kBlend, "Additive".
  blend.Set(int32_t{1});
  AddProperty("UseMaterial", "Bool").Set(false);
  AddProperty("UseMipMap", "Bool").Set(false);
  AddProperty("CurrentMappingType", "Enum").SetEnumTexts(kMapping);
  AddProperty("UVSwap", "Bool").Set(false);
  AddProperty("WrapModeU", "Enum").SetEnumTexts(kWrap);
  AddProperty("WrapModeV", "Enum").SetEnumTexts(kWrap);
  AddProperty("TextureRotationPivot", "Vector").Set(Double3{0, 0, 0});
  AddProperty("TextureScalingPivot", "Vector").Set(Double3{0, 0, 0});
  AddProperty("VideoProperty", "object");
  CreateTakeNode("Default");
}

KFbxVideo* KFbxTexture::Video() const { return SourceAt<KFbxVideo>(0); }

bool KFbxTexture::SetFilePath(const std::string& path) {
  if (path.empty()) return false;
  filePath_ = path;
  KFbxVideo* video = Video();
  // The video passes a new path back to its texture, so this comparison ends the exchange once
  // both hold the same one.
  if (video && video->FilePath() != path) video->SetFilePath(path);
  return true;
}

bool KFbxTexture::SetRelativeFilePath(const std::string& path) {
  if (path.empty()) return false;
  relativeFilePath_ = path;
  KFbxVideo* video = Video();
  if (video && video->RelativeFilePath() != path) video->SetRelativeFilePath(path);
  return true;
}

// Maps a code to a position in kUse: code 1 gives 3, "Shadow Map", and code 3 gives 1, "Spherical
// Reflection Map". Codes outside 1 to 5 give 0, "Color".
void KFbxTexture::SetTextureUseCode(int code) {
  int use = 0;
  switch (code) {
    case 1: use = 3; break;
    case 2: use = 4; break;
    case 3: use = 1; break;
    case 4: use = 2; break;
    case 5: use = 5; break;
    default: break;
  }
  PropertyAt(kTextureTypeUse).Set(int32_t{use});
}

// Code 1 takes its axis from the planar normal code: normal 0 gives 2 ("X"), 1 gives 3 ("Y") and 2
// gives 1 ("Z"). Codes outside 1 to 7 give 10, "None".
void KFbxTexture::SetMappingCode(int code) {
  mappingCode_ = code;
  int type = 10;
  switch (code) {
    case 1:
      if (planarNormalCode_ < 0 || planarNormalCode_ > 2) return;  // unchanged
      type = planarNormalCode_ == 0 ? 2 : planarNormalCode_ == 1 ? 3 : 1;
      break;
    case 2: type = 4; break;
    case 3: type = 5; break;
    case 4: type = 8; break;
    case 5: type = 9; break;
    case 6: type = 0; break;
    case 7: type = 6; break;
    default: break;
  }
  PropertyAt(kCurrentMappingType).Set(int32_t{type});
}

// The normal code is kept under any mapping but reaches the property only while the mapping code
// is 1, so the two setters work in either order.
void KFbxTexture::SetPlanarNormalCode(int code) {
  planarNormalCode_ = code;
  if (mappingCode_ != 1 || code < 0 || code > 2) return;
  PropertyAt(kCurrentMappingType).Set(int32_t{code == 0 ? 2 : code == 1 ? 3 : 1});
}

// Inverted: code 0 sets the property to true, any other code to false.
void KFbxTexture::SetMaterialUseCode(int code) { PropertyAt(kUseMaterial).Set(code == 0); }

void KFbxTexture::SetUVSwapFlag(bool swap) { PropertyAt(kUVSwap).Set(swap); }

// Setting the animatable properties also sets the default values of their
// channels in the take nodes (through PropertyChanged).
void KFbxTexture::SetUVTranslation(double u, double v) { PropertyAt(kTranslation).Set(Double3{u, v, 0}); }

void KFbxTexture::SetUVRotation(double u, double v, double w) { PropertyAt(kRotation).Set(Double3{u, v, w}); }

void KFbxTexture::SetUVScaling(double u, double v) { PropertyAt(kScaling).Set(Double3{u, v, 1}); }

void KFbxTexture::SetCropping(int left, int top, int right, int bottom) {
  cropping_[0] = left;
  cropping_[1] = top;
  cropping_[2] = right;
  cropping_[3] = bottom;
}

bool KFbxTexture::ConnectionEvent(EConnectionEvent event, KFbxObject* other) {
  if (!KFbxTakeNodeContainer::ConnectionEvent(event, other)) return false;
  if (event == EConnectionEvent::SourceConnected && other->IsA(KFbxVideo::StaticClassId())) {
    auto* video = static_cast<KFbxVideo*>(other);
    // An empty path is refused by the setter, so the texture then keeps its own; the media name is
    // replaced even by an empty one.
    SetFilePath(video->FilePath());
    SetRelativeFilePath(video->RelativeFilePath());
    SetMediaName(video->Name());
  }
  return true;
}

}  // namespace rigloft
