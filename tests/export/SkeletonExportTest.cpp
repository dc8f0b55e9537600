// Bones, skins, weights and the bind pose through the whole export run: the
// file the plug-in writes is read back and compared with the scene the host
// and the bone plug-in served (tree, translations, clusters, weights,
// matrices, pose), for the example scene and a table of name collisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "reader/FbxReader.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/TestFiles.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

std::vector<double> Numbers(const FbxRecord* r, size_t from = 0) {
  std::vector<double> out;
  if (!r) return out;
  for (size_t i = from; i < r->values.size(); ++i) {
    const FbxValue& v = r->values[i];
    out.push_back(v.IsInteger() ? static_cast<double>(v.integer) : v.number);
  }
  return out;
}

std::vector<double> TranslationMatrix(double x, double y, double z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// What a reader makes of the file: objects by prefixed name, and the
// connections as child -> parent.
struct ReadScene {
  std::map<std::string, const FbxRecord*> objects;            // "Model::x", "SubDeformer::y", ...
  std::map<std::string, std::set<std::string>> destinations;  // source -> its destinations
  std::map<std::string, std::vector<std::string>> sources;    // destination -> sources
  std::vector<std::string> duplicateNames;
  const FbxRecord* pose = nullptr;
  FbxRecord root;

  bool Load(const std::string& path) {
    FbxReader reader;
    if (!reader.ReadTree(path, root, FbxReadOptions::Strict())) {
      ADD_FAILURE() << reader.Error();
      return false;
    }
    for (const FbxRecord& r : root.Find("Objects")->children) {
      if (r.values.empty()) continue;
      const std::string name = r.values[0].Text();
      if (!objects.emplace(name, &r).second) duplicateNames.push_back(name);
      if (r.name == "Pose") pose = &r;
    }
    for (const FbxRecord& c : root.Find("Connections")->children) {
      const std::string from = c.values.at(1).Text(), to = c.values.at(2).Text();
      if (destinations[from].insert(to).second) sources[to].push_back(from);
    }
    return true;
  }
  // The one Model a Model hangs under ("Model::Scene" for the root).
  std::string ParentOf(const std::string& model) const {
    std::set<std::string> parents;
    auto it = destinations.find(model);
    if (it != destinations.end())
      for (const std::string& d : it->second)
        if (d.rfind("Model::", 0) == 0) parents.insert(d);
    EXPECT_EQ(parents.size(), 1u) << model;
    return parents.empty() ? "" : *parents.begin();
  }
  std::vector<double> Lcl(const std::string& model, const char* property) const {
    auto it = objects.find(model);
    if (it == objects.end()) return {};
    for (const FbxRecord& p : it->second->Find("Properties60")->children)
      if (p.values.at(0).Text() == property) return Numbers(&p, 3);
    return {};
  }
};

class SkeletonExport : public LoadedPluginTest {
 protected:
  void Load(const std::string& json) {
    LoadPlugin(RIGLOFT_REAL_PLUGIN);
    if (HasFatalFailure()) return;
    host_ = MakeHost(json.c_str());
  }
  // Exports with the dialog script and reads the binary file back.
  void ExportAndRead(const std::string& script = "ok") {
    {
      ScopedCurrentHost current(*host_);
      ASSERT_EQ(driver_.Export(0, "out.fbx", host_->Document().Handle(), script), 1);
    }
    ASSERT_TRUE(file_.Load("out.fbx"));
  }
  const input::HostScene& Scene() const { return host_->Document().Scene(); }

  // Compares the file with the host scene. boneNames / meshNames: the node
  // names the bones and the skins' mesh nodes are expected to carry.
  void ExpectSkeletonAndSkins(const std::vector<std::string>& boneNames, const std::vector<std::string>& meshNames,
                              bool endNodes = false) {
    const input::HostScene& scene = Scene();
    ASSERT_EQ(boneNames.size(), scene.bones.size());
    EXPECT_TRUE(file_.duplicateNames.empty()) << ::testing::PrintToString(file_.duplicateNames);
    std::set<std::string> childless;
    for (size_t i = 0; i < scene.bones.size(); ++i) childless.insert(boneNames[i]);

    // Tree and local translations.
    for (size_t i = 0; i < scene.bones.size(); ++i) {
      const input::SceneBone& bone = scene.bones[i];
      const std::string model = "Model::" + boneNames[i];
      ASSERT_TRUE(file_.objects.count(model)) << model;
      EXPECT_EQ(file_.objects.at(model)->values.at(1).Text(), "LimbNode");
      const input::Vec3 parentHead =
          bone.parent >= 0 ? scene.bones[static_cast<size_t>(bone.parent)].head : input::Vec3{0, 0, 0};
      EXPECT_EQ(file_.ParentOf(model),
                bone.parent >= 0 ? "Model::" + boneNames[static_cast<size_t>(bone.parent)] : "Model::Scene")
          << model;
      if (bone.parent >= 0) childless.erase(boneNames[static_cast<size_t>(bone.parent)]);
      std::vector<double> t;
      for (size_t c = 0; c < 3; ++c) t.push_back(static_cast<double>(bone.head[c]) - parentHead[c]);
      EXPECT_EQ(file_.Lcl(model, "Lcl Translation"), t) << model;
      EXPECT_EQ(file_.Lcl(model, "Lcl Rotation"), (std::vector<double>{0, 0, 0})) << model;
      EXPECT_EQ(file_.Lcl(model, "Lcl Scaling"), (std::vector<double>{1, 1, 1})) << model;
    }
    // End nodes: one under each childless bone with the option, none without.
    int endCount = 0;
    for (const auto& [name, record] : file_.objects)
      if (name.rfind("Model::End_", 0) == 0) ++endCount;
    EXPECT_EQ(endCount, endNodes ? static_cast<int>(childless.size()) : 0);
    if (endNodes) {
      for (size_t i = 0; i < scene.bones.size(); ++i) {
        if (!childless.count(boneNames[i])) continue;
        bool found = false;
        for (const std::string& child : file_.sources["Model::" + boneNames[i]]) {
          if (child.rfind("Model::End_" + scene.bones[i].name, 0) != 0) continue;
          found = true;
          std::vector<double> t;
          for (size_t c = 0; c < 3; ++c)
            t.push_back(static_cast<double>(scene.bones[i].tail[c]) - scene.bones[i].head[c]);
          EXPECT_EQ(file_.Lcl(child, "Lcl Translation"), t) << child;
        }
        EXPECT_TRUE(found) << boneNames[i];
      }
    }

    // One skin per mesh node, one cluster per bone in it, weights as served.
    ASSERT_EQ(meshNames.size(), scene.skins.size());
    for (size_t s = 0; s < scene.skins.size(); ++s) {
      const input::SceneSkin& skin = scene.skins[s];
      const std::string mesh = "Model::" + meshNames[s];
      ASSERT_TRUE(file_.objects.count(mesh)) << mesh;
      std::vector<std::string> skins;
      for (const std::string& src : file_.sources[mesh])
        if (src.rfind("Deformer::", 0) == 0) skins.push_back(src);
      ASSERT_EQ(skins.size(), 1u) << mesh;
      std::map<std::string, std::string> clusterOfBone;
      for (const std::string& cluster : file_.sources[skins[0]]) {
        ASSERT_EQ(cluster.rfind("SubDeformer::", 0), 0u) << cluster;
        std::vector<std::string> links;
        for (const std::string& src : file_.sources[cluster]) links.push_back(src);
        ASSERT_EQ(links.size(), 1u) << cluster;
        EXPECT_TRUE(clusterOfBone.emplace(links[0], cluster).second) << links[0];
      }
      EXPECT_EQ(clusterOfBone.size(), scene.bones.size()) << mesh;
      for (size_t b = 0; b < scene.bones.size(); ++b) {
        const std::string model = "Model::" + boneNames[b];
        ASSERT_TRUE(clusterOfBone.count(model)) << mesh << " " << model;
        const FbxRecord* cluster = file_.objects.at(clusterOfBone[model]);
        std::vector<double> indices, weights;
        for (size_t v = 0; v < skin.weights.size(); ++v) {
          for (const input::SceneInfluence& influence : skin.weights[v]) {
            if (influence.bone != static_cast<int>(b)) continue;
            indices.push_back(static_cast<double>(v));
            weights.push_back(influence.weight);
          }
        }
        EXPECT_EQ(Numbers(cluster->Find("Indexes")), indices) << model;
        EXPECT_EQ(Numbers(cluster->Find("Weights")), weights) << model;
        EXPECT_EQ(cluster->Find("Mode")->values.at(0).Text(), "Total1");
        const input::Vec3& head = scene.bones[b].head;
        EXPECT_EQ(Numbers(cluster->Find("TransformLink")), TranslationMatrix(head[0], head[1], head[2])) << model;
        EXPECT_EQ(Numbers(cluster->Find("Transform")), TranslationMatrix(-head[0], -head[1], -head[2])) << model;
      }
    }

    // The bind pose: every bone node at its head, nothing else.
    ASSERT_NE(file_.pose, nullptr);
    EXPECT_EQ(file_.pose->values.at(0).Text(), "Pose::Bind Pose");
    EXPECT_EQ(Numbers(file_.pose->Find("NbPoseNodes")), std::vector<double>{static_cast<double>(scene.bones.size())});
    size_t entry = 0;
    for (const FbxRecord& r : file_.pose->children) {
      if (r.name != "PoseNode") continue;
      ASSERT_LT(entry, scene.bones.size());
      const input::Vec3& head = scene.bones[entry].head;
      EXPECT_EQ(r.Find("Node")->values.at(0).Text(), "Model::" + boneNames[entry]);
      EXPECT_EQ(Numbers(r.Find("Matrix")), TranslationMatrix(head[0], head[1], head[2]));
      ++entry;
    }
    EXPECT_EQ(entry, scene.bones.size());
  }

  ReadScene file_;
};

TEST_F(SkeletonExport, ExampleSceneReadsBackAsServed) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  ASSERT_NE(data, nullptr);
  Load(test::ReadFileBytes(std::string(data) + "/demo.json"));
  ExportAndRead();
  std::vector<std::string> bones, meshes;
  for (const input::SceneBone& b : Scene().bones) bones.push_back(b.name);
  for (const input::SceneSkin& s : Scene().skins) meshes.push_back(s.name);
  ExpectSkeletonAndSkins(bones, meshes);
  // Weights blend: some vertex is shared by two bones.
  bool blended = false;
  for (const auto& influences : Scene().skins.at(0).weights) blended |= influences.size() > 1;
  EXPECT_TRUE(blended);
}

