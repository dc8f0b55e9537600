// Meshes, materials and textures through the whole export: scene files served
// by the substitute host, exported by the product's plug-in, read back with
// the project's reader and compared with the scene file as an importer would
// see them (control points, winding, UVs, colours, material and texture of
// each polygon, material colours, texture paths).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "host/PluginDriver.h"
#include "input/SceneFile.h"
#include "reader/FbxReader.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/TestFiles.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

// Picks the vertex colour button Export clicks and the result CheckMeshes expects. All wants a
// colour layer on each mesh that has polygons, Checked only on a mesh where some face uses a
// material with vertexColor set, None on no mesh.
enum class Colors { All, Checked, None };

class MeshExport : public PinnedPluginTest {
 protected:
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  // Exports a scene file's document and reads the file back.
  FbxRecord Export(const std::string& json, Colors colors, bool ascii = false) {
    std::string error;
    // Parse fills this scene as the expected side of the checks. It starts empty so that nothing
    // is left from an earlier Export in the same test.
    scene_ = input::HostScene();
    EXPECT_TRUE(input::SceneFile::Parse(json, "fixture.json", scene_, error)) << error;
    // The host gets the same JSON text on its own, so scene_ stays apart from the document the
    // plug-in works on.
    host_ = MakeHost(json.c_str());
    using test::Click;
    // The clicks come before the closing "ok", so colour mode and encoding are chosen by the time
    // the dialog is confirmed.
    std::string script = Click(colors == Colors::All       ? ui::kIdAllPolygons
                               : colors == Colors::Checked ? ui::kIdCheckedMaterialsOnly
                                                           : ui::kIdNoVertexColors);
    if (ascii) script += Click(ui::kIdAscii);
    script += "ok";
    {
      // The inner block ends this guard before the file is read back.
      ScopedCurrentHost current(*host_);
      EXPECT_EQ(driver_.Export(0, "out.fbx", host_->Document().Handle(), script), 1);
    }
    FbxReader reader;
    FbxRecord root;
    // EXPECT, not ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value. After a failed read the caller still gets root, and the lookups below then
    // fail on what is missing.
    EXPECT_TRUE(reader.ReadTree("out.fbx", root, FbxReadOptions::Strict())) << reader.Error();
    return root;
  }

  // Holds the scene of the latest Export only. A check against it belongs after that call and
  // before the next one.
  input::HostScene scene_;
};

// Finds the first object record of a kind whose first value is the prefixed name, such as
// "Model::a". The result points into root, so root must outlive it; null means no such object, or
// no Objects record at all.
const FbxRecord* Object(const FbxRecord& root, const std::string& kind, const std::string& name) {
  const FbxRecord* objects = root.Find("Objects");
  if (objects)
    for (const FbxRecord& r : objects->children)
      if (r.name == kind && !r.values.empty() && r.values[0].Text() == name) return &r;
  return nullptr;
}

// The sources of a kind connected to a destination, in connection order.
std::vector<std::string> SourcesOf(const FbxRecord& root, const std::string& prefix, const std::string& destination) {
  std::vector<std::string> out;
  // A connection counts when it has exactly three values, with the source second and the
  // destination third. The prefix is cut off, so "Material::plain" comes back as "plain". Repeated
  // connections are kept, which lets the first-use comparison in CheckMeshes fail on a double one.
  if (const FbxRecord* c = root.Find("Connections"))
    for (const FbxRecord& r : c->children)
      if (r.values.size() == 3 && r.values[2].Text() == destination && r.values[1].Text().rfind(prefix, 0) == 0)
        out.push_back(r.values[1].Text().substr(prefix.size()));
  return out;
}

// A null record gives an empty list, so a missing array shows up as a size mismatch in ExpectNear
// and not as a crash. Integers are widened because one array may hold both kinds of number.
std::vector<double> Numbers(const FbxRecord* r) {
  std::vector<double> out;
  if (r)
    for (const FbxValue& v : r->values) out.push_back(v.IsInteger() ? static_cast<double>(v.integer) : v.number);
  return out;
}

