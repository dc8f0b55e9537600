// The glTF 2.0 document and its buffers, read and checked before any
// conversion: the part of the reader that trusts nothing.
//
// - The binary container (.glb) is checked whole (header, chunk lengths
//   against the file, chunk kinds) before its JSON is read.
// - The JSON is checked for nesting first (at most kMaxDepth levels), so no
//   document can exhaust the stack of whatever walks it.
// - Every property the conversion uses is read with its type and range
//   checked; a fault names the glTF object and the property, e.g.
//     accessors[4] ("weights").byteOffset: expected an integer from 0 to 4294967295, got -8
//   and values in messages are cut short.
// - Required extensions the reader does not handle are refused by name
//   before anything else is looked at.
// - Buffers: the container's BIN chunk, base64 data URIs, or files given by
//   a relative URI, which must resolve (links followed) to a regular file
//   inside the asset's folder.
//
// Internal to the glTF reader (GltfFile); the structures hold the glTF
// names and meanings, indices unchecked against their lists (the conversion
// checks them where it follows them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rigloft::input {
class InputFile;
}

namespace rigloft::input::gltf {

struct Error {
  std::string message;  // without the file name
};
[[noreturn]] void Fail(const std::string& message);

// "list[index]" or "list[index] ("name")", the name cut short.
std::string Object(const char* list, size_t index, const std::string& name = {});
std::string Quoted(const std::string& text);

constexpr int kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123, kUnsignedInt = 5125,
              kFloat = 5126;
// Element types by their component count.
constexpr int kScalar = 1, kVec2 = 2, kVec3 = 3, kVec4 = 4, kMat2 = 5, kMat3 = 9, kMat4 = 16;
constexpr int kTriangles = 4, kTriangleStrip = 5, kTriangleFan = 6;

constexpr size_t kMaxDepth = 128;
constexpr const char* kDraco = "KHR_draco_mesh_compression";

// Whether this build decodes Draco-compressed primitives.
bool HaveDraco();

size_t ComponentSize(int componentType);
size_t ComponentCount(int type);

struct Buffer {
  std::string name;
  const unsigned char* data = nullptr;  // byteLength bytes
  size_t size = 0;
};

struct BufferView {
  std::string name;
  int buffer = -1;
  size_t byteOffset = 0, byteLength = 0, byteStride = 0;
};

struct Sparse {
  bool present = false;
  size_t count = 0;
  int indicesView = -1, indicesType = 0;
  size_t indicesOffset = 0;
  int valuesView = -1;
  size_t valuesOffset = 0;
};

struct Accessor {
  std::string name;
  int bufferView = -1;
  size_t byteOffset = 0;
  int componentType = 0;
  bool normalized = false;
  size_t count = 0;
  int type = 0;  // kScalar ... kMat4
  Sparse sparse;
};

struct Primitive {
  std::map<std::string, int> attributes;
  int indices = -1, material = -1, mode = kTriangles;
  bool morphTargets = false;
  // KHR_draco_mesh_compression: the compressed view and each attribute's
  // unique id in it; dracoView < 0 when absent.
  int dracoView = -1;
  std::map<std::string, int> dracoAttributes;
};

struct Mesh {
  std::string name;
  std::vector<Primitive> primitives;
};

struct Node {
  std::string name;
  std::vector<int> children;
  int mesh = -1, skin = -1, camera = -1;
  std::vector<double> matrix, translation, rotation, scale;  // empty when absent
};

struct Skin {
  std::string name;
  std::vector<int> joints;
  int inverseBindMatrices = -1;
  int skeleton = -1;
};

// KHR_texture_transform on a texture reference: uv' = T * R * S * uv.
struct TextureTransform {
  bool present = false;
  double offset[2] = {0, 0};
  double rotation = 0;  // radians
  double scale[2] = {1, 1};
  int texCoord = -1;  // the set it reads instead of the reference's; -1 when not given
};

// A material's reference to a texture ("textureInfo").
struct TextureInfo {
  int index = -1;  // textures; -1 when the material has none in this slot
  int texCoord = 0;
  double scale = 1;  // normalTexture's scale, occlusionTexture's strength
  TextureTransform transform;
};

struct Material {
  std::string name;
  std::vector<double> baseColorFactor, emissiveFactor;
  int baseColorTexture = -1;  // baseColor.index
  double metallicFactor = 1, roughnessFactor = 1;
  std::string alphaMode = "OPAQUE";
  double alphaCutoff = 0.5;
  bool doubleSided = false;
  bool unlit = false;
  double emissiveStrength = 1;  // KHR_materials_emissive_strength
  TextureInfo baseColor, metallicRoughness, normal, occlusion, emissive;
};

struct Texture {
  std::string name;
  int source = -1, sampler = -1;
};

constexpr int kClampToEdge = 33071, kMirroredRepeat = 33648, kRepeat = 10497;

struct Sampler {
  std::string name;
  int wrapS = kRepeat, wrapT = kRepeat;
};

struct Scene {
  std::string name;
  std::vector<int> nodes;
};

struct Image {
  std::string name, uri, mimeType;
  int bufferView = -1;
};

struct AnimationChannel {
  int sampler = -1, node = -1;
  std::string path;
};

struct AnimationSampler {
  int input = -1, output = -1;
  std::string interpolation = "LINEAR";
};

struct Animation {
  std::string name;
  std::vector<AnimationChannel> channels;
  std::vector<AnimationSampler> samplers;
};

struct Document {
  std::string version;
  std::vector<Buffer> buffers;
  std::vector<BufferView> bufferViews;
  std::vector<Accessor> accessors;
  std::vector<Mesh> meshes;
  std::vector<Node> nodes;
  std::vector<Skin> skins;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<Sampler> samplers;
  std::vector<Image> images;
  std::vector<Animation> animations;
  std::vector<Scene> scenes;
  int scene = -1;      // the default scene; -1 when the asset names none
  size_t cameras = 0;  // how many cameras the asset lists

  // Storage of decoded data URIs and of external buffer files (which must
  // not change while they are read; see Changed).
  std::vector<std::string> owned;
  std::vector<std::unique_ptr<InputFile>> files;
  // Where each external buffer file is (resolved) and which buffer it is.
  struct FileName {
    std::string path, what;
  };
  std::vector<FileName> fileNames;

  Document();
  ~Document();
  // Whether an external buffer file was cut short while it was read.
  bool Changed() const;
};

// Reads a whole asset (.gltf text or .glb container) whose content outlives
// the document. baseDir is the asset's folder (external buffers must lie in
// it). Throws Error.
void ReadDocument(std::string_view content, const std::string& baseDir, Document& doc);

// The bytes of a data URI ("data:...;base64,..."); false when it is not one.
bool DecodeDataUri(const std::string& uri, std::string& bytes, std::string* mimeType = nullptr);

// A URI reference with its percent escapes decoded.
std::string DecodeUri(const std::string& uri);

// Whether a URI starts with a scheme ("https:", "file:"; one letter before
// the colon is a drive, not a scheme).
bool HasScheme(const std::string& uri);

// The file name extension of an image's kind (".png", ".jpg", ...), from its
// first bytes or else its MIME type; ".bin" when neither tells.
std::string ImageExtension(const std::string& bytes, const std::string& mime);

}  // namespace rigloft::input::gltf
