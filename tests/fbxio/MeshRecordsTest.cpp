// Meshes, materials, textures and videos as an importer sees them: scenes
// built through the scene library, written in binary, read back with the
// project's reader and compared with literal expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fbxio/RelativePath.h"
#include "reader/FbxReader.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"
#include "tests/fbxio/SceneExportTest.h"

namespace rigloft {
namespace {

// Reads the integer member of each value as it stands, so it suits rows that hold one number per
// value; a value that is an array is not unfolded here, and callers that may meet one ask IsArray
// first. A null record gives an empty list, so a missing record fails the comparison with a
// non-empty expectation instead of crashing.
std::vector<int64_t> Ints(const FbxRecord* r) {
  std::vector<int64_t> out;
  if (r)
    for (const FbxValue& v : r->values) out.push_back(v.integer);
  return out;
}

// The same for the floating-point member, with no conversion from integers: where a file may hold
// whole numbers as integers, the caller has to choose the member value by value.
std::vector<double> Numbers(const FbxRecord* r) {
  std::vector<double> out;
  if (r)
    for (const FbxValue& v : r->values) out.push_back(v.number);
  return out;
}

// The placeholder makes a missing record, or one without values, show up as readable text in a
// failed comparison.
std::string TextOf(const FbxRecord* r) { return r && !r->values.empty() ? r->values[0].Text() : "<none>"; }

// Fixture for one mesh scene at a time: AddMesh and AddPolygon build it, Write exports it and
// fills root_, and Object, Property and the static helpers look things up in that tree. Lookups
// before Write find nothing, since root_ is still empty.
class MeshRecords : public SceneExportTest {
 protected:
  MeshRecords() : SceneExportTest({2026, 1, 2, 3, 4, 5, 6}) {}

  // A node under the root with a fresh mesh holding the given points.
  KFbxMesh* AddMesh(const char* name, const std::vector<Double4>& points) {
    // The mesh itself has no name, since the tests find its content through the node: in 6.1 files
    // it sits in the record "Model::" plus the node's name. The mesh must be the node's attribute
    // and the node must hang under the root to belong to the exported scene.
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    KFbxMesh* mesh = m->CreateObject<KFbxMesh>("");
    node->SetNodeAttribute(mesh);
    scene->Root()->AddChild(node);
    mesh->ResizeControlPoints(static_cast<int>(points.size()));
    // As many points as the resize just made room for, so the count stays the same and only the
    // values change.
    mesh->ControlPoints().assign(points.begin(), points.end());
    return mesh;
  }

  // Corners are indexes of control points and are passed on unchecked; one test relies on this to
  // give polygons to a mesh that has no points at all.
  static void AddPolygon(KFbxMesh* mesh, const std::vector<int>& corners) {
    mesh->StartPolygon(-1, -1, 0, true);
    for (int c : corners) mesh->AppendPolygonVertex(c, -1);
  }

  // Writes binary and reads the tree back.
  const FbxRecord& Write() {
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void. After a failure the test goes on, and its own ASSERT_NE on the looked-up
    // record stops it.
    EXPECT_TRUE(Export(kBinary61, path));
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(path, root_, FbxReadOptions::Strict())) << reader.Error();
    return root_;
  }

  // Fits the 6.1 layout, where an object's first value is its "Kind::name" text. In 7.4 files an
  // id comes first and the name second, so tests of that format search for themselves. Returns the
  // first match, or null; the pointer leads into root_ and dies when root_ is read or assigned
  // again.
  const FbxRecord* Object(const std::string& kind, const std::string& name) const {
    const FbxRecord* objects = root_.Find("Objects");
    if (!objects) return nullptr;
    for (const FbxRecord& r : objects->children)
      if (r.name == kind && !r.values.empty() && r.values[0].Text() == name) return &r;
    return nullptr;
  }

  // The names of a record's children after its "Culling" (the mesh content).
  static std::vector<std::string> ContentNames(const FbxRecord& model) {
    // Everything up to and including "Culling" belongs to the node, so the list starts just behind
    // it. A record without that child gives an empty list, the same answer as a node without mesh
    // content.
    std::vector<std::string> names = model.ChildNames();
    const auto culling = std::find(names.begin(), names.end(), "Culling");
    return std::vector<std::string>(culling == names.end() ? names.end() : culling + 1, names.end());
  }

  // Names in file order, so a comparison checks the order of the rows as well as their presence.
  // The first value of a row is its property's name.
  std::vector<std::string> PropertyNames(const FbxRecord& object) const {
    std::vector<std::string> out;
    if (const FbxRecord* p = object.Find("Properties60"))
      for (const FbxRecord& r : p->children) out.push_back(TextOf(&r));
    return out;
  }
  // Finds a row by its name, or null. The tests read the property's value from position 3 of the
  // row on: a number there alone, a colour's components at 3, 4 and 5.
  static const FbxRecord* Property(const FbxRecord& object, const std::string& name) {
    if (const FbxRecord* p = object.Find("Properties60"))
      for (const FbxRecord& r : p->children)
        if (TextOf(&r) == name) return &r;
    return nullptr;
  }

