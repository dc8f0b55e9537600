// FBX 7.4 files hold what the 6.1 files of the same scene and options hold.
//
// Each scene is exported through the real plug-in as 6.1 and as 7.4 (binary
// and ASCII), every file is read back with the project's reader, and both
// are turned into one neutral view, the way an importer sees a file: the
// node tree with every property's effective value (a 7.4 object's own row,
// else its class template's), vertices, polygons and every layer element,
// materials in the order meshes index them, textures with their paths and
// materials, clusters with indices, weights and matrices, the bind pose, and
// every keyed curve key by key. The two views must be equal, apart from what
// 7.4 files leave out by design: the producer cameras and the camera
// switcher, and clusters without weights.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/PluginDriver.h"
#include "reader/FbxReader.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/TestFiles.h"
#include "ui/DialogResource.h"

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;
using test::Click;

// ---------------------------------------------------------------------------
// The neutral view
// ---------------------------------------------------------------------------

// A property's values, printed: numbers and integers alike (a 6.1 bool is an
// int, an enum an int in both), texts as they are.
using Values = std::vector<std::string>;
using Properties = std::map<std::string, Values>;

struct Key {
  int64_t time;
  double value;
  char interpolation;  // 'C', 'L', 'U'
  bool constantNext;
  double rightSlope, nextLeftSlope;  // cubic keys with stored slopes; 0 for auto keys
  bool operator==(const Key& o) const {
    return time == o.time && value == o.value && interpolation == o.interpolation && constantNext == o.constantNext &&
           rightSlope == o.rightSlope && nextLeftSlope == o.nextLeftSlope;
  }
};

std::string Describe(const std::vector<Key>& keys) {
  std::ostringstream out;
  out.precision(9);
  for (const Key& k : keys) {
    out << k.time << ":" << k.value << k.interpolation << (k.constantNext ? "n" : "") << "(" << k.rightSlope << ","
        << k.nextLeftSlope << ") ";
  }
  return out.str();
}

struct View {
  std::map<std::string, std::string> modelTypes;  // "Model::x" -> "LimbNode"
  std::map<std::string, std::string> parents;     // "Model::x" -> "Model::parent" ("Model::Scene" at the top)
  std::map<std::string, Properties> properties;   // "Model::x", "Material::m", "Texture::t" -> rows
  std::map<std::string, std::map<std::string, std::vector<double>>>
      meshes;                                                     // model -> "Vertices", "LayerElementUV 0/UV"...
  std::map<std::string, std::vector<std::string>> layerTexts;     // model -> mapping, reference, layer entries
  std::map<std::string, std::vector<std::string>> materialOrder;  // model -> materials in connection order
  std::set<std::pair<std::string, std::string>> texturedModels;   // (texture, model)
  std::map<std::string, std::vector<std::string>> paths;          // texture or video -> file names
  std::map<std::string, std::vector<double>> clusters;            // "SubDeformer::c" -> indices, weights, matrices
  std::map<std::string, std::string> clusterLinks;                // cluster -> bone model, "skin" -> mesh model
  std::map<std::string, std::vector<double>> pose;                // node -> matrix
  std::map<std::string, std::vector<int64_t>> takeSpans;
  std::map<std::string, std::vector<Key>> curves;  // "take|Model::x|T|X" -> keys
};

std::string Print(const FbxValue& v) {
  if (v.type == 'S') return v.Text();
  std::ostringstream out;
  out.precision(17);
  if (v.IsInteger()) out << v.integer;
  else out << v.number;
  return out.str();
}

std::vector<double> NumbersOf(const FbxRecord& r) {
  if (!r.values.empty() && r.values[0].IsArray()) return r.values[0].Numbers();
  std::vector<double> out;
  for (const FbxValue& v : r.values) out.push_back(v.IsInteger() ? static_cast<double>(v.integer) : v.number);
  return out;
}

std::string TextOf(const FbxRecord* r) { return r && !r->values.empty() ? r->values[0].Text() : std::string(); }