// Takes the integer member without asking for the value's type, so it suits index arrays only.
std::vector<int64_t> Ints(const FbxRecord* r) {
  std::vector<int64_t> out;
  if (r)
    for (const FbxValue& v : r->values) out.push_back(v.integer);
  return out;
}

// The tolerance is tighter than float precision near 1, so expected values must start from the
// same floats as the exported ones and be worked out in double. The size assertion leaves only
// this helper, and the caller carries on.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " [" << i << "]";
}

// Returns an empty list for a missing property, which CheckMaterials uses to show that a lambert
// material has no SpecularColor.
std::vector<double> PropertyValues(const FbxRecord& object, const std::string& name) {
  if (const FbxRecord* p = object.Find("Properties60"))
    for (const FbxRecord& r : p->children)
      if (!r.values.empty() && r.values[0].Text() == name) {
        std::vector<double> out;
        // The first three values of a property row, its name among them, come before the numbers.
        for (size_t i = 3; i < r.values.size(); ++i)
          out.push_back(r.values[i].IsInteger() ? static_cast<double>(r.values[i].integer) : r.values[i].number);
        return out;
      }
  return {};
}

// Every skin's mesh node against the scene file.
void CheckMeshes(const FbxRecord& root, const input::HostScene& scene, Colors colors,
                 const std::map<int, std::string>& materialNames, const std::string& defaultName) {
  for (const input::SceneSkin& skin : scene.skins) {
    SCOPED_TRACE(skin.name);
    // A negative object index turns into a huge size_t here, so at() throws instead of reading
    // outside the list.
    const input::SceneObject& object = scene.objects.at(static_cast<size_t>(skin.object));
    const std::string model = "Model::" + skin.name;
    const FbxRecord* node = Object(root, "Model", model);
    // A missing node ends CheckMeshes altogether, so the skins after it are not compared.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->values.at(1).Text(), "Mesh");
    // Equal counts show that no further model hangs beside the skins' nodes under Model::Mesh.
    EXPECT_EQ(SourcesOf(root, "Model::", "Model::Mesh").size(), scene.skins.size());

    // Only the positions can come from the skin. Faces, UVs and colours are still the object's, so
    // its vertex numbers must fit the skin's list.
    const std::vector<input::Vec3>& points = skin.vertices.empty() ? object.vertices : skin.vertices;
    if (points.empty()) {
      EXPECT_EQ(node->Find("Vertices"), nullptr);
      EXPECT_EQ(node->Find("GeometryVersion"), nullptr);
      continue;
    }
    std::vector<double> vertices;
    for (const input::Vec3& p : points) vertices.insert(vertices.end(), {p[0], p[1], p[2]});
    ExpectNear(Numbers(node->Find("Vertices")), vertices, "Vertices");

    std::vector<int64_t> indices, uvIndex, colorIndex;
    std::vector<double> uv, rgba;
    std::vector<std::string> faceMaterials, faceTextures;
    bool flagged = false;
    for (size_t f = 0; f < object.FaceCount(); ++f) {
      const size_t n = object.FaceCorners(f), begin = object.FaceBegin(f);
      const int material = object.faceMaterial[f];
      for (size_t k = 0; k < n; ++k) {
        // The same h selects vertex, UV and colour, so all three move together when the corner
        // order turns round.
        const size_t h = n - 1 - k;  // the winding is reversed
        const int vertex = object.cornerVertex[begin + h];
        // FBX marks the last corner of a polygon by the complement of its index. Plain negation
        // would lose vertex 0, while ~0 is -1: triangle (0, 1, 2) becomes 2, 1, -1.
        indices.push_back(k + 1 == n ? ~vertex : vertex);
        uv.push_back(object.cornerUv[begin + h][0]);
        // V is flipped, so a host UV of (1, 0) is expected as (1, 1).
        uv.push_back(1.0 - static_cast<double>(object.cornerUv[begin + h][1]));
        // The size is read before the push, giving 0, 1, 2 and so on: each corner has its own UV
        // entry, with no sharing between equal ones.
        uvIndex.push_back(static_cast<int64_t>(uvIndex.size()));
        const uint32_t c = object.cornerColor[begin + h];
        // The lowest byte comes first: 0x800000FF gives 1, 0, 0 and 128/255, about 0.502.
        for (int b = 0; b < 4; ++b) rgba.push_back(((c >> (8 * b)) & 0xFF) / 255.0);
        colorIndex.push_back(static_cast<int64_t>(colorIndex.size()));
      }
      const bool hasMaterial = material >= 0;
      faceMaterials.push_back(hasMaterial ? materialNames.at(material) : defaultName);
      // hasMaterial is tested first, because a negative index must not reach the materials list.
      const bool textured = hasMaterial && !scene.materials[static_cast<size_t>(material)].texture.empty();
      // The texture is named after the material as written, and an empty string stands for no
      // texture, as in writtenTextures below.
      faceTextures.push_back(textured ? materialNames.at(material) + "_tex" : "");
      // One face with a flagged material is enough for the whole mesh to keep its colours in
      // Checked mode.
      flagged = flagged || (hasMaterial && scene.materials[static_cast<size_t>(material)].vertexColor);
    }
    if (object.FaceCount() == 0) {
      // No corner and no polygon: nothing for a UV set, colours, materials
      // or textures to map, so no element and no layer (strict readers
      // refuse elements with empty arrays).
      EXPECT_EQ(node->Find("PolygonVertexIndex"), nullptr);
      for (const FbxRecord& r : node->children) EXPECT_NE(r.name.rfind("Layer", 0), 0u) << r.name;
      EXPECT_TRUE(SourcesOf(root, "Material::", model).empty());
      continue;
    }
    EXPECT_EQ(Ints(node->Find("PolygonVertexIndex")), indices);
    const FbxRecord* uvBlock = node->Find("LayerElementUV");
    ASSERT_NE(uvBlock, nullptr);
    EXPECT_EQ(uvBlock->Find("Name")->values.at(0).Text(), "map1");
    ExpectNear(Numbers(uvBlock->Find("UV")), uv, "UV");
    EXPECT_EQ(Ints(uvBlock->Find("UVIndex")), uvIndex);

    const bool kept = colors == Colors::All || (colors == Colors::Checked && flagged);
    const FbxRecord* colorBlock = node->Find("LayerElementColor");
    // Compares both ways: a layer that should have been dropped fails just like one that is
    // missing.
    EXPECT_EQ(colorBlock != nullptr, kept);
    if (colorBlock) {
      ExpectNear(Numbers(colorBlock->Find("Colors")), rgba, "Colors");
      EXPECT_EQ(Ints(colorBlock->Find("ColorIndex")), colorIndex);
    }

    // The written indices are positions among the node's connected objects.
    const std::vector<std::string> materials = SourcesOf(root, "Material::", model);
    const std::vector<std::string> textures = SourcesOf(root, "Texture::", model);
    std::vector<std::string> writtenMaterials, writtenTextures;
    // Indices are turned into names before comparing. A negative one becomes a placeholder that
    // fails the comparison, since even a face without material is expected to carry the default.
    for (int64_t i : Ints(node->Find("LayerElementMaterial")->Find("Materials")))
      writtenMaterials.push_back(i < 0 ? "<none>" : materials.at(static_cast<size_t>(i)));
    for (int64_t i : Ints(node->Find("LayerElementTexture")->Find("TextureId")))
      writtenTextures.push_back(i < 0 ? "" : textures.at(static_cast<size_t>(i)));
    EXPECT_EQ(writtenMaterials, faceMaterials);
    EXPECT_EQ(writtenTextures, faceTextures);
    // Each material and texture is connected once, in order of first use.
    std::vector<std::string> firstUse;
    for (const std::string& m : faceMaterials)
      if (std::find(firstUse.begin(), firstUse.end(), m) == firstUse.end()) firstUse.push_back(m);
    // For faces using Default_1, Default, Default_1 the connected list must be Default_1, Default.
    EXPECT_EQ(materials, firstUse);
  }
}

