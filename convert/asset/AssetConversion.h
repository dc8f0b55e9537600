// The converter's own road from an asset to the scene: an AssetScene
// (input/Asset.h, as the asset holds it) becomes KFbxScene objects that the
// exporter writes, without the modeller's document in between. A short chain
// of named passes (AssetConversion.cpp): nodes -> meshes -> skins and bind
// pose -> materials and textures -> takes -> global settings.
//
// What the scene holds afterwards:
// - Nodes: one per node of the asset's scene, named exactly as the asset
//   names it (UTF-8; empty stays empty), in the asset's tree under the
//   scene's root, with its local transform as "Lcl Translation", "Lcl
//   Rotation" (Euler X Y Z in degrees) and "Lcl Scaling" (non-uniform scale
//   exactly) and inheritance "RSrs", the plain product of the matrices that
//   glTF uses. Joints are limb nodes, other nodes null nodes; a matrix with
//   a shear gets its nearest translation, rotation and scale, and a note.
// - Meshes: a non-joint node with an unskinned mesh is that mesh's node; a
//   joint with a mesh gets a child mesh node named after the mesh (after the
//   joint when the mesh has no name) with an identity transform, so that a
//   prop under a hand stays under that bone. A skinned mesh is drawn by its
//   joints alone (glTF ignores its node's transform): its mesh node stands
//   under the scene's root with an identity transform, where no ancestor's
//   transform can move it. A skinned node that is neither a joint nor a
//   parent is that mesh node itself; any other keeps its place in the tree
//   and the mesh node beside the tree is named after the mesh.
// - Mesh nodes that show one asset mesh with one skin (or none) share one
//   mesh: control points the asset's vertices, triangles as polygons with
//   their winding, normals by control point, tangents and binormals (7.4),
//   UV set n in layer n named "UVMap" (set 0) or "UVMap<n>", COLOR_0 where
//   the asset has it, materials by polygon (all same when one).
// - Skins: one skin per skinned mesh, one cluster per joint that weighs a
//   vertex: Transform the mesh node's global (identity), TransformLink the
//   joint's bind global, inverse(inverseBind); one bind pose with every
//   joint of every skin at its bind global and the skinned mesh nodes at
//   theirs.
// - Materials: one Phong material per asset material the written meshes
//   use (names as in the asset), a "Default" one (glTF's default material)
//   for triangles without; base colour, emissive, alpha, roughness and
//   metallic as the readers take them (AssetMaterials.cpp); base colour,
//   emissive and normal textures on the meshes' texture layers, one texture
//   per asset texture and transform, one video per image; occlusion and
//   metallic-roughness maps are left out with a note, FBX readers having no
//   place for them.
// - Takes: ConvertAssetAnimations (convert/asset/AssetAnimation.h).
// - Global settings: Y up, "UnitScaleFactor" 100 (a unit is a metre, the
//   numbers stay the asset's); a 7.4 scene at 60 frames per second.
//
// The scene is to be written with the writer's "EXACT NAMES"
// (fbxio/KFbxStreamOptionsFbxWriter.h), so that the file keeps the asset's
// names wherever the format allows. Nothing of the asset is changed. Cost:
// linear in the asset (vertices, triangles, influences, nodes, keys).
#pragma once

#include <string>
#include <vector>

#include "input/Asset.h"
#include "stream/FbxFileFormat.h"

namespace rigloft {

class KFbxNode;
class KFbxScene;
class KFbxSdkManager;

// Where each image of the asset is for the file: a file path (UTF-8, as
// reached from the current directory) and, for an image whose bytes go
// into the file, those bytes.
struct AssetImageSource {
  std::string path;
  // Not owned; null: the file is referred to. Only 7.4 files carry it.
  const std::string* content = nullptr;
};

struct AssetConversionOptions {
  FbxFileFormat format;  // 7.4 scenes get 60 frames per second
  bool bake = false;     // takes sampled at every frame (AssetTakeOptions)
  bool normals = true;   // the asset's normals, where it has them
  // The FBX file's path (UTF-8, as reached from the current directory):
  // texture paths are written relative to its folder.
  std::string outputPath;
  // Per image of the asset (AssetScene::images); images the written
  // materials use must have a path. Shorter: the rest have none.
  std::vector<AssetImageSource> images;
};

// What the conversion made, for the caller and its tests.
struct AssetConversionResult {
  // Per node of the asset: the scene node it became (null where none). A
  // skinned mesh node moved beside the tree is here too.
  std::vector<KFbxNode*> nodes;
  // Per node of the asset: the node its animation channels move (null
  // where they move nothing the asset shows: a skinned mesh's own node).
  std::vector<KFbxNode*> animated;
};

// Which images of the asset a conversion writes: those of the texture slots
// it writes (base colour, emissive, normal) of the materials the written
// meshes use. Per image of the asset.
std::vector<bool> AssetImagesInUse(const input::AssetScene& asset);

// Whether the conversion has anything to write: a mesh node with a triangle
// or an animation channel on a node of the scene.
bool AssetHasContent(const input::AssetScene& asset);

// Converts asset into scene (the scene's manager creates every object).
// notes get one line per thing the file cannot hold as the asset does. False
// with error, the scene then holding part of the asset: when there is
// nothing to write (AssetHasContent), or the takes cannot be held. Out of
// memory throws std::bad_alloc.
bool ConvertAsset(const input::AssetScene& asset, KFbxSdkManager& manager, KFbxScene& scene,
                  const AssetConversionOptions& options, AssetConversionResult& result, std::vector<std::string>& notes,
                  std::string& error);

}  // namespace rigloft
