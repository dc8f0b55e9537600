/*
 * Turns layer modes and texture channels into the fixed texts that mesh layers are written with.
 * Modes go through switches with a fallback, while channels index one table by visiting order.
 * WriteLayers and WriteLayerBlocks take record names from the same table, so a "Layer" entry's
 * type matches the block it refers to.
 */
#include "fbxio/LayerNames.h"

#include "scene/KFbxLayerContainer.h"
#include "scene/KFbxLayerElement.h"

namespace rigloft {

namespace {

// In the scene's channel order (TextureChannelValueAt): channel 3, then 10
// to 23 with 16 after 19. One row a channel: its two element records and
// the material property its textures are tied to.
struct ChannelRecords {
  const char* texture;
  const char* uv;
  const char* property;
};

// Row position is the key, so rows must move together with TextureChannelValueAt: channel 16,
// visited after 19, is order 10, the "NormalMap" row. The texts go into files as spelled here,
// including the underscore in "LayerElementEmissive_Textures".
const ChannelRecords kChannelRecords[kTextureChannelCount] = {
    {"LayerElementTexture", "LayerElementUV", "DiffuseColor"},
    {"LayerElementEmissive_Textures", "LayerElementEmissiveUV", "EmissiveColor"},
    {"LayerElementEmissiveFactorTextures", "LayerElementEmissiveFactorUV", "EmissiveFactor"},
    {"LayerElementAmbientTextures", "LayerElementAmbientUV", "AmbientColor"},
    {"LayerElementAmbientFactorTextures", "LayerElementAmbientFactorUV", "AmbientFactor"},
    {"LayerElementDiffuseFactorTextures", "LayerElementDiffuseFactorUV", "DiffuseFactor"},
    {"LayerElementSpecularTextures", "LayerElementSpecularUV", "SpecularColor"},
    {"LayerElementSpecularFactorTextures", "LayerElementSpecularFactorUV", "SpecularFactor"},
    {"LayerElementShininessTextures", "LayerElementShininessUV", "ShininessExponent"},
    {"LayerElementBumpTextures", "LayerElementBumpUV", "Bump"},
    {"LayerElementNormalMapTextures", "LayerElementNormalMapUV", "NormalMap"},
    {"LayerElementTransparentTextures", "LayerElementTransparentUV", "TransparentColor"},
    {"LayerElementTransparencyFactorTextures", "LayerElementTransparencyFactorUV", "TransparencyFactor"},
    {"LayerElementReflectionTextures", "LayerElementReflectionUV", "ReflectionColor"},
    {"LayerElementReflectionFactorTextures", "LayerElementReflectionFactorUV", "ReflectionFactor"},
};

}  // namespace

const char* MappingName(int mode) {
  switch (mode) {
    case eByControlPoint: return "ByVertice";
    case eByPolygonVertex: return "ByPolygonVertex";
    case eByPolygon: return "ByPolygon";
    case eByEdge: return "ByEdge";
    case eAllSame: return "AllSame";
    default: return "NoMappingInformation";
  }
}

// WriteLayers skips colour and UV elements in eIndex mode, so "Index" is not written for those.
const char* ReferenceName(int mode) {
  switch (mode) {
    case eIndex: return "Index";
    case eIndexToDirect: return "IndexToDirect";
    default: return "Direct";
  }
}

const char* BlendModeName(int mode) {
  switch (mode) {
    case eAdd: return "Add";
    case eModulate: return "Modulate";
    case eModulate2: return "Modulate2";
    case eMaxBlend: return "MaxBlend";
    default: return "Translucent";
  }
}

// The order is not checked, so it must stay within the table. It is also not the channel number:
// the diffuse channel is 3 but its order is 0, and passing 3 would give the ambient row. The
// pointer is to a literal and needs no freeing.
const char* TextureRecordName(int order) { return kChannelRecords[order].texture; }
const char* UVRecordName(int order) { return kChannelRecords[order].uv; }
const char* TextureChannelPropertyName(int order) { return kChannelRecords[order].property; }

}  // namespace rigloft
