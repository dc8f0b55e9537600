// The passes of an asset's conversion (AssetConversion.h) and what they
// share: the conversion's state, which each pass reads and extends, and the
// rules that decide what is written, which the callers that must know it
// beforehand (the images a run writes beside its file) ask too.
#pragma once

#include <string>
#include <vector>

#include "convert/asset/AssetConversion.h"
#include "input/Asset.h"
#include "scene/AffineTransform.h"

namespace rigloft {

class KFbxMesh;
class KFbxNode;
class KFbxScene;
class KFbxSdkManager;

namespace asset {

// A mesh node the conversion made, and its mesh.
struct MeshNode {
  int assetNode = -1;  // the asset node whose mesh it holds
  int mesh = -1;       // AssetScene::meshes
  int skin = -1;       // AssetScene::skins; -1 unskinned
  KFbxNode* node = nullptr;
  // The mesh, shared by the nodes that show one asset mesh with one skin (or
  // none); ownsGeometry on the first of them, which the skin and material
  // passes fill it through.
  KFbxMesh* geometry = nullptr;
  bool ownsGeometry = true;
  // The asset material (-1: the default one) of each entry of the mesh's
  // material element, in the element's order.
  std::vector<int> materialSlots;
};

struct Conversion {
  const input::AssetScene& asset;
  KFbxSdkManager& manager;
  KFbxScene& scene;
  const AssetConversionOptions& options;
  std::vector<std::string>& notes;

  std::vector<KFbxNode*> nodes;            // per asset node (AssetConversionResult::nodes)
  std::vector<KFbxNode*> animated;         // per asset node (AssetConversionResult::animated)
  std::vector<input::AssetMatrix> worlds;  // per asset node: its global matrix as the asset shows it
  std::vector<MeshNode> meshNodes;
};

// The passes, in their order.
void ConvertNodes(Conversion& conversion);
void ConvertMeshes(Conversion& conversion);
void ConvertSkins(Conversion& conversion);
void ConvertMaterials(Conversion& conversion);

// One mesh of the asset as a scene mesh, and its material slots (see
// MeshNode). Triangles with a corner outside the vertices are left out
// (skipped counts them). Null mesh when it cannot be created.
struct BuiltMesh {
  KFbxMesh* mesh = nullptr;
  std::vector<int> materialSlots;
  size_t skipped = 0;
};
// What of a mesh's vertex attributes is written besides positions, UV sets
// and colours.
struct MeshContent {
  bool normals = true;
  bool tangents = false;  // with binormals where there are normals
};
BuiltMesh BuildAssetMesh(KFbxSdkManager& manager, const input::AssetMesh& mesh, const MeshContent& content);

// The rules ------------------------------------------------------------------

// The node's mesh, when it is written (a mesh of the asset with a triangle);
// null otherwise.
const input::AssetMesh* WrittenMesh(const input::AssetScene& asset, const input::AssetNode& node);
// Whether the node's written mesh is skinned: a skin of the asset and
// influences for every vertex.
bool SkinsItsMesh(const input::AssetScene& asset, const input::AssetNode& node);
// Whether a skinned node is its mesh's node itself, moved beside the tree:
// neither a joint nor a parent.
bool BecomesSkinnedMeshNode(const input::AssetScene& asset, const input::AssetNode& node);
// Whether the node itself holds its written mesh: a non-joint node with an
// unskinned mesh, or one that becomes its skinned mesh's node.
bool HoldsItsMesh(const input::AssetScene& asset, const input::AssetNode& node);
// The texture slots of a material that are written, each with its channel
// (3 diffuse, 10 emissive, 16 normal map).
struct WrittenSlot {
  int channel;
  const input::AssetTextureRef* ref;
};
std::vector<WrittenSlot> WrittenTextureSlots(const input::AssetMaterial& material);

// Matrices --------------------------------------------------------------------

input::AssetMatrix Multiply(const input::AssetMatrix& a, const input::AssetMatrix& b);
// The scene's row-vector form of an asset matrix (the transpose).
AffineTransform ToAffine(const input::AssetMatrix& m);

// A name for notes: "name" in quotes, or what it is when it has none.
std::string Quoted(const std::string& kind, const std::string& name, size_t index);

}  // namespace asset
}  // namespace rigloft
