// Compresses a primitive of a GltfBuilder asset with the Draco encoder, the
// way an exporter writes KHR_draco_mesh_compression: its attributes and
// triangles become one Draco mesh in a new buffer view, and the primitive's
// accessors keep their types but lose their views. Only in builds that have
// the Draco library (RIGLOFT_HAVE_DRACO).
#pragma once

#if defined(RIGLOFT_HAVE_DRACO)

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/GltfBuilder.h"

namespace rigloft::test {

inline draco::DataType DracoTypeOf(int componentType) {
  switch (componentType) {
    case 5120: return draco::DT_INT8;
    case 5121: return draco::DT_UINT8;
    case 5122: return draco::DT_INT16;
    case 5123: return draco::DT_UINT16;
    case 5125: return draco::DT_UINT32;
    case 5126: return draco::DT_FLOAT32;
    default: throw std::invalid_argument("no Draco type for component type " + std::to_string(componentType));
  }
}

inline size_t ComponentBytes(int componentType) {
  return componentType == 5120 || componentType == 5121 ? 1 : componentType == 5122 || componentType == 5123 ? 2 : 4;
}

inline size_t ElementWidth(const std::string& type) {
  return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
}

// The decoded form of encoded Draco bytes (null when they do not decode).
inline std::unique_ptr<draco::Mesh> DecodeDraco(const std::string& bytes) {
  draco::DecoderBuffer buffer;
  buffer.Init(bytes.data(), bytes.size());
  draco::Decoder decoder;
  auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
  if (!decoded.ok()) return nullptr;
  return std::move(decoded).value();
}

// Compresses primitive `primIndex` of mesh `meshIndex`: a triangle list
// (its indices, or its vertices in order), each attribute's accessor tightly
// packed in a view of b.bin as GltfBuilder appends them. Every attribute is
// compressed with the accessor's component type, component count and
// normalized flag; the accessors' counts become the decoded mesh's points
// and the index accessor's count its corners. Returns the encoded bytes.
inline std::string CompressPrimitive(GltfBuilder& b, size_t meshIndex = 0, size_t primIndex = 0, int speed = 5) {
  using json = GltfBuilder::json;
  json& prim = b.doc["meshes"][meshIndex]["primitives"][primIndex];
  const auto elements = [&](const json& accessor) {
    const size_t width = ElementWidth(accessor["type"].get<std::string>());
    const size_t size = ComponentBytes(accessor["componentType"].get<int>()) * width;
    const json& view = b.doc["bufferViews"][accessor["bufferView"].get<size_t>()];
    const size_t offset = view["byteOffset"].get<size_t>() + accessor.value("byteOffset", size_t{0});
    std::vector<std::string> out;
    for (size_t i = 0; i < accessor["count"].get<size_t>(); ++i) out.push_back(b.bin.substr(offset + i * size, size));
    return out;
  };
  std::vector<uint32_t> corners;
  if (prim.contains("indices")) {
    const json& accessor = b.doc["accessors"][prim["indices"].get<size_t>()];
    for (const std::string& e : elements(accessor)) {
      uint32_t v = 0;
      std::memcpy(&v, e.data(), e.size());
      corners.push_back(v);
    }
  } else {
    const json& position = b.doc["accessors"][prim["attributes"]["POSITION"].get<size_t>()];
    for (uint32_t i = 0; i < position["count"].get<uint32_t>(); ++i) corners.push_back(i);
  }
  const size_t faces = corners.size() / 3;
  draco::TriangleSoupMeshBuilder builder;
  builder.Start(static_cast<int>(faces));
  std::vector<std::pair<std::string, int>> added;
  for (const auto& [key, index] : prim["attributes"].items()) {
    const json& accessor = b.doc["accessors"][index.get<size_t>()];
    draco::GeometryAttribute::Type kind = draco::GeometryAttribute::GENERIC;
    if (key == "POSITION") kind = draco::GeometryAttribute::POSITION;
    if (key.rfind("TEXCOORD_", 0) == 0) kind = draco::GeometryAttribute::TEX_COORD;
    if (key.rfind("COLOR_", 0) == 0) kind = draco::GeometryAttribute::COLOR;
    const int id =
        builder.AddAttribute(kind, static_cast<int8_t>(ElementWidth(accessor["type"].get<std::string>())),
                             DracoTypeOf(accessor["componentType"].get<int>()), accessor.value("normalized", false));
    const std::vector<std::string> values = elements(accessor);
    for (size_t f = 0; f < faces; ++f)
      builder.SetAttributeValuesForFace(id, draco::FaceIndex(static_cast<uint32_t>(f)),
                                        values.at(corners[f * 3]).data(), values.at(corners[f * 3 + 1]).data(),
                                        values.at(corners[f * 3 + 2]).data());
    added.emplace_back(key, id);
  }
  const std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  draco::Encoder encoder;
  encoder.SetSpeedOptions(speed, speed);
  draco::EncoderBuffer buffer;
  if (!encoder.EncodeMeshToBuffer(*mesh, &buffer).ok()) throw std::runtime_error("the Draco encoder failed");
  const std::string bytes(buffer.data(), buffer.size());
  const std::unique_ptr<draco::Mesh> decoded = DecodeDraco(bytes);
  if (!decoded) throw std::runtime_error("the Draco bytes do not decode");

  while (b.bin.size() % 4) b.bin += '\0';
  const size_t offset = b.bin.size();
  b.bin += bytes;
  const int view = b.Add("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes.size()}});
  json ids = json::object();
  for (const auto& [key, id] : added) {
    json& accessor = b.doc["accessors"][prim["attributes"][key].get<size_t>()];
    accessor.erase("bufferView");
    accessor.erase("byteOffset");
    accessor["count"] = decoded->num_points();
    ids[key] = mesh->attribute(id)->unique_id();
  }
  if (prim.contains("indices")) {
    json& accessor = b.doc["accessors"][prim["indices"].get<size_t>()];
    accessor.erase("bufferView");
    accessor["count"] = decoded->num_faces() * 3;
  }
  prim["extensions"]["KHR_draco_mesh_compression"] = {{"bufferView", view}, {"attributes", ids}};
  for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
    json& names = b.doc[list];
    if (!names.is_array()) names = json::array();
    if (std::find(names.begin(), names.end(), "KHR_draco_mesh_compression") == names.end())
      names.push_back("KHR_draco_mesh_compression");
  }
  return bytes;
}

}  // namespace rigloft::test

#endif  // RIGLOFT_HAVE_DRACO