  // The tree of the last file read. Record pointers handed out by Object and Property point into
  // it.
  FbxRecord root_;
};

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

struct PolygonCase {
  // Used as the suffix of the test's name, so gtest wants it unique within the table and made of
  // letters, digits and underscores only.
  const char* name;
  std::vector<std::vector<int>> polygons;
  // The corners of all polygons run together into one list, with the last corner of each written
  // as its complement to mark the end.
  std::vector<int64_t> expected;
};

class PolygonIndices : public MeshRecords, public ::testing::WithParamInterface<PolygonCase> {};

// The complement of i is -i - 1, so 2 becomes -3 and 7 becomes -8. Plain negation would not do: a
// polygon ending on point 0 would carry no sign, while its complement is -1.
TEST_P(PolygonIndices, LastCornerOfEachPolygonIsComplemented) {
  // Eight points, because the cases use indexes 0 to 7. Their positions play no part.
  KFbxMesh* mesh = AddMesh("m", std::vector<Double4>(8, Double4{0, 0, 0, 1}));
  for (const auto& p : GetParam().polygons) AddPolygon(mesh, p);
  Write();
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Ints(model->Find("PolygonVertexIndex")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PolygonIndices,
                         ::testing::Values(PolygonCase{"Triangle", {{0, 1, 2}}, {0, 1, -3}},
                                           PolygonCase{"EndsOnPointZero", {{1, 2, 0}}, {1, 2, -1}},
                                           PolygonCase{
                                               "TriangleAndQuad", {{5, 6, 7}, {0, 1, 2, 3}}, {5, 6, -8, 0, 1, 2, -4}},
                                           PolygonCase{"ThreeQuadsAllEndingOnZero",
                                                       {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 1, 2, 0}},
                                                       {1, 2, 3, -1, 4, 5, 6, -1, 7, 1, 2, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeshRecords, VerticesGoThroughThePivotAndTheFourthComponentIsDropped) {
  KFbxMesh* mesh = AddMesh("m", {{1, 2, 3, 1}, {-4, 0.5, 6, 7}});
  Matrix44 pivot{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};  // 90 degrees about Z, moved
  mesh->SetPivot(pivot);
  AddPolygon(mesh, {0, 1, 0});
  Write();
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Numbers(model->Find("Vertices")), (std::vector<double>{8, 21, 33, 9.5, 16, 36}));
  EXPECT_EQ(Ints(model->Find("GeometryVersion")), std::vector<int64_t>{124});
  EXPECT_EQ(model->values.at(1).Text(), "Mesh");
}

// Having control points decides whether any mesh content is written. Here the polygon's corners
// point at nothing and the UV set hangs on a layer, yet neither brings out a record; the Model
// record itself is still there.
TEST_F(MeshRecords, EmptyControlPointsWriteNoMeshContentEvenWithPolygonsAndLayers) {
  KFbxMesh* mesh = AddMesh("m", {});
  AddPolygon(mesh, {0, 1, 2});
  auto* uv = m->CreateLayerElement<LayerElementUV>("map1");
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, uv, ChannelSlot::UV);
  Write();
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(ContentNames(*model), std::vector<std::string>{});
}

// The counterpart of the case above: one point is enough for content. Without polygons there is no
// "PolygonVertexIndex", and the UV block, being Direct, has no "UVIndex" either.
TEST_F(MeshRecords, MeshWithoutPolygonsWritesVerticesVersionAndLayers) {
  KFbxMesh* mesh = AddMesh("m", {{1, 1, 1, 1}});
  mesh->AddLayer();
  auto* uv = m->CreateLayerElement<LayerElementUV>("map1");
  uv->SetMapping(eByPolygonVertex);
  uv->SetReference(eDirect);
  uv->DirectArray().push_back({0.25, 0.75});
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, uv, ChannelSlot::UV);
  Write();
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(ContentNames(*model), (std::vector<std::string>{"Vertices", "GeometryVersion", "LayerElementUV", "Layer"}));
  const FbxRecord* block = model->Find("LayerElementUV");
  EXPECT_EQ(block->ChildNames(),
            (std::vector<std::string>{"Version", "Name", "MappingInformationType", "ReferenceInformationType", "UV"}));
  EXPECT_EQ(TextOf(block->Find("Name")), "map1");
  EXPECT_EQ(TextOf(block->Find("ReferenceInformationType")), "Direct");
  EXPECT_EQ(Numbers(block->Find("UV")), (std::vector<double>{0.25, 0.75}));
}

// Layers 0 and 2 filled, 1 empty: "Layer" 0 and 1. A UV set referenced by
// Index has no block and its entry says TypedIndex 0; a material element
// mapped AllSame writes one value.
TEST_F(MeshRecords, LayerNumbersCloseUpAndSkippedElementsAnswerTypedIndexZero) {
  // Two triangles give six corners, which the UV indexes below cover one by one, and two polygons,
  // for which the material element stores two indexes.
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  AddPolygon(mesh, {0, 1, 2});
  AddPolygon(mesh, {2, 1, 0});
  mesh->AddLayer();
  mesh->AddLayer();
  // Two layers were added to the one the mesh already had. The test fills number 2, so it must not
  // go on with fewer.
  ASSERT_EQ(mesh->LayerCount(), 3);
  auto* material = m->CreateObject<KFbxSurfacePhong>("p");
  auto* materials = m->CreateLayerElement<LayerElementMaterial>("");
  materials->SetMapping(eAllSame);
  materials->SetReference(eIndexToDirect);
  materials->DirectArray().push_back(material);
  // Two indexes are stored although AllSame needs one, so that the single value expected in
  // "Materials" shows the writer cutting the list down.
  materials->IndexArray() = {0, 0};
  auto* direct = m->CreateLayerElement<LayerElementUV>("a");
  direct->SetMapping(eByPolygonVertex);
  direct->SetReference(eIndexToDirect);
  direct->DirectArray() = {{0, 0}, {1, 0}, {0, 1}};
  direct->IndexArray() = {0, 1, 2, 2, 1, 0};
  // Only the reference mode is set: being by Index is what keeps this set from getting a block,
  // although its layer still lists it.
  auto* indexed = m->CreateLayerElement<LayerElementUV>("b");
  indexed->SetReference(eIndex);
  mesh->LayerAt(0)->SetElementOf(eKindMaterials, materials);
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, indexed, ChannelSlot::UV);
  mesh->LayerAt(2)->SetElementOf(eKindDiffuse, direct, ChannelSlot::UV);
  Write();
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  // Two "Layer" records for three layers, as the empty middle one is passed over, and a single
  // "LayerElementUV", the one from layer 2. Blocks come before the layers that refer to them.
  EXPECT_EQ(ContentNames(*model),
            (std::vector<std::string>{"Vertices", "PolygonVertexIndex", "GeometryVersion", "LayerElementUV",
                                      "LayerElementMaterial", "Layer", "Layer"}));
  EXPECT_EQ(Ints(model->Find("LayerElementUV")), std::vector<int64_t>{0});
  EXPECT_EQ(Ints(model->Find("LayerElementUV")->Find("UVIndex")), (std::vector<int64_t>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(Ints(model->Find("LayerElementMaterial")->Find("Materials")), std::vector<int64_t>{0});
  std::vector<std::string> layers;
  // Puts each Layer record into one line of text, its number followed by type/TypedIndex for every
  // entry, so that numbering, entry order and indexes are compared in one go.
  for (const FbxRecord& r : model->children) {
    if (r.name != "Layer") continue;
    std::string text = std::to_string(r.values.at(0).integer) + ":";
    for (const FbxRecord& e : r.children)
      if (e.name == "LayerElement")
        text += " " + TextOf(e.Find("Type")) + "/" + std::to_string(e.Find("TypedIndex")->values.at(0).integer);
    layers.push_back(text);
  }
  // The UV entry of layer 0 says 0 because its set has no block; the entry of layer 1 says 0
  // because its block is the first of its type. The numbers agree for different reasons.
  EXPECT_EQ(layers, (std::vector<std::string>{"0: LayerElementMaterial/0 LayerElementUV/0", "1: LayerElementUV/0"}));
}

// A material or texture element mapped AllSame holds one index. 7.4 files
// write that one for both; 6.1 files write one material index but every
// stored texture index, as they always have.
TEST_F(MeshRecords, AllSameTextureIndicesAreOneIn74AndEveryStoredOneIn61) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  AddPolygon(mesh, {0, 1, 2});
  AddPolygon(mesh, {2, 1, 0});
  auto* material = m->CreateObject<KFbxSurfacePhong>("p");
  auto* texture = m->CreateObject<KFbxTexture>("t");
  auto* materials = m->CreateLayerElement<LayerElementMaterial>("");
  auto* textures = m->CreateLayerElement<LayerElementTexture>("Diffuse Texture");
  materials->DirectArray().push_back(material);
  textures->DirectArray().push_back(texture);
  // The list's type is spelled out because the two pointers have different types; as pointers to
  // their common base one loop can set up both.
  for (LayerElement* e : std::initializer_list<LayerElement*>{materials, textures}) {
    e->SetMapping(eAllSame);
    e->SetReference(eIndexToDirect);
    // Two equal indexes, so that "one index" and "every stored index" give different lists: {0}
    // against {0, 0}.
    e->IndexArray() = {0, 0};
  }
  mesh->LayerAt(0)->SetElementOf(eKindMaterials, materials);
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, textures);
  const struct {
    FbxFileFormat format;
    std::vector<int64_t> materials, textures;
  } cases[] = {{kBinary61, {0}, {0, 0}}, {kAscii61, {0}, {0, 0}}, {kBinary74, {0}, {0}}, {kAscii74, {0}, {0}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Export(c.format, path)) << c.format;
    FbxRecord root;
    FbxReader reader;
    ASSERT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    // Searches the whole tree depth first, since the element blocks sit under the Model in 6.1
    // files and under a Geometry in 7.4 files. It is a std::function because a plain lambda cannot
    // call itself by name.
    std::function<const FbxRecord*(const FbxRecord&, const char*)> find = [&](const FbxRecord& r,
                                                                              const char* name) -> const FbxRecord* {
      if (r.name == name) return &r;
      for (const FbxRecord& child : r.children)
        if (const FbxRecord* f = find(child, name)) return f;
      return nullptr;
    };
    // Evens out the two ways of storing numbers: one array value, or a value for each number. A
    // missing record gives -99, which no case expects, so it cannot pass for an empty or a
    // matching list.
    const auto indices = [&](const char* name) {
      const FbxRecord* r = find(root, name);
      if (!r) return std::vector<int64_t>{-99};
      return !r->values.empty() && r->values[0].IsArray() ? r->values[0].Integers() : Ints(r);
    };
    EXPECT_EQ(indices("Materials"), c.materials) << c.format;
    EXPECT_EQ(indices("TextureId"), c.textures) << c.format;
  }
}