TEST_F(SkeletonExport, EndNodesOnlyWithTheOption) {
  Load(kSceneJson);
  ExportAndRead(test::Click(ui::kIdEndNodes) + "ok");
  ExpectSkeletonAndSkins({"root", "tip", "tip_1"}, {"箱"}, true);
}

// Names that collide in the file's namespaces: every prefixed name comes out
// unique, and every child, weight and cluster sits where the scene says.
struct Collision {
  const char* name;
  const char* bones;  // JSON bone list
  std::vector<std::string> boneNames;
  const char* skinName;
  std::string meshName;
};

class SkeletonCollisions : public SkeletonExport, public ::testing::WithParamInterface<Collision> {};

TEST_P(SkeletonCollisions, EveryNameUniqueAndEverythingInPlace) {
  const Collision& c = GetParam();
  const std::string json = std::string(R"({"format": "rigloft-scene", "version": 1,
    "objects": [{"name": "body", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
                 "faces": [{"v": [0, 1, 2, 3]}]}],
    "bones": )") + c.bones +
                           R"(,
    "skins": [{"name": ")" +
                           c.skinName + R"(", "object": 0,
               "weights": [[[0, 1]], [[0, 0.25], [1, 0.75]], [[1, 1]], [[2, 0.5], [0, 0.5]]]}]})";
  Load(json);
  ExportAndRead();
  ExpectSkeletonAndSkins(c.boneNames, {c.meshName});
  // The mesh node hangs under the node that holds the meshes.
  const std::string meshParent = file_.ParentOf("Model::" + c.meshName);
  EXPECT_EQ(file_.ParentOf(meshParent), "Model::Scene");
  // The standing cameras keep their names.
  for (const char* camera : {"Model::Producer Perspective", "Model::Producer Top", "Model::Camera Switcher"})
    EXPECT_TRUE(file_.objects.count(camera)) << camera;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SkeletonCollisions,
    ::testing::Values(
        Collision{
            "BoneLikeMeshNode",
            R"([{"name": "body", "parent": null, "head": [0,0,0], "tail": [0,3,0]}, {"name": "arm", "parent": 0, "head": [0,1,0], "tail": [0,3,0]},
                      {"name": "hand", "parent": 1, "head": [0,2,0], "tail": [0,3,0]}])",
            {"body", "arm", "hand"},
            "body",
            "body_1"},
        Collision{
            "BoneNamedMesh",
            R"([{"name": "Mesh", "parent": null, "head": [0,0,0], "tail": [0,3,0]}, {"name": "a", "parent": 0, "head": [1,0,0], "tail": [0,3,0]},
                      {"name": "b", "parent": 0, "head": [2,0,0], "tail": [0,3,0]}])",
            {"Mesh", "a", "b"},
            "body",
            "body"},
        Collision{"BonesLikeStandingObjects",
                  R"([{"name": "Producer Perspective", "parent": null, "head": [0,0,1], "tail": [0,3,0]},
                      {"name": "Camera Switcher", "parent": 0, "head": [0,1,1], "tail": [0,3,0]},
                      {"name": "Scene", "parent": 1, "head": [0,2,1], "tail": [0,3,0]}])",
                  {"Producer Perspective_1", "Camera Switcher_1", "Scene_1"},
                  "body",
                  "body"},
        Collision{
            "DuplicateBonesWithChildren",
            R"([{"name": "B", "parent": null, "head": [0,0,0], "tail": [0,3,0]}, {"name": "B", "parent": null, "head": [5,0,0], "tail": [0,3,0]},
                      {"name": "C", "parent": 1, "head": [5,1,0], "tail": [0,3,0]}, {"name": "B_1", "parent": 2, "head": [5,2,0], "tail": [0,3,0]}])",
            {"B", "B_1", "C", "B_1_1"},
            "body",
            "body"},
        Collision{
            "BoneNamedSkinAndLikeAClusterName",
            R"([{"name": "skin", "parent": null, "head": [0,0,0], "tail": [0,3,0]}, {"name": "body_skin", "parent": 0, "head": [0,1,0], "tail": [0,3,0]},
                      {"name": "x", "parent": 1, "head": [0,2,0], "tail": [0,3,0]}])",
            {"skin", "body_skin", "x"},
            "body",
            "body"}),
    [](const ::testing::TestParamInfo<Collision>& info) { return std::string(info.param.name); });

