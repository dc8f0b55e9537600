/*
 * Writes the material and texture records that the formats share, and lends a material its summary
 * values while it is written. The two Write functions only read their object and send records to
 * the stream, inside a block the caller has open. DerivedMaterialProperties changes the material
 * itself: the constructor notes the property count and adds values computed from colours and
 * factors, and the destructor cuts the list back to that count. The object must therefore live
 * until the material's properties have been written.
 */
#include "fbxio/MaterialProperties.h"

#include <cctype>
#include <string>

#include "fbxio/RecordValues.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

double NumberOf(const KFbxObject& o, const char* name) {
  // Starting from zero gives a defined result even when Get stores nothing.
  double v = 0.0;
  o.FindProperty(name).Get(v);
  return v;
}

Double3 ColorOf(const KFbxObject& o, const char* name) {
  Double3 v{0, 0, 0};
  o.FindProperty(name).Get(v);
  return v;
}

Double3 Scaled(const Double3& c, double f) { return {c[0] * f, c[1] * f, c[2] * f}; }

}  // namespace

void WriteMaterialHead(KFbx& s, const KFbxSurfaceMaterial& material) {
  IntRecord(s, "Version", 102);
  std::string shading;
  material.FindProperty("ShadingModel").Get(shading);
  // tolower accepts only unsigned char values and EOF, so the cast keeps bytes above 127 from
  // reaching it as negative numbers.
  for (char& c : shading) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  s.WriteStringRecord("ShadingModel", shading.c_str());
  bool multiLayer = false;
  material.FindProperty("MultiLayer").Get(multiLayer);
  IntRecord(s, "MultiLayer", multiLayer ? 1 : 0);
}

void WriteTextureFileRecords(KFbx& s, const KFbxTexture& texture) {
  s.WriteStringRecord("FileName", texture.FilePath().c_str());
  s.WriteStringRecord("RelativeFilename", texture.RelativeFilePath().c_str());
  s.BeginRecord("ModelUVTranslation");
  s.WriteDouble(texture.ModelUVTranslation()[0]);
  s.WriteDouble(texture.ModelUVTranslation()[1]);
  s.EndRecord();
  s.BeginRecord("ModelUVScaling");
  s.WriteDouble(texture.ModelUVScaling()[0]);
  s.WriteDouble(texture.ModelUVScaling()[1]);
  s.EndRecord();
  const int alpha = texture.AlphaSource();
  // Any value other than 1 or 2 is written as "None".
  s.WriteStringRecord("Texture_Alpha_Source", alpha == 1 ? "RGB_Intensity" : alpha == 2 ? "Alpha_Black" : "None");
  s.BeginRecord("Cropping");
  for (int i = 0; i < 4; ++i) s.WriteInt(texture.Cropping()[i]);
  s.EndRecord();
}

// The count is taken in the initialiser list, before anything is added; the destructor depends on
// that.
DerivedMaterialProperties::DerivedMaterialProperties(KFbxSurfaceMaterial& material)
    : material_(material), before_(material.PropertyCount()) {
  const bool lambert = material.IsA(KFbxSurfaceLambert::StaticClassId());
  const bool phong = material.IsA(KFbxSurfacePhong::StaticClassId());
  if (!lambert && !phong) return;
  KFbxSdkManager& manager = *material.Manager();
  const KDataType vector = manager.DataTypeByName("Vector");
  const KDataType number = manager.DataTypeByName("Number");
  auto add = [&](const char* name, KDataType type) { return material.FindOrCreateProperty(name, type, ""); };
  const Double3 transparent = ColorOf(material, "TransparentColor");
  // A transparent colour of (0.5, 0.5, 0.5) with factor 0.5 has mean 0.5, times 0.5 is 0.25, so
  // the opacity is 0.75. The result is not clamped: a white colour with factor 2 gives -1.
  const double opacity =
      1.0 - ((transparent[0] + transparent[1] + transparent[2]) / 3.0) * NumberOf(material, "TransparencyFactor");
  add("Emissive", vector).Set(Scaled(ColorOf(material, "EmissiveColor"), NumberOf(material, "EmissiveFactor")));
  add("Ambient", vector).Set(Scaled(ColorOf(material, "AmbientColor"), NumberOf(material, "AmbientFactor")));
  // For example, a colour of (0.8, 0.4, 0.2) with factor 0.5 is stored as (0.4, 0.2, 0.1).
  add("Diffuse", vector).Set(Scaled(ColorOf(material, "DiffuseColor"), NumberOf(material, "DiffuseFactor")));
  if (phong) {
    add("Specular", vector).Set(Scaled(ColorOf(material, "SpecularColor"), NumberOf(material, "SpecularFactor")));
    add("Shininess", number).Set(NumberOf(material, "ShininessExponent"));
  }
  add("Opacity", number).Set(opacity);
  if (phong) {
    const Double3 r = ColorOf(material, "ReflectionColor");
    const double f = NumberOf(material, "ReflectionFactor");
    add("Reflectivity", number).Set(((r[0] * f + r[1] * f + r[2] * f) / 3.0) * f);
  }
}

// Removal goes by position from the end, not by name. Nothing else may add or remove properties of
// this material during the object's life, or the wrong ones would go.
DerivedMaterialProperties::~DerivedMaterialProperties() {
  while (material_.PropertyCount() > before_) material_.DestroyLastProperty();
}

}  // namespace rigloft
