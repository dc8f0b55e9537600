// Reads a glTF 2.0 asset (.gltf with its buffers, or .glb) into the same
// HostScene a scene file gives, so that the command line converts rigged,
// animated glTF assets through the very same plug-in. LoadInput (the one
// entry for input files) calls it; the reader's parts are listed in
// GltfConvert.h.
//
// What becomes what:
// - Every mesh node with a skin becomes one host object named after the node:
//   the triangles of all its triangle primitives (lists, strips and fans;
//   Draco-compressed ones where the build has the decoder), in bind space,
//   with UV set 0, COLOR_0 as corner colours and each primitive's material on
//   its faces; and one skin of the same name with the 4 largest influences
//   per vertex (all JOINTS_n/WEIGHTS_n sets), renormalised. Mesh nodes
//   without a skin are skipped with a note each, since the plug-in writes
//   skinned objects only.
// - Every glTF material becomes a host material (see Materials in
//   GltfMaterials.cpp for the shading choice); its base colour texture
//   becomes the texture path: an external image's path from the current
//   directory (as the plug-in reads it), or for an embedded image a file
//   written beside the output, named after the material
//   (SceneImport::images; the command line writes them).
// - The joints of all skins become bones, parents before children. Bones
//   have a rest translation and no rest rotation: head = the joint's bind
//   position (from its inverse bind matrix), tail = the mean of its child
//   bones' heads, or for a leaf the head plus a short step along the joint's
//   bind Y axis.
// - Every glTF animation becomes one animation, sampled at 60 frames per
//   second from the frame at or before its first key time to the frame at or
//   after its last. A bone's posed global is S × translation(head) with S the
//   joint's skinning matrix (global × inverse bind); its keys are that global
//   relative to the parent bone's posed global, as a translation offset from
//   the rest translation and a unit rotation, so that posing the bones gives
//   back the asset's skinning. Tracks that do not move keep only their first
//   and last key.
//
// Bad or unsupported input (required extensions the reader does not handle,
// morph targets, a missing buffer, accessors outside their buffers, indices
// or joints out of range, a node cycle, results that are not finite numbers)
// is an error of one line naming the file and the glTF object, e.g.
//   hero.glb: meshes[0] ("Body").primitives[1].indices: index 912 is out of range (900 vertices)
// and nothing is produced. Names the host cannot hold (code page 932, 63
// bytes) are adapted with a note.
#pragma once

#include <string>
#include <string_view>

#include "input/InputFile.h"
#include "input/SceneImport.h"

namespace rigloft::input {

class GltfFile {
 public:
  static constexpr int kFramesPerSecond = 60;

  // Whether content is a glTF asset, from its first bytes: the binary
  // container's magic "glTF", or a JSON object whose first top-level key
  // naming a format is "asset" (a scene file names its format with
  // "format"). Only when the first 64 KB do not decide (a glTF whose
  // embedded buffers come first) is the rest looked at. Text that is not
  // JSON is no glTF; the scene file reader reports on it.
  static bool IsGltf(std::string_view content);

  // Converts a whole file's content. displayPath names the file in messages
  // and locates external buffers and images (whose texture paths name them
  // as displayPath names the file: from the current directory, or absolute);
  // outputUtf8 is the FBX file to be written (embedded images are placed
  // beside it). On failure returns false with error (and its kind in
  // failure, when given: out of memory or no text converter is kSystem),
  // result untouched.
  static bool Parse(std::string_view content, const std::string& displayPath, const std::string& outputUtf8,
                    SceneImport& result, std::string& error, InputFailure* failure = nullptr);
};

}  // namespace rigloft::input
