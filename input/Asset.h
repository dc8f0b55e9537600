// An asset as its own file holds it, for the converter: the node tree with
// its transforms, meshes with every vertex attribute they carry, skins,
// materials with their texture slots, images, and animations as channels of
// keys. Texts are UTF-8, names exactly as in the asset (possibly empty, not
// made unique). Plain data: the readers fill it, convert/AssetConversion
// turns it into a scene, nothing here knows the modeller's document.
//
// Conventions (those of glTF 2.0, which the first reader reads):
// - Right-handed, Y up, +Z to the front, lengths in metres.
// - Matrices are column-major for column vectors (m[col * 4 + row]).
// - Quaternions are (x, y, z, w).
// - UVs are as the asset stores them (v measured down from the top of the
//   image), with every texture transform that could be applied already
//   applied (see AssetTextureRef).
//
// Sizes: a mesh holds 12 bytes a vertex for positions, 12 for normals, 16
// for tangents, 8 per UV set, 16 for colours, 12 a triangle, plus its
// influences (8 bytes each); nothing is held twice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rigloft::input {

using AssetMatrix = std::array<double, 16>;  // column-major, column vectors
constexpr AssetMatrix kAssetIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct AssetTransform {
  std::array<double, 3> translation{0, 0, 0};
  std::array<double, 4> rotation{0, 0, 0, 1};  // unit quaternion (x, y, z, w)
  std::array<double, 3> scale{1, 1, 1};
  // Set when the asset gave a matrix that is no translation x rotation x
  // positive scale (shear, a mirror): the matrix is then the truth and the
  // parts above its nearest decomposition.
  bool sheared = false;
  AssetMatrix matrix = kAssetIdentity;  // always T x R x S, or the asset's own matrix when sheared
};

struct AssetNode {
  std::string name;
  int parent = -1;  // -1 for a root of the scene
  std::vector<int> children;
  AssetTransform local;
  int mesh = -1;       // AssetScene::meshes; -1 also where the asset's mesh has no triangles (a note says so)
  int skin = -1;       // AssetScene::skins; mesh is then skinned by it (-1 whenever mesh is)
  int camera = -1;     // the asset's own camera index (nothing else of cameras is read yet)
  int light = -1;      // reserved for lights (not read yet)
  bool joint = false;  // a joint of some skin of AssetScene::skins
};

// One TEXCOORD_n set of a mesh, two floats a vertex.
struct AssetUVSet {
  int set = 0;  // n of TEXCOORD_n
  std::vector<std::array<float, 2>> uv;
};

// One influence of a vertex: a joint (index into the skin's joints) and its
// weight. Weights of a vertex are positive and sum to 1.
struct AssetInfluence {
  uint32_t joint = 0;
  float weight = 0;
};

// One glTF mesh: its triangle primitives' vertices one primitive after
// another (vertices are not shared between primitives; the asset's own
// sharing within a primitive is kept, and vertices no triangle uses are
// left out). Optional arrays are empty when the asset lacks them; a UV set
// or colour set missing from some primitives but present in others is
// filled with zeros (UV) or white (colour) there, with a note. Where some
// primitives have NORMAL and others not, those without get glTF's flat
// normals (a vertex per corner, with its triangle's normal), with a note;
// tangents are kept only where every primitive has them.
struct AssetMesh {
  std::string name;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;       // unit length (zero where the asset's is), or empty
  std::vector<std::array<float, 4>> tangents;      // xyz unit, w +-1 (bitangent sign), or empty
  std::vector<AssetUVSet> uvSets;                  // ordered by set
  std::vector<std::array<float, 4>> colors;        // COLOR_0 as RGBA in 0..1 (linear), or empty
  std::vector<std::array<uint32_t, 3>> triangles;  // counter-clockwise seen from the front
  std::vector<int> triangleMaterial;               // per triangle: AssetScene::materials, -1 the default
  // Influences per vertex: vertex v's are influences[influenceStart[v] ..
  // influenceStart[v + 1]); both empty for a mesh without JOINTS_0.
  std::vector<uint32_t> influenceStart;
  std::vector<AssetInfluence> influences;
};