TEST(LayerElements, ColoursBuiltFromNumbersAreClamped) {
  // One component above 1, one below 0, one inside the range and an alpha above 1: only 0.5 comes
  // through unchanged.
  const KFbxColor c(1.2, -0.1, 0.5, 2);
  EXPECT_EQ(c.red, 1.0);
  EXPECT_EQ(c.green, 0.0);
  EXPECT_EQ(c.blue, 0.5);
  EXPECT_EQ(c.alpha, 1.0);
}

// Colours and UVs kept packed (as the modeller gives them: 8 bits a colour
// component, float UVs with v from the top), and normals kept as floats, are
// widened when written: after those held as doubles, in every format, with
// the values an importer would have got from doubles.
TEST_F(MeshRecords, PackedColoursAndUVsFollowTheDirectOnesInEveryFormat) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  AddPolygon(mesh, {0, 1, 2});
  auto* colors = m->CreateLayerElement<LayerElementColor>("");
  colors->SetMapping(eByPolygonVertex);
  colors->SetReference(eIndexToDirect);
  colors->DirectArray() = {KFbxColor(0.3, 0.6, 0.9, 1)};
  // Red is the lowest byte. 0x80FF4001 therefore reads as red 1, green 0x40 = 64, blue 255 and
  // alpha 0x80 = 128, each divided by 255 when written; 0xFF000000 is opaque black.
  colors->PackedArray() = {0xFF000000u, 0x80FF4001u};  // bytes red, green, blue, alpha
  // Indexes count through the direct values first and then the packed ones: 0 is the direct
  // colour, 1 and 2 the packed. The first corner thus takes the second packed colour. The indexes
  // must reach the file unchanged, which holds only if the packed values are written after the
  // direct ones.
  colors->IndexArray() = {2, 0, 1};
  mesh->LayerAt(0)->SetElementOf(eKindVertexColors, colors);
  ASSERT_EQ(colors->ColorCount(), 3u);
  auto* uvs = m->CreateLayerElement<LayerElementUV>("map1");
  uvs->SetMapping(eByPolygonVertex);
  uvs->SetReference(eIndexToDirect);
  uvs->DirectArray() = {Double2{0.5, 0.25}};
  // Only packed UVs have their v turned over: {1, 0} is written as (1, 1), while the direct (0.5,
  // 0.25) above stays as it is.
  uvs->PackedArray() = {{0.1f, 0.2f}, {1.0f, 0.0f}};
  uvs->IndexArray() = {2, 0, 1};
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, uvs, ChannelSlot::UV);
  ASSERT_EQ(uvs->UVCount(), 3u);
  auto* normals = m->CreateLayerElement<LayerElementNormal>("");
  normals->SetMapping(eByPolygonVertex);
  // The direct normal has four components and the packed ones three; all are written as three, so
  // three normals make nine numbers.
  normals->DirectArray() = {Double4{0, 0, 1, 0}};
  normals->PackedArray() = {{0.6f, 0.8f, 0}, {0, -0.1f, 0.3f}};
  mesh->LayerAt(0)->SetElementOf(eKindNormals, normals);
  ASSERT_EQ(normals->NormalCount(), 3u);

  // What to look for in one element block: its name, the records of its values and indexes, and
  // the values wanted, direct ones first. A null index says that the block must have none.
  // Expected values that began as floats are widened from the float, because 0.1f as a double is
  // not 0.1.
  struct Element {
    const char* name;
    const char* values;
    const char* index;
    std::vector<double> expected;
  } elements[] = {
      {"LayerElementColor",
       "Colors",
       "ColorIndex",
       {0.3, 0.6, 0.9, 1, 0, 0, 0, 1, 1 / 255.0, 64 / 255.0, 1, 128 / 255.0}},
      // v flips in double, from the float the host gave.
      {"LayerElementUV",
       "UV",
       "UVIndex",
       {0.5, 0.25, static_cast<double>(0.1f), 1.0 - static_cast<double>(0.2f), 1, 1}},
      // Direct normals: no index array is written.
      {"LayerElementNormal",
       "Normals",
       nullptr,
       {0, 0, 1, static_cast<double>(0.6f), static_cast<double>(0.8f), 0, 0, static_cast<double>(-0.1f),
        static_cast<double>(0.3f)}},
  };
  // Writer formats: 6.1 binary and ASCII, 7.4 binary and ASCII.
  for (const FbxFileFormat& format : {kBinary61, kAscii61, kBinary74, kAscii74}) {
    ASSERT_TRUE(Export(format, path)) << format;
    FbxRecord root;
    FbxReader reader;
    ASSERT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    for (const Element& wanted : elements) {
      // Depth first through the whole tree, so that the same search finds the block wherever the
      // format puts it.
      std::function<const FbxRecord*(const FbxRecord&)> find = [&](const FbxRecord& r) -> const FbxRecord* {
        if (r.name == wanted.name) return &r;
        for (const FbxRecord& c : r.children)
          if (const FbxRecord* f = find(c)) return f;
        return nullptr;
      };
      const FbxRecord* element = find(root);
      ASSERT_NE(element, nullptr) << format << " " << wanted.name;
      const FbxRecord* values = element->Find(wanted.values);
      const FbxRecord* index = wanted.index ? element->Find(wanted.index) : nullptr;
      // A missing index record is accepted only where the table names none; where it names one,
      // both records must be there before they are read below.
      ASSERT_TRUE(values && (index || !wanted.index)) << format << " " << wanted.name;
      // Taken from the record itself and not from the format: the numbers are either one array
      // value or a value each. The index record is then read in the same way as the values.
      const bool array = !values->values.empty() && values->values[0].IsArray();
      std::vector<double> written;
      if (array) {
        written = values->values[0].Numbers();
      } else {
        // 6.1 text writes whole numbers as integers.
        for (const FbxValue& v : values->values)
          written.push_back(v.IsInteger() ? static_cast<double>(v.integer) : v.number);
      }
      ASSERT_EQ(written.size(), wanted.expected.size()) << format << " " << wanted.name;
      // Binary keeps every bit; text keeps 15 significant digits in 6.1.
      const double tolerance = reader.IsBinary() ? 0 : 1e-14;
      // With a tolerance of 0 EXPECT_NEAR asks for equality, so binary files are held to the exact
      // doubles. The sizes were asserted equal before, which keeps the loop inside both lists.
      for (size_t i = 0; i < written.size(); ++i)
        EXPECT_NEAR(written[i], wanted.expected[i], tolerance) << format << " " << wanted.name << " @" << i;
      if (!index) {
        EXPECT_EQ(element->children.size(), 5u) << format << " " << wanted.name;  // the head and the values only
        continue;
      }
      EXPECT_EQ(array ? index->values[0].Integers() : Ints(index), (std::vector<int64_t>{2, 0, 1})) << format;
    }
  }
}