// Mesh content shared by both versions: vertices, polygons, and each layer
// element's texts and arrays, by record name and typed index.
void ReadMesh(const FbxRecord& mesh, const std::string& model, View& view) {
  auto& arrays = view.meshes[model];
  auto& texts = view.layerTexts[model];
  for (const FbxRecord& r : mesh.children) {
    if (r.name == "Vertices" || r.name == "PolygonVertexIndex" || r.name == "Edges") arrays[r.name] = NumbersOf(r);
    if (r.name.rfind("LayerElement", 0) == 0) {
      const std::string element = r.name + " " + Print(r.values.at(0));
      for (const FbxRecord& c : r.children) {
        if (c.name == "Version") continue;
        if (c.values.size() == 1 && c.values[0].type == 'S') {
          texts.push_back(element + "/" + c.name + "=" + c.values[0].Text());
        } else {
          arrays[element + "/" + c.name] = NumbersOf(c);
        }
      }
    }
    if (r.name == "Layer") {
      for (const FbxRecord& e : r.children) {
        if (e.name != "LayerElement") continue;
        texts.push_back("Layer " + Print(r.values.at(0)) + ": " + TextOf(e.Find("Type")) + " " +
                        Print(e.Find("TypedIndex")->values.at(0)));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// 6.1
// ---------------------------------------------------------------------------

Properties Properties60(const FbxRecord& object) {
  Properties rows;
  if (const FbxRecord* block = object.Find("Properties60")) {
    for (const FbxRecord& p : block->children) {
      Values values;
      for (size_t i = 3; i < p.values.size(); ++i) values.push_back(Print(p.values[i]));
      if (!values.empty()) rows[p.values.at(0).Text()] = values;
    }
  }
  return rows;
}

// The keys of a 6.1 "Key" record: time, value, then the interpolation
// letter and what that kind of key carries.
std::vector<Key> Keys61(const FbxRecord& keys) {
  std::vector<Key> out;
  const std::vector<FbxValue>& v = keys.values;
  size_t i = 0;
  auto letter = [&]() { return static_cast<char>(v.at(i++).integer); };
  auto number = [&]() { return v.at(i++).number; };
  auto weights = [&]() {
    const char w = letter();
    if (w == 'a') i += 2;
    if (w == 'r' || w == 'l') i += 1;
  };
  while (i < v.size()) {
    Key k{v.at(i).integer, 0, 0, false, 0, 0};
    ++i;
    k.value = number();
    k.interpolation = letter();
    if (k.interpolation == 'C') k.constantNext = letter() == 'n';
    if (k.interpolation == 'U') {
      const char tangent = letter();
      if (tangent == 'a') {
        letter();  // clamp
      } else if (tangent == 'p' || tangent == 'q') {
        k.rightSlope = number();
        k.nextLeftSlope = number();
        weights();
        letter();
      } else if (tangent == 't') {
        i += 3;
      } else {
        k.rightSlope = number();
        k.nextLeftSlope = number();
        weights();
      }
    }
    out.push_back(k);
  }
  return out;
}

// Channels of a 6.1 take block: the keyed curves by their channel path,
// "Transform" left out (7.4 files name the animated property only).
void Channels61(const FbxRecord& block, const std::string& prefix, View& view) {
  for (const FbxRecord& c : block.children) {
    if (c.name != "Channel") continue;
    const std::string name = c.values.at(0).Text();
    const std::string path = name == "Transform" ? prefix : prefix + "|" + name;
    if (const FbxRecord* keys = c.Find("Key")) view.curves[path] = Keys61(*keys);
    Channels61(c, path, view);
  }
}

View Read61(const FbxRecord& root) {
  View view;
  const FbxRecord* objects = root.Find("Objects");
  EXPECT_NE(objects, nullptr);
  if (!objects) return view;
  for (const FbxRecord& o : objects->children) {
    const std::string name = o.values.empty() ? std::string() : o.values[0].Text();
    if (o.name == "Model") {
      const std::string type = o.values.at(1).Text();
      if (type == "Camera" || type == "CameraSwitcher") continue;
      view.modelTypes[name] = type;
      view.properties[name] = Properties60(o);
      if (o.Find("Vertices")) ReadMesh(o, name, view);
    } else if (o.name == "Material") {
      view.properties[name] = Properties60(o);
      view.properties[name]["ShadingModel"] = {TextOf(o.Find("ShadingModel"))};
    } else if (o.name == "Texture") {
      view.properties[name] = Properties60(o);
      view.paths[name] = {TextOf(o.Find("FileName")), TextOf(o.Find("RelativeFilename")), TextOf(o.Find("Media"))};
    } else if (o.name == "Video") {
      view.paths[name] = {TextOf(o.Find("Filename")), TextOf(o.Find("RelativeFilename"))};
    } else if (o.name == "Deformer" && o.values.at(1).Text() == "Cluster") {
      const FbxRecord* indexes = o.Find("Indexes");
      if (!indexes || indexes->values.empty()) continue;  // 7.4 files leave clusters without weights out
      std::vector<double>& all = view.clusters[name];
      for (const char* part : {"Indexes", "Weights", "Transform", "TransformLink"}) {
        const std::vector<double> numbers = NumbersOf(*o.Find(part));
        all.insert(all.end(), numbers.begin(), numbers.end());
      }
    } else if (o.name == "Pose") {
      for (const FbxRecord& p : o.children) {
        if (p.name == "PoseNode") view.pose[TextOf(p.Find("Node"))] = NumbersOf(*p.Find("Matrix"));
      }
    }
  }
  std::map<std::string, std::string> skinMesh;
  if (const FbxRecord* connections = root.Find("Connections")) {
    for (const FbxRecord& c : connections->children) {
      const std::string child = c.values.at(1).Text(), parent = c.values.at(2).Text();
      if (child.rfind("Model::", 0) == 0 && parent.rfind("Model::", 0) == 0 && view.modelTypes.count(child)) {
        view.parents[child] = parent;
      } else if (child.rfind("Material::", 0) == 0) {
        view.materialOrder[parent].push_back(child);
      } else if (child.rfind("Texture::", 0) == 0) {
        view.texturedModels.insert({child, parent});
      } else if (child.rfind("Deformer::", 0) == 0) {
        skinMesh[child] = parent;
      } else if (child.rfind("Model::", 0) == 0 && view.clusters.count(parent)) {
        view.clusterLinks[parent] = child;
      } else if (child.rfind("SubDeformer::", 0) == 0 && view.clusters.count(child)) {
        view.clusterLinks[child + " skin"] = parent;
      }
    }
  }
  // A cluster's skin is told by the mesh it deforms (skin names differ in
  // nothing a reader sees).
  for (auto& [key, value] : view.clusterLinks) {
    if (key.size() > 5 && key.compare(key.size() - 5, 5, " skin") == 0) value = skinMesh[value];
  }
  if (const FbxRecord* takes = root.Find("Takes")) {
    for (const FbxRecord& take : takes->children) {
      if (take.name != "Take") continue;
      const std::string name = take.values.at(0).Text();
      for (const char* span : {"LocalTime", "ReferenceTime"}) {
        for (const FbxValue& v : take.Find(span)->values) view.takeSpans[name].push_back(v.integer);
      }
      for (const FbxRecord& object : take.children) {
        if (object.name == "Model" || object.name == "Material" || object.name == "Texture") {
          Channels61(object, name + "|" + object.values.at(0).Text(), view);
        }
      }
    }
  }
  return view;
}

// ---------------------------------------------------------------------------
// 7.4
// ---------------------------------------------------------------------------

Properties Properties70(const FbxRecord* object) {
  Properties rows;
  const FbxRecord* block = object ? object->Find("Properties70") : nullptr;
  if (!block) return rows;
  for (const FbxRecord& p : block->children) {
    Values values;
    for (size_t i = 4; i < p.values.size(); ++i) values.push_back(Print(p.values[i]));
    rows[p.values.at(0).Text()] = values;
  }
  return rows;
}

View Read74(const FbxRecord& root) {
  View view;
  // Templates by object type and template name.
  std::map<std::string, Properties> templates;
  if (const FbxRecord* definitions = root.Find("Definitions")) {
    for (const FbxRecord& type : definitions->children) {
      if (type.name != "ObjectType") continue;
      for (const FbxRecord& t : type.children) {
        if (t.name == "PropertyTemplate") templates[t.values.at(0).Text()] = Properties70(&t);
      }
    }
  }
  auto effective = [&](const FbxRecord& o, const std::string& templateName) {
    Properties rows = templates[templateName];
    for (auto& [name, values] : Properties70(&o)) rows[name] = values;
    return rows;
  };
  std::map<int64_t, const FbxRecord*> byId;
  std::map<int64_t, std::string> names;
  const FbxRecord* objects = root.Find("Objects");
  EXPECT_NE(objects, nullptr);
  if (!objects) return view;
  for (const FbxRecord& o : objects->children) {
    byId[o.values.at(0).integer] = &o;
    names[o.values.at(0).integer] = o.values.at(1).Text();
  }
  names[0] = "Model::Scene";
  // Connections: child -> parents, parent -> children, in file order.
  std::multimap<int64_t, std::pair<int64_t, std::string>> up, down;
  std::vector<std::pair<int64_t, int64_t>> order;
  for (const FbxRecord& c : root.Find("Connections")->children) {
    const int64_t child = c.values.at(1).integer, parent = c.values.at(2).integer;
    const std::string property = c.values.size() > 3 ? c.values[3].Text() : std::string();
    up.insert({child, {parent, property}});
    down.insert({parent, {child, property}});
    order.emplace_back(child, parent);
  }
  auto parentOf = [&](int64_t id, const char* record) -> int64_t {
    for (auto [it, end] = up.equal_range(id); it != end; ++it) {
      const auto found = byId.find(it->second.first);
      if (it->second.first == 0 || (found != byId.end() && found->second->name == record)) return it->second.first;
    }
    return -1;
  };
  auto childOf = [&](int64_t id, const char* record) -> const FbxRecord* {
    for (auto [it, end] = down.equal_range(id); it != end; ++it) {
      const auto found = byId.find(it->second.first);
      if (found != byId.end() && found->second->name == record) return found->second;
    }
    return nullptr;
  };

  for (const FbxRecord& o : objects->children) {
    const int64_t id = o.values.at(0).integer;
    const std::string name = o.values.at(1).Text();
    if (o.name == "Model") {
      view.modelTypes[name] = o.values.at(2).Text();
      Properties rows = effective(o, "FbxNode");
      if (const FbxRecord* attribute = childOf(id, "NodeAttribute")) {
        const std::string kind = attribute->values.at(2).Text() == "Null" ? "FbxNull" : "FbxSkeleton";
        for (auto& [n, values] : effective(*attribute, kind)) rows[n] = values;
      }
      if (const FbxRecord* geometry = childOf(id, "Geometry")) {
        for (auto& [n, values] : effective(*geometry, "FbxMesh")) rows[n] = values;
        ReadMesh(*geometry, name, view);
      }
      view.properties[name] = rows;
      view.parents[name] = names[parentOf(id, "Model")];
    } else if (o.name == "Material") {
      const std::string shading = TextOf(o.Find("ShadingModel"));
      view.properties[name] = effective(o, shading == "lambert" ? "FbxSurfaceLambert" : "FbxSurfacePhong");
      view.properties[name]["ShadingModel"] = {shading};
    } else if (o.name == "Texture") {
      view.properties[name] = effective(o, "FbxFileTexture");
      view.paths[name] = {TextOf(o.Find("FileName")), TextOf(o.Find("RelativeFilename")), TextOf(o.Find("Media"))};
    } else if (o.name == "Video") {
      view.paths[name] = {TextOf(o.Find("Filename")), TextOf(o.Find("RelativeFilename"))};
      EXPECT_EQ(Properties70(&o)["Path"], Values{TextOf(o.Find("Filename"))}) << name;
    } else if (o.name == "Deformer" && o.values.at(2).Text() == "Cluster") {
      std::vector<double>& all = view.clusters[name];
      for (const char* part : {"Indexes", "Weights", "Transform", "TransformLink"}) {
        const std::vector<double> numbers = NumbersOf(*o.Find(part));
        all.insert(all.end(), numbers.begin(), numbers.end());
      }
      for (auto [it, end] = down.equal_range(id); it != end; ++it) view.clusterLinks[name] = names[it->second.first];
      const int64_t skin = parentOf(id, "Deformer");
      const int64_t geometry = parentOf(skin, "Geometry");
      view.clusterLinks[name + " skin"] = names[parentOf(geometry, "Model")];
    } else if (o.name == "Pose") {
      for (const FbxRecord& p : o.children) {
        if (p.name == "PoseNode") view.pose[names[p.Find("Node")->values.at(0).integer]] = NumbersOf(*p.Find("Matrix"));
      }
    }
  }
  for (const auto& [child, parent] : order) {
    const auto c = byId.find(child), p = byId.find(parent);
    if (c == byId.end() || p == byId.end()) continue;
    if (c->second->name == "Material" && p->second->name == "Model")
      view.materialOrder[names[parent]].push_back(names[child]);
    if (c->second->name == "Texture" && p->second->name == "Material") {
      // A texture reaches the models through the material it is the diffuse colour of.
      for (const auto& [material, model] : order) {
        if (material == parent && byId.count(model) && byId[model]->name == "Model") {
          view.texturedModels.insert({names[child], names[model]});
        }
      }
    }
  }

  // Takes: stack <- layer <- curve node (-> animated object, property) <- curves.
  const std::map<std::string, std::string> shortNames = {
      {"Lcl Translation", "T"}, {"Lcl Rotation", "R"}, {"Lcl Scaling", "S"}};
  for (const FbxRecord& stack : objects->children) {
    if (stack.name != "AnimationStack") continue;
    const std::string take = stack.values.at(1).Text().substr(std::string("AnimStack::").size());
    const Properties rows = Properties70(&stack);
    for (const char* span : {"LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"}) {
      view.takeSpans[take].push_back(std::stoll(rows.at(span).at(0)));
    }
    const int64_t stackId = stack.values.at(0).integer;
    for (auto [l, lend] = down.equal_range(stackId); l != lend; ++l) {
      for (auto [n, nend] = down.equal_range(l->second.first); n != nend; ++n) {
        const int64_t node = n->second.first;
        std::string target, property;
        for (auto [t, tend] = up.equal_range(node); t != tend; ++t) {
          if (!t->second.second.empty()) target = names[t->second.first], property = t->second.second;
        }
        const auto shortName = shortNames.find(property);
        const std::string channel = shortName != shortNames.end() ? shortName->second : property;
        for (auto [c, cend] = down.equal_range(node); c != cend; ++c) {
          const FbxRecord& curve = *byId.at(c->second.first);
          const std::string component = c->second.second.substr(2);  // "d|X"
          const std::string path = take + "|" + target + "|" + channel + (component == channel ? "" : "|" + component);
          const std::vector<int64_t> times = curve.Find("KeyTime")->values.at(0).Integers();
          // Float values: an ASCII file's shortest text reads back as the float, not as a double.
          std::vector<double> values = curve.Find("KeyValueFloat")->values.at(0).Numbers();
          for (double& value : values) value = static_cast<float>(value);
          const std::vector<int64_t> flags = curve.Find("KeyAttrFlags")->values.at(0).Integers();
          std::vector<double> data = curve.Find("KeyAttrDataFloat")->values.at(0).Numbers();
          for (double& value : data) value = static_cast<float>(value);
          const std::vector<int64_t> counts = curve.Find("KeyAttrRefCount")->values.at(0).Integers();
          EXPECT_EQ(data.size(), flags.size() * 4) << path;
          EXPECT_EQ(counts.size(), flags.size()) << path;
          std::vector<Key>& keys = view.curves[path];
          size_t entry = 0;
          int64_t used = 0;
          for (size_t k = 0; k < times.size() && entry < flags.size(); ++k) {
            const int64_t f = flags[entry];
            const int interpolation = static_cast<int>(f & 0xE);
            const bool cubic = interpolation == 8;
            const bool auto0 = cubic && (f & 0x200) == 0 && data[entry * 4] == 0 && data[entry * 4 + 1] == 0;
            keys.push_back({times[k], values.at(k),
                            interpolation == 2   ? 'C'
                            : interpolation == 4 ? 'L'
                                                 : 'U',
                            interpolation == 2 && (f & 0x100) != 0, cubic && !auto0 ? data[entry * 4] : 0,
                            cubic && !auto0 ? data[entry * 4 + 1] : 0});
            if (++used == counts.at(entry)) ++entry, used = 0;
          }
          EXPECT_EQ(keys.size(), times.size()) << path << ": the reference counts cover every key";
        }
      }
    }
  }
  return view;
}

// ---------------------------------------------------------------------------
// The test
// ---------------------------------------------------------------------------

FbxRecord ReadTree(const std::string& path) {
  FbxRecord root;
  FbxReader reader;
  EXPECT_TRUE(reader.ReadTree(path, root)) << path << ": " << reader.Error();
  return root;
}

// The 7.4 view must hold what the 6.1 view holds; properties are compared
// by the 6.1 rows (7.4 objects may carry more, and 6.1 limits of user
// numbers follow the value there).
void ExpectSameContent(const View& v61, const View& v74, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(v74.modelTypes, v61.modelTypes);
  EXPECT_EQ(v74.parents, v61.parents);
  for (const auto& [object, rows] : v61.properties) {
    const auto found = v74.properties.find(object);
    ASSERT_NE(found, v74.properties.end()) << object;
    for (const auto& [name, values] : rows) {
      const auto row = found->second.find(name);
      ASSERT_NE(row, found->second.end()) << object << " " << name;
      ASSERT_LE(row->second.size(), values.size()) << object << " " << name;
      EXPECT_EQ(row->second, Values(values.begin(), values.begin() + static_cast<long>(row->second.size())))
          << object << " " << name;
    }
  }
  EXPECT_EQ(v74.meshes, v61.meshes);
  EXPECT_EQ(v74.layerTexts, v61.layerTexts);
  EXPECT_EQ(v74.materialOrder, v61.materialOrder);
  EXPECT_EQ(v74.texturedModels, v61.texturedModels);
  EXPECT_EQ(v74.paths, v61.paths);
  EXPECT_EQ(v74.clusters, v61.clusters);
  EXPECT_EQ(v74.clusterLinks, v61.clusterLinks);
  EXPECT_EQ(v74.pose, v61.pose);
  EXPECT_EQ(v74.takeSpans, v61.takeSpans);
  EXPECT_EQ(v74.curves.size(), v61.curves.size());
  for (const auto& [path, keys] : v61.curves) {
    const auto found = v74.curves.find(path);
    ASSERT_NE(found, v74.curves.end()) << path;
    EXPECT_TRUE(found->second == keys) << path << "\n 7.4: " << Describe(found->second) << "\n 6.1: " << Describe(keys);
  }
}

#if defined(RIGLOFT_REAL_PLUGIN)

class Fbx74Content : public PinnedPluginTest {
 protected:
  void SetUp() override { LoadPinnedPlugin(RIGLOFT_REAL_PLUGIN); }

  void Export(const std::string& json, const std::string& script, const std::string& path) {
    host_ = MakeHost(json.c_str());
    std::filesystem::remove(path);
    ScopedCurrentHost current(*host_);
    ASSERT_EQ(driver_.Export(0, path.c_str(), host_->Document().Handle(), script + "ok"), 1) << script;
  }

  // Exports the scene as 6.1 and as 7.4 binary and ASCII with the options of
  // script and compares what each holds. Both have normals: 7.4 by default,
  // 6.1 asked for.
  void Check(const std::string& label, const std::string& json, const std::string& script) {
    SCOPED_TRACE(label);
    Export(json, script + Click(ui::kIdNormals), "c61.fbx");
    Export(json, script + Click(ui::kIdFbx74), "c74.fbx");
    Export(json, script + Click(ui::kIdFbx74) + Click(ui::kIdAscii), "c74a.fbx");
    if (HasFatalFailure()) return;
    const View v61 = Read61(ReadTree("c61.fbx"));
    // Every fixture has meshes, skins and keyed takes: an empty part would
    // make its comparison say nothing.
    ASSERT_FALSE(v61.meshes.empty());
    ASSERT_FALSE(v61.clusters.empty());
    ASSERT_FALSE(v61.curves.empty());
    ASSERT_FALSE(v61.pose.empty());
    bool normals = false;
    for (const auto& mesh : v61.meshes) normals = normals || mesh.second.count("LayerElementNormal 0/Normals");
    ASSERT_TRUE(normals);
    const FbxRecord binary = ReadTree("c74.fbx");
    ExpectSameContent(v61, Read74(binary), "7.4 binary");
    ExpectSameContent(v61, Read74(ReadTree("c74a.fbx")), "7.4 ASCII");
    ExpectKeysOnDeclaredFrames(binary, v61);
  }

  // Readers that sample a take at the file's frame rate (Godot 3.6) must
  // find every key on one of its frames: the file declares 60 per second
  // (time mode 3 of the format), the rate the takes are keyed at.
  static void ExpectKeysOnDeclaredFrames(const FbxRecord& root, const View& view) {
    const FbxRecord* settings = root.Find("GlobalSettings");
    ASSERT_NE(settings, nullptr);
    const Properties rows = Properties70(settings);
    ASSERT_TRUE(rows.count("TimeMode") && rows.count("CustomFrameRate"));
    EXPECT_EQ(rows.at("TimeMode"), Values{"3"});
    EXPECT_EQ(rows.at("CustomFrameRate"), Values{"60"});
    // A frame's time is its seconds in ticks, truncated: one tick short of
    // the whole frame for some frames (11 / 60 s), which every reader rounds.
    constexpr int64_t kFrameTicks = 46186158000LL / 60;
    for (const auto& [path, keys] : view.curves) {
      for (const Key& key : keys) {
        const int64_t off = key.time % kFrameTicks;
        EXPECT_TRUE(off == 0 || off == kFrameTicks - 1) << path << " at " << key.time;
      }
    }
  }
};

TEST_F(Fbx74Content, EveryExampleSceneKeyedAndBaked) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  int scenes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() != ".json") continue;
    ++scenes;
    const std::string json = test::ReadFileBytes(entry.path().string());
    Check(entry.path().filename().string() + " keyed", json, "");
    Check(entry.path().filename().string() + " baked end nodes", json, Click(ui::kIdBake) + Click(ui::kIdEndNodes));
  }
  EXPECT_GT(scenes, 0);
}

TEST_F(Fbx74Content, Fixtures) {
  Check("test scene", kSceneJson, "");
  Check("test scene baked, colours of checked materials", kSceneJson,
        Click(ui::kIdBake) + Click(ui::kIdCheckedMaterialsOnly));
  Check("test scene without colours, one take", kSceneJson, Click(ui::kIdNoVertexColors) + "toggle-row:1 ");
  Check("colliding names", kCollidingNamesJson, "");
  Check("colliding names baked end nodes", kCollidingNamesJson, Click(ui::kIdBake) + Click(ui::kIdEndNodes));
#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
  Check("small rig", SmallRigText(), "");
  Check("small rig baked", SmallRigText(), Click(ui::kIdBake));
#endif
}

#endif  // RIGLOFT_REAL_PLUGIN

}  // namespace
}  // namespace rigloft::host
