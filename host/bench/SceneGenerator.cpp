/*
 * Builds a synthetic rigged scene in memory, scaled by SceneSize, and passes it to the scene
 * writer as a file or a string. BuildRig fills in materials, grid objects, bones, skins and
 * animations in that order; skins read their name and vertex count from the objects, so the
 * objects must come first. Variation comes from hashing indices rather than from a random
 * generator, so equal sizes give equal scenes.
 */
#include "host/bench/SceneGenerator.h"

#include <algorithm>
#include <cmath>

#include "host/bench/SceneWriter.h"

namespace rigloft::host::bench {

namespace {

// Rounds up to whole rows, so an object can exceed the request: 150 cells at 100 columns become 2
// rows, or 200 cells.
void AddObject(input::HostScene& scene, int index, size_t cells, size_t columns) {
  const size_t rows = (cells + columns - 1) / columns;
  const size_t width = columns + 1;
  input::SceneObject o;
  o.name = "body" + std::to_string(index);
  o.vertices.reserve((rows + 1) * width);
  for (size_t r = 0; r <= rows; ++r)
    for (size_t c = 0; c <= columns; ++c)
      o.vertices.push_back({static_cast<float>(c) * 0.01f + static_cast<float>(index), static_cast<float>(r) * 0.01f,
                            Hash01(static_cast<uint32_t>(r * width + c)) * 0.001f});
  // Every third cell is a quad, the others two triangles: 16 corners per
  // three cells.
  const size_t allCells = rows * columns;
  // Quads sit at cells 0, 3, 6 and so on, hence the rounding up: 200 cells give 67 quads and 133
  // split cells, which is 268 + 798 = 1066 corners.
  const size_t quads = (allCells + 2) / 3, corners = 4 * quads + 6 * (allCells - quads);
  o.faceStart.reserve(quads + 2 * (allCells - quads) + 1);
  o.faceMaterial.reserve(o.faceStart.capacity());
  o.cornerVertex.reserve(corners);
  o.cornerUv.reserve(corners);
  o.cornerColor.reserve(corners);
  const auto uv = [&](size_t v) {
    return std::array<float, 2>{static_cast<float>(v % width) / static_cast<float>(columns),
                                static_cast<float>(v / width) / static_cast<float>(rows)};
  };
  const auto add = [&](std::initializer_list<size_t> vertices, int material) {
    int indices[4];
    std::array<float, 2> uvs[4];
    uint32_t colors[4];
    size_t n = 0;
    for (size_t v : vertices) {
      indices[n] = static_cast<int>(v);
      uvs[n] = uv(v);
      // Mixing in the corner slot n lets a vertex have different colors in different faces. The
      // top byte is forced to 255.
      colors[n] = Hash(static_cast<uint32_t>(v * 4 + n)) | 0xFF000000u;
      ++n;
    }
    o.AddFace(indices, n, material, uvs, colors);
  };
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < columns; ++c) {
      const size_t cell = r * columns + c;
      const size_t a = r * width + c, b = a + 1, d = a + width, e = d + 1;
      // Runs of seven cells share a material: cells 0 to 6 use 0, 7 to 13 use 1, and cell 28 is
      // back at 0. The 4 must match the number of materials in BuildRig.
      const int material = static_cast<int>((cell / 7) % 4);
      if (cell % 3 == 0) {
        add({a, b, e, d}, material);
      } else {
        add({a, b, e}, material);
        add({a, e, d}, material);
      }
    }
  scene.objects.push_back(std::move(o));
}

}  // namespace

// Each step is reversible in 32 bits, so distinct inputs never collide.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1; converting all
// 32 bits could round up to 1.
float Hash01(uint32_t x) { return static_cast<float>(Hash(x) >> 8) / 16777216.0f; }

