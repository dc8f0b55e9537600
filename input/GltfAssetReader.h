// The reading of a checked glTF document (GltfDocument.h) into an
// AssetScene, as GltfAsset.h describes it. Internal to the reader; one pass
// after the other (AssetReader::Run), each in the file of its section:
//   GltfAsset.cpp            the entry, the run, the files the asset reads, the read budget
//   GltfAssetNodes.cpp       the scene chosen, its node tree and transforms, skins
//   GltfAssetMeshes.cpp      meshes: triangles and vertex attributes, influences
//   GltfAssetTextures.cpp    texture transforms, materials, textures and images
//   GltfAssetAnimations.cpp  animation channels
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "input/Asset.h"
#include "input/GltfAccessors.h"
#include "input/GltfDocument.h"

namespace rigloft::input::gltf {

class AttributeReader;
struct AttributeData;

// What the reader may make of the asset's bytes in all: accessors read
// again (by another mesh, a skin, an animation), accessors without a view
// and images cut from views, each charged before it is read. A few bytes of
// JSON can name one large accessor a thousand times; read once each, an
// asset's values take at most four times its bytes (8-bit integers as
// floats), so sixteen times leaves room for honest reuse.
class ReadBudget {
 public:
  static constexpr size_t kFactor = 16;
  explicit ReadBudget(size_t assetBytes);
  // Takes count times each bytes from the budget (a product no size_t
  // need hold); throws Error naming what when they are not there.
  void Charge(size_t count, size_t each, const std::string& what);

 private:
  size_t total_, left_;
};

// A 2D affine map of UVs: u' = m[0] u + m[1] v + m[2], v' = m[3] u + m[4] v + m[5].
struct UvMap {
  std::array<double, 6> m{1, 0, 0, 0, 1, 0};
};

// The five texture slots of a material, in the order the material lists
// them (the base colour first).
enum TextureSlot { kBaseColorSlot, kMetallicRoughnessSlot, kNormalSlot, kOcclusionSlot, kEmissiveSlot, kSlots };

// How a material's texture transforms meet the UVs of the primitives that
// use it: per UV set the transform applied to those UVs, and per slot the
// set it reads and the transform left for it to apply itself.
struct UvPlan {
  std::map<int, UvMap> applied;  // by UV set; sets absent here are left as stored
  struct Slot {
    int uvSet = 0;
    std::array<double, 2> offset{0, 0};
    double rotation = 0;
    std::array<double, 2> scale{1, 1};
  };
  std::array<Slot, kSlots> slots;
};

class AssetReader {
 public:
  // scene: GltfAssetOptions::scene. The document, its buffers and baseDir
  // (the asset's folder, as reached from the current directory) outlive
  // the reader; out is filled as the passes go (the caller keeps it only
  // when all of them succeed).
  AssetReader(const Document& doc, const std::string& baseDir, int scene, size_t assetBytes, AssetScene& out);

  void Run();

  // At most this many TEXCOORD_n sets, and JOINTS_n/WEIGHTS_n sets, are
  // read of a mesh: each costs every vertex of the mesh, filled or not.
  static constexpr size_t kMaxUvSets = 8;
  static constexpr size_t kMaxWeightSets = 8;

 private:
  std::string NodeName(size_t n) const { return Object("nodes", n, doc_.nodes[n].name); }
  std::string MeshName(size_t m) const { return Object("meshes", m, doc_.meshes[m].name); }

  // Passes, in order.
  void ChooseScene();
  void NodeTree();
  void Meshes();
  void Skins();
  void Materials();
  void Images();
  void Animations();
  void InputFiles();

  // Node tree.
  void CheckParents();
  void CheckNodeReferences(size_t n) const;
  AssetTransform TransformOf(size_t n);
  void NoteSheared();

  // Meshes (GltfAssetMeshes.cpp).
  struct MeshBuild;
  struct PrimitiveBuild;
  int MeshOf(size_t mesh);
  void SurveyPrimitives(MeshBuild& build) const;
  void PrimitiveOf(MeshBuild& build, size_t p, std::vector<PrimitiveBuild>& primitives);
  void Reserve(MeshBuild& build, const std::vector<PrimitiveBuild>& primitives);
  void ReadVertices(MeshBuild& build, PrimitiveBuild& prim, const AttributeReader& read);
  void ReadInfluences(MeshBuild& build, PrimitiveBuild& prim, const AttributeReader& read);
  void TransformUvs(PrimitiveBuild& prim);
  void FlatNormals(PrimitiveBuild& prim);
  void AppendPrimitive(MeshBuild& build, PrimitiveBuild& prim);
  void NoteFilledSets(const MeshBuild& build);
  const AttributeData& AttributeValues(MeshBuild& build, PrimitiveBuild& prim, const AttributeReader& read,
                                       const std::string& key, bool unsignedValues);

  // Materials and textures (GltfAssetTextures.cpp).
  const UvPlan& PlanOf(size_t material);
  UvPlan MakePlan(size_t material);
  void SplitTransforms(size_t material, int set, const std::vector<int>& slots, UvPlan& plan);
  AssetTextureRef RefOf(size_t material, TextureSlot slot, const TextureInfo& info, const std::string& where);
  void ImageOf(size_t image);
  std::string FileNameOf(size_t image, const std::string& extension);

  // Animations (GltfAssetAnimations.cpp).
  void ChannelOf(const Animation& anim, size_t c, const std::string& what, AssetChannel& out);

  const Document& doc_;
  Accessors accessors_;
  std::string baseDir_;
  int sceneOption_;
  ReadBudget budget_;
  AssetScene& out_;

  std::string sceneName_;                 // "scenes[1] (\"Night\")", or empty when the asset has no scenes
  std::vector<int> roots_;                // the asset's nodes the scene starts from
  std::vector<int> parent_;               // per asset node: its parent, -1 for none
  std::vector<int> sceneNode_;            // per asset node: its index in out_.nodes, -1 outside the scene
  std::vector<int> assetNode_;            // per node of out_.nodes: the asset's
  std::vector<size_t> sheared_;           // asset nodes whose matrix is kept as such
  std::vector<int> meshIndex_;            // per asset mesh: out_.meshes index, -1 none (yet)
  std::vector<char> meshRead_;            // per asset mesh: read already
  std::vector<std::set<int>> meshSkins_;  // per asset mesh: the skins it is used with
  std::vector<int> skinIndex_;            // per asset skin: out_.skins index, -1 not used
  std::vector<char> materialUsed_;        // per asset material: a primitive read uses it
  std::map<size_t, UvPlan> plans_;        // per asset material that a primitive read uses
  std::set<int> decodedViews_;            // compressed views decoded already
  std::set<std::string> fileNames_;       // embedded images' file names, folded to lower case
};

}  // namespace rigloft::input::gltf