// Weights that break the bone plug-in's promises: skipped with one warning
// naming the skin and its first bad vertex; the file is complete.
// A bone named twice for one vertex weighs the sum of its entries, listed
// once in the cluster: readers that keep the last of two entries and
// readers that add them then see the same weight.
TEST_F(SkeletonExport, ABoneNamedTwiceForAVertexWeighsTheSum) {
  Load(R"({"format": "rigloft-scene", "version": 1,
    "objects": [{"name": "body", "vertices": [[0,0,0],[1,0,0],[1,1,0]], "faces": [{"v": [0, 1, 2]}]}],
    "bones": [{"name": "a", "parent": null, "head": [0,0,0], "tail": [0,3,0]}, {"name": "b", "parent": 0, "head": [0,1,0], "tail": [0,3,0]}],
    "skins": [{"name": "body", "object": 0,
               "weights": [[["a", 0.5], ["a", 0.25], ["b", 0.25]], [["b", 0.5], ["a", 0.5]], [["b", 0.125], ["b", 0.125], ["b", 0.5], ["a", 0.25]]]}]})");
  ExportAndRead();
  const FbxRecord* a = file_.objects.at("SubDeformer::body_a_0");
  const FbxRecord* b = file_.objects.at("SubDeformer::body_b_1");
  EXPECT_EQ(Numbers(a->Find("Indexes")), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Numbers(a->Find("Weights")), (std::vector<double>{0.75, 0.5, 0.25}));
  EXPECT_EQ(Numbers(b->Find("Indexes")), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Numbers(b->Find("Weights")), (std::vector<double>{0.25, 0.5, 0.75}));
}