input::HostScene BuildRig(const SceneSize& size) {
  input::HostScene scene;
  const int objects = std::clamp(size.objects, 1, 4);
  const int bones = std::max(size.bones, 1);
  const int limb = std::max(size.depth - 1, 1);  // bones per limb under the root
  const size_t columns = std::max<size_t>(size.columns, 1);

  input::SceneMaterial skin;
  skin.name = "skin";
  skin.color = {0.9f, 0.7f, 0.6f};
  skin.texture = "tex/skin.png";
  input::SceneMaterial cloth;
  cloth.name = "cloth";
  cloth.color = {0.2f, 0.3f, 0.8f};
  cloth.vertexColor = true;
  input::SceneMaterial metal;
  metal.name = "metal";
  metal.color = {0.6f, 0.6f, 0.6f};
  metal.specular = 0.8f;
  metal.power = 30;
  metal.shader = 4;
  input::SceneMaterial hair;
  hair.name = "髪";
  hair.color = {0.1f, 0.1f, 0.1f};
  hair.shader = 1;
  scene.materials = {skin, cloth, metal, hair};

  // Two triangles make a cell, and the division rounds up: 1,000,000 triangles over 3 objects give
  // 166,667 cells each.
  const size_t cellsPerObject = (size.triangles / 2 + static_cast<size_t>(objects) - 1) / static_cast<size_t>(objects);
  for (int o = 0; o < objects; ++o) AddObject(scene, o, std::max<size_t>(cellsPerObject, 1), columns);

  for (int b = 0; b < bones; ++b) {
    input::SceneBone bone;
    bone.name = "bone" + std::to_string(b);
    if (b > 0) {
      const int inLimb = (b - 1) % limb, limbIndex = (b - 1) / limb;
      // A limb's first bone hangs from the root, the others from the bone before. With depth 4 a
      // limb has 3 bones, so bones 1 and 4 have parent 0. Parents always precede their children.
      bone.parent = inLimb == 0 ? 0 : b - 1;
      const float angle = static_cast<float>(limbIndex) * 0.7f;
      const float reach = static_cast<float>(inLimb) * 0.1f;
      bone.head = {std::cos(angle) * reach, 1.0f + std::sin(angle) * reach, 0};
      bone.tail = {std::cos(angle) * (reach + 0.1f), 1.0f + std::sin(angle) * (reach + 0.1f), 0};
    } else {
      bone.head = {0, 0, 0};
      bone.tail = {0, 1, 0};
    }
    scene.bones.push_back(std::move(bone));
  }

  const int influences = std::min(bones, 4);
  // Row influences - 1 is used, and each row sums to 1.
  static const float kWeights[4][4] = {
      {1, 0, 0, 0}, {0.6f, 0.4f, 0, 0}, {0.5f, 0.3f, 0.2f, 0}, {0.4f, 0.3f, 0.2f, 0.1f}};
  for (int o = 0; o < objects; ++o) {
    input::SceneSkin s;
    s.name = scene.objects[static_cast<size_t>(o)].name;
    s.object = o;
    const size_t vertices = scene.objects[static_cast<size_t>(o)].vertices.size();
    s.weights.resize(vertices);
    for (size_t v = 0; v < vertices; ++v) {
      // Three consecutive vertices share a first bone, and the indices wrap: with 64 bones, vertex
      // 189 gets bones 63, 0, 1 and 2.
      const int first = static_cast<int>((v / 3) % static_cast<size_t>(bones));
      s.weights[v].reserve(static_cast<size_t>(influences));
      for (int k = 0; k < influences; ++k) s.weights[v].push_back({(first + k) % bones, kWeights[influences - 1][k]});
    }
    scene.skins.push_back(std::move(s));
  }

  for (int a = 0; a < size.animations; ++a) {
    input::SceneAnimation animation;
    animation.name = a == 0 ? "Walk" : a == 1 ? "Run" : "Take" + std::to_string(a);
    animation.set = a;
    animation.tracks.resize(static_cast<size_t>(bones));
    for (int b = 0; b < bones; ++b) {
      input::SceneTrack& track = animation.tracks[static_cast<size_t>(b)];
      // A negative frame count would turn into a huge size_t without the max.
      track.position.reserve(static_cast<size_t>(std::max(size.frames, 0)));
      track.rotation.reserve(static_cast<size_t>(std::max(size.frames, 0)));
      for (int f = 0; f < size.frames; ++f) {
        // The hash leaves out a, so the animations share their positions and differ only in
        // rotation.
        track.position.push_back({f, Hash01(static_cast<uint32_t>(f * 131 + b)) * 0.1f, 0, 0});
        const float angle = static_cast<float>(f + a * 17 + b) * 0.05f;
        // A unit quaternion about z, built from the half angle.
        track.rotation.push_back({f, 0, 0, std::sin(angle * 0.5f), std::cos(angle * 0.5f)});
      }
    }
    scene.animations.push_back(std::move(animation));
  }
  return scene;
}

bool WriteScene(const SceneSize& size, std::FILE* out) { return WriteSceneFile(BuildRig(size), out); }

std::string SceneText(const SceneSize& size) { return SceneFileText(BuildRig(size)); }

}  // namespace rigloft::host::bench
