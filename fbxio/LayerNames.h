// The texts layer elements are written with, shared by the file formats
// that write mesh layers: the written names of the mapping, reference and
// blend modes, the record names of each texture channel's texture and UV
// elements, and the material property each channel's textures belong to, by
// the channel's visiting order (TextureChannelValueAt).
#pragma once

namespace rigloft {

// Values outside the enumerations take the first name ("NoMappingInformation",
// "Direct", "Translucent").
const char* MappingName(int mode);
const char* ReferenceName(int mode);
const char* BlendModeName(int mode);

// order 0 .. kTextureChannelCount - 1: "LayerElementTexture" and
// "LayerElementUV" for the diffuse channel (order 0), and so on.
const char* TextureRecordName(int order);
const char* UVRecordName(int order);
// The material property readers of files that tie textures to materials
// (7.4) look a channel's textures up by: "DiffuseColor" for the diffuse
// channel, "NormalMap" for the normal map channel, and so on.
const char* TextureChannelPropertyName(int order);

}  // namespace rigloft