// The colours of every material written, from the host's values.
void CheckMaterials(const FbxRecord& root, const input::HostScene& scene, const std::map<int, std::string>& names) {
  for (const auto& [index, name] : names) {
    const input::SceneMaterial& m = scene.materials[static_cast<size_t>(index)];
    const FbxRecord* record = Object(root, "Material", "Material::" + name);
    if (!record) continue;  // no face uses it
    SCOPED_TRACE(name);
    const bool lambert = m.shader == 1 || m.shader == 2;
    EXPECT_EQ(record->Find("ShadingModel")->values.at(0).Text(), lambert ? "lambert" : "phong");
    // Transparency is the complement of alpha: an alpha of 0.25 gives a TransparentColor of 0.75
    // in each channel and an Opacity of 0.25.
    const double d = m.diffuse, a = m.ambient, e = m.emission, t = 1.0 - static_cast<double>(m.alpha);
    ExpectNear(PropertyValues(*record, "DiffuseColor"), {m.color[0] * d, m.color[1] * d, m.color[2] * d}, "Diffuse");
    ExpectNear(PropertyValues(*record, "AmbientColor"), {a, a, a}, "Ambient");
    ExpectNear(PropertyValues(*record, "EmissiveColor"), {e, e, e}, "Emissive");
    ExpectNear(PropertyValues(*record, "TransparentColor"), {t, t, t}, "Transparent");
    ExpectNear(PropertyValues(*record, "Opacity"), {1.0 - t}, "Opacity");
    if (!lambert) {
      const double s = m.specular;
      ExpectNear(PropertyValues(*record, "SpecularColor"), {s, s, s}, "Specular");
      ExpectNear(PropertyValues(*record, "ShininessExponent"), {m.power}, "Shininess");
    } else {
      EXPECT_TRUE(PropertyValues(*record, "SpecularColor").empty());
    }
    if (!m.texture.empty()) {
      const FbxRecord* texture = Object(root, "Texture", "Texture::" + name + "_tex");
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->Find("FileName")->values.at(0).Text(), m.texture);
      std::string relative = m.texture;
      // FileName keeps the scene's path as it is, while RelativeFilename is the same path with
      // backslashes: "tex/a.png" becomes "tex\a.png".
      std::replace(relative.begin(), relative.end(), '/', '\\');
      EXPECT_EQ(texture->Find("RelativeFilename")->values.at(0).Text(), relative);
    }
  }
}