// A mesh without polygons given the export run's elements (UVs and colours by
// corner, materials and textures by polygon: all empty) and normals by
// control point; and a mesh without control points given the same. In every
// format no element block is empty: the normals are written, the rest is
// left out with its layer entries. The 6.1 "Definitions" counts as
// geometries the meshes whose content it writes: not the one without
// control points, which writes none.
TEST_F(MeshRecords, ElementsThatWouldBeEmptyAreLeftOutInEveryFormat) {
  // Gives a mesh a layer of its own with four elements that have mapping and reference but no
  // values or indexes, as a run over a mesh without polygons would leave them.
  const auto giveElements = [&](KFbxMesh* mesh) {
    KFbxLayer* layer = mesh->LayerAt(mesh->AddLayer());
    auto* uvs = m->CreateLayerElement<LayerElementUV>("map1");
    auto* colors = m->CreateLayerElement<LayerElementColor>("");
    auto* materials = m->CreateLayerElement<LayerElementMaterial>("");
    auto* textures = m->CreateLayerElement<LayerElementTexture>("Diffuse Texture");
    for (LayerElement* e : std::initializer_list<LayerElement*>{uvs, colors, materials, textures}) {
      e->SetMapping(e == uvs || e == colors ? eByPolygonVertex : eByPolygon);
      e->SetReference(eIndexToDirect);
    }
    // The UV set and the textures share the diffuse channel but lie in different slots of it, so
    // the second call for this channel does not push out the first.
    layer->SetElementOf(eKindDiffuse, uvs, ChannelSlot::UV);
    layer->SetElementOf(eKindVertexColors, colors);
    layer->SetElementOf(eKindMaterials, materials);
    layer->SetElementOf(eKindDiffuse, textures);
  };
  KFbxMesh* hollow = AddMesh("hollow", {{1, 2, 3, 1}, {4, 5, 6, 1}});
  giveElements(hollow);
  auto* normals = m->CreateLayerElement<LayerElementNormal>("");
  normals->SetMapping(eByControlPoint);
  // One normal for each of the two control points. They do not depend on polygons, so this is the
  // only element with something to write.
  normals->DirectArray() = {{0, 0, 1, 0}, {0, 1, 0, 0}};
  hollow->LayerAt(0)->SetElementOf(eKindNormals, normals);
  giveElements(AddMesh("none", {}));

  for (const FbxFileFormat& format : {kBinary61, kAscii61, kBinary74, kAscii74}) {
    SCOPED_TRACE(format);
    const bool v7 = format.version == FbxFileVersion::kFbx74;
    ASSERT_TRUE(Export(format, path));
    FbxReader reader;
    // Read straight into the fixture's root_ and not through Write, which exports 6.1 binary only;
    // Object then works on this tree for the 6.1 formats.
    ASSERT_TRUE(reader.ReadTree(path, root_, FbxReadOptions::Strict())) << reader.Error();
    // The mesh content of a node: its Model record in 6.1, the Geometry
    // connected to its Model in 7.4.
    const auto content = [&](const std::string& node) -> const FbxRecord* {
      if (!v7) return Object("Model", "Model::" + node);
      // In 7.4 files the way goes over ids: take the Model by its name in the second value, find
      // the connections whose parent (third value) is the Model's id, and return the Geometry
      // whose id is the child (second value). A connection with other than three values, such as
      // one to a property, is skipped.
      const FbxRecord* model = nullptr;
      for (const FbxRecord& r : root_.Find("Objects")->children)
        if (r.name == "Model" && r.values.size() > 1 && r.values[1].Text() == "Model::" + node) model = &r;
      if (!model) return nullptr;
      for (const FbxRecord& c : root_.Find("Connections")->children) {
        if (c.values.size() != 3 || c.values[2].integer != model->values.at(0).integer) continue;
        for (const FbxRecord& g : root_.Find("Objects")->children)
          if (g.name == "Geometry" && g.values.at(0).integer == c.values[1].integer) return &g;
      }
      return nullptr;
    };
    // Lists element blocks by name and layer entries as "Layer " plus their type, in file order.
    // An entry left behind without its block, or a block without its entry, would therefore show
    // in the comparison.
    const auto layerNames = [](const FbxRecord& mesh) {
      std::vector<std::string> names;
      for (const FbxRecord& r : mesh.children) {
        // rfind from position 0 asks whether the name starts with "LayerElement"; the plain
        // "Layer" records are shorter and fall through to the next test.
        if (r.name.rfind("LayerElement", 0) == 0) names.push_back(r.name);
        if (r.name != "Layer") continue;
        for (const FbxRecord& e : r.children)
          if (e.name == "LayerElement") names.push_back("Layer " + TextOf(e.Find("Type")));
      }
      return names;
    };
    const FbxRecord* h = content("hollow");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(layerNames(*h), (std::vector<std::string>{"LayerElementNormal", "Layer LayerElementNormal"}));
    const FbxRecord* n = content("none");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(layerNames(*n), std::vector<std::string>{});
    // 7.4 writes the geometry without control points whole (empty arrays).
    if (v7) {
      EXPECT_TRUE(n->Find("Vertices") && n->Find("PolygonVertexIndex"));
    }

    // Stays 0 if the definitions name no Geometry type. 7.4 counts both meshes, since it writes a
    // Geometry for each; 6.1 counts only the one with points.
    int64_t declared = 0;
    for (const FbxRecord& type : root_.Find("Definitions")->children)
      if (type.name == "ObjectType" && TextOf(&type) == "Geometry") declared = type.Find("Count")->values.at(0).integer;
    EXPECT_EQ(declared, v7 ? 2 : 1);
    // Emptied so that the next format's checks cannot find records of this one. The pointers h and
    // n end here too.
    root_ = FbxRecord();
  }
}

