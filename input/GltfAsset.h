// Reads a glTF 2.0 asset (.gltf with its buffers, or .glb) into an
// AssetScene (input/Asset.h), as the asset holds it, for the converter. The
// document is read and checked by GltfDocument (which trusts nothing); the
// reading is then a short chain of named passes (input/GltfAssetReader.h):
// the scene chosen, its node tree, meshes, skins, materials and textures,
// images, animations.
//
// What is kept: every node of the chosen scene with its transform; every
// mesh its nodes use, once, however many nodes use it; of each mesh its
// triangle primitives (lists, strips, fans; Draco-compressed ones where the
// build decodes them) with POSITION, NORMAL, TANGENT, every TEXCOORD_n,
// COLOR_0 and all JOINTS_n/WEIGHTS_n sets (KHR_mesh_quantization's integer
// forms included); skins with their inverse bind matrices; materials
// (metallic-roughness, KHR_materials_unlit) with every texture slot and
// KHR_texture_transform applied to the UVs where it can be; images, external
// or embedded; animations as channels. Points and lines are skipped with one
// note per mesh; channels of morph target weights are dropped with a note.
// Morph targets themselves are refused.
//
// Cost is linear in the asset: what the asset reads more than once (an
// accessor shared by meshes, a buffer view by images) counts against a
// budget of 16 times the asset's bytes, so that a small file cannot ask for
// a huge allocation by naming large data many times.
//
// Bad or unsupported input is an error of one line naming the file and the
// glTF object, e.g.
//   hero.glb: meshes[0] ("Body").primitives[1].indices: index 912 is out of range (900 vertices)
// and the result is untouched.
#pragma once

#include <string>
#include <string_view>

#include "input/Asset.h"
#include "input/InputFile.h"

namespace rigloft::input {

struct GltfAssetOptions {
  // The scene to read: -1 for the asset's default scene (its "scene", else
  // scenes[0], else every node that has no parent).
  int scene = -1;
};

// Reads a whole file's content. displayPath names the file in messages and
// locates external buffers and images (whose paths in the result name them
// as displayPath names the file). On failure returns false with error (and
// its kind in failure, when given), result untouched.
bool ReadGltfAsset(std::string_view content, const std::string& displayPath, const GltfAssetOptions& options,
                   AssetScene& result, std::string& error, InputFailure* failure = nullptr);

}  // namespace rigloft::input
