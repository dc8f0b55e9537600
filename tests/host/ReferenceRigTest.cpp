// The reference rig the benchmarks export: its shape as promised, and its
// scene file reading back as the very document built in memory.
#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/bench/SceneGenerator.h"
#include "host/bench/SceneWriter.h"
#include "input/SceneFile.h"

namespace rigloft::host {
namespace {

// Counts the bone itself, so a root has depth 1 and its grandchild 3. A negative parent ends the
// walk, which therefore needs a hierarchy without cycles.
int Depth(const input::HostScene& scene, size_t bone) {
  int depth = 1;
  for (int b = scene.bones[bone].parent; b >= 0; b = scene.bones[static_cast<size_t>(b)].parent) ++depth;
  return depth;
}

TEST(ReferenceRig, HasTheShapeAsked) {
  for (const int bones : {16, 64, 256}) {
    bench::SceneSize size;
    size.triangles = 6000;
    size.objects = 2;
    size.bones = bones;
    size.frames = 5;
    size.columns = 10;
    const input::HostScene scene = bench::BuildRig(size);
    SCOPED_TRACE(bones);

    ASSERT_EQ(scene.objects.size(), 2u);
    size_t triangles = 0, quads = 0;
    for (const input::SceneObject& o : scene.objects) {
      // Face f owns the corners from faceStart[f] up to faceStart[f + 1], hence one entry more
      // than faces and a last entry equal to the corner count. A quad followed by a triangle gives
      // 0, 4, 7.
      ASSERT_EQ(o.faceStart.size(), o.FaceCount() + 1);
      EXPECT_EQ(o.cornerUv.size(), o.cornerVertex.size());
      EXPECT_EQ(o.cornerColor.size(), o.cornerVertex.size());
      EXPECT_EQ(o.faceStart.back(), o.cornerVertex.size());
      for (size_t f = 0; f < o.FaceCount(); ++f) {
        (o.FaceCorners(f) == 4 ? quads : triangles) += 1;
        EXPECT_GE(o.faceMaterial[f], 0);
        EXPECT_LT(o.faceMaterial[f], 4);
      }
    }
    EXPECT_GT(quads, 0u);
    EXPECT_GT(triangles, 0u);
    // Whole rows of 10 cells: at most one row over, per object.
    EXPECT_GE(triangles + 2 * quads, 6000u);
    // A quad counts as two triangles, so a row of 10 cells is worth 20. One extra row in both
    // objects gives 40, an upper limit of 6040.
    EXPECT_LE(triangles + 2 * quads, 6000u + 2 * 2 * 10);

    ASSERT_EQ(scene.materials.size(), 4u);
    int textured = 0;
    for (const input::SceneMaterial& m : scene.materials) textured += m.texture.empty() ? 0 : 1;
    EXPECT_EQ(textured, 1);

    ASSERT_EQ(scene.bones.size(), static_cast<size_t>(bones));
    int deepest = 0;
    for (size_t b = 0; b < scene.bones.size(); ++b) deepest = std::max(deepest, Depth(scene, b));
    // The depth stays 8 for 16, 64 and 256 bones alike, so extra bones must widen the tree instead
    // of lengthening a chain.
    EXPECT_EQ(deepest, 8);

    ASSERT_EQ(scene.skins.size(), 2u);
    for (const input::SceneSkin& s : scene.skins) {
      // Weights are parallel to the vertices of the object the skin points to: entry v belongs to
      // vertex v.
      ASSERT_EQ(s.weights.size(), scene.objects[static_cast<size_t>(s.object)].vertices.size());
      for (const auto& influences : s.weights) {
        ASSERT_EQ(influences.size(), 4u);
        float sum = 0;
        for (const input::SceneInfluence& i : influences) sum += i.weight;
        // The tolerance allows for rounding when four float weights are added.
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        // Rules out a vertex whose four influences all name the same bone.
        EXPECT_NE(influences[0].bone, influences[3].bone);
      }
    }

    ASSERT_EQ(scene.animations.size(), 2u);
    for (const input::SceneAnimation& a : scene.animations) {
      // Each animation carries one track per bone, including bones that might not move.
      ASSERT_EQ(a.tracks.size(), static_cast<size_t>(bones));
      for (const input::SceneTrack& t : a.tracks) {
        ASSERT_EQ(t.position.size(), 5u);
        ASSERT_EQ(t.rotation.size(), 5u);
        // Frames count from 0, so the last of five keys is at frame 4.
        EXPECT_EQ(t.rotation.back().frame, 4);
      }
    }
  }
}

// Compares bits, which is stricter than ==: 0.0 and -0.0 differ, while a NaN equals its own copy.
// A value that loses its last bit in the text fails.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An object's shading and smoothing angle, written and read back.
TEST(ReferenceRig, ShadingReadsBackFromTheSceneFile) {
  bench::SceneSize size;
  size.triangles = 300;
  size.objects = 2;
  input::HostScene built = bench::BuildRig(size);
  ASSERT_EQ(built.objects.size(), 2u);
  built.objects[0].shading = input::Shading::kFlat;
  // 12.3 has no exact binary form, so it comes back unchanged only if the writer prints enough
  // digits.
  built.objects[0].smoothAngle = 12.3f;
  // Only the angle is changed here; the smooth shading expected below is what BuildRig gave the
  // object.
  built.objects[1].smoothAngle = 180;
  input::HostScene read;
  std::string error;
  ASSERT_TRUE(input::SceneFile::Parse(bench::SceneFileText(built), "rig.json", read, error)) << error;
  ASSERT_EQ(read.objects.size(), 2u);
  EXPECT_EQ(read.objects[0].shading, input::Shading::kFlat);
  EXPECT_TRUE(SameFloat(read.objects[0].smoothAngle, 12.3f));
  EXPECT_EQ(read.objects[1].shading, input::Shading::kSmooth);
  EXPECT_EQ(read.objects[1].smoothAngle, 180.0f);
}

// Written as a scene file and read back, every value is the one built.
TEST(ReferenceRig, SceneFileReadsBackAsTheRigBuilt) {
  bench::SceneSize size;
  size.triangles = 3000;
  size.objects = 3;
  size.frames = 12;
  const input::HostScene built = bench::BuildRig(size);
  const std::string text = bench::SceneFileText(built);
  // SceneText starts from the size alone, so equal text means that a second build gives the same
  // rig and the same formatting.
  EXPECT_EQ(text, bench::SceneText(size));  // deterministic
  input::HostScene read;
  std::string error;
  ASSERT_TRUE(input::SceneFile::Parse(text, "rig.json", read, error)) << error;

  // Sizes are asserted before each loop, because the loops index both scenes with the same counter
  // and a shorter read list would be overrun.
  ASSERT_EQ(read.materials.size(), built.materials.size());
  for (size_t i = 0; i < built.materials.size(); ++i) {
    EXPECT_EQ(read.materials[i].name, built.materials[i].name);
    EXPECT_EQ(read.materials[i].texture, built.materials[i].texture);
    EXPECT_EQ(read.materials[i].shader, built.materials[i].shader);
    EXPECT_EQ(read.materials[i].vertexColor, built.materials[i].vertexColor);
    EXPECT_TRUE(SameFloat(read.materials[i].specular, built.materials[i].specular));
  }
  ASSERT_EQ(read.objects.size(), built.objects.size());
  for (size_t i = 0; i < built.objects.size(); ++i) {
    // From here on a is the value read back and b the one built.
    const input::SceneObject &a = read.objects[i], &b = built.objects[i];
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (size_t v = 0; v < a.vertices.size(); ++v)
      for (size_t c = 0; c < 3; ++c) ASSERT_TRUE(SameFloat(a.vertices[v][c], b.vertices[v][c])) << v;
    // Integer arrays can be compared whole with ==, while the float arrays go element by element
    // through SameFloat.
    EXPECT_EQ(a.faceStart, b.faceStart);
    EXPECT_EQ(a.faceMaterial, b.faceMaterial);
    EXPECT_EQ(a.cornerVertex, b.cornerVertex);
    EXPECT_EQ(a.cornerColor, b.cornerColor);
    ASSERT_EQ(a.cornerUv.size(), b.cornerUv.size());
    for (size_t k = 0; k < a.cornerUv.size(); ++k)
      ASSERT_TRUE(SameFloat(a.cornerUv[k][0], b.cornerUv[k][0]) && SameFloat(a.cornerUv[k][1], b.cornerUv[k][1])) << k;
  }
  ASSERT_EQ(read.bones.size(), built.bones.size());
  for (size_t i = 0; i < built.bones.size(); ++i) {
    EXPECT_EQ(read.bones[i].name, built.bones[i].name);
    EXPECT_EQ(read.bones[i].parent, built.bones[i].parent);
    for (size_t c = 0; c < 3; ++c) EXPECT_TRUE(SameFloat(read.bones[i].tail[c], built.bones[i].tail[c]));
  }
  ASSERT_EQ(read.skins.size(), built.skins.size());
  for (size_t i = 0; i < built.skins.size(); ++i) {
    ASSERT_EQ(read.skins[i].weights.size(), built.skins[i].weights.size());
    EXPECT_EQ(read.skins[i].object, built.skins[i].object);
    for (size_t v = 0; v < built.skins[i].weights.size(); ++v)
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(read.skins[i].weights[v][k].bone, built.skins[i].weights[v][k].bone);
        EXPECT_TRUE(SameFloat(read.skins[i].weights[v][k].weight, built.skins[i].weights[v][k].weight));
      }
  }
  ASSERT_EQ(read.animations.size(), built.animations.size());
  for (size_t i = 0; i < built.animations.size(); ++i) {
    EXPECT_EQ(read.animations[i].name, built.animations[i].name);
    EXPECT_EQ(read.animations[i].set, built.animations[i].set);
    ASSERT_EQ(read.animations[i].tracks.size(), built.animations[i].tracks.size());
    for (size_t t = 0; t < built.animations[i].tracks.size(); ++t) {
      const input::SceneTrack &a = read.animations[i].tracks[t], &b = built.animations[i].tracks[t];
      // Both key lists are checked because the loop below runs over the rotation keys and uses the
      // same index for positions. The rig writes one key of each kind per frame, so the two lists
      // have equal length.
      ASSERT_EQ(a.rotation.size(), b.rotation.size());
      ASSERT_EQ(a.position.size(), b.position.size());
      for (size_t k = 0; k < a.rotation.size(); ++k) {
        EXPECT_EQ(a.rotation[k].frame, b.rotation[k].frame);
        EXPECT_TRUE(SameFloat(a.rotation[k].z, b.rotation[k].z) && SameFloat(a.rotation[k].w, b.rotation[k].w));
        EXPECT_TRUE(SameFloat(a.position[k].x, b.position[k].x));
      }
    }
  }
}

}  // namespace
}  // namespace rigloft::host

#endif
