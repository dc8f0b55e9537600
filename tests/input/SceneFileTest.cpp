/*
 * Checks with GoogleTest how scene documents in JSON become a HostScene and how bad ones are
 * refused. SceneFile::Parse gets the text, a file name used as the prefix of messages, the scene
 * to fill and an error string; SceneFile::Load does the same from a path. Good documents are
 * compared field by field, while bad ones must return false with an exact message that names the
 * place in the document. The error tables pair a piece of JSON with its message, so a change of
 * wording or of the order of checks in the reader shows up here.
 */
#include "input/SceneFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

namespace rigloft::input {
namespace {

// The example of the scene format, with a texture, vertex colours by both
// spellings, a bone parent by name and one by index.
const char* kGood = R"({
  "format": "rigloft-scene", "version": 1,
  "materials": [{"name": "Red", "color": [1, 0, 0], "texture": "tex/red.png", "vertexColor": true},
                {"name": "赤"}],
  "objects": [{"name": "box", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
               "faces": [{"v": [0, 1, 2, 3], "material": 0, "uv": [[0,0],[1,0],[1,1],[0,1]],
                          "colors": [4278190335, "#00FF00", "#0000FF80", 0]},
                         {"v": [0, 2, 3]}]}],
  "bones": [{"name": "root", "parent": null, "head": [0,0,0], "tail": [0,1,0]},
            {"name": "tip", "parent": "root", "head": [0,1,0], "tail": [0,2,0]},
            {"name": "tip", "parent": 1, "head": [0,2,0], "tail": [0,3,0]}],
  "skins": [{"name": "box", "object": "box",
             "weights": [[["root", 1]], [["root", 1]], [["tip", 1]], [["tip", 0.5], [0, 0.5]]]}],
  "animations": [{"name": "Bend", "tracks": [
      {"rotation": [[0, 0,0,0,1], [30, 0,0,0.3826834,0.9238795]]},
      {"position": [[0, 0,0,0], [30, 0,0.5,0]]}]},
      {"name": "Idle", "set": 7}]
})";

// Walks the parsed form of kGood from materials to animations. The size checks are ASSERT because
// the lines after them index into those lists, and an EXPECT would carry on and read past the end.
TEST(SceneFile, ReadsEveryFieldWithDefaults) {
  HostScene scene;
  std::string error;
  // The parser's own message is streamed into the failure, so a refused document says why at once.
  ASSERT_TRUE(SceneFile::Parse(kGood, "good.json", scene, error)) << error;
  ASSERT_EQ(scene.materials.size(), 2u);
  EXPECT_EQ(scene.materials[0].texture, "tex/red.png");
  EXPECT_TRUE(scene.materials[0].vertexColor);
  // The second material gives a name and nothing else, so what follows pins the default of each
  // other material key. Changing a default in the reader means changing it here too.
  const SceneMaterial& d = scene.materials[1];
  EXPECT_EQ(d.name, "赤");
  EXPECT_EQ(d.color, (Vec3{1, 1, 1}));
  EXPECT_FLOAT_EQ(d.diffuse, 0.8f);
  EXPECT_FLOAT_EQ(d.ambient, 0.6f);
  EXPECT_FLOAT_EQ(d.emission, 0);
  EXPECT_FLOAT_EQ(d.specular, 0);
  EXPECT_FLOAT_EQ(d.power, 5);
  EXPECT_FLOAT_EQ(d.alpha, 1);
  EXPECT_EQ(d.shader, 3);
  EXPECT_FALSE(d.vertexColor);
  EXPECT_EQ(d.texture, "");

  // The object sets neither visibility, shading nor smoothing angle, so the next three checks are
  // on defaults as well.
  const SceneObject& o = scene.objects[0];
  EXPECT_TRUE(o.visible);
  EXPECT_EQ(o.shading, Shading::kSmooth);
  EXPECT_EQ(o.smoothAngle, 59.5f);
  ASSERT_EQ(o.FaceCount(), 2u);
  // Face f owns the corners from faceStart[f] up to but not including faceStart[f + 1]. A quad and
  // a triangle give 0, 0 + 4 = 4 and 4 + 3 = 7, so the list has one entry more than there are
  // faces.
  EXPECT_EQ(o.faceStart, (std::vector<uint32_t>{0, 4, 7}));
  // The second face names no material, and -1 stands for none.
  EXPECT_EQ(o.faceMaterial[1], -1);
  // Only the first face has colours and UVs, yet both lists cover all 4 + 3 corners. Once one face
  // has them the others are padded, so that a corner index works for every corner list.
  ASSERT_EQ(o.cornerColor.size(), 7u);
  ASSERT_EQ(o.cornerUv.size(), 7u);
  // Red sits in the lowest byte and alpha in the highest. The integer 4278190335 is 0xFF0000FF and
  // is kept as it is; "#00FF00" has no alpha and gets FF, giving 0xFF00FF00; "#0000FF80" has blue
  // FF and alpha 80, giving 0x80FF0000. A plain 0 stays 0 and is not taken as a missing colour.
  EXPECT_EQ(std::vector<uint32_t>(o.cornerColor.begin(), o.cornerColor.begin() + 4),
            (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0x80FF0000u, 0u}));
  using Uvs = std::vector<std::array<float, 2>>;
  // The padding of the triangle's three corners is (0, 0) for the UVs.
  EXPECT_EQ(Uvs(o.cornerUv.begin() + 4, o.cornerUv.end()), Uvs(3, {0, 0}));
  // The padding for colours is opaque white, unlike the explicit 0 above, so a face without
  // colours differs from one that asks for 0.
  EXPECT_EQ(std::vector<uint32_t>(o.cornerColor.begin() + 4, o.cornerColor.end()),
            (std::vector<uint32_t>(3, 0xFFFFFFFFu)));

  ASSERT_EQ(scene.bones.size(), 3u);
  // A null parent is stored as -1, the mark of a root bone.
  EXPECT_EQ(scene.bones[0].parent, -1);
  EXPECT_EQ(scene.bones[1].parent, 0);
  // The third bone gives its parent as the number 1. That is the only way to pick a bone by
  // position, which matters here because two bones share the name "tip".
  EXPECT_EQ(scene.bones[2].parent, 1);
  const SceneSkin& s = scene.skins[0];
  // The skin names its object by text, and the reader stores the index in the object list.
  EXPECT_EQ(s.object, 0);
  // A skin may leave out its own vertices, and the list then stays empty instead of being filled
  // from the object.
  EXPECT_TRUE(s.vertices.empty());
  // There is one weight entry for each of the box's four vertices, in vertex order.
  ASSERT_EQ(s.weights.size(), 4u);
  ASSERT_EQ(s.weights[3].size(), 2u);
  EXPECT_EQ(s.weights[3][0].bone, 1);  // "tip" is the first bone of that name
  // This pair gives its bone as the index 0 beside one given by name, so both spellings may be
  // mixed within one vertex.
  EXPECT_EQ(s.weights[3][1].bone, 0);
  EXPECT_FLOAT_EQ(s.weights[3][1].weight, 0.5f);

  ASSERT_EQ(scene.animations.size(), 2u);
  EXPECT_EQ(scene.animations[0].set, 0);  // default: its index
  EXPECT_EQ(scene.animations[1].set, 7);
  // A key is a flat row whose first number is the frame and whose rest are the values, so [30,
  // 0,0,0.38…,0.92…] is frame 30 with a four-part rotation.
  EXPECT_EQ(scene.animations[0].tracks[0].rotation[1].frame, 30);
  // Position keys follow the same layout with three values: [30, 0,0.5,0] puts 0.5 in y.
  EXPECT_FLOAT_EQ(scene.animations[0].tracks[1].position[1].y, 0.5f);
}

