// The material pass: the materials the written meshes use, their textures
// on the meshes' texture layers, and the videos of their images.
//
// Metallic-roughness in Phong terms, as FBX readers take it back (Blender
// reads base colour, alpha, roughness, metallic and emission straight back
// from these): "DiffuseColor" the base colour; "TransparencyFactor" 1 - alpha
// (with "TransparentColor" white, so that "Opacity" is alpha too);
// "ShininessExponent" (10 (1 - roughness))^2, of which Blender's roughness is
// 1 - sqrt(shininess) / 10; "ReflectionFactor" the metallic factor;
// "SpecularFactor" 0.25 (Blender doubles it: 0.5, glTF's dielectric
// reflectance); "EmissiveColor" the emissive factor; no ambient term.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "convert/asset/AssetPasses.h"
#include "fbxio/RelativePath.h"
#include "platform/Platform.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"

namespace rigloft::asset {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr int32_t kWrapRepeat = 0, kWrapClamp = 1;
constexpr int kCullingOff = 0, kCullingOnCW = 2;

void SetPhong(KFbxSurfacePhong& phong, const input::AssetMaterial& m) {
  const bool blend = m.alpha == input::AssetMaterial::Alpha::kBlend;
  const double shininess = 10.0 * (1.0 - m.roughness);
  phong.FindProperty("DiffuseColor").Set(Double3{m.baseColor[0], m.baseColor[1], m.baseColor[2]});
  phong.FindProperty("DiffuseFactor").Set(1.0);
  phong.FindProperty("TransparentColor").Set(Double3{1, 1, 1});
  phong.FindProperty("TransparencyFactor").Set(blend ? 1.0 - m.baseColor[3] : 0.0);
  phong.FindProperty("EmissiveColor").Set(Double3{m.emissive[0], m.emissive[1], m.emissive[2]});
  phong.FindProperty("EmissiveFactor").Set(1.0);
  phong.FindProperty("AmbientColor").Set(Double3{0, 0, 0});
  phong.FindProperty("SpecularColor").Set(Double3{1, 1, 1});
  phong.FindProperty("SpecularFactor").Set(0.25);
  phong.FindProperty("ShininessExponent").Set(shininess * shininess);
  phong.FindProperty("ReflectionFactor").Set(m.metallic);
}

// What of a material the file cannot hold, in one note.
void NoteWhatIsLeftOut(const input::AssetMaterial& m, const std::string& what, std::vector<std::string>& notes) {
  std::string left;
  auto add = [&left](const std::string& part) { left += (left.empty() ? "" : "; ") + part; };
  if (m.alpha == input::AssetMaterial::Alpha::kMask) {
    char cutoff[32];
    std::snprintf(cutoff, sizeof cutoff, "%g", m.alphaCutoff);
    add(std::string("alpha mode MASK (cutoff ") + cutoff + ") written opaque (FBX materials have no cutoff)");
  }
  const std::pair<const char*, const input::AssetTextureRef*> maps[] = {
      {"base colour", &m.baseColorTexture}, {"emissive", &m.emissiveTexture}, {"normal", &m.normalTexture}};
  for (const auto& [kind, ref] : maps)
    if (ref->texture >= 0 && ref->uvSet != 0)
      add(std::string("its ") + kind + " map's UV set " + std::to_string(ref->uvSet) +
          " is not said (an FBX texture names none; readers take the first set)");
  const char* const noPlace = " is left out (FBX readers have no place for it)";
  if (m.occlusionTexture.texture >= 0) add(std::string("its occlusion map") + noPlace);
  if (m.metallicRoughnessTexture.texture >= 0) add(std::string("its metallic-roughness map") + noPlace);
  if (m.normalTexture.texture >= 0 && m.normalTexture.strength != 1.0)
    add(std::string("its normal map's scale") + noPlace);
  if (m.unlit) add("unlit, written as a lit material (FBX has no unlit one)");
  if (!left.empty()) notes.push_back(what + ": " + left);
}

// The objects of the materials pass, made once each.
class MaterialObjects {
 public:
  explicit MaterialObjects(Conversion& c) : c_(c), materials_(c.asset.materials.size(), nullptr) {}

  KFbxSurfaceMaterial* Material(int index) {
    if (index < 0 || static_cast<size_t>(index) >= materials_.size()) {
      if (!default_) default_ = Make(input::AssetMaterial{}, "Default", nullptr);
      return default_;
    }
    KFbxSurfaceMaterial*& m = materials_[static_cast<size_t>(index)];
    if (!m) m = Make(c_.asset.materials[static_cast<size_t>(index)], nullptr, &index);
    return m;
  }

  // The texture of a slot, null when the asset's texture or image is not
  // there (or has no file to refer to).
  KFbxTexture* Texture(const input::AssetTextureRef& ref, int channel);

 private:
  KFbxSurfaceMaterial* Make(const input::AssetMaterial& m, const char* name, const int* index) {
    auto* phong = c_.manager.CreateObject<KFbxSurfacePhong>(name ? name : m.name.c_str());
    if (!phong) return nullptr;
    SetPhong(*phong, m);
    if (index) NoteWhatIsLeftOut(m, Quoted("material", m.name, static_cast<size_t>(*index)), c_.notes);
    return phong;
  }
  KFbxVideo* Video(int image);

