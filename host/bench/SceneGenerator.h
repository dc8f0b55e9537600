// A deterministic scene file of a chosen size, for measuring how fast the
// command line reads a production-size rig: one grid object per `objects`
// (quads split into two triangles, every corner with a UV), 4 materials (one
// textured), `bones` bones in a tree (parent of b is (b - 1) / 2), 4 weights
// per vertex, and two animations with a position and a rotation key on every
// bone at every one of `frames` frames. The same parameters give the same
// bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace rigloft::host::bench {

struct SceneSize {
  size_t triangles = 1000000;  // in all, rounded up to whole grid rows
  int objects = 1;
  int bones = 64;
  int frames = 300;
};

// Writes the scene text to out; false if a write failed.
bool WriteScene(const SceneSize& size, std::FILE* out);

// The same text in memory.
std::string SceneText(const SceneSize& size);

}  // namespace rigloft::host::bench