// Only the format and version are required at the top level; a list that is left out comes back
// empty and is no error.
TEST(SceneFile, ListsMayBeOmitted) {
  HostScene scene;
  std::string error;
  ASSERT_TRUE(SceneFile::Parse(R"({"format": "rigloft-scene", "version": 1})", "empty.json", scene, error)) << error;
  EXPECT_TRUE(scene.materials.empty() && scene.objects.empty() && scene.bones.empty() && scene.skins.empty() &&
              scene.animations.empty());
}

// One row of the error table. It holds bare pointers, so the text behind them must live until the
// last test has run. GoogleTest builds the test's name from the first field, which must therefore
// be unique and made of letters, digits or underscores.
struct BadFile {
  const char* name;
  const char* body;  // inserted into {"format": "rigloft-scene", "version": 1, BODY}
  const char* message;
};

// Four bones and an object of 13 vertices for the reference cases.
const std::string kBones =
    R"("bones": [{"name": "a", "head": [0,0,0], "tail": [0,1,0]}, {"name": "b", "parent": "a", "head": [0,0,0], "tail": [0,1,0]},
                 {"name": "c", "parent": 1, "head": [0,0,0], "tail": [0,1,0]}, {"name": "d", "head": [0,0,0], "tail": [0,1,0]}])";
// The 13 vertices match the 13 entries that Weights writes. Change one and the other must follow,
// or the weight cases stop at a count mismatch before they reach the entry they are about.
const std::string kObject =
    R"("objects": [{"name": "body", "vertices": [[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],
                                               [0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]]}])";
// Builds a weights list whose first 12 entries are empty and whose last is the given raw JSON, so
// the error lands at weights[12]. An index well past 0 shows that the path counts entries and does
// not just print the first.
std::string Weights(const std::string& entry12) {
  std::string w = "[";
  // The separator goes before each entry but the first, which avoids a trailing comma that JSON
  // does not allow.
  for (int i = 0; i < 13; ++i) w += std::string(i ? ", " : "") + (i == 12 ? entry12 : "[]");
  return w + "]";
}

// Adds no state of its own; it only ties the BadFile parameter to the test below.
class SceneFileErrors : public ::testing::TestWithParam<BadFile> {};

// Runs once per table row, wrapping the row's members in a valid format and version so that the
// row's mistake is the one reported.
TEST_P(SceneFileErrors, NamesFilePathAndExpectation) {
  // The comma is written only when there is a body, since a comma before the closing brace would
  // itself be a syntax error.
  const std::string text = std::string(R"({"format": "rigloft-scene", "version": 1)") + (*GetParam().body ? ", " : "") +
                           GetParam().body + "}";
  HostScene scene;
  scene.materials.resize(1);  // untouched on failure
  std::string error;
  EXPECT_FALSE(SceneFile::Parse(text, "walk.json", scene, error));
  EXPECT_EQ(error, GetParam().message);
  EXPECT_EQ(scene.materials.size(), 1u);
}

