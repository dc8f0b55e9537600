// The mesh pass: which node holds each written mesh, and the mesh itself.
#include <map>
#include <string>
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

// Tangents by control point, and the binormals the asset's sign and normal
// make of them: b = w (n x t).
void AddTangents(KFbxSdkManager& manager, KFbxMesh& mesh, const input::AssetMesh& source) {
  const size_t n = source.positions.size();
  if (source.tangents.size() != n) return;
  auto* tangents = manager.CreateLayerElement<LayerElementTangent>("");
  tangents->SetMapping(eByControlPoint);
  tangents->SetReference(eDirect);
  auto& packed = tangents->PackedArray();
  packed.reserve(n);
  for (const auto& t : source.tangents) packed.push_back({t[0], t[1], t[2]});
  LayerAtLeast(mesh, 0).SetElementOf(eKindTangents, tangents);
  if (source.normals.size() != n) return;
  auto* binormals = manager.CreateLayerElement<LayerElementBinormal>("");
  binormals->SetMapping(eByControlPoint);
  binormals->SetReference(eDirect);
  auto& out = binormals->PackedArray();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& a = source.normals[i];
    const auto& t = source.tangents[i];
    const float w = t[3] < 0 ? -1.0f : 1.0f;
    out.push_back({w * (a[1] * t[2] - a[2] * t[1]), w * (a[2] * t[0] - a[0] * t[2]), w * (a[0] * t[1] - a[1] * t[0])});
  }
  LayerAtLeast(mesh, 0).SetElementOf(eKindBinormals, binormals);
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

BuiltMesh BuildAssetMesh(KFbxSdkManager& manager, const input::AssetMesh& source, const MeshContent& content) {
  BuiltMesh built;
  KFbxMesh* mesh = manager.CreateObject<KFbxMesh>(source.name.c_str());
  if (!mesh) return built;
  AddControlPoints(*mesh, source);
  BulkVector<int> slotOfPolygon;
  built.skipped = AddTriangles(*mesh, source, built.materialSlots, slotOfPolygon);
  if (content.normals) AddNormals(manager, *mesh, source);
  if (content.tangents) AddTangents(manager, *mesh, source);
  AddUVSets(manager, *mesh, source);
  AddColors(manager, *mesh, source);
  AddMaterialElement(manager, *mesh, built.materialSlots, std::move(slotOfPolygon));
  built.mesh = mesh;
  return built;
}

void ConvertMeshes(Conversion& c) {
  const std::vector<input::AssetNode>& nodes = c.asset.nodes;
  MeshContent content;
  content.normals = c.options.normals;
  // 7.4 readers take tangents; 6.1 files stay as their readers know them.
  content.tangents = c.options.format.version == FbxFileVersion::kFbx74;
  // One mesh per asset mesh and skin: the nodes that show it share it.
  std::map<std::pair<int, int>, size_t> made;  // into c.meshNodes
  for (size_t i = 0; i < nodes.size(); ++i) {
    const input::AssetNode& assetNode = nodes[i];
    const input::AssetMesh* mesh = WrittenMesh(c.asset, assetNode);
    if (!mesh || !c.nodes[i]) continue;
    const std::string what = Quoted("node", assetNode.name, i);
    if (assetNode.skin >= 0 && !SkinsItsMesh(c.asset, assetNode))
      c.notes.push_back(what + ": its skin has no weights in its mesh; written as a static mesh");
    MeshNode node;
    node.assetNode = static_cast<int>(i);
    node.mesh = assetNode.mesh;
    node.skin = SkinsItsMesh(c.asset, assetNode) ? assetNode.skin : -1;
    const auto shared = made.find({node.mesh, node.skin});
    if (shared != made.end()) {
      const MeshNode& owner = c.meshNodes[shared->second];
      node.geometry = owner.geometry;
      node.materialSlots = owner.materialSlots;
      node.ownsGeometry = false;
    } else {
      BuiltMesh built = BuildAssetMesh(c.manager, *mesh, content);
      if (!built.mesh) continue;
      if (built.skipped)
        c.notes.push_back(what + ": " + std::to_string(built.skipped) +
                          " triangles with a corner outside the mesh's vertices, left out");
      if (built.mesh->PolygonCount() == 0) {
        built.mesh->DestroyObject(false);
        continue;
      }
      node.geometry = built.mesh;
      node.materialSlots = std::move(built.materialSlots);
    }
    node.node = MeshHolder(c, i, *mesh);
    if (!node.node) {
      if (node.ownsGeometry) node.geometry->DestroyObject(false);
      continue;
    }
    node.node->SetNodeAttribute(node.geometry);
    if (node.ownsGeometry) made[{node.mesh, node.skin}] = c.meshNodes.size();
    c.meshNodes.push_back(std::move(node));
  }
}

}  // namespace rigloft::asset
