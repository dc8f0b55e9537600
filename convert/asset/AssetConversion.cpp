/*
 * Turns an asset into scene content by running passes in a fixed order over one shared Conversion:
 * nodes, meshes, skins, materials, takes, then global settings. An asset without content is
 * refused before any pass runs, and the node lists reach the result only when the takes succeed.
 * Small predicates settle which meshes and texture slots count as written, and the image scan uses
 * the same ones, so it flags images by the rules the predicates set.
 */
#include "convert/asset/AssetConversion.h"

#include <utility>

#include "convert/asset/AssetAnimation.h"
#include "convert/asset/AssetPasses.h"
#include "scene/KFbxGlobalSettings.h"
#include "scene/KFbxScene.h"
#include "stream/KTime.h"

namespace rigloft {

namespace asset {

// Null covers a negative index, one past the end and a mesh without triangles, so callers need no
// range check of their own.
const input::AssetMesh* WrittenMesh(const input::AssetScene& asset, const input::AssetNode& node) {
  if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= asset.meshes.size()) return nullptr;
  const input::AssetMesh& mesh = asset.meshes[static_cast<size_t>(node.mesh)];
  return mesh.triangles.empty() ? nullptr : &mesh;
}

// The influence table must have one entry more than there are positions: 8 positions need 9
// entries. An empty table therefore never passes, even for a mesh without positions.
bool SkinsItsMesh(const input::AssetScene& asset, const input::AssetNode& node) {
  const input::AssetMesh* mesh = WrittenMesh(asset, node);
  return mesh && node.skin >= 0 && static_cast<size_t>(node.skin) < asset.skins.size() &&
         mesh->influenceStart.size() == mesh->positions.size() + 1;
}

bool BecomesSkinnedMeshNode(const input::AssetScene& asset, const input::AssetNode& node) {
  return SkinsItsMesh(asset, node) && !node.joint && node.children.empty();
}

// False has two meanings: there is no mesh to write, or the node cannot hold it, being a joint or
// a skinned node with children. WrittenMesh tells them apart.
bool HoldsItsMesh(const input::AssetScene& asset, const input::AssetNode& node) {
  if (!WrittenMesh(asset, node) || node.joint) return false;
  return !SkinsItsMesh(asset, node) || BecomesSkinnedMeshNode(asset, node);
}

// The slots point into material, which must outlive them. Only negative texture indices are
// dropped here; the upper bound is left to the caller.
std::vector<WrittenSlot> WrittenTextureSlots(const input::AssetMaterial& material) {
  std::vector<WrittenSlot> slots;
  const std::pair<int, const input::AssetTextureRef*> all[] = {
      {3, &material.baseColorTexture}, {10, &material.emissiveTexture}, {16, &material.normalTexture}};
  for (const auto& [channel, ref] : all)
    if (ref->texture >= 0) slots.push_back({channel, ref});
  return slots;
}

// Matrices are column-major: row r of column c is at c * 4 + r, so index 12 is row 0 of column 3.
// With column vectors the product applies b first, then a.
input::AssetMatrix Multiply(const input::AssetMatrix& a, const input::AssetMatrix& b) {
  input::AssetMatrix m{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(col * 4 + k)];
      m[static_cast<size_t>(col * 4 + row)] = sum;
    }
  return m;
}