// A manager must refuse an element of another manager and set the error, leaving the element for
// its owner. The second call to the owner passes a pointer to an element that is gone already and
// must answer false as well, so ownership has to be settled without reading the element.
TEST(LayerElements, ManagerDestroysOnlyWhatItCreated) {
  KFbxSdkManager* a = KFbxSdkManager::CreateManager();
  KFbxSdkManager* b = KFbxSdkManager::CreateManager();
  auto* e = a->CreateLayerElement<LayerElementColor>("");
  EXPECT_FALSE(b->DestroyLayerElement(e));
  EXPECT_EQ(b->Error().Code(), ErrorCode::kNotOwnedByManager);
  EXPECT_TRUE(a->DestroyLayerElement(e));
  EXPECT_FALSE(a->DestroyLayerElement(e));
  EXPECT_EQ(a->LayerElementCount(LayerElement::eColor), 0);
  a->DestroyManager();
  b->DestroyManager();
}

// ---------------------------------------------------------------------------
// Materials and textures tied to the node by the pre-write pass
// ---------------------------------------------------------------------------

TEST_F(MeshRecords, IndicesBecomePositionsAmongTheNodesMaterialsAndOutOfRangeOnesMinusOne) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  // Four polygons, one for each of the four indexes below.
  for (int i = 0; i < 4; ++i) AddPolygon(mesh, {0, 1, 2});
  auto* a = m->CreateObject<KFbxSurfaceLambert>("a");
  auto* b = m->CreateObject<KFbxSurfacePhong>("b");
  // b is on the node already, so it comes first among its materials.
  mesh->Node()->AddSource(b);
  auto* materials = m->CreateLayerElement<LayerElementMaterial>("");
  materials->SetMapping(eByPolygon);
  materials->SetReference(eIndexToDirect);
  materials->DirectArray() = {a, b, a};  // a listed twice: connected once
  // The node's materials end up as b, a. Index 0 means a, now at position 1; index 1 means b, at
  // position 0; 7 lies beyond the three listed materials and -1 names none, so both become -1. The
  // result is 1, 0, -1, -1.
  materials->IndexArray() = {0, 1, 7, -1};
  mesh->LayerAt(0)->SetElementOf(eKindMaterials, materials);
  Write();
  EXPECT_EQ(mesh->Node()->SourceCount(KFbxSurfaceMaterial::StaticClassId()), 2);
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Ints(model->Find("LayerElementMaterial")->Find("Materials")), (std::vector<int64_t>{1, 0, -1, -1}));
  EXPECT_NE(Object("Material", "Material::a"), nullptr);
  EXPECT_NE(Object("Material", "Material::b"), nullptr);
}

