// Skinned meshes that give no polygon, through the whole program: glTF mesh
// nodes whose primitives are points or lines only, or none, and scene file
// objects without faces (with vertices, and without). Each is exported as
// FBX 6.1 and 7.4, binary and ASCII, read back with the project's reader
// and looked at as an importer sees it: which models there are, each mesh's
// vertices, polygons and layer elements, the weights of its clusters, and
// the object counts "Definitions" declares against the records there are.
// Every file must also pass `rigloft verify`.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "reader/FbxReader.h"
#include "tests/support/FbxTestUtil.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"
#include "tools/rigloft/Commands.h"

namespace rigloft::tools {
namespace {

using testing::RunRigloft;

using test::NumbersOf;

// A written file as an importer sees it, alike for 6.1 (objects named,
// mesh content inside the Model) and 7.4 (objects by id, a Geometry
// connected to its Model).
struct FileView {
  std::map<std::string, std::string> modelTypes;   // "Model::x" -> "Mesh", "LimbNode"...
  std::map<std::string, const FbxRecord*> meshes;  // mesh model -> the record holding its content
  // mesh model -> bone model -> (vertex, weight) of the bone's cluster
  std::map<std::string, std::map<std::string, std::vector<std::pair<int64_t, double>>>> weights;
  std::map<std::string, int64_t> declared, present;  // object type -> "Definitions" count, records

  explicit FileView(const FbxRecord& root) {
    const bool v7 = root.Find("Documents") != nullptr;
    const FbxRecord* objects = root.Find("Objects");
    std::map<int64_t, const FbxRecord*> byId;
    std::map<std::string, const FbxRecord*> byName;
    const auto nameOf = [&](const FbxRecord& r) { return r.values.at(v7 ? 1 : 0).Text(); };
    for (const FbxRecord& r : objects->children) {
      if (r.name == "GlobalSettings") {
        ++present[r.name];
        continue;
      }
      ++present[r.name];
      if (v7) byId[r.values.at(0).integer] = &r;
      byName[nameOf(r)] = &r;
      if (r.name == "Model") modelTypes[nameOf(r)] = r.values.at(v7 ? 2 : 1).Text();
      // A 6.1 geometry is the mesh content of its Model.
      if (!v7 && r.name == "Model" && r.Find("Vertices")) {
        ++present["Geometry"];
        meshes[nameOf(r)] = &r;
      }
    }
    if (root.Find("GlobalSettings")) ++present["GlobalSettings"];
    for (const FbxRecord& type : root.Find("Definitions")->children)
      if (type.name == "ObjectType") declared[type.values.at(0).Text()] = type.Find("Count")->values.at(0).integer;

    // Connections as (child, parent) records.
    std::vector<std::pair<const FbxRecord*, const FbxRecord*>> links;
    for (const FbxRecord& c : root.Find("Connections")->children) {
      if (c.values.size() < 3) continue;
      const FbxRecord* child = v7 ? byId[c.values[1].integer] : byName[c.values[1].Text()];
      const FbxRecord* parent = v7 ? byId[c.values[2].integer] : byName[c.values[2].Text()];
      if (child && parent) links.emplace_back(child, parent);
    }
    const auto childrenOf = [&](const FbxRecord* parent, const char* kind) {
      std::vector<const FbxRecord*> out;
      for (const auto& [child, p] : links)
        if (p == parent && child->name == kind) out.push_back(child);
      return out;
    };
    for (const auto& [name, type] : modelTypes) {
      if (type != "Mesh") continue;
      const FbxRecord* model = byName[name];
      const FbxRecord* owner = model;  // what the skin deforms
      if (v7) {
        const auto geometries = childrenOf(model, "Geometry");
        if (geometries.empty()) continue;
        owner = meshes[name] = geometries.front();
      }
      for (const FbxRecord* skin : childrenOf(owner, "Deformer"))
        for (const FbxRecord* cluster : childrenOf(skin, "Deformer"))
          for (const FbxRecord* bone : childrenOf(cluster, "Model")) {
            const std::vector<double> indexes = NumbersOf(cluster->Find("Indexes")),
                                      values = NumbersOf(cluster->Find("Weights"));
            auto& list = weights[name][nameOf(*bone)];
            for (size_t i = 0; i < indexes.size() && i < values.size(); ++i)
              list.emplace_back(static_cast<int64_t>(indexes[i]), values[i]);
          }
    }
  }
};

// What an importer finds in one mesh: vertex and polygon counts (a missing
// list counts none), the layer element records, and the UV set's index list.
struct MeshSeen {
  std::vector<double> vertices;
  size_t polygons = 0;
  std::vector<std::string> elements;  // record names, "Layer" blocks' entries too
  size_t uvIndices = 0;
};

MeshSeen See(const FbxRecord& mesh) {
  MeshSeen seen;
  seen.vertices = NumbersOf(mesh.Find("Vertices"));
  for (double i : NumbersOf(mesh.Find("PolygonVertexIndex"))) seen.polygons += i < 0 ? 1 : 0;
  for (const FbxRecord& r : mesh.children) {
    if (r.name.rfind("LayerElement", 0) == 0) seen.elements.push_back(r.name);
    if (r.name == "LayerElementUV") seen.uvIndices = NumbersOf(r.Find("UVIndex")).size();
    if (r.name == "Layer")
      for (const FbxRecord& e : r.children)
        if (e.name == "LayerElement") seen.elements.push_back("Layer " + e.Find("Type")->values.at(0).Text());
  }
  return seen;
}

struct Form {
  const char* label;
  std::vector<std::string> flags;
};
const Form kForms[] = {{"6.1 binary", {}},
                       {"6.1 ASCII", {"--ascii"}},
                       {"7.4 binary", {"--fbx", "7.4"}},
                       {"7.4 ASCII", {"--fbx", "7.4", "--ascii"}}};

class MeshWithoutPolygons : public ::testing::Test {
 protected:
  // Exports input in one form; the file read back, and standard error.
  FbxRecord Export(const std::string& input, const Form& form, std::string& err) {
    std::vector<std::string> args = {"export", input, "out.fbx"};
    args.insert(args.end(), form.flags.begin(), form.flags.end());
    const testing::ProgramResult run = RunRigloft(args);
    EXPECT_EQ(run.status, 0) << run.err;
    err = run.err;
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree("out.fbx", root, FbxReadOptions::Strict())) << reader.Error();
    const test::CommandResult verify = test::RunCommand(RunVerifyCommand, {"verify", "out.fbx"});
    EXPECT_EQ(verify.out, "ok\n");
    return root;
  }