// Assumes each material is written under its own scene name. A scene whose materials get renamed
// on export, for instance because two share a name, needs a map made by hand.
std::map<int, std::string> NamesOf(const input::HostScene& scene) {
  std::map<int, std::string> names;
  for (size_t i = 0; i < scene.materials.size(); ++i) names[static_cast<int>(i)] = scene.materials[i].name;
  return names;
}

// Without the environment variable this returns an empty string, and the test below then fails on
// its emptiness check instead of skipping the scene.
std::string DemoJson() {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  return data ? test::ReadFileBytes(std::string(data) + "/demo.json") : std::string();
}

TEST_F(MeshExport, ExampleScenesReadBackAsTheirSceneFilesInBothEncodings) {
  for (const std::string& json : {std::string(kSceneJson), DemoJson()}) {
    ASSERT_FALSE(json.empty());
    for (bool ascii : {false, true}) {
      SCOPED_TRACE(ascii ? "ascii" : "binary");
      const FbxRecord root = Export(json, Colors::Checked, ascii);
      CheckMeshes(root, scene_, Colors::Checked, NamesOf(scene_), "Default");
      CheckMaterials(root, scene_, NamesOf(scene_));
    }
  }
}

TEST_F(MeshExport, EachVertexColourModeKeepsTheColoursItPromises) {
  // One object with a flagged material, one without.
  const std::string json = R"({"format": "rigloft-scene", "version": 1,
    "materials": [{"name": "flag", "vertexColor": true}, {"name": "plain", "shader": 1}],
    "objects": [{"name": "a", "vertices": [[0,0,0],[1,0,0],[0,1,0]],
                 "faces": [{"v": [0,1,2], "material": 0, "colors": ["#FF000080", "#00FF00", "#0000FF"]}]},
                {"name": "b", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [{"v": [0,1,2], "material": 1}]}],
    "bones": [{"name": "r", "head": [0,0,0], "tail": [0,1,0]}],
    "skins": [{"name": "a", "object": "a"}, {"name": "b", "object": "b"}], "animations": []})";
  // All must keep the colours of both meshes, Checked those of "a" alone, None neither.
  for (Colors mode : {Colors::All, Colors::Checked, Colors::None}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const FbxRecord root = Export(json, mode);
    CheckMeshes(root, scene_, mode, NamesOf(scene_), "Default");
  }
}

