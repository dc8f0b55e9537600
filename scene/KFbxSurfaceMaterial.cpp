#include "scene/KFbxSurfaceMaterial.h"

#include <cctype>

#include "stream/KFbx.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxSurfaceMaterial::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSurfaceMaterial");
  return id;
}

int KFbxSurfaceLambert::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSurfaceLambert");
  return id;
}

int KFbxSurfacePhong::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSurfacePhong");
  return id;
}

KFbxSurfaceMaterial::KFbxSurfaceMaterial(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {
  AddProperty("ShadingModel", "KString").Set("unknown");
  AddProperty("MultiLayer", "Bool").Set(false);
  // A plain material is complete here; the kinds add their properties first.
  if (classId == StaticClassId()) CreateTakeNode("Default");
}

void KFbxSurfaceMaterial::AddLambertProperties() {
  AddProperty("EmissiveColor", "Color").Set(Double3{0, 0, 0});
  AddProperty("EmissiveFactor", "Number").Set(1.0);
  AddProperty("AmbientColor", "Color").Set(Double3{0.2, 0.2, 0.2});
  AddProperty("AmbientFactor", "Number").Set(1.0);
  AddProperty("DiffuseColor", "Color").Set(Double3{0.8, 0.8, 0.8});
  AddProperty("DiffuseFactor", "Number").Set(1.0);
  AddProperty("Bump", "Vector").Set(Double3{0, 0, 0});
  AddProperty("TransparentColor", "Color").Set(Double3{0, 0, 0});
  AddProperty("TransparencyFactor", "Number").Set(0.0);
  FindProperty("ShadingModel").Set("Lambert");
}

KFbxSurfaceLambert::KFbxSurfaceLambert(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxSurfaceMaterial(manager, classId, name) {
  AddLambertProperties();
  CreateTakeNode("Default");
}

KFbxSurfacePhong::KFbxSurfacePhong(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxSurfaceMaterial(manager, classId, name) {
  AddLambertProperties();
  AddProperty("SpecularColor", "Color");
  AddProperty("SpecularFactor", "Number");
  AddProperty("ShininessExponent", "Number");
  AddProperty("ReflectionColor", "Color");
  AddProperty("ReflectionFactor", "Number");
  FindProperty("ShadingModel").Set("unknown");
  FindProperty("MultiLayer").Set(false);
  FindProperty("SpecularColor").Set(Double3{0.2, 0.2, 0.2});
  FindProperty("SpecularFactor").Set(1.0);
  FindProperty("ShininessExponent").Set(20.0);
  FindProperty("ReflectionColor").Set(Double3{0, 0, 0});
  FindProperty("ReflectionFactor").Set(1.0);
  FindProperty("ShadingModel").Set("Phong");
  CreateTakeNode("Default");
}

// ===========================================================================
// "Material" record
// ===========================================================================

namespace {

double NumberOf(const KFbxObject& o, const char* name) {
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

void WriteMaterialRecord(KFbx& s, KFbxSurfaceMaterial& material) {
  s.BeginRecord("Version");
  s.WriteInt(102);
  s.EndRecord();
  std::string shading;
  material.FindProperty("ShadingModel").Get(shading);
  for (char& c : shading) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  s.WriteStringRecord("ShadingModel", shading.c_str());
  bool multiLayer = false;
  material.FindProperty("MultiLayer").Get(multiLayer);
  s.BeginRecord("MultiLayer");
  s.WriteInt(multiLayer ? 1 : 0);
  s.EndRecord();

  const bool lambert = material.IsA(KFbxSurfaceLambert::StaticClassId());
  const bool phong = material.IsA(KFbxSurfacePhong::StaticClassId());
  const int before = material.PropertyCount();
  if (lambert || phong) {
    KFbxSdkManager& manager = *material.Manager();
    const KDataType vector = manager.DataTypeByName("Vector");
    const KDataType number = manager.DataTypeByName("Number");
    auto add = [&](const char* name, KDataType type) {
      return material.FindOrCreateProperty(name, type, "");
    };
    const Double3 transparent = ColorOf(material, "TransparentColor");
    const double opacity =
        1.0 - ((transparent[0] + transparent[1] + transparent[2]) / 3.0) * NumberOf(material, "TransparencyFactor");
    add("Emissive", vector).Set(Scaled(ColorOf(material, "EmissiveColor"), NumberOf(material, "EmissiveFactor")));
    add("Ambient", vector).Set(Scaled(ColorOf(material, "AmbientColor"), NumberOf(material, "AmbientFactor")));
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
  WritePropertiesBlock(s, material);
  // Only what was created here goes again (a property of the same name that
  // the material already had is left alone).
  while (material.PropertyCount() > before) material.DestroyLastProperty();
}

}  // namespace rigloft
