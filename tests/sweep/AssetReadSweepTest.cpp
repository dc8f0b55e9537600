// The glTF asset reader with each of its allocations failing in turn: every
// read either succeeds whole or fails saying "out of memory", as the
// system's fault (never the asset's), with the result untouched; nothing
// crashes or leaks. The asset touches every pass: a scene, a skinned mesh of
// two primitives (a strip among them) with normals, tangents, two UV sets,
// colours and two weight sets, a material whose texture transforms differ,
// an embedded and an external image, an animation.
#include <gtest/gtest.h>

#include <string>

#include "SweepSupport.h"
#include "input/GltfAsset.h"
#include "tests/support/GltfBuilder.h"

namespace rigloft::sweep {
namespace {

std::string Asset() {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "hips"}, {"children", {1}}});
  b.Add("nodes", {{"name", "spine"}, {"matrix", {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}}});
  b.Add("skins", {{"joints", {0, 1}}});
  b.doc["images"] = {{{"name", "skin"}, {"uri", "data:image/png;base64,iVBORw0KGgpwaXhlbHM="}}, {{"uri", "a.png"}}};
  b.doc["samplers"] = {{{"wrapS", 33071}}};
  b.doc["textures"] = {{{"source", 0}, {"sampler", 0}}, {{"name", "bumps"}, {"source", 1}}};
  b.Add("materials",
        {{"name", "skin"},
         {"pbrMetallicRoughness",
          {{"baseColorTexture", {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"offset", {0.5, 0}}}}}}}}}},
         {"normalTexture", {{"index", 1}, {"extensions", {{"KHR_texture_transform", {{"scale", {2, 2}}}}}}}}});
  const int position = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3", true);
  const int uv = b.Floats({0, 0, 1, 0, 0, 1, 1, 1}, "VEC2");
  const int joints = b.Unsigned({0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4");
  const int weights = b.Floats({0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  const test::GltfBuilder::json attributes = {
      {"POSITION", position},
      {"NORMAL", b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")},
      {"TANGENT", b.Floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, "VEC4")},
      {"TEXCOORD_0", uv},
      {"TEXCOORD_1", uv},
      {"COLOR_0", b.Integers({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, 5121, "VEC3", true)},
      {"JOINTS_0", joints},
      {"WEIGHTS_0", weights},
      {"JOINTS_1", joints},
      {"WEIGHTS_1", weights}};
  b.Add("meshes", {{"name", "body"},
                   {"primitives",
                    {{{"attributes", attributes}, {"material", 0}, {"indices", b.Unsigned({0, 1, 2}, 5121, "SCALAR")}},
                     {{"attributes", attributes}, {"mode", 5}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  b.doc["scenes"] = {{{"nodes", {0, 2}}}};
  b.Add("animations",
        {{"name", "Idle"},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}},
         {"samplers",
          {{{"input", b.Floats({0, 0.5f}, "SCALAR", true)}, {"output", b.Floats({0, 0, 0, 1, 0, 0, 1, 0}, "VEC4")}}}}});
  return b.Glb();
}

TEST(AssetReadSweep, EveryFailingAllocationFailsTheReadSayingOutOfMemory) {
  const std::string content = Asset();
  input::AssetScene whole;
  std::string error;
  ArmAllocationFailure(-1);
  ASSERT_TRUE(input::ReadGltfAsset(content, "rig.glb", {}, whole, error)) << error;
  const int64_t count = AllocationCount();
  ASSERT_GT(count, 100);
  ASSERT_EQ(whole.meshes.size(), 1u);

  for (int64_t n = 0; n < count; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
    input::AssetScene scene;
    scene.notes.push_back("untouched");
    input::InputFailure failure = input::InputFailure::kBadInput;
    const int64_t before = LiveBytes();
    {
      std::string message;
      ArmAllocationFailure(n);
      const bool ok = input::ReadGltfAsset(content, "rig.glb", {}, scene, message, &failure);
      ArmAllocationFailure(-1);
      EXPECT_FALSE(ok);
      EXPECT_EQ(message, "rig.glb: out of memory reading the asset");
    }
    EXPECT_EQ(failure, input::InputFailure::kSystem);
    EXPECT_EQ(scene.notes, std::vector<std::string>{"untouched"});
    EXPECT_TRUE(scene.nodes.empty());
    EXPECT_EQ(LiveBytes(), before);
  }
}

}  // namespace
}  // namespace rigloft::sweep
