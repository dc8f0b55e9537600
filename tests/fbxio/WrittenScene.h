// A fixture for tests that build a small scene, write it in a format and
// look at the records an importer reads: the scene's building blocks (mesh
// nodes, materials, textures), the file read back with the project's
// reader, and the lookups those tests share (objects by kind and name in
// either version, the connections spelt with the objects' names).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "reader/FbxReader.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "tests/fbxio/SceneExportTest.h"
#include "tests/support/RecordQuery.h"

namespace rigloft::test {

class WrittenScene : public SceneExportTest {
 protected:
  WrittenScene() : SceneExportTest({2026, 3, 4, 5, 6, 7, 8}) {}

  // A node named name under parent holding a new mesh: the given points and
  // triangles, nothing else.
  KFbxMesh* AddMesh(KFbxNode* parent, const char* name, const std::vector<Double4>& points,
                    const std::vector<std::vector<int>>& polygons) {
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    KFbxMesh* mesh = m->CreateObject<KFbxMesh>("");
    node->SetNodeAttribute(mesh);
    parent->AddChild(node);
    mesh->ResizeControlPoints(static_cast<int>(points.size()));
    mesh->ControlPoints().assign(points.begin(), points.end());
    for (const std::vector<int>& polygon : polygons) {
      mesh->StartPolygon(-1, -1, 0, true);
      for (int c : polygon) mesh->AppendPolygonVertex(c, -1);
    }
    return mesh;
  }
  // One triangle in the XY plane.
  KFbxMesh* AddTriangle(KFbxNode* parent, const char* name) {
    return AddMesh(parent, name, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}});
  }

  // An element of objects for every polygon alike (AllSame, IndexToDirect).
  template <class Element>
  Element* AllSame(KFbxObject* object, const std::string& name = "") {
    auto* e = m->CreateLayerElement<Element>(name);
    e->DirectArray().push_back(object);
    e->SetMapping(eAllSame);
    e->SetReference(eIndexToDirect);
    e->IndexArray() = {0};
    return e;
  }
  // A Phong material named name on every polygon of the mesh (layer 0).
  KFbxSurfacePhong* AddMaterial(KFbxMesh* mesh, const char* name) {
    auto* material = m->CreateObject<KFbxSurfacePhong>(name);
    mesh->LayerAt(0)->SetElementOf(eKindMaterials, AllSame<LayerElementMaterial>(material));
    return material;
  }
  KFbxTexture* MakeTexture(const char* name, const char* file) {
    auto* texture = m->CreateObject<KFbxTexture>(name);
    texture->SetFilePath(file);
    return texture;
  }

  // Writes the scene in format (with "EXACT NAMES" as exactNames says) and
  // reads it back.
  FbxRecord Read(const FbxFileFormat& format) {
    auto* options = m->CreateObject<KFbxStreamOptionsFbxWriter>("");
    options->SetBool("EXACT NAMES", exactNames);
    EXPECT_TRUE(Export(format, path, options)) << format;
    options->DestroyObject();
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    return root;
  }

  bool exactNames = false;
};

// "Kind::Name" of every 7.4 object by id, the root (id 0) as "root".
inline std::map<int64_t, std::string> NamesById(const FbxRecord& root) {
  std::map<int64_t, std::string> names{{0, "root"}};
  if (const FbxRecord* objects = root.Find("Objects"))
    for (const FbxRecord& o : objects->children)
      if (o.values.size() > 1) names[o.values[0].integer] = o.values[1].Text();
  return names;
}

// Every connection of a file as "OO Kind::Child -> Kind::Parent" or "OP
// Kind::Child -> Kind::Parent Property": 7.4 "C" records by id, 6.1
// "Connect" records by name.
inline std::vector<std::string> ConnectionTexts(const FbxRecord& root) {
  std::vector<std::string> out;
  const FbxRecord* connections = root.Find("Connections");
  if (!connections) return out;
  const std::map<int64_t, std::string> names = NamesById(root);
  const auto nameOf = [&](const FbxValue& v) {
    if (!v.IsInteger()) return v.Text();
    const auto it = names.find(v.integer);
    return it == names.end() ? "id " + std::to_string(v.integer) : it->second;
  };
  for (const FbxRecord& c : connections->children) {
    if (c.values.size() < 3) continue;
    std::string text = c.values[0].Text() + " " + nameOf(c.values[1]) + " -> " + nameOf(c.values[2]);
    if (c.values.size() > 3) text += " " + c.values[3].Text();
    out.push_back(text);
  }
  return out;
}

// The connections whose text contains what.
inline std::vector<std::string> ConnectionsWith(const FbxRecord& root, const std::string& what) {
  std::vector<std::string> out;
  for (const std::string& c : ConnectionTexts(root))
    if (c.find(what) != std::string::npos) out.push_back(c);
  return out;
}

// The object record of a kind ("Model", "Geometry"...) whose name reads
// "Class::Name" (the first value in 6.1, the second in 7.4).
inline const FbxRecord* ObjectRecord(const FbxRecord& root, const std::string& kind, const std::string& name) {
  const FbxRecord* objects = root.Find("Objects");
  if (!objects) return nullptr;
  for (const FbxRecord& o : objects->children) {
    if (o.name != kind) continue;
    for (size_t i = 0; i < o.values.size() && i < 2; ++i)
      if (o.values[i].type == 'S' && o.values[i].Text() == name) return &o;
  }
  return nullptr;
}

// The objects of a kind, in file order.
inline std::vector<const FbxRecord*> ObjectsOf(const FbxRecord& root, const std::string& kind) {
  std::vector<const FbxRecord*> out;
  if (const FbxRecord* objects = root.Find("Objects"))
    for (const FbxRecord& o : objects->children)
      if (o.name == kind) out.push_back(&o);
  return out;
}

// A 7.4 "Properties70" row, or a 6.1 "Properties60" one, of that name.
inline const FbxRecord* PropertyRow(const FbxRecord* block, const std::string& name) {
  if (!block) return nullptr;
  for (const char* list : {"Properties70", "Properties60"})
    if (const FbxRecord* p = block->Find(list))
      for (const FbxRecord& row : p->children)
        if (!row.values.empty() && row.values[0].Text() == name) return &row;
  return nullptr;
}

// The numbers of a row after its name and its texts (type, label, flags:
// three in 7.4, two in 6.1).
inline std::vector<double> RowNumbers(const FbxRecord* row) {
  std::vector<double> out;
  if (!row) return out;
  for (size_t i = 1; i < row->values.size(); ++i)
    if (row->values[i].IsNumber() || row->values[i].IsInteger()) out.push_back(Number(row->values[i]));
  return out;
}

}  // namespace rigloft::test
