// Objects no skin names, written as static mesh nodes when the dialog's box
// asks: whole exports through the product's plug-in, read back with the
// project's reader the way an importer reads them (the node tree, each mesh
// node's world transform applied to its control points, polygons, UVs,
// colours, normals, each polygon's material and texture, skins), and
// compared with the scene file as nlohmann's JSON reader gives it: the
// fixture's own numbers, not the scene file reader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/PluginDriver.h"
#include "reader/FbxReader.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"
#include "ui/DialogResource.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;
using json = nlohmann::json;
using test::Click;
using test::NumbersOf;

// ---------------------------------------------------------------------------
// The file as an importer sees it
// ---------------------------------------------------------------------------

using Matrix = std::array<std::array<double, 4>, 4>;  // row vectors: p' = p * M

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 0; j < 4; ++j)
      for (size_t k = 0; k < 4; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

// Scaling, then rotation about X, Y and Z (degrees), then translation.
Matrix LocalMatrix(const std::vector<double>& t, const std::vector<double>& r, const std::vector<double>& s) {
  Matrix m{{{s[0], 0, 0, 0}, {0, s[1], 0, 0}, {0, 0, s[2], 0}, {0, 0, 0, 1}}};
  const double kDegree = std::acos(-1.0) / 180;
  for (size_t axis = 0; axis < 3; ++axis) {
    const double c = std::cos(r[axis] * kDegree), n = std::sin(r[axis] * kDegree);
    const size_t a = (axis + 1) % 3, b = (axis + 2) % 3;  // the plane the axis turns
    Matrix turn{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    turn[a][a] = c;
    turn[a][b] = n;
    turn[b][a] = -n;
    turn[b][b] = c;
    m = Multiply(m, turn);
  }
  for (size_t c = 0; c < 3; ++c) m[3][c] += t[c];
  return m;
}

struct MeshView {
  std::vector<double> positions;                 // control points, world
  std::vector<int64_t> polygons;                 // the polygon index list as written
  std::vector<double> uv;                        // by corner, through UVIndex
  std::vector<double> colors;                    // by corner, through ColorIndex; empty without the element
  std::vector<double> normals;                   // by corner; empty without the element
  std::vector<std::string> materials, textures;  // per polygon: material name, texture file ("" none)
  bool skinned = false;
};

struct FileView {
  std::vector<std::string> meshChildren;  // the nodes under "Mesh", in order, without "Model::"
  std::map<std::string, MeshView> meshes;
  std::vector<std::string> models;  // every model, with "Model::"
};

struct Link {
  std::string child, parent, property;
};

// A 6.1 "Property" or 7.4 "P" row's numbers, else the class template's
// (7.4), else the format's default.
std::vector<double> Row(const FbxRecord& object, const FbxRecord* templateRows, const std::string& name,
                        std::vector<double> fallback) {
  for (const FbxRecord* block : {object.Find("Properties60"), object.Find("Properties70"), templateRows}) {
    if (!block) continue;
    const size_t first = block->name == "Properties60" ? 3 : 4;
    for (const FbxRecord& r : block->children) {
      if (r.values.empty() || r.values[0].Text() != name) continue;
      std::vector<double> out;
      for (size_t i = first; i < r.values.size(); ++i) out.push_back(test::Number(r.values[i]));
      return out;
    }
  }
  return fallback;
}

std::vector<double> Element(const FbxRecord* mesh, const char* element, const char* values, const char* index) {
  const FbxRecord* e = mesh ? mesh->Find(element) : nullptr;
  if (!e) return {};
  const std::vector<double> direct = NumbersOf(e->Find(values));
  if (!index) return direct;
  const size_t width = std::string(element) == "LayerElementUV" ? 2 : 4;
  std::vector<double> out;
  for (double i : NumbersOf(e->Find(index)))
    for (size_t c = 0; c < width; ++c) out.push_back(direct.at(static_cast<size_t>(i) * width + c));
  return out;
}

FileView ReadFile(const std::string& path) {
  FbxRecord root;
  FbxReader reader;
  EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << path << ": " << reader.Error();
  const bool v74 = root.Find("Connections") && !root.Find("Connections")->children.empty() &&
                   root.Find("Connections")->children[0].name == "C";
  // Objects by prefixed name; 7.4 links name objects by id.
  std::map<std::string, const FbxRecord*> byName;
  std::map<int64_t, std::string> nameOf{{0, "Model::Scene"}};
  if (const FbxRecord* objects = root.Find("Objects")) {
    for (const FbxRecord& o : objects->children) {
      if (o.values.empty()) continue;
      const std::string name = v74 ? o.values.at(1).Text() : o.values[0].Text();
      if (v74) nameOf[o.values[0].integer] = name;
      byName[name] = &o;
    }
  }
  std::vector<Link> links;
  for (const FbxRecord& c : root.Find("Connections")->children) {
    const auto end = [&](size_t i) { return v74 ? nameOf[c.values.at(i).integer] : c.values.at(i).Text(); };
    links.push_back({end(1), end(2), c.values.size() > 3 ? c.values[3].Text() : std::string()});
  }
  const auto sources = [&](const std::string& parent, const std::string& prefix) {
    std::vector<std::string> out;
    for (const Link& l : links)
      if (l.parent == parent && l.child.rfind(prefix, 0) == 0) out.push_back(l.child);
    return out;
  };
  const FbxRecord* nodeTemplate = nullptr;
  if (const FbxRecord* definitions = root.Find("Definitions"))
    nodeTemplate = test::Child(test::Child(definitions, "ObjectType", "Model"), "PropertyTemplate", "FbxNode");
  if (nodeTemplate) nodeTemplate = nodeTemplate->Find("Properties70");

  FileView view;
  for (const auto& [name, record] : byName)
    if (name.rfind("Model::", 0) == 0) view.models.push_back(name);
  for (const std::string& child : sources("Model::Mesh", "Model::")) {
    const std::string shortName = child.substr(7);
    view.meshChildren.push_back(shortName);
    MeshView& mesh = view.meshes[shortName];
    // The world transform: the node's and every parent's, to the scene.
    Matrix world{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (std::string node = child; byName.count(node);) {
      const FbxRecord& model = *byName[node];
      world = Multiply(world, LocalMatrix(Row(model, nodeTemplate, "Lcl Translation", {0, 0, 0}),
                                          Row(model, nodeTemplate, "Lcl Rotation", {0, 0, 0}),
                                          Row(model, nodeTemplate, "Lcl Scaling", {1, 1, 1})));
      std::string parent;
      for (const Link& l : links)
        if (l.child == node && l.parent.rfind("Model::", 0) == 0 && l.property.empty()) parent = l.parent;
      node = parent;
    }
    const std::vector<std::string> geometries = sources(child, "Geometry::");
    const FbxRecord* geometry = v74 ? (geometries.empty() ? nullptr : byName[geometries[0]]) : byName[child];
    if (!geometry) continue;
    const std::vector<double> points = NumbersOf(geometry->Find("Vertices"));
    for (size_t i = 0; i + 2 < points.size(); i += 3)
      for (size_t c = 0; c < 3; ++c)
        mesh.positions.push_back(points[i] * world[0][c] + points[i + 1] * world[1][c] + points[i + 2] * world[2][c] +
                                 world[3][c]);
    for (double i : NumbersOf(geometry->Find("PolygonVertexIndex"))) mesh.polygons.push_back(static_cast<int64_t>(i));
    mesh.uv = Element(geometry, "LayerElementUV", "UV", "UVIndex");
    mesh.colors = Element(geometry, "LayerElementColor", "Colors", "ColorIndex");
    mesh.normals = Element(geometry, "LayerElementNormal", "Normals", nullptr);
    // Materials by the polygon's index among the node's materials; textures
    // by the 6.1 TextureId among the node's textures, and in 7.4 as the
    // diffuse colour of the polygon's material.
    const std::vector<std::string> materials = sources(child, "Material::");
    const std::vector<std::string> textures = sources(child, "Texture::");
    const FbxRecord* textureIds = geometry->Find("LayerElementTexture");
    const std::vector<double> textureIndex = NumbersOf(textureIds ? textureIds->Find("TextureId") : nullptr);
    const FbxRecord* materialIds = geometry->Find("LayerElementMaterial");
    const std::vector<double> materialIndex = NumbersOf(materialIds ? materialIds->Find("Materials") : nullptr);
    const auto fileOf = [&](const std::string& texture) {
      const FbxRecord* t = byName.count(texture) ? byName[texture] : nullptr;
      const FbxRecord* file = t ? t->Find("FileName") : nullptr;
      return file && !file->values.empty() ? file->values[0].Text() : std::string("<no file>");
    };
    for (size_t p = 0; p < materialIndex.size(); ++p) {
      const std::string material = materials.at(static_cast<size_t>(materialIndex[p]));
      mesh.materials.push_back(material.substr(10));
      std::string texture;
      if (v74) {
        for (const Link& l : links)
          if (l.parent == material && l.property == "DiffuseColor") texture = fileOf(l.child);
      } else if (p < textureIndex.size() && textureIndex[p] >= 0) {
        texture = fileOf(textures.at(static_cast<size_t>(textureIndex[p])));
      }
      mesh.textures.push_back(texture);
    }
    mesh.skinned = !sources(v74 ? geometries[0] : child, "Deformer::").empty();
  }
  return view;
}

// ---------------------------------------------------------------------------
// The scene file, read with nlohmann's JSON library
// ---------------------------------------------------------------------------

// A corner colour of the scene file as (r, g, b, a) in 0..1: "#RRGGBB",
// "#RRGGBBAA" or 0xAABBGGRR; opaque white when the face gives none.
std::array<double, 4> ColorOf(const json& color) {
  uint32_t abgr = 0xFFFFFFFF;
  if (color.is_number()) abgr = color.get<uint32_t>();
  if (color.is_string()) {
    const std::string hex = color.get<std::string>().substr(1);
    const uint32_t v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    const uint32_t rgba = hex.size() == 6 ? v << 8 | 0xFF : v;
    abgr = (rgba >> 24) | ((rgba >> 16) & 0xFF) << 8 | ((rgba >> 8) & 0xFF) << 16 | (rgba & 0xFF) << 24;
  }
  return {(abgr & 0xFF) / 255.0, (abgr >> 8 & 0xFF) / 255.0, (abgr >> 16 & 0xFF) / 255.0, (abgr >> 24) / 255.0};
}

// What an importer must find for one object of the scene file: positions as
// the host holds them (32-bit floats), the winding reversed, v flipped.
MeshView Expected(const json& scene, const json& object, bool normals, bool colors) {
  MeshView m;
  for (const json& v : object["vertices"])
    for (size_t c = 0; c < 3; ++c) m.positions.push_back(static_cast<float>(v[c].get<double>()));
  for (const json& face : object["faces"]) {
    const std::vector<int64_t> corners = face["v"].get<std::vector<int64_t>>();
    const size_t n = corners.size();
    std::array<double, 3> normal{0, 0, 0};
    for (size_t k = 0; k < n; ++k) {
      const size_t h = n - 1 - k;
      m.polygons.push_back(k + 1 == n ? ~corners[h] : corners[h]);
      const json uv = face.contains("uv") ? face["uv"][h] : json::array({0, 0});
      m.uv.push_back(static_cast<float>(uv[0].get<double>()));
      m.uv.push_back(1.0 - static_cast<float>(uv[1].get<double>()));
      const std::array<double, 4> rgba = ColorOf(face.contains("colors") ? face["colors"][h] : json());
      if (colors) m.colors.insert(m.colors.end(), rgba.begin(), rgba.end());
      // Newell's normal of the polygon as written.
      const size_t a = static_cast<size_t>(corners[h]), b = static_cast<size_t>(corners[(h + n - 1) % n]);
      const auto p = [&](size_t v, size_t c) { return m.positions[3 * v + c]; };
      for (size_t c = 0; c < 3; ++c) {
        const size_t c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        normal[c] += (p(a, c1) - p(b, c1)) * (p(a, c2) + p(b, c2));
      }
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (size_t k = 0; normals && k < n; ++k)
      for (double c : normal) m.normals.push_back(c / length);
    const int material = face.value("material", -1);
    m.materials.push_back(material < 0 ? "Default" : scene["materials"][material]["name"].get<std::string>());
    m.textures.push_back(material < 0 ? "" : scene["materials"][material].value("texture", ""));
  }
  return m;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " [" << i << "]";
}

void ExpectMesh(const MeshView& actual, const MeshView& expected) {
  ExpectNear(actual.positions, expected.positions, "positions");
  EXPECT_EQ(actual.polygons, expected.polygons);
  ExpectNear(actual.uv, expected.uv, "UVs");
  ExpectNear(actual.colors, expected.colors, "colours");
  ExpectNear(actual.normals, expected.normals, "normals");
  EXPECT_EQ(actual.materials, expected.materials);
  EXPECT_EQ(actual.textures, expected.textures);
  EXPECT_FALSE(actual.skinned);
}

// ---------------------------------------------------------------------------
// The tests
// ---------------------------------------------------------------------------

struct Format {
  const char* label;
  std::string script;
  bool normals;  // what the version gives by default
};
const Format kFormats[] = {{"6.1 binary", "", false},
                           {"6.1 ascii", Click(ui::kIdAscii), false},
                           {"7.4 binary", Click(ui::kIdFbx74), true},
                           {"7.4 ascii", Click(ui::kIdFbx74) + Click(ui::kIdAscii), true}};
const std::string kStaticMeshes = Click(ui::kIdStaticMeshes);

class StaticMeshExport : public PinnedPluginTest {
 protected:
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  void Export(const std::string& scene, const std::string& script, const std::string& path) {
    host_ = MakeHost(scene.c_str());
    std::filesystem::remove(path);
    ScopedCurrentHost current(*host_);
    ASSERT_EQ(driver_.Export(0, path.c_str(), host_->Document().Handle(), script + "ok"), 1) << script;
  }
};

TEST_F(StaticMeshExport, ObjectsNoSkinNamesFollowTheSkinnedOnesAsTheHostHoldsThem) {
  const json scene = json::parse(kStaticMeshesJson);
  const json& objects = scene["objects"];
  // The fixture's visible objects with faces that no skin names: 1 and 4,
  // the second named like the skin's node.
  const std::vector<std::pair<size_t, std::string>> statics = {{1, "剣"}, {4, "腕_1"}};
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.label);
    Export(kStaticMeshesJson, format.script + kStaticMeshes, "static.fbx");
    if (HasFatalFailure()) return;
    const FileView view = ReadFile("static.fbx");
    EXPECT_EQ(view.meshChildren, (std::vector<std::string>{"腕", "剣", "腕_1"}));
    for (const char* left : {"Model::隠れた", "Model::空"})
      EXPECT_EQ(std::count(view.models.begin(), view.models.end(), left), 0) << left;
    ASSERT_EQ(view.meshes.count("腕"), 1u);
    EXPECT_TRUE(view.meshes.at("腕").skinned);
    for (const auto& [index, name] : statics) {
      SCOPED_TRACE(name);
      ASSERT_EQ(view.meshes.count(name), 1u);
      ExpectMesh(view.meshes.at(name), Expected(scene, objects[index], format.normals, true));
    }
  }
}

// The dialog's other choices reach the static meshes as they reach the
// skinned ones: normals asked for in 6.1, left out of 7.4; no colours.
TEST_F(StaticMeshExport, TheOtherOptionsApplyAsToSkinnedObjects) {
  const json scene = json::parse(kStaticMeshesJson);
  const struct {
    const char* label;
    std::string script;
    bool normals, colors;
  } cases[] = {
      {"6.1 with normals", Click(ui::kIdNormals), true, true},
      {"7.4 without normals", Click(ui::kIdFbx74) + Click(ui::kIdNormals), false, true},
      {"no vertex colours", Click(ui::kIdNoVertexColors), false, false},
      {"colours of checked materials only (none is)", Click(ui::kIdCheckedMaterialsOnly), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Export(kStaticMeshesJson, c.script + kStaticMeshes, "options.fbx");
    if (HasFatalFailure()) return;
    const FileView view = ReadFile("options.fbx");
    ASSERT_EQ(view.meshes.count("剣"), 1u);
    ExpectMesh(view.meshes.at("剣"), Expected(scene, scene["objects"][1], c.normals, c.colors));
  }
}

TEST_F(StaticMeshExport, WithoutTheBoxOnlySkinnedObjectsAreWritten) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.label);
    Export(kStaticMeshesJson, format.script, "skinned.fbx");
    if (HasFatalFailure()) return;
    const FileView view = ReadFile("skinned.fbx");
    EXPECT_EQ(view.meshChildren, std::vector<std::string>{"腕"});
    EXPECT_EQ(std::count(view.models.begin(), view.models.end(), "Model::剣"), 0);
  }
}

// A scene whose every object without a skin is hidden or has no faces (the
// test scene) gives the same file with the box as without, byte for byte.
TEST_F(StaticMeshExport, NothingToAddLeavesTheFileAsItWas) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.label);
    Export(kSceneJson, format.script, "without.fbx");
    Export(kSceneJson, format.script + kStaticMeshes, "with.fbx");
    if (HasFatalFailure()) return;
    const std::string without = test::ReadFileBytes("without.fbx");
    EXPECT_FALSE(without.empty());
    EXPECT_TRUE(without == test::ReadFileBytes("with.fbx"));
  }
}

}  // namespace
}  // namespace rigloft::host

#endif  // RIGLOFT_REAL_PLUGIN