TEST_F(SkeletonExport, WeightsBreakingThePromisesAreSkippedWithAWarning) {
  Load(R"({"format": "rigloft-scene", "version": 1,
    "objects": [{"name": "body", "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,2,0],[1,2,0]],
                 "faces": [{"v": [0, 1, 2, 3]}, {"v": [3, 2, 5, 4]}]}],
    "bones": [{"name": "a", "parent": null, "head": [0,0,0], "tail": [0,3,0]}, {"name": "b", "parent": 0, "head": [0,1,0], "tail": [0,3,0]}],
    "skins": [{"name": "body", "object": 0,
               "weights": [[[0, 1]], [[0, 1]], [[1, 1]], [[1, 1]], [[0, 1]], [[1, 1]]]}]})");
  // The document the plug-in will be handed, broken in place.
  void* document = nullptr;
  {
    ScopedCurrentHost current(*host_);
    document = SendToBonePlugin(host_->Document().Handle(), "CreateXSDocument");
  }
  ASSERT_NE(document, nullptr);
  namespace layout = bonedoc::layout;
  const unsigned char* skin = bonedoc::ReadPointerAt(bonedoc::ReadPointer(document, layout::XSDocument::skins), 0);
  auto* weights = const_cast<unsigned char*>(bonedoc::ReadPointer(skin, layout::SkinRecord::weights));
  auto* positions = const_cast<unsigned char*>(bonedoc::ReadPointer(skin, layout::SkinRecord::vertices));
  auto put = [&](int vertex, size_t offset, auto value) {
    std::memcpy(weights + layout::VertexWeights::size * static_cast<size_t>(vertex) + offset, &value, sizeof value);
  };
  put(1, layout::VertexWeights::indices, int32_t{9});  // a bone outside the list
  put(2, layout::VertexWeights::count, int32_t{7});    // more than four entries
  put(3, layout::VertexWeights::count, int32_t{-3});   // fewer than none
  put(4, layout::VertexWeights::weights, std::numeric_limits<float>::quiet_NaN());
  put(5, layout::VertexWeights::weights, std::numeric_limits<float>::infinity());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(positions + layout::SkinRecord::vertexStride * 3 + 4, &nan, sizeof nan);

  ExportAndRead();
  // Vertex 2 keeps its first entry (count clamped to 4, the rest zero
  // weights of bone 0, which add up to one zero weight); vertices 1, 3, 4, 5
  // lose theirs.
  const FbxRecord* a = file_.objects.at("SubDeformer::body_a_0");
  const FbxRecord* b = file_.objects.at("SubDeformer::body_b_1");
  EXPECT_EQ(Numbers(a->Find("Indexes")), (std::vector<double>{0, 2}));
  EXPECT_EQ(Numbers(a->Find("Weights")), (std::vector<double>{1, 0}));
  EXPECT_EQ(Numbers(b->Find("Indexes")), (std::vector<double>{2}));
  EXPECT_EQ(Numbers(b->Find("Weights")), (std::vector<double>{1}));
  // The position that was not a number is at the origin.
  const FbxRecord* mesh = file_.objects.at("Model::body");
  const std::vector<double> vertices = Numbers(mesh->Find("Vertices"));
  ASSERT_EQ(vertices.size(), 18u);
  for (double v : vertices) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(std::vector<double>(vertices.begin() + 9, vertices.begin() + 12), (std::vector<double>{0, 0, 0}));
  // One warning, naming the skin and its first bad vertex; the run succeeded.
  EXPECT_EQ(test::ReadFileBytes("log.txt"), "Trace:\nError:\nWarning:\n" + To932("FBX初期化") + "\n" +
                                                To932("不正なウェイトを無視しました(スキン body, 頂点 1)") + "\n\n");
}

}  // namespace
}  // namespace rigloft::host

#endif