// The order of the channels in the pass decides, not the order in which the elements were set:
// diffuse is set first here, yet the channel 10 texture becomes source 0. The written "TextureId"
// values follow these positions, so a change of that order changes the files.
TEST_F(MeshRecords, ChannelTenTexturesComeBeforeTheDiffuseOnesAmongTheNodesSources) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  AddPolygon(mesh, {0, 1, 2});
  auto* diffuse = m->CreateObject<KFbxTexture>("diffuse");
  auto* emissive = m->CreateObject<KFbxTexture>("emissive");
  diffuse->SetFilePath("d.png");
  emissive->SetFilePath("e.png");
  for (auto [channel, texture] : {std::pair<int, KFbxTexture*>{3, diffuse}, {10, emissive}}) {
    auto* e = m->CreateLayerElement<LayerElementTexture>("t");
    e->SetMapping(eByPolygon);
    e->SetReference(eDirect);  // made IndexToDirect by the pass
    e->DirectArray().push_back(texture);
    mesh->LayerAt(0)->SetElementOf(channel, e);
  }
  Write();
  const KFbxNode* node = mesh->Node();
  ASSERT_EQ(node->SourceCount(KFbxTexture::StaticClassId()), 2);
  EXPECT_EQ(node->SourceAt(KFbxTexture::StaticClassId(), 0), emissive);
  const FbxRecord* model = Object("Model", "Model::m");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Ints(model->Find("LayerElementTexture")->Find("TextureId")), std::vector<int64_t>{1});
  EXPECT_EQ(Ints(model->Find("LayerElementEmissive_Textures")->Find("TextureId")), std::vector<int64_t>{0});
  EXPECT_EQ(TextOf(model->Find("LayerElementTexture")->Find("BlendMode")), "Translucent");
}