  host::testing::ScopedTempDirectory directory_;
};

// A joint, a skinned triangle "box", and a skinned node "body" whose mesh
// gives no triangle.
std::string AssetWithout(const std::string& what) {
  test::GltfBuilder b;
  b.Add("nodes", {{"name", "root"}});
  b.Add("skins", {{"joints", {0}}});
  const auto attributes = [&](std::vector<float> positions) {
    const size_t n = positions.size() / 3;
    std::vector<uint32_t> joints(4 * n, 0);
    std::vector<float> weights;
    for (size_t v = 0; v < n; ++v) weights.insert(weights.end(), {1, 0, 0, 0});
    return test::GltfBuilder::json{{"POSITION", b.Floats(positions, "VEC3", true)},
                                   {"JOINTS_0", b.Unsigned(joints, 5121, "VEC4")},
                                   {"WEIGHTS_0", b.Floats(weights, "VEC4")}};
  };
  b.Add("meshes", {{"primitives", {{{"attributes", attributes({0, 0, 0, 1, 0, 0, 0, 1, 0})}}}}});
  test::GltfBuilder::json primitives = test::GltfBuilder::json::array();
  const std::vector<float> corners = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  if (what == "points") primitives.push_back({{"attributes", attributes(corners)}, {"mode", 0}});
  if (what == "lines") {
    primitives.push_back({{"attributes", attributes(corners)}, {"mode", 1}});  // LINES
    primitives.push_back({{"attributes", attributes(corners)}, {"mode", 3}});  // LINE_STRIP
  }
  // Two vertices of a strip: a triangle primitive that gives none.
  if (what == "a short strip") primitives.push_back({{"attributes", attributes({0, 0, 2, 1, 0, 2})}, {"mode", 5}});
  b.Add("meshes", {{"primitives", primitives}});
  b.Add("nodes", {{"name", "box"}, {"mesh", 0}, {"skin", 0}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 1}, {"skin", 0}});
  return b.Gltf();
}