  Conversion& c_;
  std::vector<KFbxSurfaceMaterial*> materials_;
  KFbxSurfaceMaterial* default_ = nullptr;
  std::map<int, KFbxVideo*> videos_;
  // By texture, channel (its use), UV set and the transform left to it.
  std::map<std::tuple<int, int, int, double, double, double, double, double>, KFbxTexture*> textures_;
};

KFbxVideo* MaterialObjects::Video(int image) {
  const auto found = videos_.find(image);
  if (found != videos_.end()) return found->second;
  KFbxVideo*& video = videos_[image];
  const std::vector<AssetImageSource>& sources = c_.options.images;
  if (image < 0 || static_cast<size_t>(image) >= sources.size() || sources[static_cast<size_t>(image)].path.empty())
    return video = nullptr;
  const AssetImageSource& source = sources[static_cast<size_t>(image)];
  video = c_.manager.CreateObject<KFbxVideo>(c_.asset.images[static_cast<size_t>(image)].name.c_str());
  if (!video) return nullptr;
  video->SetFilePath(source.path);
  // Carried by 7.4 files; the path stays for readers that look for a file.
  if (source.content && c_.options.format.version == FbxFileVersion::kFbx74) video->SetContent(*source.content);
  return video;
}

KFbxTexture* MaterialObjects::Texture(const input::AssetTextureRef& ref, int channel) {
  const auto& textures = c_.asset.textures;
  if (ref.texture < 0 || static_cast<size_t>(ref.texture) >= textures.size()) return nullptr;
  const input::AssetTexture& source = textures[static_cast<size_t>(ref.texture)];
  const auto key = std::make_tuple(ref.texture, channel, ref.uvSet, ref.offset[0], ref.offset[1], ref.rotation,
                                   ref.scale[0], ref.scale[1]);
  const auto found = textures_.find(key);
  if (found != textures_.end()) return found->second;
  KFbxTexture*& texture = textures_[key];
  KFbxVideo* video = Video(source.image);
  if (!video) return texture = nullptr;
  texture = c_.manager.CreateObject<KFbxTexture>(source.name.c_str());
  if (!texture) return nullptr;
  texture->AddSource(video);
  texture->SetMediaName(video->Name());
  texture->SetFilePath(video->FilePath());
  texture->SetRelativeFilePath(RelativePathOf(video->FilePath(), c_.options.outputPath, platform::CurrentDirectory()));
  if (channel == 16) texture->SetTextureUseCode(5);  // a normal map
  // The transform glTF applies to the UVs (offset x rotation x scale, with
  // v down from the image's top left) as the same one with v up from its
  // bottom left: the rotation and scale stay, the offset moves to where the
  // flip takes the image's corner.
  const double c = std::cos(ref.rotation), s = std::sin(ref.rotation);
  const double su = ref.scale[0], sv = ref.scale[1];
  const double tu = ref.offset[0] + s * sv, tv = 1.0 - ref.offset[1] - c * sv;
  texture->FindProperty("Translation").Set(Double3{tu, tv, 0});
  texture->FindProperty("Rotation").Set(Double3{0, 0, ref.rotation * kRadToDeg});
  texture->FindProperty("Scaling").Set(Double3{su, sv, 1});
  texture->FindProperty("WrapModeU").Set(source.repeatU ? kWrapRepeat : kWrapClamp);
  texture->FindProperty("WrapModeV").Set(source.repeatV ? kWrapRepeat : kWrapClamp);
  return texture;
}

// A texture element of one channel beside the mesh's material element: the
// same mapping and indices, each slot's texture in its place (null where a
// slot's material has none there). Nothing when no slot has one.
void AddTextureElement(Conversion& c, KFbxMesh& mesh, const std::vector<KFbxTexture*>& perSlot, int channel) {
  bool any = false;
  for (KFbxTexture* t : perSlot) any = any || t;
  KFbxLayer* layer = mesh.LayerAt(0);
  auto* materials = layer ? static_cast<LayerElementMaterial*>(layer->ElementOf(eKindMaterials)) : nullptr;
  if (!any || !materials) return;
  auto* element = c.manager.CreateLayerElement<LayerElementTexture>("");
  element->SetMapping(materials->Mapping());
  element->SetReference(eIndexToDirect);
  element->SetBlend(eTranslucent);
  element->IndexArray() = materials->IndexArray();
  element->DirectArray().assign(perSlot.begin(), perSlot.end());
  layer->SetElementOf(channel, element);
}

}  // namespace

void ConvertMaterials(Conversion& c) {
  MaterialObjects objects(c);
  static const int kChannels[] = {3, 10, 16};
  for (MeshNode& made : c.meshNodes) {
    bool doubleSided = false;
    for (int index : made.materialSlots)
      doubleSided = doubleSided || (index >= 0 && static_cast<size_t>(index) < c.asset.materials.size() &&
                                    c.asset.materials[static_cast<size_t>(index)].doubleSided);
    // Seen from behind only where every material of the mesh is one-sided.
    made.node->SetCullingMode(doubleSided ? kCullingOff : kCullingOnCW);
    // A shared mesh gets its materials once, with its first node.
    KFbxLayer* layer = made.geometry->LayerAt(0);
    auto* element = layer ? static_cast<LayerElementMaterial*>(layer->ElementOf(eKindMaterials)) : nullptr;
    if (!made.ownsGeometry || !element) continue;
    std::map<int, std::vector<KFbxTexture*>> perChannel;
    for (int channel : kChannels) perChannel[channel].assign(made.materialSlots.size(), nullptr);
    for (size_t slot = 0; slot < made.materialSlots.size(); ++slot) {
      const int index = made.materialSlots[slot];
      element->DirectArray().push_back(objects.Material(index));
      if (index < 0 || static_cast<size_t>(index) >= c.asset.materials.size()) continue;
      for (const WrittenSlot& written : WrittenTextureSlots(c.asset.materials[static_cast<size_t>(index)]))
        perChannel[written.channel][slot] = objects.Texture(*written.ref, written.channel);
    }
    for (int channel : kChannels) AddTextureElement(c, *made.geometry, perChannel[channel], channel);
  }
}

}  // namespace rigloft::asset