// Faces without material take the default material, which finds "Default"
// taken; a material no face uses is not written; a host triangle (0, 1, 2)
// ends on control point 0 after the reversal; the skin's own positions win.
TEST_F(MeshExport, DefaultMaterialUnusedMaterialAndWinding) {
  const std::string json = R"({"format": "rigloft-scene", "version": 1,
    "materials": [{"name": "Default", "color": [0.5, 0.5, 0.5], "shader": 2}, {"name": "unused"}],
    "objects": [{"name": "o", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
                 "faces": [{"v": [0,1,2], "uv": [[0,0],[1,0],[1,1]]}, {"v": [0,2,3], "material": 0},
                           {"v": [3,2,1,0], "material": -1}]}],
    "bones": [{"name": "r", "head": [0,0,0], "tail": [0,1,0]}],
    "skins": [{"name": "skin of o", "object": "o", "vertices": [[0,0,1],[2,0,1],[2,2,1],[0,2,1]]}],
    "animations": []})";
  const FbxRecord root = Export(json, Colors::None);
  // The scene's own material keeps the name "Default", so the fallback gets the suffix. The
  // expected polygon indices are 2, 1, -1, then 3, 2, -1, then 0, 1, 2, -4.
  CheckMeshes(root, scene_, Colors::None, NamesOf(scene_), "Default_1");
  CheckMaterials(root, scene_, NamesOf(scene_));
  // CheckMaterials passes over materials without a record, so the absence has to be checked here.
  EXPECT_EQ(Object(root, "Material", "Material::unused"), nullptr);
  const FbxRecord* fallback = Object(root, "Material", "Material::Default_1");
  ASSERT_NE(fallback, nullptr);
  // The fallback is not in the NamesOf map, so its values are checked by hand. The f suffix
  // matters: 0.8f differs from 0.8 by about 1.2e-8, more than ExpectNear allows.
  ExpectNear(PropertyValues(*fallback, "DiffuseColor"), {0.8f, 0.8f, 0.8f}, "default diffuse");
  ExpectNear(PropertyValues(*fallback, "Reflectivity"), {0.0}, "default reflectivity");
}

TEST_F(MeshExport, ObjectsWithoutPolygonsOrVertices) {
  const std::string json = R"({"format": "rigloft-scene", "version": 1, "materials": [],
    "objects": [{"name": "points", "vertices": [[1,2,3]]}, {"name": "nothing", "vertices": []}],
    "bones": [{"name": "r", "head": [0,0,0], "tail": [0,1,0]}],
    "skins": [{"name": "points", "object": "points"}, {"name": "nothing", "object": "nothing"}],
    "animations": []})";
  const FbxRecord root = Export(json, Colors::All);
  // "points" must have its one position but no polygons or layers, even with all colours asked
  // for; "nothing" must not even have a Vertices record. The empty name map is enough because no
  // face looks a material up.
  CheckMeshes(root, scene_, Colors::All, {}, "Default");
  EXPECT_EQ(Object(root, "Material", "Material::Default"), nullptr);  // no face uses it
}

}  // namespace
}  // namespace rigloft::host

#endif