// The first pair is valid and the second is not, so the expected path ends in [12][1][0]: vertex
// 12, pair 1, and the bone as the pair's first member. These strings join kBones and kObject at
// start-up, so they must stay below them; strings in one file are initialised in the order they
// are defined.
const std::string kWeightsBone9 = kBones + ", " + kObject +
                                  R"(, "skins": [{"name": "s", "object": "body", "weights": )" +
                                  Weights(R"([[0, 0.5], [9, 0.5]])") + "}]";
// There are only four bones, so the fifth pair repeats bone 0. The limit of 4 counts pairs, not
// distinct bones, and the repeat is no way round it.
const std::string kWeightsFive = kBones + ", " + kObject + R"(, "skins": [{"name": "s", "object": 0, "weights": )" +
                                 Weights(R"([[0, 0.2], [1, 0.2], [2, 0.2], [3, 0.2], [0, 0.2]])") + "}]";
// The bone is looked up by a name that none of a, b, c and d has, so the path points at the name
// itself, at [12][0][0].
const std::string kWeightsName = kBones + ", " + kObject + R"(, "skins": [{"name": "s", "object": 0, "weights": )" +
                                 Weights(R"([["hand", 1]])") + "}]";
// One skin vertex against the object's 13; unlike the weight cases it needs no bones to fail.
const std::string kSkinVertices = kObject + R"(, "skins": [{"name": "s", "object": "body", "vertices": [[0,0,0]]}])";
// Tracks belong to bones by position, so a fifth track has no bone even though it is empty.
const std::string kTracks = kBones + R"(, "animations": [{"name": "w", "tracks": [{}, {}, {}, {}, {}]}])";
// Frames run 0, 10, 10. The repeat at index 2 is refused, so the order must be strictly increasing
// and equal frames are not merged.
const std::string kOrder =
    kBones + R"(, "animations": [{"name": "w", "tracks": [{"position": [[0, 0,0,0], [10, 0,0,0], [10, 1,1,1]]}]}])";
