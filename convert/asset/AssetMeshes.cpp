// The mesh pass: which node holds each written mesh, and the mesh itself.
#include <utility>

#include "convert/asset/AssetPasses.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft::asset {

namespace {

// UV set n goes into layer n, as far as this; a set numbered beyond it
// takes the first layer after the last one in use (its name still says n).
constexpr int kLayersForSets = 16;

std::string UVSetName(int set) { return set == 0 ? std::string("UVMap") : "UVMap" + std::to_string(set); }

KFbxLayer& LayerAtLeast(KFbxMesh& mesh, int number) {
  while (mesh.LayerCount() <= number) mesh.AddLayer();
  return *mesh.LayerAt(number);
}

void AddControlPoints(KFbxMesh& mesh, const input::AssetMesh& source) {
  mesh.ResizeControlPoints(static_cast<int>(source.positions.size()));
  BulkVector<Double4>& points = mesh.ControlPoints();
  for (size_t i = 0; i < source.positions.size(); ++i) {
    const auto& p = source.positions[i];
    points[i] = {p[0], p[1], p[2], 1};
  }
}

// The triangles as polygons, winding kept, and the material slot of each
// kept triangle (first use order). Returns how many were left out.
size_t AddTriangles(KFbxMesh& mesh, const input::AssetMesh& source, std::vector<int>& slots,
                    BulkVector<int>& slotOfPolygon) {
  const size_t vertices = source.positions.size();
  BulkVector<int> corners, sizes;
  corners.reserve(source.triangles.size() * 3);
  sizes.reserve(source.triangles.size());
  slotOfPolygon.reserve(source.triangles.size());
  size_t skipped = 0;
  for (size_t t = 0; t < source.triangles.size(); ++t) {
    const auto& triangle = source.triangles[t];
    if (triangle[0] >= vertices || triangle[1] >= vertices || triangle[2] >= vertices) {
      ++skipped;
      continue;
    }
    for (uint32_t v : triangle) corners.push_back(static_cast<int>(v));
    sizes.push_back(3);
    const int material = t < source.triangleMaterial.size() ? source.triangleMaterial[t] : -1;
    // A mesh uses a handful of materials: a search is cheaper than a map.
    size_t slot = 0;
    while (slot < slots.size() && slots[slot] != material) ++slot;
    if (slot == slots.size()) slots.push_back(material);
    slotOfPolygon.push_back(static_cast<int>(slot));
  }
  mesh.AppendPolygons(std::move(corners), sizes);
  return skipped;
}

void AddNormals(KFbxSdkManager& manager, KFbxMesh& mesh, const input::AssetMesh& source) {
  if (source.normals.empty() || source.normals.size() != source.positions.size()) return;
  auto* element = manager.CreateLayerElement<LayerElementNormal>("");
  element->SetMapping(eByControlPoint);
  element->SetReference(eDirect);
  BulkVector<LayerElementNormal::PackedNormal>& packed = element->PackedArray();
  packed.assign(source.normals.begin(), source.normals.end());
  LayerAtLeast(mesh, 0).SetElementOf(eKindNormals, element);
}

// Packed UVs hold v as the asset does (down from the top of the image); the
// writers turn them the way FBX stores them, (u, 1 - v).
void AddUVSets(KFbxSdkManager& manager, KFbxMesh& mesh, const input::AssetMesh& source) {
  int nextFree = 0;
  for (const input::AssetUVSet& set : source.uvSets) {
    if (set.uv.size() != source.positions.size()) continue;
    const int layer = set.set >= 0 && set.set < kLayersForSets && set.set >= nextFree ? set.set : nextFree;
    nextFree = layer + 1;
    auto* element = manager.CreateLayerElement<LayerElementUV>(UVSetName(set.set));
    element->SetMapping(eByControlPoint);
    element->SetReference(eDirect);
    element->PackedArray().assign(set.uv.begin(), set.uv.end());
    LayerAtLeast(mesh, layer).SetElementOf(eKindDiffuse, element, ChannelSlot::UV);
  }
}

void AddColors(KFbxSdkManager& manager, KFbxMesh& mesh, const input::AssetMesh& source) {
  if (source.colors.empty() || source.colors.size() != source.positions.size()) return;
  auto* element = manager.CreateLayerElement<LayerElementColor>("");
  element->SetMapping(eByControlPoint);
  element->SetReference(eDirect);
  BulkVector<KFbxColor>& colors = element->DirectArray();
  colors.reserve(source.colors.size());
  for (const auto& c : source.colors) colors.emplace_back(c[0], c[1], c[2], c[3]);
  LayerAtLeast(mesh, 0).SetElementOf(eKindVertexColors, element);
}

// The material element: by polygon, or all same for a single material. Its
// direct array is filled by the material pass, in the order of the slots.
void AddMaterialElement(KFbxSdkManager& manager, KFbxMesh& mesh, const std::vector<int>& slots,
                        BulkVector<int>&& slotOfPolygon) {
  auto* element = manager.CreateLayerElement<LayerElementMaterial>("");
  element->SetReference(eIndexToDirect);
  if (slots.size() <= 1) {
    element->SetMapping(eAllSame);
    element->IndexArray().assign(1, 0);
  } else {
    element->SetMapping(eByPolygon);
    element->IndexArray() = std::move(slotOfPolygon);
  }
  LayerAtLeast(mesh, 0).SetElementOf(eKindMaterials, element);
}

// The node that holds a written mesh: the asset node itself, a child of a
// joint, or (skinned, the node keeping its place) a node beside the tree.
KFbxNode* MeshHolder(Conversion& c, size_t index, const input::AssetMesh& mesh) {
  const input::AssetNode& assetNode = c.asset.nodes[index];
  KFbxNode* node = c.nodes[index];
  if (!node) return nullptr;
  if (HoldsItsMesh(c.asset, assetNode)) return node;
  KFbxNode* holder = c.manager.CreateObject<KFbxNode>((mesh.name.empty() ? assetNode.name : mesh.name).c_str());
  if (!holder) return nullptr;
  holder->SetLocalTranslation({0, 0, 0, 1});
  holder->SetLocalRotation({0, 0, 0, 1});
  holder->SetLocalScaling({1, 1, 1, 1});
  KFbxNode* parent = SkinsItsMesh(c.asset, assetNode) ? c.scene.Root() : node;
  if (parent) parent->AddChild(holder);
  return holder;
}

}  // namespace

