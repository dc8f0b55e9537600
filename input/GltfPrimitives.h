// The vertex attributes and indices of one glTF primitive, compressed
// (KHR_draco_mesh_compression, where the build has the decoder) or not: what
// both glTF readers read a primitive with. Internal to the glTF readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input/GltfAccessors.h"
#include "input/GltfDocument.h"

namespace rigloft::input::gltf {

// The attributes and triangles of one decoded primitive: each attribute's
// values as they were compressed, to be read through its glTF accessor,
// which must describe them.
struct DracoPrimitive {
  struct Attribute {
    uint32_t id = 0;         // its unique id in the compressed mesh
    int componentType = 0;   // the glTF component type of its values; 0: none can hold them
    const char* holds = "";  // what its values are, for messages
    size_t width = 0;
    bool normalized = false;
    std::vector<unsigned char> bytes;  // one element per point, packed
  };
  size_t points = 0;
  std::map<std::string, Attribute> attributes;
  std::vector<uint32_t> indices;  // three per triangle

  const Attribute* Find(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
  }
};

// The primitive decoded from its compressed view; throws Error naming where
// when it cannot be (or the build has no decoder).
std::unique_ptr<DracoPrimitive> DecodeDraco(const Accessors& accessors, const Primitive& prim,
                                            const std::string& where);

// The decoded primitive where it is compressed and the build can decode it
// (mode is then triangles); null where it is not compressed, or where the
// build cannot decode it and its uncompressed fallback serves.
std::unique_ptr<DracoPrimitive> DecodedOrFallback(const Accessors& accessors, const Primitive& prim, int& mode,
                                                  const std::string& where);

// Reads the vertex attributes of one primitive: each accessor checked by
// the rule of its attribute (glTF's, with the integer forms of
// KHR_mesh_quantization), then read from its view or, for an attribute the
// primitive compresses, from the decoded values it must describe.
class AttributeReader {
 public:
  AttributeReader(const Accessors& accessors, const Primitive& prim, const DracoPrimitive* draco,
                  const std::string& where)
      : accessors_(accessors), prim_(prim), draco_(draco), where_(where) {}

  // The accessor of an attribute; -1 when the primitive has none.
  int Index(const std::string& key) const {
    const auto it = prim_.attributes.find(key);
    return it == prim_.attributes.end() ? -1 : it->second;
  }
  // Whether the attribute's values come from the decoded compressed mesh.
  bool Decoded(const std::string& key) const { return draco_ && draco_->Find(key); }
  // The attribute's accessor, checked by the attribute's rule.
  const Accessor& Checked(const std::string& key) const;

  size_t Floats(const std::string& key, std::vector<float>& out, size_t* width = nullptr) const;
  size_t Unsigned(const std::string& key, std::vector<uint32_t>& out) const;

 private:
  std::string What(const std::string& key) const { return where_ + ".attributes." + key; }
  const Accessor& Checked(const std::string& key, Accessors::Elements& decoded) const;

  const Accessors& accessors_;
  const Primitive& prim_;
  const DracoPrimitive* draco_;
  std::string where_;
};

// Every index names one of the primitive's vertices.
void CheckIndices(const std::vector<uint32_t>& indices, size_t vertexCount, const std::string& where);

// The primitive's vertex indices: the decoded ones, its accessor's, or every
// vertex in order when it has none.
void IndicesOf(const Accessors& accessors, const Primitive& prim, const DracoPrimitive* draco, size_t vertexCount,
               const std::string& where, std::vector<uint32_t>& indices);

}  // namespace rigloft::input::gltf
