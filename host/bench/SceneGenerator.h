// The reference rig, deterministic and sized by parameter, for measuring the
// whole export and the command line's scene-file load:
// - `objects` skinned objects (1 to 4), each a grid of `columns` cells per row
//   whose cells are alternately one quad and two triangles, `triangles` in
//   all counting a quad as two (rounded up to whole rows), every corner with
//   a UV and a colour;
// - 4 materials: one textured, one asking for vertex colours;
// - `bones` bones in a tree of depth `depth` (limbs of depth - 1 bones under
//   the root);
// - 4 weights per vertex (fewer with fewer bones);
// - `animations` animations of `frames` frames, a position and a rotation key
//   on every bone at every frame.
// BuildRig makes the host document in memory (the bone plug-in's records
// come from it, as for a scene file); WriteScene writes the same rig as a
// scene file. The same parameters give the same document and bytes on every
// machine.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "input/HostScene.h"

namespace rigloft::host::bench {

struct SceneSize {
  size_t triangles = 1000000;
  int objects = 1;
  int bones = 64;
  int depth = 8;
  int frames = 300;
  int animations = 2;
  size_t columns = 100;  // grid cells per row
};

// The rig's noise: an integer hash, and a value in [0, 1) from it, the same
// on every machine (the glTF generator uses them to build the same rig).
uint32_t Hash(uint32_t x);
float Hash01(uint32_t x);

input::HostScene BuildRig(const SceneSize& size);

// Writes BuildRig(size) as a scene file; false if a write failed.
bool WriteScene(const SceneSize& size, std::FILE* out);

// The same text in memory.
std::string SceneText(const SceneSize& size);

}  // namespace rigloft::host::bench
