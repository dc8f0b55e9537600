// rigloft_gltfgen: writes the benchmark rig of rigloft_scenegen as a glTF
// binary (.glb), for timing the command line's glTF path against the scene
// file path on the same rig.
//   rigloft_gltfgen [--triangles N] [--objects K] [--bones B] [--frames F] [--static] OUT.glb
//
// The same content as the scene file: per object a grid of 100 columns (two
// triangles per cell, every vertex with a UV), 4 materials assigned cell by
// cell (one primitive per material, all sharing the object's vertices),
// `bones` joints in a tree (parent of b is (b - 1) / 2) with heads at
// (0, 0.1 b, 0), 4 weights per vertex, and two animations with a position and
// a rotation key on every joint at every one of `frames` frames. With
// --static, the same meshes without skin, joints or animations: a static
// asset of the same size, for timing the converter's static road.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bench/SceneGenerator.h"
#include "tests/support/GltfBuilder.h"

namespace {

using rigloft::host::bench::Hash01;

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: rigloft_gltfgen [--triangles N] [--objects K] [--bones B] [--frames F] [--static] OUT.glb\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  size_t triangles = 1000000;
  int objects = 1, bones = 64, frames = 300;
  bool still = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const auto number = [&]() {
      if (i + 1 >= argc) Usage();
      char* end = nullptr;
      const long long v = std::strtoll(argv[++i], &end, 10);
      if (*end || v < 1) Usage();
      return v;
    };
    if (!std::strcmp(argv[i], "--triangles")) triangles = static_cast<size_t>(number());
    else if (!std::strcmp(argv[i], "--objects")) objects = static_cast<int>(number());
    else if (!std::strcmp(argv[i], "--bones")) bones = static_cast<int>(number());
    else if (!std::strcmp(argv[i], "--frames")) frames = static_cast<int>(number());
    else if (!std::strcmp(argv[i], "--static")) still = true;
    else if (!path && argv[i][0] != '-') path = argv[i];
    else Usage();
  }
  if (!path) Usage();

  rigloft::test::GltfBuilder b;
  if (still) bones = 0;
  std::vector<float> ibm;
  for (int j = 0; j < bones; ++j) {
    const int parent = j ? (j - 1) / 2 : -1;
    const float y = static_cast<float>(j) * 0.1f - (parent >= 0 ? static_cast<float>(parent) * 0.1f : 0);
    b.Add("nodes", {{"name", "bone" + std::to_string(j)}, {"translation", {0, y, 0}}});
    if (parent >= 0) b.doc["nodes"][static_cast<size_t>(parent)]["children"].push_back(j);
    ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -static_cast<float>(j) * 0.1f, 0, 1});
  }
  std::vector<int> joints(static_cast<size_t>(bones));
  for (int j = 0; j < bones; ++j) joints[static_cast<size_t>(j)] = j;
  if (!still) b.Add("skins", {{"joints", joints}, {"inverseBindMatrices", b.Floats(ibm, "MAT4")}});
  const char* names[] = {"skin", "cloth", "metal", "髪"};
  const float colors[4][3] = {{0.9f, 0.7f, 0.6f}, {0.2f, 0.3f, 0.8f}, {0.6f, 0.6f, 0.6f}, {0.1f, 0.1f, 0.1f}};
  for (int m = 0; m < 4; ++m)
    b.Add("materials", {{"name", names[m]},
                        {"pbrMetallicRoughness",
                         {{"baseColorFactor", {colors[m][0], colors[m][1], colors[m][2], 1}},
                          {"metallicFactor", 0},
                          {"roughnessFactor", m == 2 ? 0.3 : 1}}}});

  std::vector<int> roots;  // the bone tree's root, then every object's node
  if (!still) roots.push_back(0);
  const size_t perObject = (triangles + static_cast<size_t>(objects) - 1) / static_cast<size_t>(objects);
  const size_t columns = 100, rows = (perObject / 2 + columns - 1) / columns;
  for (int o = 0; o < objects; ++o) {
    std::vector<float> positions, uvs, weights;
    std::vector<uint32_t> influence;
    for (size_t r = 0; r <= rows; ++r)
      for (size_t c = 0; c <= columns; ++c) {
        const uint32_t v = static_cast<uint32_t>(r * (columns + 1) + c);
        positions.insert(positions.end(), {static_cast<float>(c) * 0.01f + static_cast<float>(o),
                                           static_cast<float>(r) * 0.01f, Hash01(v) * 0.001f});
        uvs.insert(uvs.end(), {static_cast<float>(c) / columns, static_cast<float>(r) / static_cast<float>(rows)});
        const int first = still ? 0 : static_cast<int>(v % static_cast<uint32_t>(bones));
        for (int k = 0; !still && k < 4; ++k) {
          influence.push_back(static_cast<uint32_t>((first + k * 7) % bones));
          weights.push_back(k == 0 ? 0.4f : 0.2f);
        }
      }
    std::vector<uint32_t> indices[4];
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < columns; ++c) {
        const uint32_t a = static_cast<uint32_t>(r * (columns + 1) + c), bb = a + 1,
                       d = a + static_cast<uint32_t>(columns) + 1, e = d + 1;
        indices[(r * columns + c) % 4].insert(indices[(r * columns + c) % 4].end(), {a, bb, e, a, e, d});
      }
    rigloft::test::GltfBuilder::json attributes = {{"POSITION", b.Floats(positions, "VEC3", true)},
                                                   {"TEXCOORD_0", b.Floats(uvs, "VEC2")}};
    if (!still) {
      attributes["JOINTS_0"] = b.Unsigned(influence, 5121, "VEC4");
      attributes["WEIGHTS_0"] = b.Floats(weights, "VEC4");
    }
    rigloft::test::GltfBuilder::json primitives = rigloft::test::GltfBuilder::json::array();
    for (int m = 0; m < 4; ++m)
      primitives.push_back(
          {{"attributes", attributes}, {"indices", b.Unsigned(indices[m], 5125, "SCALAR")}, {"material", m}});
    const int mesh = b.Add("meshes", {{"primitives", primitives}});
    rigloft::test::GltfBuilder::json node = {{"name", "body" + std::to_string(o)}, {"mesh", mesh}};
    if (!still) node["skin"] = 0;
    roots.push_back(b.Add("nodes", node));
  }
  // A default scene of the root nodes: our reader takes every node, but a
  // reader that loads only a scene finds nothing in a file without one.
  b.Add("scenes", {{"nodes", roots}});
  b.doc["scene"] = 0;

  std::vector<float> times;
  for (int f = 0; f < frames; ++f) times.push_back(static_cast<float>(f) / 60);
  for (int a = 0; !still && a < 2; ++a) {
    const int input = b.Floats(times, "SCALAR", true);
    rigloft::test::GltfBuilder::json channels = rigloft::test::GltfBuilder::json::array(),
                                     samplers = rigloft::test::GltfBuilder::json::array();
    for (int j = 0; j < bones; ++j) {
      std::vector<float> t, r;
      const float y = j ? static_cast<float>(j) * 0.1f - static_cast<float>((j - 1) / 2) * 0.1f : 0;
      for (int f = 0; f < frames; ++f) {
        t.insert(t.end(), {Hash01(static_cast<uint32_t>(f * 131 + j)) * 0.1f, y, 0});
        const float angle = static_cast<float>(f + a * 17 + j) * 0.05f;
        r.insert(r.end(), {0, 0, std::sin(angle * 0.5f), std::cos(angle * 0.5f)});
      }
      channels.push_back({{"sampler", samplers.size()}, {"target", {{"node", j}, {"path", "translation"}}}});
      samplers.push_back({{"input", input}, {"output", b.Floats(t, "VEC3")}});
      channels.push_back({{"sampler", samplers.size()}, {"target", {{"node", j}, {"path", "rotation"}}}});
      samplers.push_back({{"input", input}, {"output", b.Floats(r, "VEC4")}});
    }
    b.Add("animations", {{"name", a ? "Run" : "Walk"}, {"channels", channels}, {"samplers", samplers}});
  }

  if (still) {
    // glTF lists hold at least one item when present.
    b.doc.erase("skins");
    b.doc.erase("animations");
  }
  const std::string glb = b.Glb();
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  const bool ok = std::fwrite(glb.data(), 1, glb.size(), out) == glb.size();
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "%s: write failed\n", path);
    return 1;
  }
  return 0;
}