// A glTF node's mesh without triangles is left out with the reader's note;
// the node itself is written, as every node of the asset.
TEST_F(MeshWithoutPolygons, AGltfNodeWithoutTrianglesIsSkippedWithANote) {
  for (const char* what : {"points", "lines", "primitives", "a short strip"}) {
    test::WriteBytes("asset.gltf", AssetWithout(what));
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(what) + ", " + form.label);
      std::string err;
      const FbxRecord root = Export("asset.gltf", form, err);
      EXPECT_NE(err.find("note: nodes[2] (\"body\"): meshes[1] has no triangles; the node is read without a mesh\n"),
                std::string::npos)
          << err;
      const FileView file(root);
      EXPECT_EQ(file.declared, file.present);
      // The node stays, as every node of the asset, without a mesh.
      EXPECT_EQ(file.modelTypes.at("Model::body"), "Null");
      EXPECT_EQ(file.meshes.count("Model::body"), 0u);
      EXPECT_EQ(file.modelTypes.at("Model::root"), "LimbNode");
      // The triangle keeps its vertices, its polygon and its weights (and
      // no UV set, as the asset gives none).
      ASSERT_EQ(file.meshes.count("Model::box"), 1u);
      const MeshSeen box = See(*file.meshes.at("Model::box"));
      EXPECT_EQ(box.vertices, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
      EXPECT_EQ(box.polygons, 1u);
      EXPECT_EQ(box.uvIndices, 0u);
      EXPECT_EQ(file.weights.at("Model::box").at("Model::root").size(), 3u);
    }
  }
}

// Scene file objects without faces are the modeller's objects: written as
// meshes without polygons, with their vertices and weights, and without
// layer elements (there is no corner or polygon to map).
TEST_F(MeshWithoutPolygons, ASceneObjectWithoutFacesIsAMeshWithoutElements) {
  test::WriteBytes("scene.json", R"({"format": "rigloft-scene", "version": 1,
    "materials": [{"name": "Red", "vertexColor": true}],
    "objects": [{"name": "box", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
                 "faces": [{"v": [0, 1, 2, 3], "material": 0}]},
                {"name": "dots", "vertices": [[0,0,1],[1,0,1],[1,1,1]], "faces": []},
                {"name": "nothing", "vertices": []}],
    "bones": [{"name": "root", "parent": null, "head": [0,0,0], "tail": [0,1,0]},
              {"name": "tip", "parent": "root", "head": [0,1,0], "tail": [0,2,0]}],
    "skins": [{"name": "box", "object": "box", "weights": [[["root", 1]], [["root", 1]], [["tip", 1]], [["tip", 1]]]},
              {"name": "dots", "object": "dots", "weights": [[["root", 1]], [["tip", 1]], [["tip", 0.5], ["root", 0.5]]]},
              {"name": "nothing", "object": "nothing"}],
    "animations": []})");
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.label);
    std::string err;
    const FbxRecord root = Export("scene.json", form, err);
    const bool v7 = form.flags.size() > 1;
    const FileView file(root);
    EXPECT_EQ(file.declared, file.present);
    for (const char* model : {"Model::box", "Model::dots", "Model::nothing"})
      EXPECT_EQ(file.modelTypes.count(model) ? file.modelTypes.at(model) : "", "Mesh") << model;

    ASSERT_EQ(file.meshes.count("Model::dots"), 1u);
    const MeshSeen dots = See(*file.meshes.at("Model::dots"));
    EXPECT_EQ(dots.vertices, (std::vector<double>{0, 0, 1, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(dots.polygons, 0u);
    EXPECT_EQ(dots.elements, std::vector<std::string>{});
    using Weights = std::vector<std::pair<int64_t, double>>;
    EXPECT_EQ(file.weights.at("Model::dots").at("Model::root"), (Weights{{0, 1}, {2, 0.5}}));
    EXPECT_EQ(file.weights.at("Model::dots").at("Model::tip"), (Weights{{1, 1}, {2, 0.5}}));

    // No vertices: a 7.4 geometry of empty lists; no mesh content in 6.1.
    EXPECT_EQ(file.meshes.count("Model::nothing"), v7 ? 1u : 0u);
    if (v7) {
      const MeshSeen nothing = See(*file.meshes.at("Model::nothing"));
      EXPECT_TRUE(nothing.vertices.empty());
      EXPECT_EQ(nothing.elements, std::vector<std::string>{});
    }

    const MeshSeen box = See(*file.meshes.at("Model::box"));
    EXPECT_EQ(box.polygons, 1u);
    EXPECT_EQ(box.uvIndices, 4u);
    // 7.4 files have normals by default; the meshes above have no corner to
    // give one to.
    std::vector<std::string> elements = {"LayerElementColor",          "LayerElementUV",
                                         "LayerElementMaterial",       "LayerElementTexture",
                                         "Layer LayerElementMaterial", "Layer LayerElementTexture",
                                         "Layer LayerElementUV",       "Layer LayerElementColor"};
    if (v7) {
      elements.insert(elements.begin(), "LayerElementNormal");
      elements.insert(elements.begin() + 5, "Layer LayerElementNormal");
    }
    EXPECT_EQ(box.elements, elements);
  }
}

}  // namespace
}  // namespace rigloft::tools