struct AssetSkin {
  std::string name;
  std::vector<int> joints;               // nodes
  std::vector<AssetMatrix> inverseBind;  // per joint (identity when the asset gives none)
  int skeleton = -1;                     // the asset's skeleton root node, -1 when not given
};

// A material's reference to a texture: which texture, which UV set, and the
// texture transform that could not be applied to the UVs (identity when it
// was, or when there is none).
struct AssetTextureRef {
  int texture = -1;  // AssetScene::textures; -1 for no texture
  int uvSet = 0;     // n of TEXCOORD_n
  std::array<double, 2> offset{0, 0};
  double rotation = 0;  // radians, counter-clockwise in UV space
  std::array<double, 2> scale{1, 1};
  double strength = 1;  // normal map scale, occlusion strength
};

struct AssetMaterial {
  enum class Alpha { kOpaque, kMask, kBlend };
  std::string name;
  std::array<double, 4> baseColor{1, 1, 1, 1};  // linear RGBA factor
  AssetTextureRef baseColorTexture;
  double metallic = 1, roughness = 1;
  AssetTextureRef metallicRoughnessTexture;  // B metallic, G roughness
  AssetTextureRef normalTexture;
  AssetTextureRef occlusionTexture;         // R occlusion
  std::array<double, 3> emissive{0, 0, 0};  // times KHR_materials_emissive_strength
  AssetTextureRef emissiveTexture;
  Alpha alpha = Alpha::kOpaque;
  double alphaCutoff = 0.5;
  bool doubleSided = false;
  bool unlit = false;
};

struct AssetTexture {
  std::string name;
  int image = -1;  // AssetScene::images
  // Sampler wrap modes: true repeats, false clamps (glTF's mirrored repeat
  // is written as repeat).
  bool repeatU = true, repeatV = true;
};

// An image: a file of the asset's (path) or bytes the asset embeds; neither
// where the asset names it by a URI that is no file ("https:..."), with a
// note.
struct AssetImage {
  std::string name;      // as in the asset; may be empty
  std::string path;      // external: UTF-8, as reached from the current directory
  std::string bytes;     // embedded: the image file as stored
  std::string mimeType;  // "image/png", "image/jpeg", ... (empty when not known)
  // A file name for an embedded image to be written as ("Duck.png"): the
  // image's name, else its texture's, else "image<N>", with the extension
  // of its kind; a plain name (no folder, no device), unique within the
  // asset however the file system folds case. Empty for an external image.
  std::string fileName;
};

// An animation channel: one node's translation, rotation or scale over time.
struct AssetChannel {
  enum class Path { kTranslation, kRotation, kScale };
  enum class Interpolation { kLinear, kStep, kCubicSpline };
  int node = -1;
  Path path = Path::kTranslation;
  Interpolation interpolation = Interpolation::kLinear;
  std::vector<float> times;  // seconds, ascending
  // Per key: the value (3 floats, 4 for rotation); for cubic splines the
  // in-tangent, the value and the out-tangent, in that order.
  std::vector<float> values;
};

struct AssetAnimation {
  std::string name;
  std::vector<AssetChannel> channels;
};

// A file the asset reads besides itself (external buffers, images); the
// export writes over none of them.
struct AssetInputFile {
  std::string path;  // UTF-8, as reached from the current directory
  std::string what;  // what names it, e.g. buffers[0] ("mesh data")
};

struct AssetScene {
  std::vector<AssetNode> nodes;  // only the chosen scene's, parents before children
  std::vector<int> roots;        // the scene's root nodes, in the asset's order
  std::vector<AssetMesh> meshes;
  std::vector<AssetSkin> skins;
  std::vector<AssetMaterial> materials;
  std::vector<AssetTexture> textures;
  std::vector<AssetImage> images;
  std::vector<AssetAnimation> animations;  // those that move a node of the scene
  std::vector<AssetInputFile> inputFiles;
  std::vector<std::string> notes;  // for the user, one line each, without the file name
};

}  // namespace rigloft::input