const std::string kUnit = kBones + R"(, "animations": [{"name": "w", "tracks": [{"rotation": [[0, 0,0,0,2]]}]}])";
// 64 bytes is the smallest length that fails, one above the limit of 63.
const std::string kLongName = R"("materials": [{"name": ")" + std::string(64, 'x') + R"("}])";
// The same text takes 3 bytes a character in UTF-8, 96 in all. The message must say 64, which
// shows that the limit is measured after conversion to code page 932 and not on the JSON text.
const std::string kLongJapanese = R"("materials": [{"name": ")" + [] {
  std::string s;
  for (int i = 0; i < 32; ++i) s += "名";  // 2 bytes each in 932: 64 bytes
  return s;
}() + R"("}])";
// Twenty different keys and then k5 again. None of them is a known material key, yet the expected
// message is the duplicate, so the check for duplicates must win over the one for unknown keys.
// The long run of keys also takes the check beyond a handful of members.
const std::string kManyKeys = [] {
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += "\"k" + std::to_string(i) + "\": 0, ";
  return R"("materials": [{)" + keys + R"("k5": 1}])";
}();
// 260 bytes is one above the limit of 259 for a texture path, which is larger than the one for
// names.
const std::string kLongTexture = R"("materials": [{"name": "m", "texture": ")" + std::string(260, 't') + R"("}])";

// Collects the table for the parameterised test. To add a case, give it a new name, the members to
// insert and the full message with the "walk.json: " prefix.
std::vector<BadFile> BadFiles() {
  // The rows keep only c_str() pointers, so the assembled strings are copied into statics that
  // outlive this function. With plain locals the pointers would dangle as soon as it returned.
  static const std::string weightsBone9 = kWeightsBone9, weightsFive = kWeightsFive, weightsName = kWeightsName,
                           skinVertices = kSkinVertices, tracks = kTracks, order = kOrder, unit = kUnit,
                           longName = kLongName, manyKeys = kManyKeys, longJapanese = kLongJapanese,
                           longTexture = kLongTexture;
  // Several rows sit just past a limit: 4294967296 is 0xFFFFFFFF + 1, for a colour and for a set
  // alike, and 180.5 is above the 180 degrees allowed. 1e300 fits a double but not a float, so it
  // gets a different message from a number that no double can hold. A value of the wrong kind is
  // reported by its kind ("got string"), while a wrong choice shows the value itself ("got 1").
  return {
      {"WeightBoneOutOfRange", weightsBone9.c_str(),
       "walk.json: $.skins[0].weights[12][1][0]: bone 9 does not exist (4 bones)"},
      {"MoreThanFourInfluences", weightsFive.c_str(),
       "walk.json: $.skins[0].weights[12]: at most 4 [bone, weight] pairs, got 5"},
      {"WeightBoneNameUnknown", weightsName.c_str(),
       "walk.json: $.skins[0].weights[12][0][0]: no bone is named \"hand\""},
      {"SkinVertexCountMismatch", skinVertices.c_str(),
       "walk.json: $.skins[0].vertices: expected one entry per vertex of the object (13), got 1"},
      {"MoreTracksThanBones", tracks.c_str(),
       "walk.json: $.animations[0].tracks: 5 tracks but only 4 bones (track k belongs to bone k)"},
      {"KeysNotIncreasing", order.c_str(),
       "walk.json: $.animations[0].tracks[0].position[2][0]: frame 10 does not follow frame 10 (keys must be in "
       "increasing frame order)"},
      {"RotationNotUnit", unit.c_str(),
       "walk.json: $.animations[0].tracks[0].rotation[0]: expected a unit quaternion, its length is "
       "2.000000"},
      {"NameTooLong", longName.c_str(),
       "walk.json: $.materials[0].name: text is 64 bytes in code page 932, at most 63 fit"},
      {"JapaneseNameTooLongIn932", longJapanese.c_str(),
       "walk.json: $.materials[0].name: text is 64 bytes in code page 932, at most 63 fit"},
      {"TexturePathTooLong", longTexture.c_str(),
       "walk.json: $.materials[0].texture: text is 260 bytes in code page 932, at most 259 fit"},
      {"NameNotIn932", R"("materials": [{"name": "😀"}])",
       "walk.json: $.materials[0].name: text \"😀\" cannot be written in code page 932"},
      {"UnknownMaterialKey", R"("materials": [{"name": "m", "colour": [1, 0, 0]}])",
       "walk.json: $.materials[0].colour: unknown key (expected one of name, color, diffuse, ambient, emission, "
       "specular, power, alpha, shader, vertexColor, texture)"},
      {"UnknownTopLevelKey", R"("meshes": [])",
       "walk.json: $.meshes: unknown key (expected one of format, version, materials, objects, bones, skins, "
       "animations)"},
      {"DuplicateKey", R"("materials": [{"name": "m", "name": "n"}])", "walk.json: $.materials[0].name: duplicate key"},
      {"MissingName", R"("materials": [{}])", "walk.json: $.materials[0]: missing required key \"name\""},
      {"ColorWrongLength", R"("materials": [{"name": "m", "color": [1, 0]}])",
       "walk.json: $.materials[0].color: expected [r, g, b], got array of 2"},
      {"FactorNotNumber", R"("materials": [{"name": "m", "diffuse": "high"}])",
       "walk.json: $.materials[0].diffuse: expected a number, got string"},
      {"ShaderNotInteger", R"("materials": [{"name": "m", "shader": 1.5}])",
       "walk.json: $.materials[0].shader: expected an integer, got number"},
      {"FloatOutOfRange", R"("materials": [{"name": "m", "power": 1e300}])",
       "walk.json: $.materials[0].power: number out of the float range"},
      {"MaterialsNotList", R"("materials": {})", "walk.json: $.materials: expected a list, got object"},
      {"FaceTooFewCorners", R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0]}]}])",
       "walk.json: $.objects[0].faces[0].v: a face needs at least 3 corners, got 2"},
      {"FaceVertexOutOfRange", R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0, 3]}]}])",
       "walk.json: $.objects[0].faces[0].v[2]: vertex 3 does not exist (1 vertices)"},
      {"FaceMaterialOutOfRange",
       R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0, 0], "material": 0}]}])",
       "walk.json: $.objects[0].faces[0].material: material 0 does not exist (0 materials; -1 for none)"},
      {"UvCountMismatch",
       R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0, 0], "uv": [[0, 0]]}]}])",
       "walk.json: $.objects[0].faces[0].uv: expected one [u, v] per corner (3), got array of 1"},
      {"ColorTextMalformed",
       R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0, 0], "colors": [0, 0, "red"]}]}])",
       "walk.json: $.objects[0].faces[0].colors[2]: expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got \"red\""},
      {"ColorOutOfRange",
       R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0, 0], "colors": [0, 0, 4294967296]}]}])",
       "walk.json: $.objects[0].faces[0].colors[2]: colour out of range 0 to 0xFFFFFFFF"},
      {"VisibleNotBool", R"("objects": [{"name": "o", "visible": 1, "vertices": []}])",
       "walk.json: $.objects[0].visible: expected true or false, got number"},
      {"ShadingUnknown", R"("objects": [{"name": "o", "shading": "phong", "vertices": []}])",
       "walk.json: $.objects[0].shading: expected \"flat\" or \"smooth\", got \"phong\""},
      {"ShadingNotText", R"("objects": [{"name": "o", "shading": 1, "vertices": []}])",
       "walk.json: $.objects[0].shading: expected \"flat\" or \"smooth\", got 1"},
      {"SmoothAngleAbove180", R"("objects": [{"name": "o", "smoothAngle": 180.5, "vertices": []}])",
       "walk.json: $.objects[0].smoothAngle: expected an angle from 0 to 180 degrees, got 180.5"},
      {"SmoothAngleNegative", R"("objects": [{"name": "o", "smoothAngle": -1, "vertices": []}])",
       "walk.json: $.objects[0].smoothAngle: expected an angle from 0 to 180 degrees, got -1"},
      {"SmoothAngleNotNumber", R"("objects": [{"name": "o", "smoothAngle": "wide", "vertices": []}])",
       "walk.json: $.objects[0].smoothAngle: expected a number, got string"},
      {"UnknownObjectKey", R"("objects": [{"name": "o", "smoothing": 30, "vertices": []}])",
       "walk.json: $.objects[0].smoothing: unknown key (expected one of name, visible, shading, smoothAngle, "
       "vertices, faces)"},
      {"ParentLater",
       R"("bones": [{"name": "a", "parent": "b", "head": [0,0,0], "tail": [0,0,0]}, {"name": "b", "head": [0,0,0], "tail": [0,0,0]}])",
       "walk.json: $.bones[0].parent: bone 1 is not earlier in the list (a parent must come first)"},
      {"ParentSelf", R"("bones": [{"name": "a", "parent": "a", "head": [0,0,0], "tail": [0,0,0]}])",
       "walk.json: $.bones[0].parent: bone 0 is not earlier in the list (a parent must come first)"},
      {"MissingTail", R"("bones": [{"name": "a", "head": [0,0,0]}])",
       "walk.json: $.bones[0]: missing required key \"tail\""},
      {"SkinObjectNameUnknown", R"("skins": [{"name": "s", "object": "ghost"}])",
       "walk.json: $.skins[0].object: no object is named \"ghost\""},
      {"SkinObjectIndexOutOfRange", R"("skins": [{"name": "s", "object": 2}])",
       "walk.json: $.skins[0].object: object 2 does not exist (0 objects)"},
      {"SetOutOfRange", R"("animations": [{"name": "w", "set": 4294967296}])",
       "walk.json: $.animations[0].set: integer out of the 32-bit range"},
      {"DuplicateFaceKey",
       R"("objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0,0,0], "v": [0,0,0]}]}])",
       "walk.json: $.objects[0].faces[0].v: duplicate key"},
      {"DuplicateAmongManyKeys", manyKeys.c_str(), "walk.json: $.materials[0].k5: duplicate key"},
      {"UnknownKeyWithSpace", R"("materials": [{"name": "m", "weird key": 1}])",
       "walk.json: $.materials[0][\"weird key\"]: unknown key (expected one of name, color, diffuse, ambient, "
       "emission, specular, power, alpha, shader, vertexColor, texture)"},
  };
}

