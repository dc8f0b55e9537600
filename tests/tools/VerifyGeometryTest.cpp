// rigloft verify on meshes and object counts: small documents made by hand,
// in 6.1 and 7.4, binary and ASCII, each with a mesh (inside its Model in
// 6.1, a Geometry in 7.4) that a strict reader takes or refuses: layer
// elements with empty lists (a mesh without polygons, as the writers once
// gave it), lists of the wrong length or with indices outside their
// entries, "Layer" entries naming no element, and "Definitions" counts that
// disagree with the records.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "stream/FbxFooterCode.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"
#include "tools/rigloft/Commands.h"

namespace rigloft {
namespace {

// One layer element as MeshContent writes it. A null name leaves that list's record out, while an
// empty vector under a name still writes the record with no entries. The empty-element cases
// depend on this difference.
struct Element {
  std::string record;  // "LayerElementUV"
  std::string mapping, reference;
  const char* valuesName;  // null: indices only (materials)
  std::vector<double> values;
  const char* indexName;  // null: no index list
  std::vector<int32_t> index;
};

// What the document builders write, for both versions. The fields are independent, so a test can
// make the counts, lists and layer entries contradict each other.
struct Mesh {
  bool written = true;  // false: no mesh content at all
  std::vector<double> vertices;
  bool polygonList = true;
  std::vector<int32_t> polygonVertexIndex;
  std::vector<Element> elements;
  std::vector<std::pair<std::string, int>> layer;  // entries of Layer 0
  // Goes straight into "Definitions", whatever is written under "Objects". With written = false it
  // still declares one geometry.
  int declaredGeometries = 1;
  bool undeclaredMaterial = false;  // a Material record "Definitions" does not count
};

// A triangle with a UV set by corner and a material by polygon: what the
// export run writes.
Mesh Triangle() {
  Mesh m;
  m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The last corner of a polygon is stored as -(index) - 1, so -3 is vertex 2 and closes the
  // triangle 0, 1, 2.
  m.polygonVertexIndex = {0, 1, -3};
  // Six numbers make three UVs, one index for each of the three corners. The tests below change
  // the UV set as elements[0] and the material as elements[1], so this order must stay.
  m.elements = {{"LayerElementUV", "ByPolygonVertex", "IndexToDirect", "UV", {0, 0, 1, 0, 0, 1}, "UVIndex", {0, 1, 2}},
                {"LayerElementMaterial", "ByPolygon", "IndexToDirect", nullptr, {}, "Materials", {0}}};
  // Entries refer to an element by type and index, not by position, so their order may differ from
  // that of the elements.
  m.layer = {{"LayerElementMaterial", 0}, {"LayerElementUV", 0}};
  return m;
}

// Vertices without polygons, and no element.
Mesh Hollow() {
  Mesh m;
  // Two control points. A by-vertex element therefore needs two entries, although there are no
  // polygons.
  m.vertices = {0, 0, 1, 1, 0, 1};
  m.polygonList = true;
  return m;
}

// Writes a record that has a block but no values of its own. Records with values are opened by
// hand, because the values go between BeginRecord and BeginBlock. The body runs before Block
// returns, so it may capture the caller's locals by reference.
void Block(KFbx& f, const char* name, const std::function<void()>& body) {
  f.BeginRecord(name);
  f.BeginBlock();
  body();
  f.EndBlock();
  f.EndRecord();
}

void Int(KFbx& f, const char* name, int value) {
  f.BeginRecord(name);
  f.WriteInt(value);
  f.EndRecord();
}

// The version alone picks the form of the list, not the encoding: 7.4 ASCII goes through
// WriteDoubleArray just as 7.4 binary does. Ints follows the same rule.
void Doubles(KFbx& f, bool v7, const char* name, const std::vector<double>& values) {
  f.BeginRecord(name);
  if (v7) f.WriteDoubleArray(values);
  else f.WriteDoubles(values.data(), values.size());
  f.EndRecord();
}

void Ints(KFbx& f, bool v7, const char* name, const std::vector<int32_t>& values) {
  f.BeginRecord(name);
  if (v7) f.WriteIntArray(values);
  else f.WriteInts(values.data(), values.size());
  f.EndRecord();
}

// Writes into a block the caller has already opened, which is the Geometry's in 7.4 and the
// Model's in 6.1. Sharing it gives both versions the same mesh, apart from how the lists are
// stored.
void MeshContent(KFbx& f, bool v7, const Mesh& m) {
  Doubles(f, v7, "Vertices", m.vertices);
  if (m.polygonList) Ints(f, v7, "PolygonVertexIndex", m.polygonVertexIndex);
  Int(f, "GeometryVersion", 124);
  for (const Element& e : m.elements) {
    f.BeginRecord(e.record.c_str());
    // The element's index within its type. It is 0 for every element, so a layer entry with index
    // 1 names nothing.
    f.WriteInt(0);
    f.BeginBlock();
    Int(f, "Version", 101);
    f.WriteStringRecord("Name", "");
    f.WriteStringRecord("MappingInformationType", e.mapping.c_str());
    f.WriteStringRecord("ReferenceInformationType", e.reference.c_str());
    // The tests are on the names, not on the vectors, so that an empty list reaches the file.
    if (e.valuesName) Doubles(f, v7, e.valuesName, e.values);
    if (e.indexName) Ints(f, v7, e.indexName, e.index);
    f.EndBlock();
    f.EndRecord();
  }
  // A mesh without entries, such as Hollow, gets no Layer record at all rather than an empty one.
  if (m.layer.empty()) return;
  f.BeginRecord("Layer");
  f.WriteInt(0);
  f.BeginBlock();
  Int(f, "Version", 100);
  for (const auto& [type, index] : m.layer) {
    Block(f, "LayerElement", [&] {
      f.WriteStringRecord("Type", type.c_str());
      Int(f, "TypedIndex", index);
    });
  }
  f.EndBlock();
  f.EndRecord();
}

// One "Definitions" entry. The count is taken as given and not compared with the records, which
// lets a test declare too many or too few.
void ObjectType(KFbx& f, const char* type, int count) {
  f.BeginRecord("ObjectType");
  f.WriteString(type);
  f.BeginBlock();
  Int(f, "Count", count);
  f.EndBlock();
  f.EndRecord();
}

// A 7.4 document: the frame verify demands, a Model and its Geometry.
void Write74(KFbx& f, const Mesh& m) {
  Block(f, "GlobalSettings", [&] {
    Int(f, "Version", 1000);
    Block(f, "Properties70", [] {});
  });
  Block(f, "Documents", [&] {
    Int(f, "Count", 1);
    f.BeginRecord("Document");
    f.WriteInt64(999);
    f.WriteString("Scene");
    f.WriteString("Scene");
    f.BeginBlock();
    f.EndBlock();
    f.EndRecord();
  });
  Block(f, "References", [] {});
  Block(f, "Definitions", [&] {
    Int(f, "Version", 100);
    ObjectType(f, "GlobalSettings", 1);
    ObjectType(f, "Model", 1);
    ObjectType(f, "Geometry", m.declaredGeometries);
  });
  Block(f, "Objects", [&] {
    f.BeginRecord("Model");
    // In 7.4 the object's id comes before its name, and the connection below refers to that id.
    // The 6.1 records carry a name and no id.
    f.WriteInt64(1000);
    f.WriteString("Model::m");
    f.WriteString("Mesh");
    f.BeginBlock();
    Int(f, "Version", 232);
    f.EndBlock();
    f.EndRecord();
    if (m.written) {
      f.BeginRecord("Geometry");
      f.WriteInt64(2000);
      f.WriteString("Geometry::m");
      f.WriteString("Mesh");
      f.BeginBlock();
      MeshContent(f, true, m);
      f.EndBlock();
      f.EndRecord();
    }
    // The "Definitions" section above has no ObjectType for Material in either case, so writing
    // this record is enough to make the two disagree.
    if (m.undeclaredMaterial) {
      f.BeginRecord("Material");
      f.WriteInt64(3000);
      f.WriteString("Material::red");
      f.WriteString("");
      f.BeginBlock();
      f.EndBlock();
      f.EndRecord();
    }
  });
  Block(f, "Connections", [&] {
    f.BeginRecord("C");
    f.WriteString("OO");
    // Connects the Model, 1000, to 0, the root of the scene.
    f.WriteInt64(1000);
    f.WriteInt64(0);
    f.EndRecord();
  });
  Block(f, "Takes", [&] { f.WriteStringRecord("Current", ""); });
}

// A 6.1 document: the sections in order, the mesh inside its Model.
void Write61(KFbx& f, const Mesh& m) {
  Block(f, "Definitions", [&] {
    Int(f, "Version", 100);
    Int(f, "Count", 2);
    ObjectType(f, "Model", 1);
    // This document has no Geometry record. The count stands for mesh content inside a Model, so
    // with written = false the declared 1 meets 0 in the file.
    ObjectType(f, "Geometry", m.declaredGeometries);
    ObjectType(f, "GlobalSettings", 1);
  });
  Block(f, "Objects", [&] {
    f.BeginRecord("Model");
    f.WriteString("Model::m");
    f.WriteString("Mesh");
    f.BeginBlock();
    Int(f, "Version", 232);
    if (m.written) MeshContent(f, false, m);
    f.EndBlock();
    f.EndRecord();
    if (m.undeclaredMaterial) {
      f.BeginRecord("Material");
      f.WriteString("Material::red");
      f.WriteString("");
      f.BeginBlock();
      f.EndBlock();
      f.EndRecord();
    }
    Block(f, "GlobalSettings", [&] { Int(f, "Version", 1000); });
  });
  for (const char* section : {"Relations", "Connections", "Takes", "Version5"}) Block(f, section, [] {});
}

// Version and encoding vary independently, which gives the four forms each mesh is tried in.
struct Form {
  const char* label;
  bool v7, binary;
};
const Form kForms[] = {
    {"7.4 binary", true, true}, {"7.4 ASCII", true, false}, {"6.1 binary", false, true}, {"6.1 ASCII", false, false}};

// Writes one document and returns its path. Both versions share a file name for the same encoding,
// so a later call overwrites an earlier file: verify the path before calling again.
std::string WriteFile(const Form& form, const Mesh& m) {
  const std::string path = test::TempPath(form.binary ? "mesh.fbx" : "mesh_text.fbx");
  KFbx f;
  KFbxHeaderData header;
  header.version = form.v7 ? 7400 : 6100;
  // EXPECT rather than ASSERT, because the fatal macros return without a value and this function
  // returns a string.
  EXPECT_TRUE(f.OpenForWriting(path, form.binary, false, &header));
  if (form.v7) Write74(f, m);
  else Write61(f, m);
  // The 6.1 binary form gets a second section holding a Summary record. It has to come after
  // everything Write61 writes and before the file is closed.
  if (!form.v7 && form.binary) {
    f.FinishSection();
    f.BeginSection();
    f.WriteStringRecord("Summary", "s");
  }
  EXPECT_TRUE(f.CloseFile()) << f.LastErrorText();
  return path;
}

class VerifyGeometry : public test::PinnedClockTest {};

TEST_F(VerifyGeometry, TakesWhatStrictReadersTake) {
  Mesh normals = Hollow();
  // Six numbers are two normals, one for each vertex of Hollow. The mapping counts vertices, so
  // having no polygons is no fault here.
  normals.elements = {{"LayerElementNormal", "ByVertice", "Direct", "Normals", {0, 0, 1, 0, 1, 0}, nullptr, {}}};
  normals.layer = {{"LayerElementNormal", 0}};
  Mesh allSame = Triangle();
  // The single index 0 of the material now stands for the whole mesh, not for one polygon.
  allSame.elements[1].mapping = "AllSame";
  const struct {
    const char* what;
    Mesh mesh;
  } cases[] = {{"a triangle with UVs and a material", Triangle()},
               {"vertices without polygons or elements", Hollow()},
               {"vertices without polygons, normals by vertex", normals},
               {"one material for all polygons", allSame}};
  for (const auto& c : cases) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(c.what) + ", " + form.label);
      const test::CommandResult r = test::RunCommand(RunVerifyCommand, {"verify", WriteFile(form, c.mesh)});
      // The whole output is compared, so an added warning or a note about the writer fails the
      // test too.
      EXPECT_EQ(r.out, "ok\n");
      EXPECT_EQ(r.code, 0);
    }
  }
}

