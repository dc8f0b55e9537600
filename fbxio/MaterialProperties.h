// What every format writes alike of materials and textures.
//
// DerivedMaterialProperties: the summary values a material is written with
// in every file format, beside its own properties: "Emissive", "Ambient",
// "Diffuse" (a colour times its factor), for Phong also "Specular" and
// "Shininess", then "Opacity" (one minus the mean transparent colour times
// its factor) and, for Phong, "Reflectivity". Readers of older files know
// only these, newer ones read them when the full set is missing.
//
// They are added to the material for the lifetime of this object and
// removed again when it goes: only what was created here goes (a property
// of the same name the material already had is set, and stays). Materials
// that are neither Lambert nor Phong get nothing.
#pragma once

namespace rigloft {

class KFbx;
class KFbxSurfaceMaterial;
class KFbxTexture;

// The records a material's block opens with in every format: "Version" 102,
// "ShadingModel" in lower case, "MultiLayer".
void WriteMaterialHead(KFbx& stream, const KFbxSurfaceMaterial& material);

// The records a texture's block ends with in every format: "FileName",
// "RelativeFilename", "ModelUVTranslation", "ModelUVScaling",
// "Texture_Alpha_Source", "Cropping".
void WriteTextureFileRecords(KFbx& stream, const KFbxTexture& texture);

class DerivedMaterialProperties {
 public:
  explicit DerivedMaterialProperties(KFbxSurfaceMaterial& material);
  ~DerivedMaterialProperties();
  DerivedMaterialProperties(const DerivedMaterialProperties&) = delete;
  DerivedMaterialProperties& operator=(const DerivedMaterialProperties&) = delete;

 private:
  KFbxSurfaceMaterial& material_;
  int before_;
};

}  // namespace rigloft
