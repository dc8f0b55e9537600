// Helpers shared by the tests that run the substitute host (tests/host, the
// whole exports of tests/export, and the convert, tools and sweep tests): a
// small scene, a host built from it, and the host functions as the plug-in
// reaches them (by name, in the executable).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/Host.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/MQInterface.h"
#include "input/SceneFile.h"
#include "platform/Platform.h"

#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
#include "host/bench/SceneGenerator.h"
#endif

namespace rigloft::host::testing {

// Bones root -> tip -> tip (a repeated name), a textured material with a
// Japanese name, one object with two faces, a skin with a vertex override,
// and two animations.
inline const char* kSceneJson = R"({
  "format": "rigloft-scene", "version": 1,
  "materials": [{"name": "赤い布", "color": [1, 0.5, 0.25], "texture": "tex/赤.png", "vertexColor": true,
                 "diffuse": 0.7, "ambient": 0.2, "emission": 0.1, "specular": 0.3, "power": 12, "alpha": 0.9,
                 "shader": 4},
                {"name": "Plain"}],
  "objects": [{"name": "箱", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
               "faces": [{"v": [0, 1, 2, 3], "material": 0, "uv": [[0,0],[1,0],[1,0.5],[0,1]],
                          "colors": ["#FF0000", "#00FF00", "#0000FF80", 16909060]},
                         {"v": [0, 2, 3], "material": 1}]},
              {"name": "hidden", "visible": false, "shading": "flat", "smoothAngle": 30.25, "vertices": [[5,5,5]]}],
  "bones": [{"name": "root", "parent": null, "head": [0,0,0], "tail": [0,1,0]},
            {"name": "tip", "parent": "root", "head": [0,1,0], "tail": [0,2,0]},
            {"name": "tip", "parent": 1, "head": [0,2,0.5], "tail": [0,3,0]}],
  "skins": [{"name": "箱", "object": "箱", "vertices": [[0,0,0],[2,0,0],[2,2,0],[0,2,0]],
             "weights": [[["root", 1]], [["root", 1]], [["tip", 1]], [["tip", 0.5], [0, 0.5]]]}],
  "animations": [{"name": "Bend", "tracks": [
      {"rotation": [[0, 0,0,0,1], [30, 0,0,0.3826834,0.9238795]]},
      {"position": [[0, 0,0,0], [30, 0,0.5,0]]}]},
      {"name": "歩く", "set": 7}]
})";

// Names that meet: bones named like the standing nodes and like the node
// "Mesh", repeated bone, skin, material and animation names, a take named
// "Default" and one named "001".
inline const char* kCollidingNamesJson = R"({
  "format": "rigloft-scene", "version": 1,
  "materials": [{"name": "M", "texture": "tex/a.png", "vertexColor": true}, {"name": "M", "texture": "tex/a.png"},
                {"name": "M_tex", "shader": 1}],
  "objects": [{"name": "o", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
               "faces": [{"v": [0, 1, 2, 3], "material": 0, "uv": [[0,0],[1,0],[1,1],[0,1]],
                          "colors": ["#FF0000", "#00FF00", "#0000FF", "#FFFFFF80"]},
                         {"v": [0, 2, 3], "material": 2}]},
              {"name": "p", "vertices": [[0,0,1],[1,0,1],[0,1,1]],
               "faces": [{"v": [0, 1, 2], "material": 1}, {"v": [2, 1, 0], "material": -1}]}],
  "bones": [{"name": "Mesh", "parent": null, "head": [0,0,0], "tail": [0,1,0]},
            {"name": "Camera Switcher", "parent": 0, "head": [0,1,0], "tail": [0,2,0]},
            {"name": "Producer Top", "parent": 0, "head": [1,0,0], "tail": [2,0,0]},
            {"name": "Scene", "parent": 1, "head": [0,2,0], "tail": [0,3,0]},
            {"name": "RootNode", "parent": 0, "head": [0,0,1], "tail": [0,0,2]},
            {"name": "a", "parent": 3, "head": [0,3,0], "tail": [0,4,0]},
            {"name": "a", "parent": 5, "head": [0,4,0], "tail": [0,5,0]},
            {"name": "a_1", "parent": 6, "head": [0,5,0], "tail": [0,6,0]},
            {"name": "Mesh_skin", "parent": null, "head": [3,0,0], "tail": [3,1,0]}],
  "skins": [{"name": "Mesh", "object": "o",
             "weights": [[["Mesh", 1]], [["a", 0.5], [6, 0.5]], [["a_1", 1]], [["Scene", 0.25], ["RootNode", 0.75]]]},
            {"name": "Mesh", "object": "p", "vertices": [[0,0,2],[2,0,2],[0,2,2]]},
            {"name": "Mesh_skin", "object": 0}],
  "animations": [{"name": "Default", "tracks": [{"rotation": [[0, 0,0,0,1], [10, 0,0.3826834,0,0.9238795]]}]},
                 {"name": "001", "tracks": [{}, {"position": [[2, 0,0,1], [4, 1,0,0]]}]},
                 {"name": "Walk", "tracks": [{}, {}, {}, {}, {}, {"rotation": [[0, 0,0,0,1], [6, 0.7071068,0,0,0.7071068]]}]},
                 {"name": "Walk", "tracks": []}]
})";