// GoogleTest finds this through the parameter's namespace, so it must stay in the same one as
// BadFile. A failure then shows the row's name instead of the raw bytes of three pointers.
void PrintTo(const BadFile& f, std::ostream* os) { *os << f.name; }

// The lambda replaces the default numbering of cases with the row's name, so one case can be
// picked with a filter and keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Table, SceneFileErrors, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// Covers mistakes in the frame that the table above always supplies: a missing or wrong format or
// version, a root that is not an object, and text that is not JSON.
TEST(SceneFile, TopLevelErrors) {
  // A version given as the text "1" is refused, so kinds are not converted. Position counts start
  // at 1: in the second line of the double-comma case a space, "version", a colon, a space, 1 and
  // a comma fill 14 columns, which puts the unexpected comma in column 15.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version": 1})", "walk.json: $: missing required key \"format\""},
      {R"({"format": "other", "version": 1})", "walk.json: $.format: expected \"rigloft-scene\", got \"other\""},
      {R"({"format": "rigloft-scene", "version": 2})", "walk.json: $.version: expected 1, got 2"},
      {R"({"format": "rigloft-scene", "version": "1"})", "walk.json: $.version: expected 1, got \"1\""},
      {R"([1, 2])", "walk.json: $: expected an object, got array"},
      {"{\"format\": \"rigloft-scene\",\n \"version\": 1,,}",
       "walk.json: invalid JSON at line 2, column 15: syntax error while parsing object key - unexpected ','; "
       "expected string literal"},
      {"",
       "walk.json: invalid JSON at line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
  };
  // Each case gets a fresh scene and error, so no message can be left over from the one before.
  for (const auto& [text, message] : cases) {
    HostScene scene;
    std::string error;
    EXPECT_FALSE(SceneFile::Parse(text, "walk.json", scene, error)) << text;
    EXPECT_EQ(error, message);
  }
}

// Numbers convert to the float nearest the double nearest the decimal, by
// whichever route the reader takes: short decimals, long ones, exponents,
// integers, both signs, subnormal and zero.
TEST(SceneFile, NumbersReadAsTheNearestFloatOfTheNearestDouble) {
  // Picked for rounding trouble. 9007199254740993 is 2^53 + 1, halfway between two doubles, and
  // becomes 9007199254740992. 1.00000005960464477539 becomes the double 1 + 2^-24, halfway between
  // two floats, and then 1. 1e-45 is below the smallest subnormal float, about 1.4e-45, but nearer
  // to it than to zero.
  std::vector<std::string> literals = {"0.1",
                                       "-0.1",
                                       "0.30000000000000004",
                                       "1.5",
                                       "-0.0",
                                       "0.0",
                                       "3.4028234e38",
                                       "1e-45",
                                       "123456789012345678.5",
                                       "0.000000000000000000001",
                                       "0.0000000000000000000000123",
                                       "9007199254740993.0",
                                       "9007199254740992.5",
                                       "1.00000005960464477539",
                                       "0.33333333333333331483",
                                       "7",
                                       "-2",
                                       "2.5E3",
                                       "12345678901234567890123",
                                       "0.99999999999999999999999"};
  // And a deterministic spread of short and long decimals.
  uint64_t x = 88172645463325252ull;
  // The start value is fixed, so each run tests the same 3000 numbers and a failure can be
  // repeated.
  for (int i = 0; i < 3000; ++i) {
    // A xorshift step. The state must not be zero, since zero would map to itself and every
    // literal would be the same.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The whole part runs from 0 to 99999 and the fraction has 1 to 24 digits, from short decimals
    // to ones with far more digits than a double can hold.
    const int whole = static_cast<int>(x % 100000), fractionDigits = 1 + static_cast<int>((x >> 20) % 24);
    std::string literal = ((x >> 60) & 1 ? "-" : "") + std::to_string(whole) + ".";
    // Digit d takes the bits from d * 2 + 5 upwards. At most 24 digits make the largest shift 23 *
    // 2 + 5 = 51, which stays below the 64 bits of x. Neighbouring digits share bits, which does
    // no harm as only variety is wanted.
    for (int d = 0; d < fractionDigits; ++d) literal += static_cast<char>('0' + (x >> (d * 2 + 5)) % 10);
    literals.push_back(literal);
  }
  std::string vertices;
  // Each literal becomes the first coordinate of a vertex of its own, so vertex i answers for
  // literal i and one parse covers them all.
  for (size_t i = 0; i < literals.size(); ++i) vertices += (i ? ",[" : "[") + literals[i] + ",0,0]";
  const std::string text =
      R"({"format": "rigloft-scene", "version": 1, "objects": [{"name": "o", "vertices": [)" + vertices + "]}]}";
  HostScene scene;
  std::string error;
  ASSERT_TRUE(SceneFile::Parse(text, "n.json", scene, error)) << error;
  ASSERT_EQ(scene.objects[0].vertices.size(), literals.size());
  for (size_t i = 0; i < literals.size(); ++i) {
    // The reference takes the same two roundings as the rule above: strtod to the nearest double,
    // then the cast to float. Calling strtof instead would round once and could differ in the last
    // bit.
    const float expected = static_cast<float>(std::strtod(literals[i].c_str(), nullptr));
    const float got = scene.objects[0].vertices[i][0];
    // Compares bits and not values, because -0.0 == 0.0 holds and a lost sign of zero would go
    // unnoticed.
    EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << literals[i] << " read as " << got;
  }
}