TEST_F(VerifyGeometry, NamesWhatStrictReadersRefuse) {
  // Takes the mesh by value and returns the changed copy, so each case starts from a fresh sound
  // mesh and differs by its one change.
  const auto with = [](Mesh m, const std::function<void(Mesh&)>& change) {
    change(m);
    return m;
  };
  // The export run's elements of a mesh without polygons, as once written.
  const auto emptyElement = [&](size_t which) {
    return with(Hollow(), [which](Mesh& m) {
      const Element all[] = {
          {"LayerElementUV", "ByPolygonVertex", "IndexToDirect", "UV", {}, "UVIndex", {}},
          {"LayerElementColor", "ByPolygonVertex", "IndexToDirect", "Colors", {}, "ColorIndex", {}},
          {"LayerElementMaterial", "ByPolygon", "IndexToDirect", nullptr, {}, "Materials", {}},
      };
      m.elements = {all[which]};
      // The layer names the element as well, so the empty list is the one thing left to report.
      m.layer = {{all[which].record, 0}};
    });
  };
  // A rule of our files (marked so in the message, and not held against
  // another writer's), not something readers need.
  constexpr bool kOwnRule = true;
  const struct {
    const char* what;
    Mesh mesh;
    std::string fault;  // after "<path>: offset N: " or "line N: "; {mesh} is the mesh's record
    bool ownRule = false;
  } cases[] = {
      {"an empty UV set", emptyElement(0),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": UV holds no values (the mesh has 0 polygons)"},
      {"empty colours", emptyElement(1),
       "Objects/{mesh}/LayerElementColor 0 of \"{name}\": Colors holds no values (the mesh has 0 polygons)"},
      {"empty materials", emptyElement(2),
       "Objects/{mesh}/LayerElementMaterial 0 of \"{name}\": Materials holds no values (the mesh has 0 polygons)"},
      {"UV indices short of the corners",
       with(Triangle(),
            [](Mesh& m) {
              m.elements[0].index = {0, 1};
            }),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": UVIndex has 2 entries for 3 polygon vertices"},
      {"direct UVs short of the corners",
       with(Triangle(),
            [](Mesh& m) {
              // With Direct the values themselves are counted per corner: four numbers are two
              // UVs, one short of three. The index list is dropped to match the mapping.
              m.elements[0].reference = "Direct";
              m.elements[0].values = {0, 0, 1, 0};
              m.elements[0].indexName = nullptr;
            }),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": UV holds 2 UVs for 3 polygon vertices"},
      {"a UV index past the UVs",
       with(Triangle(),
            [](Mesh& m) {
              // Still three entries, so the length is right and the range is what fails: three UVs
              // allow indices 0 to 2.
              m.elements[0].index = {0, 1, 3};
            }),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": UVIndex holds the index 3, outside the 3 UVs"},
      {"a negative UV index",
       with(Triangle(),
            [](Mesh& m) {
              m.elements[0].index = {0, -1, 2};
            }),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": UVIndex holds the index -1, outside the 3 UVs"},
      {"half a UV", with(Triangle(), [](Mesh& m) { m.elements[0].values.pop_back(); }),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": UV holds 5 numbers, no whole number of UVs (2 numbers each)"},
      {"IndexToDirect without indices", with(Triangle(), [](Mesh& m) { m.elements[0].indexName = nullptr; }),
       "Objects/{mesh}/LayerElementUV 0 of \"{name}\": is IndexToDirect without UVIndex"},
      {"two materials for one polygon",
       with(Triangle(),
            [](Mesh& m) {
              // ByPolygon wants one entry per polygon, and the triangle is one polygon. Both
              // entries are the valid index 0, so the count alone is wrong.
              m.elements[1].index = {0, 0};
            }),
       "Objects/{mesh}/LayerElementMaterial 0 of \"{name}\": Materials has 2 entries for 1 polygon"},
      {"a layer entry naming no element",
       with(Triangle(),
            [](Mesh& m) {
              m.layer.push_back({"LayerElementUV", 1});
            }),
       "Objects/{mesh}/Layer/LayerElement of \"{name}\": names LayerElementUV 1, which the mesh does not hold",
       kOwnRule},
      {"one geometry too many declared", with(Triangle(), [](Mesh& m) { m.declaredGeometries = 2; }),
       "Definitions/ObjectType \"Geometry\": declares 2, the file holds 1", kOwnRule},
      // The 6.1 Model of a mesh without control points holds no content.
      {"a declared geometry never written", with(Triangle(), [](Mesh& m) { m.written = false; }),
       "Definitions/ObjectType \"Geometry\": declares 1, the file holds 0", kOwnRule},
      {"a material not declared", with(Triangle(), [](Mesh& m) { m.undeclaredMaterial = true; }),
       "Objects/Material: 1 record of a type \"Definitions\" does not declare", kOwnRule},
  };
  for (const auto& c : cases) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(c.what) + ", " + form.label);
      std::string fault = c.fault;
      // Replaces the first occurrence of the key and leaves the text alone if there is none, as in
      // the "Definitions" faults, which name no mesh.
      const auto put = [&fault](const std::string& key, const std::string& text) {
        const size_t at = fault.find(key);
        if (at != std::string::npos) fault.replace(at, key.size(), text);
      };
      put("{mesh}", form.v7 ? "Geometry" : "Model");
      put("{name}", form.v7 ? "Geometry::m" : "Model::m");
      const std::string path = WriteFile(form, c.mesh);
      const test::CommandResult r = test::RunCommand(RunVerifyCommand, {"verify", path});
      EXPECT_EQ(r.code, 1);
      // rfind with position 0 asks whether the output starts with the text. Binary files are
      // reported by offset, ASCII ones by line.
      EXPECT_EQ(r.out.rfind(path + (form.binary ? ": offset " : ": line "), 0), 0u) << r.out;
      const std::string marked = fault + (c.ownRule ? " (a rule of files Rigloft writes)" : "");
      // The number before the fault is left open, but the colon and the line end fix the message
      // between them. A reader's rule that wrongly carried the mark would not match.
      EXPECT_NE(r.out.find(": " + marked + "\n"), std::string::npos) << r.out;
      // The same file as another writer's (its header extension's Creator
      // renamed, to a name of the same length): what readers need still
      // holds; our rules do not.
      std::string bytes = test::ReadBytes(path);
      const size_t creator = bytes.find(kFbxWriterName);
      // Must stop the test here: replace would throw if given npos as its position.
      ASSERT_NE(creator, std::string::npos);
      // The length must not change, since binary records store absolute end offsets. substr cuts
      // but does not pad, so this relies on the writer's name being as long as the 18 characters
      // here.
      bytes.replace(creator, sizeof kFbxWriterName - 1,
                    std::string("Another Writer 5.2").substr(0, sizeof kFbxWriterName - 1));
      test::WriteFileBytes(path, bytes);
      const test::CommandResult other = test::RunCommand(RunVerifyCommand, {"verify", path});
      if (c.ownRule) {
        EXPECT_EQ(other.code, 0) << other.out;
        // The mesh is unchanged, so the new writer name is what turns the refusal into an ok, now
        // with the writer named.
        EXPECT_EQ(other.out.rfind("ok (written by \"Another Writer 5.2", 0), 0u) << other.out;
      } else {
        EXPECT_EQ(other.code, 1) << other.out;
        // The same fault as before, without the mark for our own rules.
        EXPECT_NE(other.out.find(": " + fault + "\n"), std::string::npos) << other.out;
      }
    }
  }
}

}  // namespace
}  // namespace rigloft