// A skinned object and objects no skin names: a visible one (flat, a
// textured quad with colours and a triangle without material, off the
// origin), a hidden one, one without faces, and one named like the skin.
inline const char* kStaticMeshesJson = R"({
  "format": "rigloft-scene", "version": 1,
  "materials": [{"name": "刃", "color": [0.7, 0.7, 0.8], "texture": "tex/刃.png", "shader": 4, "specular": 0.9},
                {"name": "柄", "color": [0.3, 0.2, 0.1], "shader": 1}],
  "objects": [{"name": "腕", "vertices": [[0,0,0],[1,0,0],[1,2,0],[0,2,0]], "faces": [{"v": [0, 1, 2, 3], "material": 1}]},
              {"name": "剣", "shading": "flat",
               "vertices": [[0.5,2,0.25],[0.75,2,0.25],[0.75,3.5,-0.125],[0.5,3.5,-0.125],[0.625,4.1,-0.3]],
               "faces": [{"v": [0, 1, 2, 3], "material": 0, "uv": [[0,0],[1,0],[1,0.75],[0.1,1]],
                          "colors": ["#FF0000", "#00FF00", "#0000FF80", "#204060"]},
                         {"v": [3, 2, 4], "uv": [[0.2,0.3],[0.4,0.5],[0.6,0.7]]}]},
              {"name": "隠れた", "visible": false, "vertices": [[9,9,9],[9,8,9],[8,9,9]], "faces": [{"v": [0, 1, 2]}]},
              {"name": "空", "vertices": [[1,1,1]]},
              {"name": "腕", "smoothAngle": 80, "vertices": [[3,0,0],[4,0.5,0],[3,1,0.25]],
               "faces": [{"v": [0, 1, 2], "material": 1, "uv": [[0,0],[1,0],[0,1]]}]}],
  "bones": [{"name": "肩", "parent": null, "head": [0,0,0], "tail": [0,1,0]}],
  "skins": [{"name": "腕", "object": 0, "weights": [[["肩", 1]], [["肩", 1]], [["肩", 1]], [["肩", 1]]]}]
})";

#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
// A small generated rig: two objects, 12 bones four deep, 8 frames.
inline std::string SmallRigText() {
  bench::SceneSize size;
  size.triangles = 300;
  size.objects = 2;
  size.bones = 12;
  size.depth = 4;
  size.frames = 8;
  size.columns = 5;
  return bench::SceneText(size);
}
#endif

inline std::unique_ptr<Host> MakeHost(const char* json = kSceneJson) {
  input::HostScene scene;
  std::string error;
  EXPECT_TRUE(input::SceneFile::Parse(json, "test.json", scene, error)) << error;
  auto document = HostDocument::Create(std::move(scene), error);
  EXPECT_TRUE(document) << error;
  return std::make_unique<Host>(std::move(document));
}

// A host function found by name in the running executable, as MQInit finds it.
template <typename F>
F HostFunction(const char* name) {
  static platform::ModuleHandle self = platform::LoadModule(platform::ExecutablePath());
  return reinterpret_cast<F>(platform::FindSymbol(self, name));
}

// Sends a user message the way the plug-in does; returns the result slot.
inline void* SendToBonePlugin(MQDocument doc, const std::string& description,
                              uint32_t product = bonedoc::kBonePluginProduct, uint32_t id = bonedoc::kBonePluginId) {
  void* result = nullptr;
  MQSendMessageValue values[] = {{"document", doc},    {"target_product", &product},
                                 {"target_id", &id},   {"description", const_cast<char*>(description.c_str())},
                                 {"message", nullptr}, {"result", &result},
                                 {nullptr, nullptr}};
  MQSendMessageInfo info{0xB8F86F5E, 0x72D1048, 0, values};
  HostFunction<MQ_SendMessage_t>("MQ_SendMessage")(kMQMessageUserMessage, &info);
  return result;
}

inline std::string To932(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToCodePage(platform::kCodePage932, utf8, out));
  return out;
}

}  // namespace rigloft::host::testing

#include <filesystem>

#include "host/PluginDriver.h"
#include "tests/support/TestFiles.h"

namespace rigloft::host::testing {

// A fresh empty directory that is the current directory for the scope; the
// plug-in writes its logs into the current directory.
class ScopedTempDirectory : public rigloft::test::ScopedTempDir {
 public:
  ScopedTempDirectory() : ScopedTempDir(true) {}
};

// A plug-in library loaded through the driver, a host holding the test scene,
// and a fresh current directory for the plug-in's logs.
class LoadedPluginTest : public ::testing::Test {
 protected:
  void LoadPlugin(const char* path) {
    std::string error;
    ASSERT_TRUE(driver_.Load(path, kMQHostVersion, error)) << error;
    host_ = MakeHost();
  }

  ScopedTempDirectory directory_;
  PluginDriver driver_;
  std::unique_ptr<Host> host_;
};

// The same with a plug-in whose clock is pinned, so that files written twice
// (binary and ASCII, or two runs) carry the same creation time.
class PinnedPluginTest : public LoadedPluginTest {
 protected:
  void LoadPinnedPlugin(const char* path) {
    LoadPlugin(path);
    if (::testing::Test::HasFatalFailure()) return;
    // The same module the driver loaded (a second handle to it).
    plugin_ = platform::LoadModule(path);
    auto pin = reinterpret_cast<int (*)(const char*)>(platform::FindSymbol(plugin_, "RigloftPinClock"));
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin("2026-12-13 08:09:10.011"), 1);
  }
  void TearDown() override {
    if (plugin_) platform::ReleaseModule(plugin_);
  }

  platform::ModuleHandle plugin_ = nullptr;
};

}  // namespace rigloft::host::testing