// A file on disk reads the same as its text in memory; an empty file is
// refused as a document without a value.
TEST(SceneFile, LoadReadsTheFileLikeItsText) {
  test::ScopedTempDir directory;
  const std::string path = directory.File("walk.json"), empty = directory.File("empty.json");
  test::WriteFileBytes(path, kGood);
  test::WriteFileBytes(empty, "");
  HostScene fromFile, fromText;
  std::string error;
  ASSERT_TRUE(SceneFile::Load(path, fromFile, error)) << error;
  // The path is passed as the name, so both calls have the same prefix for their messages.
  ASSERT_TRUE(SceneFile::Parse(kGood, path, fromText, error)) << error;
  ASSERT_EQ(fromFile.objects.size(), 1u);
  EXPECT_EQ(fromFile.objects[0].cornerVertex, fromText.objects[0].cornerVertex);
  EXPECT_EQ(fromFile.objects[0].cornerColor, fromText.objects[0].cornerColor);
  EXPECT_EQ(fromFile.skins[0].weights.size(), 4u);
  EXPECT_EQ(fromFile.animations.size(), 2u);

  std::string emptyError;
  EXPECT_FALSE(SceneFile::Load(empty, fromFile, emptyError));
  std::string expected;
  // The expected message comes from parsing empty text under the same path instead of being
  // written out. The test thus asks only that both routes agree, while the wording is fixed in
  // TopLevelErrors.
  EXPECT_FALSE(SceneFile::Parse("", empty, fromText, expected));
  EXPECT_EQ(emptyError, expected);
}

// A file that cannot be opened is reported with its path and no position in the text, unlike an
// empty file, which is opened and then fails as JSON.
TEST(SceneFile, LoadNamesAMissingFile) {
  HostScene scene;
  std::string error;
  EXPECT_FALSE(SceneFile::Load("/nonexistent/dir/walk.json", scene, error));
  EXPECT_EQ(error, "/nonexistent/dir/walk.json: cannot be opened");
}

}  // namespace
}  // namespace rigloft::input

namespace rigloft::input {
namespace {

// No proper prefix of kGood can be valid, since its last character is the brace that closes the
// document. Cuts go byte by byte, so some fall inside a multi-byte character.
TEST(SceneFile, EveryTruncationOfAValidFileIsRefusedCleanly) {
  const std::string text = kGood;
  // Stops one short of the full length, where the text would be valid and the ASSERT would fail.
  for (size_t length = 0; length < text.size(); ++length) {
    HostScene scene;
    // Two bones as a marker: kGood has three, so a scene that was cleared, partly filled or fully
    // filled would not end up with two, except by stopping after the second bone.
    scene.bones.resize(2);
    std::string error;
    ASSERT_FALSE(SceneFile::Parse(text.substr(0, length), "cut.json", scene, error)) << length;
    // rfind with position 0 matches only at the start, so this checks the prefix without searching
    // the rest of the message.
    ASSERT_EQ(error.rfind("cut.json: ", 0), 0u) << error;
    ASSERT_EQ(scene.bones.size(), 2u);
  }
}

}  // namespace
}  // namespace rigloft::input