BuiltMesh BuildAssetMesh(KFbxSdkManager& manager, const input::AssetMesh& source, bool normals) {
  BuiltMesh built;
  KFbxMesh* mesh = manager.CreateObject<KFbxMesh>(source.name.c_str());
  if (!mesh) return built;
  AddControlPoints(*mesh, source);
  BulkVector<int> slotOfPolygon;
  built.skipped = AddTriangles(*mesh, source, built.materialSlots, slotOfPolygon);
  if (normals) AddNormals(manager, *mesh, source);
  AddUVSets(manager, *mesh, source);
  AddColors(manager, *mesh, source);
  AddMaterialElement(manager, *mesh, built.materialSlots, std::move(slotOfPolygon));
  built.mesh = mesh;
  return built;
}

void ConvertMeshes(Conversion& c) {
  const std::vector<input::AssetNode>& nodes = c.asset.nodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const input::AssetNode& assetNode = nodes[i];
    const input::AssetMesh* mesh = WrittenMesh(c.asset, assetNode);
    if (!mesh) continue;
    const std::string what = Quoted("node", assetNode.name, i);
    if (assetNode.skin >= 0 && !SkinsItsMesh(c.asset, assetNode))
      c.notes.push_back(what + ": its skin has no weights in its mesh; written as a static mesh");
    if (!c.nodes[i]) continue;
    BuiltMesh built = BuildAssetMesh(c.manager, *mesh, c.options.normals);
    if (!built.mesh) continue;
    if (built.skipped)
      c.notes.push_back(what + ": " + std::to_string(built.skipped) +
                        " triangles with a corner outside the mesh's vertices, left out");
    KFbxNode* holder = built.mesh->PolygonCount() > 0 ? MeshHolder(c, i, *mesh) : nullptr;
    if (!holder) {
      built.mesh->DestroyObject(false);
      continue;
    }
    holder->SetNodeAttribute(built.mesh);
    MeshNode made;
    made.assetNode = static_cast<int>(i);
    made.mesh = assetNode.mesh;
    made.skin = SkinsItsMesh(c.asset, assetNode) ? assetNode.skin : -1;
    made.node = holder;
    made.geometry = built.mesh;
    made.materialSlots = std::move(built.materialSlots);
    c.meshNodes.push_back(std::move(made));
  }
}

}  // namespace rigloft::asset
