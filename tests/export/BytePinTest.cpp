// The byte pin: whole exports through the product's plug-in library, clock
// pinned, each file compared with the SHA-256 kept here. Every example scene
// and a table of fixtures (keyed and baked, end nodes, each vertex colour
// mode, binary and ASCII, FBX 6.1 and 7.4, names that collide, objects no
// skin names with and without the static meshes box) are covered.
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

#include "host/PluginDriver.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestFiles.h"
#include "ui/DialogResource.h"

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

// Sits outside the RIGLOFT_REAL_PLUGIN guard, so the digest helper is checked even in a build
// without the plug-in. The pins below compare only digests, so a wrong helper would make them
// fail, or agree, for reasons unrelated to the exporter.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(test::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Three bytes plus the padding byte and the 8-byte length come to 12, so this message fits a
  // single 64-byte block.
  EXPECT_EQ(test::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padded block.
  EXPECT_EQ(test::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 1000000 is exactly 15625 blocks of 64 bytes, so this covers a long run of blocks and then
  // padding that fills a block of its own.
  EXPECT_EQ(test::Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

#if defined(RIGLOFT_REAL_PLUGIN)

using test::Click;

// Dialog answers, spelled with the dialog's control ids.
struct Choice {
  // Second half of the lookup key that Check builds, so renaming a label also means renaming its
  // row in the pinned table.
  const char* label;
  // Holds only the changes to the dialog's starting state; ExportDigest adds the final "ok". An
  // empty script accepts the dialog as it opens, which the tables below label binary and keyed.
  std::string script;
};

// These pieces are joined with a plain +, to each other and to the closing "ok", so each one has
// to end with its own separator, as the literal "toggle-row:0 " does with its trailing space.
const std::string kBake = Click(ui::kIdBake);
const std::string kEndNodes = Click(ui::kIdEndNodes);
const std::string kAscii = Click(ui::kIdAscii);
const std::string kColorsChecked = Click(ui::kIdCheckedMaterialsOnly);
const std::string kColorsNone = Click(ui::kIdNoVertexColors);
const std::string kFbx74 = Click(ui::kIdFbx74);
// The normals box: normals in a 6.1 file, none in a 7.4 one (after kFbx74).
const std::string kNormals = Click(ui::kIdNormals);
// The static meshes box: also the objects no skin names.
const std::string kStaticMeshes = Click(ui::kIdStaticMeshes);

// GoogleTest builds a new fixture object for each TEST_F, so the plug-in is loaded once per test,
// and the exports within one test run through the same driver_.
class BytePin : public PinnedPluginTest {
 protected:
  // The macro is both the switch that compiles these tests and the argument passed here, so the
  // build has to define it with a value, not merely define it.
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  // Exports the scene text with the dialog answered by script and returns
  // the digest of the file written.
  std::string ExportDigest(const std::string& json, const std::string& script) {
    // A new host for each export keeps one choice's scene state from reaching the next one's
    // bytes.
    host_ = MakeHost(json.c_str());
    // Clears the previous choice's output, since the name is reused. Otherwise an export that
    // wrote nothing would be hashed as the file before it. Removing a file that does not exist is
    // not an error, so the first call needs no special case.
    std::filesystem::remove("pin.fbx");
    {
      // The host is current only for this inner block, which ends before the file is read back.
      ScopedCurrentHost current(*host_);
      // EXPECT rather than ASSERT, because the fatal form can only be used in a function returning
      // void. After a failure the code still goes on to read and hash, and the script in the
      // message tells which answers led to it.
      EXPECT_EQ(driver_.Export(0, "pin.fbx", host_->Document().Handle(), script + "ok"), 1) << script;
    }
    const std::string bytes = test::ReadFileBytes("pin.fbx");
    EXPECT_FALSE(bytes.empty()) << script;
    return test::Sha256Hex(bytes);
  }

  // Exports every (label, script) of choices and compares with the pinned
  // digests, by "<scene> <label>".
  void Check(const std::string& scene, const std::string& json, const std::vector<Choice>& choices,
             const std::map<std::string, std::string>& pinned) {
    for (const Choice& choice : choices) {
      // For example, scene "demo.json" and label "7.4 baked" give "demo.json 7.4 baked". The match
      // is exact, spaces and case included.
      const std::string key = scene + " " + choice.label;
      // ExportDigest reports failures with the script alone; the trace adds the scene and label to
      // them.
      SCOPED_TRACE(key);
      // Exports before looking the key up, so a choice with no pin yet can still report its
      // digest.
      const std::string digest = ExportDigest(json, choice.script);
      const auto it = pinned.find(key);
      if (it == pinned.end()) {
        // The message is a finished table row, ready to paste into the map. A missing pin counts
        // as a failure, so a new scene or choice cannot pass unnoticed, and the loop goes on to
        // report the remaining ones in the same run.
        ADD_FAILURE() << "no digest pinned for \"" << key << "\": {\"" << key << "\", \"" << digest << "\"},";
        continue;
      }
      EXPECT_EQ(digest, it->second) << "{\"" << key << "\", \"" << digest << "\"},";
    }
  }
};

std::string ReadText(const std::filesystem::path& path) { return test::ReadFileBytes(path.string()); }

// The scenes come from the directory and not from a list, so adding a .json file there fails this
// test until its six rows are pinned.
TEST_F(BytePin, EveryExampleScene) {
  const std::map<std::string, std::string> pinned = {
      {"demo.json binary", "b38d3b7ed00c9f637f89edcddf221130098a02dec901bb65a339ed9e20e1c5e4"},
      {"demo.json ascii", "c01e8d2cee730db52e108d0959cb9858ea0028dae20cc4b3f1bfddb99136ddcf"},
      {"demo.json baked", "4264e1b9b2239a3ca8d93718ef82ea6cc4d9e8bc1881237d2d03f415d40b44a3"},
      {"demo.json 7.4 binary", "4f62a39d9c34f2773a429d3d3b9f5391369d0c147e401b796ed010d161f76a7f"},
      {"demo.json 7.4 ascii", "058818d924f6f1fc3de6d1c3e259f69fb0425755b871cc428381388cf378c75f"},
      {"demo.json 7.4 baked", "f672d327cee2c46b603bea613853e06d20c4516562f2dd38abfa1e1cff55f1c6"},
      {"signpost.json binary", "08ff616c35e02ba1f1e31e5860716c8a32b728ef96e76ab08f24541937f389e0"},
      {"signpost.json ascii", "57435e72f4a188c159b52d502d47721dfe2af5f52770b9a81f3e367692b3602f"},
      {"signpost.json baked", "a6abcbbb9c8a112542bee95d427a4c0f09a97ed5e8ec6a9070109a7720b2a1dd"},
      {"signpost.json 7.4 binary", "9684552ea6c228da1d94db42d1e0445ae3eb2855470bcb04fd3816b666153c2a"},
      {"signpost.json 7.4 ascii", "7380b55c1cad5bc04f5c34488e749c5aad6c543eb5f94bc2770c62f8eadafab1"},
      {"signpost.json 7.4 baked", "d802a677da718dccf04dfcc5cb19e3a4ac93faf8419baf1cf0cd779c96aa483f"},
  };
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  // Must come before the directory is opened, because a null pointer cannot be turned into a path.
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  std::vector<std::filesystem::path> scenes;
  // Looks at the top level only, and the extension match is case-sensitive. The iteration order is
  // unspecified, which does not matter here because each digest is found by file name.
  for (const auto& entry : std::filesystem::directory_iterator(data))
    if (entry.path().extension() == ".json") scenes.push_back(entry.path());
  // Stops the test on a folder without scenes; the loop below would otherwise run zero times and
  // pass having compared nothing.
  ASSERT_FALSE(scenes.empty());
  for (const std::filesystem::path& path : scenes) {
    // filename() keeps the extension, which is why the keys read "demo.json" and not "demo".
    Check(path.filename().string(), ReadText(path),
          {{"binary", ""},
           {"ascii", kAscii},
           {"baked", kBake},
           {"7.4 binary", kFbx74},
           {"7.4 ascii", kFbx74 + kAscii},
           {"7.4 baked", kFbx74 + kBake}},
          pinned);
  }
}

// Uses scenes built into the test support code, so unlike the example scenes it does not depend on
// the environment variable.
TEST_F(BytePin, Fixtures) {
  // "test scene colours checked" and "test scene binary keyed" hold the same digest: on that scene
  // the option changes no byte. The colliding names scene has different digests for the two, so
  // that is where the option's effect is pinned.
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
      {"colliding names binary keyed", "d6377f23f6a70b0022e67ad655225b55cda9a5d66db9d07d413a44f7991bd5db"},
      {"colliding names ascii end nodes", "d1e1c7c4682a95aa64fd21493fdc957343a62d8179a32bfc66842878c543b5af"},
      {"colliding names binary baked", "e6342c54f7de9122a61ec3bfe90bbcd4c83f481ef0cc67bff47ec0e65310386f"},
      {"colliding names colours checked", "ced86ac2af8c575a334bd320139d8d0687ba82b422a7f3a1e7f5e6bb62029508"},
      {"small rig binary keyed", "a1b8aebc3cd0b4dcc7c1ffa55003c931c8cc7a8d09e1828825d1b9312c1da011"},
      {"small rig binary baked", "e9b0fcb23040e3c7c8ffd16bc4312a81d943af2530765259b2fab2573c7559d3"},
      {"small rig ascii keyed", "7c72f02290d3d24ab804eb2a1da89623e9a0322f7da38ead9b65ef12c3ea8879"},
      {"small rig colours none", "14e77254cd1d1547ac55b77131b6459c374dc5e20adef0f9f35a7a8b362e96e9"},
      {"test scene 7.4 binary keyed", "ff2623884ccecc3bfd0215d1844b8c03416f28f25c3828ca46adc2dcff5ac4a4"},
      {"test scene 7.4 ascii baked end nodes", "bdeeb98a01b8f78b9366bbf5ad3d12af8b0d1f5a38648c9dee29350a3a61bab0"},
      // Without normals a 7.4 file is what 7.4 files were before they had them.
      {"test scene 7.4 binary keyed without normals",
       "97bde30f354676b968ab465fc6ca9bda8b5e2e8cc90b4a96255ed876b0b0cfde"},
      {"test scene normals binary keyed", "3e67cbdf0432fb877b2782ef458cf13859d9d7e6745d6c02cca1a9d9c9009d6e"},
      {"test scene normals ascii keyed", "9698ca902e106eac08bb8ff1883d0b3c5e0ecc190bb9f3687c38e8ddf661cb2a"},
      {"colliding names 7.4 binary keyed", "a2e6b602c1cc3d79a8a14d20f176b5443efdce71995aaf0c541af1f1f3437704"},
      {"small rig 7.4 binary keyed", "f4ef73e547a99e3e6846407a3ec670088b27444f89bc74a2435bab9e806d88da"},
      {"small rig normals ascii keyed", "dc9f8951fd05f111fac518ddbf623ed62073ad3a82968410a9ef7b5c98c10a3f"},
      {"static meshes binary keyed", "f4904b68207be7899fb6127549673e27a16bd6456ec591b8404331c43cea5d3a"},
      {"static meshes box binary", "6c13e52b44a01400f8647ebfaf95fdcb1b663f1db5d950ee9a012b4ad081f0e7"},
      {"static meshes box ascii", "350ee9023c9233acbbd3753bab52403f36d407ea2a0ccc9da4928a29898f46b8"},
      {"static meshes box 7.4 binary", "b3bc16d6ca661e04f90b2a287887c2692ae54680dce46f826c933439e8ad1923"},
      {"static meshes box 7.4 ascii", "9302e54cd0593db97fa61852f3bb87f63f897d6a1f79a10ec60d3cf53183e07a"},
  };
  // Rows count from zero, and a toggle turns off a take that starts out chosen. The last script
  // becomes "toggle-row:0 toggle-row:1 ok", which leaves neither of the two takes selected.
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
  Check("test scene", kSceneJson, everyOption, pinned);
  // A second call under the same scene name works because keys join scene and label; the labels
  // only have to differ from those in everyOption. The pair with and without normals differs by
  // one click, so its two digests isolate that box.
  Check("test scene", kSceneJson,
        {{"7.4 binary keyed", kFbx74},
         {"7.4 ascii baked end nodes", kFbx74 + kAscii + kBake + kEndNodes},
         {"7.4 binary keyed without normals", kFbx74 + kNormals},
         {"normals binary keyed", kNormals},
         {"normals ascii keyed", kNormals + kAscii}},
        pinned);
  Check("colliding names", kCollidingNamesJson,
        {{"binary keyed", ""},
         {"ascii end nodes", kAscii + kEndNodes},
         {"binary baked", kBake},
         {"colours checked", kColorsChecked},
         {"7.4 binary keyed", kFbx74}},
        pinned);
  // Objects no skin names: left out, and written with the box.
  Check("static meshes", kStaticMeshesJson,
        {{"binary keyed", ""},
         {"box binary", kStaticMeshes},
         {"box ascii", kStaticMeshes + kAscii},
         {"box 7.4 binary", kStaticMeshes + kFbx74},
         {"box 7.4 ascii", kStaticMeshes + kFbx74 + kAscii}},
        pinned);
#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
  // The pinned rows for this scene stay in the table even when the generator is not built. Check
  // looks up only the choices it is given, so unused rows cause no failure.
  Check("small rig", SmallRigText(),
        {{"binary keyed", ""},
         {"binary baked", kBake},
         {"ascii keyed", kAscii},
         {"colours none", kColorsNone},
         {"7.4 binary keyed", kFbx74},
         {"normals ascii keyed", kNormals + kAscii}},
        pinned);
#endif
}

#endif  // RIGLOFT_REAL_PLUGIN

}  // namespace
}  // namespace rigloft::host