namespace rigloft::input {
namespace {

// Joins the piece to itself the given number of times, and gives an empty string for zero.
// Reserving first avoids repeated growth for the large inputs below.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Ends in a comma, so at least one member must follow. It is 42 bytes long, which the expected
// columns below depend on: in the unclosed "x" case 42 + 5 bytes of key + 50000 brackets put the
// end of input at column 50048.
const std::string kHead = R"({"format": "rigloft-scene", "version": 1, )";

// Hostile documents: nothing is printed whole (a value is named by its kind or
// cut short, bytes that are not UTF-8 are escaped), nothing recurses with the
// nesting, and a number beyond the double range is placed like any error.
TEST(SceneFile, HostileDocumentsGetShortExactMessages) {
  // Balanced brackets, so this is valid JSON. The reader must get past it to report the format,
  // version or key that holds it.
  const std::string deep = Repeat("[", 50000) + Repeat("]", 50000);
  // A one with 100000 zeros is too large for a double as well as for an integer, so the same
  // digits test both messages.
  const std::string digits = "1" + std::string(100000, '0');
  const std::string longName = std::string(100000, 'x');
  // An empty message marks a document that must be accepted. Columns count bytes, and a number out
  // of range is placed at its last character: 42 + 37 bytes come before 1e400, which fills columns
  // 80 to 84, hence column 84.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"format": )" + deep + R"(, "version": 1})", "walk.json: $.format: expected \"rigloft-scene\", got array"},
      {R"({"format": "rigloft-scene", "version": )" + deep + "}", "walk.json: $.version: expected 1, got array"},
      {R"({"format": {"a": 1}, "version": 1})", "walk.json: $.format: expected \"rigloft-scene\", got object"},
      {R"({"format": "rigloft-scene", "version": )" + digits + "}",
       "walk.json: $.version: expected 1, got 1000000000000000000000000000000000000000…"},
      {R"({"format": ")" + longName + R"(", "version": 1})",
       "walk.json: $.format: expected \"rigloft-scene\", got \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\""},
      {kHead + R"("materials": [{"name": "m", "power": 1e400}]})",
       "walk.json: $.materials[0].power: number 1e400 is out of range (line 1, column 84)"},
      {kHead + R"("materials": [{"name": "m", "power": -)" + digits + "}]}",
       "walk.json: $.materials[0].power: number -100000000000000000000000000000000000000… is out of range (line 1, "
       "column 100081)"},
      {kHead + R"("materials": [{"name": "m", "power": 1e-400}]})", ""},  // too small: zero
      {kHead + R"("materials": [{"name": "m", "shader": )" + digits + "}]}",
       "walk.json: $.materials[0].shader: integer out of range"},
      {kHead + "\"materials\": [{\"name\": \"ab\xff\xfe\"}]}",
       "walk.json: invalid JSON at line 1, column 69: syntax error while parsing value - invalid string: ill-formed "
       "UTF-8 byte; last read: '\"ab\\xFF'"},
      {kHead + "\"materials\": [{\"n\xc3\x28\": 1}]}",
       "walk.json: invalid JSON at line 1, column 61: syntax error while parsing object key - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"n\\xC3('"},
      {kHead + "\"materials\": [{\"name\": \"a\x01\"}]}",
       "walk.json: invalid JSON at line 1, column 68: syntax error while parsing value - invalid string: control "
       "character U+0001 must be escaped; last read: '\"a<U+0001>'"},
      {kHead + "\"materials\": \xff}",
       "walk.json: invalid JSON at line 1, column 56: syntax error while parsing value - invalid literal; last read: "
       "'\\xFF'"},
      {kHead + "\"materials\": [{\"name\": \"" + longName + "\xff\"}]}",
       "walk.json: invalid JSON at line 1, column 100067: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '…xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\xFF'"},
      {kHead + "\"" + longName + "\": 1}",
       "walk.json: $[\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\"]: unknown key (expected one of format, version, "
       "materials, objects, bones, skins, animations)"},
      {kHead + R"("bones": [{"name": "a", "parent": ")" + longName + R"(", "head": [0,0,0], "tail": [0,0,0]}]})",
       "walk.json: $.bones[0].parent: no bone is named \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\""},
      {kHead + R"("x": )" + deep + "}",
       "walk.json: $.x: unknown key (expected one of format, version, materials, objects, bones, skins, animations)"},
      {kHead + R"("x": )" + Repeat("[", 50000) + "}",
       "walk.json: invalid JSON at line 1, column 50048: syntax error while parsing value - unexpected '}'; expected "
       "'[', '{', or a literal"},
      {kHead + R"("x": )" + Repeat("[", 50000),
       "walk.json: invalid JSON at line 1, column 50048: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {kHead + R"("materials": [{"name": "😀"}]})",
       "walk.json: $.materials[0].name: text \"😀\" cannot be written in code page 932"},
  };
  // The empty message does double duty: it sets the expected result to true, and then requires
  // that a successful parse leaves the error empty.
  for (const auto& [text, message] : cases) {
    HostScene scene;
    std::string error;
    EXPECT_EQ(SceneFile::Parse(text, "walk.json", scene, error), message.empty()) << message;
    EXPECT_EQ(error, message);
  }
}

// Keys may come in any order: what a list or member needs (the materials a
// face names, the vertices its corners index, the object a skin counts) may
// come after it in the text.
TEST(SceneFile, ReadsMembersInAnyOrder) {
  // The same kind of document as kGood with members turned round at each level, down to the format
  // and version, which come last. Order inside a list still counts: "root" stays before "tip", as
  // a parent must be an earlier bone.
  const char* reversed = R"({
  "animations": [{"tracks": [
      {"position": [[0, 0,0,0], [30, 0,0.5,0]], "rotation": [[0, 0,0,0,1]]},
      {"rotation": [[0, 0,0,0,1], [30, 0,0,0.3826834,0.9238795]]}], "name": "Bend"},
      {"set": 7, "name": "Idle"}],
  "skins": [{"weights": [[["root", 1]], [["root", 1]], [["tip", 1]], [["tip", 0.5], [0, 0.5]]], "object": "box",
             "name": "box"}],
  "bones": [{"tail": [0,1,0], "head": [0,0,0], "parent": null, "name": "root"},
            {"tail": [0,2,0], "head": [0,1,0], "parent": "root", "name": "tip"}],
  "objects": [{"faces": [{"colors": [0, "#00FF00", 1, 2], "uv": [[0,0],[1,0],[1,1],[0,1]], "material": 1,
                          "v": [0, 1, 2, 3]}],
               "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "name": "box"}],
  "materials": [{"name": "Red"}, {"name": "Blue"}],
  "version": 1, "format": "rigloft-scene"
})";
  HostScene scene;
  std::string error;
  ASSERT_TRUE(SceneFile::Parse(reversed, "any.json", scene, error)) << error;
  ASSERT_EQ(scene.objects.size(), 1u);
  const SceneObject& o = scene.objects[0];
  ASSERT_EQ(o.FaceCount(), 1u);
  EXPECT_EQ(o.cornerVertex, (std::vector<int>{0, 1, 2, 3}));
  // The material index 1 is valid only once both materials are known, and their list comes after
  // the face that uses it.
  EXPECT_EQ(o.faceMaterial[0], 1);
  // at() throws if the UVs are missing, where [] would read outside the list.
  EXPECT_EQ(o.cornerUv.at(2), (std::array<float, 2>{1, 1}));
  // The integers 1 and 2 pass through unchanged, while the text between them gets its alpha of FF.
  EXPECT_EQ(o.cornerColor, (std::vector<uint32_t>{0, 0xFF00FF00u, 1, 2}));
  EXPECT_EQ(scene.bones[1].parent, 0);
  ASSERT_EQ(scene.skins.size(), 1u);
  ASSERT_EQ(scene.skins[0].weights.size(), 4u);
  EXPECT_EQ(scene.skins[0].weights[3][1].bone, 0);
  EXPECT_FLOAT_EQ(scene.skins[0].weights[3][0].weight, 0.5f);
  ASSERT_EQ(scene.animations.size(), 2u);
  // The tracks come before the bones in this text, so their number can be checked against the
  // bones only after the bones are read.
  EXPECT_EQ(scene.animations[0].tracks.size(), 2u);
  EXPECT_FLOAT_EQ(scene.animations[0].tracks[0].position[1].y, 0.5f);
  EXPECT_EQ(scene.animations[1].set, 7);

  // The checks still hold when what they need came later.
  const std::pair<const char*, const char*> late[] = {
      {R"({"objects": [{"name": "o", "faces": [{"v": [0, 0, 1]}], "vertices": [[0,0,0]]}], "format": "rigloft-scene", "version": 1})",
       "late.json: $.objects[0].faces[0].v[2]: vertex 1 does not exist (1 vertices)"},
      {R"({"objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"uv": [[0,0]], "v": [0, 0, 0]}]}], "format": "rigloft-scene", "version": 1})",
       "late.json: $.objects[0].faces[0].uv: expected one [u, v] per corner (3), got array of 1"},
      {R"({"objects": [{"name": "o", "vertices": [[0,0,0]], "faces": [{"v": [0, 0, 0], "material": 2}]}], "materials": [{"name": "m"}], "format": "rigloft-scene", "version": 1})",
       "late.json: $.objects[0].faces[0].material: material 2 does not exist (1 materials; -1 for none)"},
      {R"({"animations": [{"name": "a", "tracks": [{}, {}]}], "bones": [{"name": "b", "head": [0,0,0], "tail": [0,0,0]}], "format": "rigloft-scene", "version": 1})",
       "late.json: $.animations[0].tracks: 2 tracks but only 1 bones (track k belongs to bone k)"},
      {R"({"skins": [{"name": "s", "weights": [[[0, 1]]], "object": 0}], "objects": [{"name": "o", "vertices": [[0,0,0]]}], "format": "rigloft-scene", "version": 1})",
       "late.json: $.skins[0].weights[0][0][0]: bone 0 does not exist (0 bones)"},
  };
  // The counts in these messages must come from the complete lists: in the third case the face is
  // read before the one material that follows it, and the message still says 1 and not 0. The
  // error string is shared with the good parse and between cases, so the exact comparison also
  // shows that a new message replaces the old one.
  for (const auto& [text, message] : late) {
    HostScene ignored;
    EXPECT_FALSE(SceneFile::Parse(text, "late.json", ignored, error));
    EXPECT_EQ(error, message);
  }
}

}  // namespace
}  // namespace rigloft::input