// The 16 numbers keep their order, so each asset column becomes a row: the translation in m[12] to
// m[14] lands in rows[3], which amounts to a transpose.
AffineTransform ToAffine(const input::AssetMatrix& m) {
  Matrix44 rows{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = m[static_cast<size_t>(r * 4 + c)];
  return AffineTransform(rows);
}

// The index shows only when the name is empty: kind "node" with index 4 gives node 4 (unnamed).
std::string Quoted(const std::string& kind, const std::string& name, size_t index) {
  return name.empty() ? kind + " " + std::to_string(index) + " (unnamed)" : kind + " \"" + name + "\"";
}

namespace {

// Y up as the asset; a unit of the file is a metre, as the asset's numbers
// are: readers that honour the unit show the asset at its true size; no
// ambient light.
void SetGlobalSettings(Conversion& c) {
  if (KFbxGlobalSettings* settings = c.scene.GlobalSettingsObject()) {
    settings->FindProperty("UpAxis").Set(int32_t{1});
    settings->FindProperty("UpAxisSign").Set(int32_t{1});
    // The factor counts centimetres, so 100 makes one unit a metre.
    settings->FindProperty("UnitScaleFactor").Set(100.0);
  }
  // No ambient light the asset does not have: three.js adds one to the
  // scene for a file's ambient colour that is not black.
  c.scene.LightSettings().ambientColor = {0, 0, 0, 0};
  // Takes are keyed at 60 frames a second; 7.x readers that sample at the
  // file's rate meet every key (6.1 files keep the rate their readers know).
  if (c.options.format.version == FbxFileVersion::kFbx74) c.scene.TimeSettings().timeMode = kTimeMode60;
}

}  // namespace

}  // namespace asset

std::vector<bool> AssetImagesInUse(const input::AssetScene& asset) {
  std::vector<bool> materials(asset.materials.size(), false);
  for (const input::AssetNode& node : asset.nodes) {
    const input::AssetMesh* mesh = asset::WrittenMesh(asset, node);
    if (!mesh) continue;
    // Materials count per triangle, so one that no written triangle uses keeps its images
    // unflagged.
    for (int m : mesh->triangleMaterial)
      if (m >= 0 && static_cast<size_t>(m) < materials.size()) materials[static_cast<size_t>(m)] = true;
  }
  std::vector<bool> images(asset.images.size(), false);
  for (size_t m = 0; m < materials.size(); ++m) {
    if (!materials[m]) continue;
    for (const asset::WrittenSlot& slot : asset::WrittenTextureSlots(asset.materials[m])) {
      if (static_cast<size_t>(slot.ref->texture) >= asset.textures.size()) continue;
      const int image = asset.textures[static_cast<size_t>(slot.ref->texture)].image;
      if (image >= 0 && static_cast<size_t>(image) < images.size()) images[static_cast<size_t>(image)] = true;
    }
  }
  return images;
}

bool AssetHasContent(const input::AssetScene& asset) {
  for (const input::AssetNode& node : asset.nodes)
    if (asset::WrittenMesh(asset, node)) return true;
  // An asset without meshes still passes if a channel with key times targets an existing node.
  for (const input::AssetAnimation& animation : asset.animations)
    for (const input::AssetChannel& channel : animation.channels)
      if (channel.node >= 0 && static_cast<size_t>(channel.node) < asset.nodes.size() && !channel.times.empty())
        return true;
  return false;
}

bool ConvertAsset(const input::AssetScene& asset, KFbxSdkManager& manager, KFbxScene& scene,
                  const AssetConversionOptions& options, AssetConversionResult& result, std::vector<std::string>& notes,
                  std::string& error) {
  if (!AssetHasContent(asset)) {
    error = "nothing to write: the asset has no mesh with a triangle and no animation";
    return false;
  }
  asset::Conversion c{asset, manager, scene, options, notes, {}, {}, {}, {}};
  asset::ConvertNodes(c);
  asset::ConvertMeshes(c);
  asset::ConvertSkins(c);
  asset::ConvertMaterials(c);
  // framesPerSecond stays at its default of 60, which matches the kTimeMode60 set in
  // SetGlobalSettings; change both together.
  AssetTakeOptions takes;
  takes.bake = options.bake;
  // On failure the scene already holds what the earlier passes added, while result is still
  // unfilled.
  if (!ConvertAssetAnimations(asset, c.animated, scene, takes, notes, error)) return false;
  asset::SetGlobalSettings(c);
  result.nodes = std::move(c.nodes);
  result.animated = std::move(c.animated);
  return true;
}

}  // namespace rigloft
