/*
 * Reads the host's materials by index and builds scene objects from them in two passes, one for
 * materials and one for textures. Both passes walk the same clamped count and append an entry even
 * where there is no object, so a host material index is valid in both result vectors; the material
 * vector has one more entry at its end. The passes share the caller's name registry, so their
 * order decides which object claims a contested name first.
 */
#include "convert/MaterialConversion.h"

#include "convert/HostText.h"
#include "convert/NameRegistry.h"
#include "hostapi/HostFunctions.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"

namespace rigloft {

namespace {

constexpr int kNameBuffer = 64;
constexpr int kPathBuffer = 260;

std::string MaterialName(MQMaterial material) {
  char buffer[kNameBuffer] = {};
  hostfn::MQMat_GetName(material, buffer, kNameBuffer);
  return HostTextToUtf8(TerminatedText(buffer, kNameBuffer).c_str());
}

// A negative count becomes 0; cast to size_t in the reserve calls it would turn into a huge size.
int MaterialCount(MQDocument document) {
  const int count = hostfn::MQDoc_GetMaterialCount(document);
  return count > 0 ? count : 0;
}

}  // namespace

void ConvertMaterials(std::vector<KFbxSurfaceMaterial*>& materials, NameRegistry& materialNames,
                      KFbxSdkManager& manager, MQDocument document) {
  materials.clear();
  const int count = MaterialCount(document);
  materials.reserve(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    MQMaterial m = hostfn::MQDoc_GetMaterial(document, i);
    const std::string name = materialNames.MakeUniqueName(MaterialName(m));
    float rgb[3] = {0, 0, 0};
    hostfn::MQMat_GetColor(m, rgb);
    const int shading = hostfn::MQMat_GetIntValue(m, kMQMatShader);
    KFbxSurfaceMaterial* material = nullptr;
    if (shading == 1 || shading == 2) {
      material = manager.CreateObject<KFbxSurfaceLambert>(name.c_str());
    } else {
      material = manager.CreateObject<KFbxSurfacePhong>(name.c_str());
    }
    if (material) {
      // Products and differences in double precision from the host's floats.
      const double d = hostfn::MQMat_GetDiffuse(m);
      const double a = hostfn::MQMat_GetAmbient(m);
      const double e = hostfn::MQMat_GetEmission(m);
      // The host's colour is scaled by its diffuse strength: a red of 0.5 at diffuse 0.8 is stored
      // as 0.4. The ambient and emissive strengths are single numbers and become greys.
      material->FindProperty("DiffuseColor").Set(Double3{rgb[0] * d, rgb[1] * d, rgb[2] * d});
      material->FindProperty("AmbientColor").Set(Double3{a, a, a});
      material->FindProperty("EmissiveColor").Set(Double3{e, e, e});
      if (material->IsA(KFbxSurfacePhong::StaticClassId())) {
        const double s = hostfn::MQMat_GetSpecular(m);
        material->FindProperty("SpecularColor").Set(Double3{s, s, s});
        material->FindProperty("ShininessExponent").Set(static_cast<double>(hostfn::MQMat_GetPower(m)));
      }
      // Opacity is inverted and carried by the colour, with the factor fixed at 1: alpha 0.75
      // gives a transparent colour of 0.25 in each channel.
      const double t = 1.0 - static_cast<double>(hostfn::MQMat_GetAlpha(m));
      material->FindProperty("TransparentColor").Set(Double3{t, t, t});
      material->FindProperty("TransparencyFactor").Set(1.0);
    }
    // Pushed even when null, to keep later materials at their host index.
    materials.push_back(material);
  }

  // Registered after the host's names, so a host material called Default claims that name first.
  const std::string name = materialNames.MakeUniqueName("Default");
  KFbxSurfaceMaterial* fallback = manager.CreateObject<KFbxSurfacePhong>(name.c_str());
  if (fallback) {
    // Float literals widened to double, as the host's values are: 0.8f is stored as about
    // 0.800000012.
    const double d = 0.8f, a = 0.6f;
    fallback->FindProperty("DiffuseColor").Set(Double3{d, d, d});
    fallback->FindProperty("AmbientColor").Set(Double3{a, a, a});
    fallback->FindProperty("EmissiveColor").Set(Double3{0, 0, 0});
    fallback->FindProperty("SpecularColor").Set(Double3{0, 0, 0});
    fallback->FindProperty("ShininessExponent").Set(5.0);
    fallback->FindProperty("TransparencyFactor").Set(1.0);
  }
  materials.push_back(fallback);
}

void ConvertTextures(std::vector<KFbxTexture*>& textures, NameRegistry& materialNames, KFbxSdkManager& manager,
                     MQDocument document) {
  textures.clear();
  const int count = MaterialCount(document);
  textures.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    MQMaterial m = hostfn::MQDoc_GetMaterial(document, i);
    // Zeroed, so that a call that writes nothing reads as an empty path and gives a null entry.
    char buffer[kPathBuffer] = {};
    hostfn::MQMat_GetTextureName(m, buffer, kPathBuffer);
    const std::string path = HostTextToUtf8(TerminatedText(buffer, kPathBuffer).c_str());
    if (path.empty()) {
      textures.push_back(nullptr);
      continue;
    }
    // Built from the host's name, not the unique one its material received; two materials of one
    // name ask for the same texture name and the registry separates them.
    const std::string name = materialNames.MakeUniqueName(MaterialName(m) + "_tex");
    KFbxTexture* texture = manager.CreateObject<KFbxTexture>(name.c_str());
    if (texture) {
      texture->SetFilePath(path);
      texture->SetTextureUseCode(0);
      texture->SetMappingCode(6);
      texture->SetMaterialUseCode(0);
      texture->SetUVSwapFlag(false);
      texture->SetUVTranslation(0, 0);
      texture->SetUVRotation(0, 0, 0);
      texture->SetUVScaling(1, 1);
    }
    textures.push_back(texture);
  }
}

}  // namespace rigloft