#ifdef RIGLOFT_SCENE_CORPUS
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rigloft::input {
namespace {

// The fuzzer's seeds (the hostile shapes among them) read cleanly here too,
// so that the sanitizer builds of the tests go through them on every run.
TEST(SceneFile, FuzzSeedsReadWithoutHarm) {
  // Counted so that the check at the end can tell a full run from one that found nothing.
  size_t seeds = 0;
  // Looks only at the directory itself, not below it, and throws if the directory does not exist,
  // which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(RIGLOFT_SCENE_CORPUS)) {
    // Binary mode keeps the bytes as they are on disk; text mode would change line ends on some
    // platforms.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    // Inserting an empty file sets the stream's fail bit, but str() still gives an empty string,
    // so an empty seed is parsed like any other.
    text << in.rdbuf();
    HostScene scene;
    std::string error;
    // A seed may be accepted or refused. Only a refusal is checked further: it must carry the file
    // name prefix and stay short.
    if (!SceneFile::Parse(text.str(), "seed.json", scene, error)) {
      EXPECT_EQ(error.rfind("seed.json: ", 0), 0u) << entry.path();
      // The limit on length guards the rule that messages cut long input, whatever the seed holds.
      EXPECT_LT(error.size(), 400u) << entry.path();
    }
    ++seeds;
  }
  // Without this the test would pass on an empty directory, having checked nothing.
  EXPECT_GE(seeds, 10u);
}

}  // namespace
}  // namespace rigloft::input
#endif