// The derived rows are worked out from colour and factor: Diffuse is (0.5, 0.25, 1) times 0.5 =
// (0.25, 0.125, 0.5), and Opacity is 1 - 0.75 * 1 = 0.25. They follow the material's own eleven
// properties in the record, fifteen rows in all.
TEST_F(MeshRecords, LambertRecordCarriesDerivedPropertiesOnlyWhileWritten) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}});
  auto* lambert = m->CreateObject<KFbxSurfaceLambert>("skin");
  lambert->FindProperty("TransparentColor").Set(Double3{0.75, 0.75, 0.75});
  lambert->FindProperty("TransparencyFactor").Set(1.0);
  lambert->FindProperty("DiffuseColor").Set(Double3{0.5, 0.25, 1});
  lambert->FindProperty("DiffuseFactor").Set(0.5);
  mesh->Node()->AddSource(lambert);
  ASSERT_EQ(lambert->PropertyCount(), 11);
  Write();
  // Counted again after the export: the four derived properties must not stay on the material, or
  // a second export would start from a changed scene.
  EXPECT_EQ(lambert->PropertyCount(), 11);
  const FbxRecord* record = Object("Material", "Material::skin");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->values.at(1).Text(), "");
  EXPECT_EQ(TextOf(record->Find("ShadingModel")), "lambert");
  EXPECT_EQ(Ints(record->Find("MultiLayer")), std::vector<int64_t>{0});
  EXPECT_EQ(PropertyNames(*record),
            (std::vector<std::string>{"ShadingModel", "MultiLayer", "EmissiveColor", "EmissiveFactor", "AmbientColor",
                                      "AmbientFactor", "DiffuseColor", "DiffuseFactor", "Bump", "TransparentColor",
                                      "TransparencyFactor", "Emissive", "Ambient", "Diffuse", "Opacity"}));
  const FbxRecord* diffuse = Property(*record, "Diffuse");
  ASSERT_NE(diffuse, nullptr);
  EXPECT_EQ(
      std::vector<double>({diffuse->values.at(3).number, diffuse->values.at(4).number, diffuse->values.at(5).number}),
      (std::vector<double>{0.25, 0.125, 0.5}));
  EXPECT_EQ(Property(*record, "Opacity")->values.at(3).number, 0.25);
}

// Reflectivity is the colour times the factor squared: 0.5 * 0.5 * 0.5 = 0.125, where taking the
// factor once would give 0.25. The second material keeps its defaults and shows the values written
// when nothing is set.
TEST_F(MeshRecords, PhongReflectivityTakesTheFactorTwice) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}});
  auto* shiny = m->CreateObject<KFbxSurfacePhong>("shiny");
  shiny->FindProperty("ReflectionColor").Set(Double3{0.5, 0.5, 0.5});
  shiny->FindProperty("ReflectionFactor").Set(0.5);
  auto* plain = m->CreateObject<KFbxSurfacePhong>("plain");
  mesh->Node()->AddSource(shiny);
  mesh->Node()->AddSource(plain);
  Write();
  const FbxRecord* s = Object("Material", "Material::shiny");
  const FbxRecord* p = Object("Material", "Material::plain");
  ASSERT_TRUE(s && p);
  EXPECT_EQ(TextOf(s->Find("ShadingModel")), "phong");
  EXPECT_EQ(Property(*s, "Reflectivity")->values.at(3).number, 0.125);
  EXPECT_EQ(Property(*p, "Reflectivity")->values.at(3).number, 0.0);
  EXPECT_EQ(Property(*p, "Shininess")->values.at(3).number, 20.0);
  EXPECT_EQ(PropertyNames(*p).size(), 16u + 7u);
}

TEST_F(MeshRecords, TextureGetsAVideoNamedAfterItAndARelativePath) {
  KFbxMesh* mesh = AddMesh("m", {{0, 0, 0, 1}});
  auto* wood = m->CreateObject<KFbxTexture>("wood_tex");
  const std::string folder = test::TestDir();
  ASSERT_TRUE(wood->SetFilePath(folder + "tex/wood.bmp"));
  // An empty path is refused and leaves the earlier one in place, as the "FileName" checked below
  // shows.
  EXPECT_FALSE(wood->SetFilePath(""));
  auto* given = m->CreateObject<KFbxTexture>("given_tex");
  given->SetFilePath(folder + "given.png");
  // A texture that already has a video takes its media name from that video, and the export must
  // not make another for it.
  auto* video = m->CreateObject<KFbxVideo>("clip");
  given->AddSource(video);
  EXPECT_EQ(given->MediaName(), "clip");
  mesh->Node()->AddSource(wood);
  mesh->Node()->AddSource(given);
  Write();
  // One video was made for wood_tex during the export and one is the clip given by hand.
  EXPECT_EQ(scene->VideoCount(), 2);  // given_tex keeps its own video
  const FbxRecord* texture = Object("Texture", "Texture::wood_tex");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->values.at(1).Text(), "TextureVideoClip");
  EXPECT_EQ(texture->ChildNames(), (std::vector<std::string>{"Type", "Version", "TextureName", "Properties60", "Media",
                                                             "FileName", "RelativeFilename", "ModelUVTranslation",
                                                             "ModelUVScaling", "Texture_Alpha_Source", "Cropping"}));
  EXPECT_EQ(TextOf(texture->Find("Media")), "Video::wood_tex");
  EXPECT_EQ(TextOf(texture->Find("FileName")), folder + "tex/wood.bmp");
  // Relative to the folder of the written file, and with backslashes, although the full path next
  // to it keeps the slashes it was given.
  EXPECT_EQ(TextOf(texture->Find("RelativeFilename")), "tex\\wood.bmp");
  const FbxRecord* clip = Object("Video", "Video::wood_tex");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(TextOf(clip->Find("RelativeFilename")), "tex\\wood.bmp");
  EXPECT_EQ(Property(*clip, "Path")->values.at(3).Text(), folder + "tex/wood.bmp");
  EXPECT_NE(Object("Video", "Video::clip"), nullptr);
}

// ---------------------------------------------------------------------------
// Relative paths
// ---------------------------------------------------------------------------

struct PathCase {
  const char* name;
  // The document is the path of a file, not of a folder: its last part is dropped before the two
  // paths are compared.
  std::string file, document, expected;
  // Stands in for the process's current directory, so results do not depend on where the tests
  // run. Cases with POSIX paths, or with another drive or share, bring their own.
  std::string currentDirectory = "C:\\work";
};

