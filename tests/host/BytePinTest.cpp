// The byte pin: whole exports through the product's plug-in library, clock
// pinned, each file compared with the SHA-256 kept here. Every example scene
// and a table of fixtures (keyed and baked, end nodes, each vertex colour
// mode, binary and ASCII, names that collide) are covered.
//
// A change that is meant to keep every written byte must leave this test
// passing untouched. A change that means to alter the bytes updates the
// hashes in a commit that says why they changed; the failure message prints
// the new digest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "host/PluginDriver.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestFiles.h"
#include "ui/DialogResource.h"

#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
#include "host/bench/SceneGenerator.h"
#endif

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

// The pins below are only as good as this digest helper, so it is held to published vectors first.
// If this test fails too, suspect the helper before the exported bytes.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(test::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(test::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padded block.
  EXPECT_EQ(test::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding has to fill a further block of
  // its own.
  EXPECT_EQ(test::Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

#if defined(RIGLOFT_REAL_PLUGIN)

// The trailing space ends the step, so scripts join by plain concatenation and the closing "ok"
// can follow directly, also after an empty script.
std::string Click(int id) { return "click:" + std::to_string(id) + " "; }

// Dialog answers, spelled with the dialog's control ids.
struct Choice {
  // Second half of the key into the pinned map, after the scene name and a space. Renaming a label
  // orphans its digest.
  const char* label;
  std::string script;
};

// These are built at start-up from Click, in order of definition. Each is one complete step, so
// sums such as kBake + kAscii are valid scripts.
const std::string kBake = Click(ui::kIdBake);
const std::string kEndNodes = Click(ui::kIdEndNodes);
const std::string kAscii = Click(ui::kIdAscii);
const std::string kColorsChecked = Click(ui::kIdCheckedMaterialsOnly);
const std::string kColorsNone = Click(ui::kIdNoVertexColors);

// Turns one scene and one dialog script into a digest, and a list of scripts into a comparison
// with the pins. The host and the plug-in driver are members inherited from the base fixture.
class BytePin : public PinnedPluginTest {
 protected:
  // RIGLOFT_REAL_PLUGIN comes from the build and names the library to load. Without it this whole
  // part is left out and just the digest test remains.
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  // Exports the scene text with the dialog answered by script and returns
  // the digest of the file written.
  std::string ExportDigest(const std::string& json, const std::string& script) {
    // Each export gets a fresh host, so neither the scene nor any host state carries over from the
    // choice before.
    host_ = MakeHost(json.c_str());
    // Every choice writes to the same name. Removing the file first keeps a failed export from
    // being judged by the bytes of the previous one; a file that is not there is no error.
    std::filesystem::remove("pin.fbx");
    {
      // The host is the current one just for the export; the scope ends before the file is read
      // and before the next call replaces host_.
      ScopedCurrentHost current(*host_);
      // EXPECT rather than ASSERT here and below: a fatal assertion needs a function that returns
      // void, and this one returns the digest.
      EXPECT_EQ(driver_.Export(0, "pin.fbx", host_->Document().Handle(), script + "ok"), 1) << script;
    }
    const std::string bytes = test::ReadFileBytes("pin.fbx");
    // Empty input has a valid digest as well (the first one in KnownDigests), so missing output is
    // reported here in its own right and not merely as a wrong hash.
    EXPECT_FALSE(bytes.empty()) << script;
    return test::Sha256Hex(bytes);
  }

  // Exports every (label, script) of choices and compares with the pinned
  // digests, by "<scene> <label>".
  void Check(const std::string& scene, const std::string& json, const std::vector<Choice>& choices,
             const std::map<std::string, std::string>& pinned) {
    // A wrong or unknown digest does not stop the loop, so one run reports the new values for all
    // the choices.
    for (const Choice& choice : choices) {
      // For example "test scene" with the label "end nodes" looks up "test scene end nodes".
      const std::string key = scene + " " + choice.label;
      SCOPED_TRACE(key);
      const std::string digest = ExportDigest(json, choice.script);
      const auto it = pinned.find(key);
      if (it == pinned.end()) {
        // A missing pin is a failure, not a pass. The message is spelled as an initializer entry
        // that can be put into the map as it stands.
        ADD_FAILURE() << "no digest pinned for \"" << key << "\": {\"" << key << "\", \"" << digest << "\"},";
        continue;
      }
      EXPECT_EQ(digest, it->second) << "{\"" << key << "\", \"" << digest << "\"},";
    }
  }
};

std::string ReadText(const std::filesystem::path& path) { return test::ReadFileBytes(path.string()); }

// Each scene in the data folder needs three entries here, so adding a scene without its pins
// fails. The order in which the folder is listed does not matter, because the entries are found by
// file name.
TEST_F(BytePin, EveryExampleScene) {
  const std::map<std::string, std::string> pinned = {
      {"demo.json binary", "48f720da98bea46818a655cdeea48fa60631c788dfaf18445d46f517d32b498d"},
      {"demo.json ascii", "764faca5562db1a799c5146837688563193465b8ddccc3a38efc2099872dc975"},
      {"demo.json baked", "4264e1b9b2239a3ca8d93718ef82ea6cc4d9e8bc1881237d2d03f415d40b44a3"},
  };
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  std::vector<std::filesystem::path> scenes;
  // Looks at the folder itself and not into subfolders.
  for (const auto& entry : std::filesystem::directory_iterator(data))
    if (entry.path().extension() == ".json") scenes.push_back(entry.path());
  // With no scene found the loop below would check nothing and the test would pass.
  ASSERT_FALSE(scenes.empty());
  for (const std::filesystem::path& path : scenes) {
    Check(path.filename().string(), ReadText(path), {{"binary", ""}, {"ascii", kAscii}, {"baked", kBake}},
          pinned);
  }
}

// Names that meet: bones named like the standing nodes and like the node
// "Mesh", repeated bone, skin, material and animation names, a take named
// "Default" and one named "001".
const char* const kCollidingNames = R"({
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

TEST_F(BytePin, Fixtures) {
  // "test scene colours checked" and "test scene binary keyed" share one digest: that option
  // leaves this scene's bytes alone. In the scene of colliding names the same option does change
  // them, so both cases are covered.
  const std::map<std::string, std::string> pinned = {
      {"test scene binary keyed", "b663b24600a5c9e247cc61c4e696f94438a5cca7eb589affa0cb46edd402980e"},
      {"test scene ascii keyed", "05d3d34867b4dc9c5775591a8912114c8678006f12821709c7b1c636b13ead99"},
      {"test scene binary baked", "4a3e26bdd6d945c981cbef2e6c35aa994ab5e03f541bc6bed0ea7f57d745ea95"},
      {"test scene ascii baked", "6f9751c3958e93fd0b3808e19f4213fb30f35137ee42faee0ef84c2ce3f2eac3"},
      {"test scene end nodes", "6fa06ccf939876587d72f0c6c2614d79f9a4d81faf17650386b3ac484f522485"},
      {"test scene end nodes baked", "42e980d14d811f65e00ec2210ad4fcfa957315e21b1e70b3d1bcbaabe506c35d"},
      {"test scene colours checked", "b663b24600a5c9e247cc61c4e696f94438a5cca7eb589affa0cb46edd402980e"},
      {"test scene colours none", "031f333119764ba255af83f59edaed0431ad1aa69b0e145c9c8fb675829343f9"},
      {"test scene ascii colours none end nodes", "5481a54bf5f7dcf19ff9a51427b202b288a23009100977492a75a586bc81bc3f"},
      {"test scene first take left out", "0263d53f3eccdd712502267b03d2841dac64615753a1fce52658bbc2af9e5da1"},
      {"test scene no take chosen", "91650039a1b802bda458241dd94ec5065f6ac6c3a769b734a4734aa6f3bbb39c"},
      {"colliding names binary keyed", "1296cd6065f1ce48149b09ec942c24e326c5e247da70ed53b582b07ab6697c83"},
      {"colliding names ascii end nodes", "2d68c053681bb796137453eae0c6b4694f1c9460a46f347857b21f3268c0a43c"},
      {"colliding names binary baked", "30e1ed79087660a529ef3d375bf02278ee85b217df700b61c8f3444d549a42cc"},
      {"colliding names colours checked", "e8ebf415173b819e97861f78c6219cecfd606a21eacb1f4d24d36a34f10eddaf"},
      {"small rig binary keyed", "a1b8aebc3cd0b4dcc7c1ffa55003c931c8cc7a8d09e1828825d1b9312c1da011"},
      {"small rig binary baked", "e9b0fcb23040e3c7c8ffd16bc4312a81d943af2530765259b2fab2573c7559d3"},
      {"small rig ascii keyed", "7c72f02290d3d24ab804eb2a1da89623e9a0322f7da38ead9b65ef12c3ea8879"},
      {"small rig colours none", "14e77254cd1d1547ac55b77131b6459c374dc5e20adef0f9f35a7a8b362e96e9"},
  };
  // The labels must match the ends of the map's keys above. The last two entries toggle rows of
  // the animation list, the first row alone and then the first two; their steps end in a space
  // like those of Click.
  const std::vector<Choice> everyOption = {
      {"binary keyed", ""},
      {"ascii keyed", kAscii},
      {"binary baked", kBake},
      {"ascii baked", kBake + kAscii},
      {"end nodes", kEndNodes},
      {"end nodes baked", kEndNodes + kBake},
      {"colours checked", kColorsChecked},
      {"colours none", kColorsNone},
      {"ascii colours none end nodes", kAscii + kColorsNone + kEndNodes},
      {"first take left out", "toggle-row:0 "},
      {"no take chosen", "toggle-row:0 toggle-row:1 "},
  };
  // One map serves all the scenes, since its keys begin with the scene name.
  Check("test scene", kSceneJson, everyOption, pinned);
  Check("colliding names", kCollidingNames,
        {{"binary keyed", ""},
         {"ascii end nodes", kAscii + kEndNodes},
         {"binary baked", kBake},
         {"colours checked", kColorsChecked}},
        pinned);
#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
  // The generated scene depends on these numbers, so changing one of them, or what the generator
  // makes of them, moves the four "small rig" digests. In a build without the generator those
  // entries are simply never looked up.
  bench::SceneSize size;
  size.triangles = 300;
  size.objects = 2;
  size.bones = 12;
  size.depth = 4;
  size.frames = 8;
  size.columns = 5;
  Check("small rig", bench::SceneText(size),
        {{"binary keyed", ""}, {"binary baked", kBake}, {"ascii keyed", kAscii}, {"colours none", kColorsNone}},
        pinned);
#endif
}

#endif  // RIGLOFT_REAL_PLUGIN

}  // namespace
}  // namespace rigloft::host