// Named in test output by its name, not by its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class RelativePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RelativePaths, OpenFromTheDocumentsFolder) {
  // Relative inputs are first completed from the current directory. "C:tex/wood.bmp" with
  // "C:\work" becomes C:\work\tex\wood.bmp, and seen from C:/out that is one step up and down
  // again: ..\work\tex\wood.bmp.
  EXPECT_EQ(RelativePathOf(GetParam().file, GetParam().document, GetParam().currentDirectory), GetParam().expected);
}

// 245 characters, so the file's path has 253. The relative result has 253 as well, and joined to
// "C:/out/" it comes to 260.
const std::string kLongFolder = "C:/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/";

// With a common root the result climbs out of the document's folder, one ".." a level, and goes
// down to the file: from C:/models/out to C:/models/tex is ..\tex. Without one, as between two
// drives or a share and a drive, the full path comes back. Either way the separators are
// backslashes, for POSIX paths too.
INSTANTIATE_TEST_SUITE_P(
    Table, RelativePaths,
    ::testing::Values(
        PathCase{"SiblingFolder", "C:/models/tex/wood.bmp", "C:/models/out/a.fbx", "..\\tex\\wood.bmp"},
        PathCase{"OtherDrive", "D:/tex/wood.bmp", "C:/models/out/a.fbx", "D:\\tex\\wood.bmp"},
        PathCase{"Backslashes", "C:\\models\\tex\\wood.bmp", "C:\\models\\a.fbx", "tex\\wood.bmp"},
        PathCase{"MixedSlashesAndCase", "C:\\Models/TEX\\wood.bmp", "C:/models/tex/a.fbx", "wood.bmp"},
        PathCase{"DotsInThePath", "C:/models/./x/../tex/wood.bmp", "C:/models/out/a.fbx", "..\\tex\\wood.bmp"},
        PathCase{"NetworkShareAgainstDrive", "\\\\server\\share\\tex\\wood.bmp", "C:/out/a.fbx",
                 "\\\\server\\share\\tex\\wood.bmp"},
        PathCase{"SameNetworkShare", "\\\\server\\share\\tex\\wood.bmp", "\\\\server\\share\\out\\a.fbx",
                 "..\\tex\\wood.bmp"},
        PathCase{"JapaneseFolders", "C:/モデル/テクスチャ/木.bmp", "C:/モデル/出力/a.fbx", "..\\テクスチャ\\木.bmp"},
        PathCase{"RelativeFile", "tex/wood.bmp", "C:/work/a.fbx", "tex\\wood.bmp"},
        PathCase{"LongerThan259", kLongFolder + "wood.bmp", "C:/out/a.fbx",
                 "..\\" + std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\wood.bmp"},
        // Letter case tells folders apart where the file system does: on
        // POSIX, but not on a drive or a share.
        PathCase{"PosixCaseDiffers", "/home/u/Tex/wood.bmp", "/home/u/tex/a.fbx", "..\\Tex\\wood.bmp", "/home/u"},
        PathCase{"PosixSameCase", "/home/u/tex/wood.bmp", "/home/u/tex/a.fbx", "wood.bmp", "/home/u"},
        PathCase{"PosixRelativeCaseDiffers", "Tex/wood.bmp", "tex/a.fbx", "..\\Tex\\wood.bmp", "/home/u"},
        PathCase{"DriveLetterCase", "c:/models/wood.bmp", "C:/models/a.fbx", "wood.bmp"},
        PathCase{"ShareCase", "//Server/Share/tex/wood.bmp", "\\\\server\\share\\out\\a.fbx", "..\\tex\\wood.bmp"},
        // A colon inside a POSIX name is no drive.
        PathCase{"PosixColonInAName", "/home/u/a:b/wood.bmp", "/home/u/out/a.fbx", "..\\a:b\\wood.bmp", "/home/u"},
        // "C:wood.bmp" is in the current directory of drive C:, known only
        // when that is the current directory's drive; otherwise it is
        // kept as it stands, never moved to the drive's top.
        PathCase{"DriveRelativeFromHere", "C:wood.bmp", "C:/work/a.fbx", "wood.bmp"},
        PathCase{"DriveRelativeElsewhere", "C:tex/wood.bmp", "C:/out/a.fbx", "..\\work\\tex\\wood.bmp"},
        PathCase{"DriveRelativeOnAnotherDrive", "C:tex/wood.bmp", "D:/out/a.fbx", "C:tex\\wood.bmp", "D:\\work"},
        PathCase{"DriveRelativeClimbingOnAnotherDrive", "C:..\\wood.bmp", "D:/out/a.fbx", "C:..\\wood.bmp", "D:\\work"},
        // A share written with forward slashes is still one root, joined
        // with a backslash like every other result.
        PathCase{"ForwardSlashShareAgainstDrive", "//server/share/tex/wood.bmp", "C:/out/a.fbx",
                 "\\\\server\\share\\tex\\wood.bmp"},
        PathCase{"ForwardSlashShareAgainstBackslashShare", "//server/share/tex/wood.bmp",
                 "\\\\server\\share\\out\\a.fbx", "..\\tex\\wood.bmp"},
        PathCase{"ServerWithoutShare", "//server/wood.bmp", "C:/out/a.fbx", "\\\\server\\wood.bmp"},
        PathCase{"RootedOnTheCurrentShare", "/tex/wood.bmp", "\\\\srv\\sh\\out\\a.fbx", "..\\tex\\wood.bmp",
                 "\\\\srv\\sh\\work"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rigloft
