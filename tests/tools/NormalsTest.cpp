// Normals through the whole program, as an importer sees them: scene files
// exported with the command's flags, read back with the project's reader and
// held against what the written positions and winding give, worked out here
// from the file alone (each face's normal from its corners as written, by
// the right-hand rule; which edges are smooth from the fixture's own
// construction). Every file must also pass `rigloft verify`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "reader/FbxReader.h"
#include "tests/support/FbxTestUtil.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/Commands.h"

namespace rigloft::tools {
namespace {

using testing::RunRigloft;

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Unit(V3 a) {
  const double l = Length(a);
  return {a.x / l, a.y / l, a.z / l};
}
std::string Print(V3 a) {
  std::ostringstream out;
  out << "(" << a.x << ", " << a.y << ", " << a.z << ")";
  return out.str();
}

using test::NumbersOf;

std::string TextOf(const FbxRecord* r) { return r && !r->values.empty() ? r->values[0].Text() : std::string(); }

// The one mesh of a file as an importer reads it: positions, polygons as
// written, and the normal element if there is one.
struct Mesh {
  std::vector<V3> points;
  std::vector<std::vector<int>> polygons;  // control points, written order
  std::vector<size_t> firstCorner;         // of each polygon
  bool hasNormals = false;
  std::string mapping, reference;
  bool hasIndex = false;
  bool layered = false;     // a "Layer" block names the element
  std::vector<V3> normals;  // one per corner, in written order

  // A polygon's normal from its corners as written: the sum of its fan's
  // triangle areas (right-hand rule), unit length; zero when it has none.
  V3 FaceNormal(size_t p) const {
    const std::vector<int>& c = polygons[p];
    V3 sum;
    for (size_t k = 1; k + 1 < c.size(); ++k)
      sum = sum + Cross(points[static_cast<size_t>(c[k])] - points[static_cast<size_t>(c[0])],
                        points[static_cast<size_t>(c[k + 1])] - points[static_cast<size_t>(c[0])]);
    return Length(sum) > 1e-12 ? Unit(sum) : V3{};
  }
  V3 NormalAt(size_t p, size_t k) const { return normals.at(firstCorner[p] + k); }
};

Mesh ReadMesh(const FbxRecord& content) {
  Mesh mesh;
  const std::vector<double> xyz = NumbersOf(content.Find("Vertices"));
  for (size_t i = 0; i + 2 < xyz.size(); i += 3) mesh.points.push_back({xyz[i], xyz[i + 1], xyz[i + 2]});
  std::vector<int> polygon;
  size_t corner = 0;
  for (double d : NumbersOf(content.Find("PolygonVertexIndex"))) {
    const int i = static_cast<int>(d);
    if (polygon.empty()) mesh.firstCorner.push_back(corner);
    polygon.push_back(i < 0 ? ~i : i);
    ++corner;
    if (i < 0) mesh.polygons.push_back(std::move(polygon)), polygon.clear();
  }
  if (const FbxRecord* e = content.Find("LayerElementNormal")) {
    mesh.hasNormals = true;
    mesh.mapping = TextOf(e->Find("MappingInformationType"));
    mesh.reference = TextOf(e->Find("ReferenceInformationType"));
    mesh.hasIndex = e->Find("NormalsIndex") != nullptr;
    const std::vector<double> n = NumbersOf(e->Find("Normals"));
    for (size_t i = 0; i + 2 < n.size(); i += 3) mesh.normals.push_back({n[i], n[i + 1], n[i + 2]});
    EXPECT_EQ(n.size() % 3, 0u);
  }
  for (const FbxRecord& layer : content.children) {
    if (layer.name != "Layer") continue;
    for (const FbxRecord& entry : layer.children)
      if (entry.name == "LayerElement" && TextOf(entry.Find("Type")) == "LayerElementNormal")
        mesh.layered = NumbersOf(entry.Find("TypedIndex")) == std::vector<double>{0};
  }
  return mesh;
}

// Every mesh of a file: the 6.1 Model records or 7.4 Geometry records that
// hold polygons.
std::vector<Mesh> ReadMeshes(const FbxRecord& root) {
  std::vector<Mesh> meshes;
  std::function<void(const FbxRecord&)> find = [&](const FbxRecord& r) {
    if (r.Find("PolygonVertexIndex")) meshes.push_back(ReadMesh(r));
    for (const FbxRecord& c : r.children) find(c);
  };
  find(root);
  return meshes;
}

// A scene file of one skinned object. faces hold the corners as they are to
// be written; the host lists them the other way round (the plug-in reverses
// the host's winding).
std::string SceneText(const std::vector<V3>& points, const std::vector<std::vector<int>>& written,
                      const std::string& objectKeys) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"format": "rigloft-scene", "version": 1, "objects": [{"name": "o", )" << objectKeys << R"("vertices": [)";
  for (size_t i = 0; i < points.size(); ++i)
    out << (i ? ", " : "") << "[" << points[i].x << ", " << points[i].y << ", " << points[i].z << "]";
  out << R"(], "faces": [)";
  for (size_t f = 0; f < written.size(); ++f) {
    out << (f ? ", " : "") << R"({"v": [)";
    for (size_t k = written[f].size(); k-- > 0;) out << written[f][k] << (k ? ", " : "");
    out << "]}";
  }
  out << R"(]}], "bones": [{"name": "root", "head": [0, 0, 0], "tail": [0, 1, 0]}],)"
      << R"( "skins": [{"name": "o", "object": "o"}]})";
  return out.str();
}

class Normals : public ::testing::Test {
 protected:
  // Exports scene text with the flags; the meshes read back.
  std::vector<Mesh> ExportAll(const std::string& scene, const std::vector<std::string>& flags) {
    test::WriteBytes("scene.json", scene);
    std::vector<std::string> args = {"export", "scene.json", "out.fbx"};
    args.insert(args.end(), flags.begin(), flags.end());
    const testing::ProgramResult run = RunRigloft(args);
    EXPECT_EQ(run.status, 0) << run.err;
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree("out.fbx", root, FbxReadOptions::Strict())) << reader.Error();
    const test::CommandResult verify = test::RunCommand(RunVerifyCommand, {"verify", "out.fbx"});
    EXPECT_EQ(verify.out, "ok\n") << verify.err;
    return ReadMeshes(root);
  }
  // The same for a scene of one mesh.
  Mesh Export(const std::string& scene, const std::vector<std::string>& flags) {
    std::vector<Mesh> meshes = ExportAll(scene, flags);
    EXPECT_EQ(meshes.size(), 1u);
    return meshes.empty() ? Mesh() : meshes.front();
  }

  host::testing::ScopedTempDirectory directory_;
};

// What every normal element must be: one unit normal per corner, by polygon
// vertex and direct, named by the layer, nothing NaN.
void ExpectWellFormed(const Mesh& mesh) {
  ASSERT_TRUE(mesh.hasNormals);
  EXPECT_EQ(mesh.mapping, "ByPolygonVertex");
  EXPECT_EQ(mesh.reference, "Direct");
  EXPECT_FALSE(mesh.hasIndex);
  EXPECT_TRUE(mesh.layered);
  size_t corners = 0;
  for (const auto& p : mesh.polygons) corners += p.size();
  ASSERT_EQ(mesh.normals.size(), corners);
  for (const V3& n : mesh.normals) EXPECT_NEAR(Length(n), 1, 1e-6) << Print(n);
}

void ExpectNear(V3 actual, V3 expected, const std::string& where) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6) << where << ": " << Print(actual) << " for " << Print(expected);
  EXPECT_NEAR(actual.y, expected.y, 1e-6) << where << ": " << Print(actual) << " for " << Print(expected);
  EXPECT_NEAR(actual.z, expected.z, 1e-6) << where << ": " << Print(actual) << " for " << Print(expected);
}

// The unit cube, each face written counter-clockwise seen from outside.
const std::vector<V3> kCubePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const std::vector<std::vector<int>> kCubeFaces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                  {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

// Flat, and smooth below the cube's 90 degree edges: every corner its face's
// normal, which points out of the cube and agrees with the written winding.
// Smooth above them: every corner of a vertex the vertex's diagonal.
TEST_F(Normals, ACubeFlatSmoothBelowAndAboveItsRightAngles) {
  const struct {
    const char* keys;
    bool split;
  } cases[] = {
      {R"("shading": "flat", )", true},
      {"", true},                        // smooth at 59.5, the default
      {R"("smoothAngle": 90, )", true},  // 90 degrees meet at the angle: split
      {R"("shading": "smooth", "smoothAngle": 91, )", false},
      {R"("shading": "flat", "smoothAngle": 180, )", true},  // flat whatever the angle
  };
  const V3 centre{0.5, 0.5, 0.5};
  for (const auto& c : cases) {
    for (const bool ascii : {false, true}) {
      SCOPED_TRACE(std::string(c.keys) + (ascii ? "ASCII" : "binary"));
      std::vector<std::string> flags = {"--fbx", "7.4"};
      if (ascii) flags.push_back("--ascii");
      const Mesh mesh = Export(SceneText(kCubePoints, kCubeFaces, c.keys), flags);
      ExpectWellFormed(mesh);
      ASSERT_EQ(mesh.polygons.size(), 6u);
      ASSERT_EQ(mesh.normals.size(), 24u);
      std::set<std::vector<double>> distinct;
      for (size_t p = 0; p < mesh.polygons.size(); ++p) {
        const V3 face = mesh.FaceNormal(p);
        const V3 middle = (mesh.points[static_cast<size_t>(mesh.polygons[p][0])] +
                           mesh.points[static_cast<size_t>(mesh.polygons[p][2])]) -
                          centre - centre;
        ASSERT_GT(Dot(face, middle), 0) << "fixture: polygon " << p << " faces inwards";
        for (size_t k = 0; k < mesh.polygons[p].size(); ++k) {
          const V3 n = mesh.NormalAt(p, k);
          distinct.insert({std::round(n.x * 1e6), std::round(n.y * 1e6), std::round(n.z * 1e6)});
          const std::string where = "polygon " + std::to_string(p) + " corner " + std::to_string(k);
          EXPECT_GT(Dot(n, face), 0) << where;
          if (c.split) ExpectNear(n, face, where);
          else ExpectNear(n, Unit(mesh.points[static_cast<size_t>(mesh.polygons[p][k])] - centre), where);
        }
      }
      EXPECT_EQ(distinct.size(), c.split ? 6u : 8u);
    }
  }
}

// A strip bent along its length by 20, 50, 65 and 100 degrees from one quad
// to the next: an edge is smooth when its bend is below the angle, and there
// the two corners at each of its vertices share the sum of the two faces'
// normals; elsewhere (the strip's ends, split edges) each corner keeps its
// face's.
TEST_F(Normals, AStripSmoothAtTheEdgesBelowTheAngleOnly) {
  const double bends[] = {20, 50, 65, 100};
  const double kPi = 3.14159265358979323846;
  std::vector<V3> points;
  V3 at{0, 0, 0};
  double heading = 0;
  for (size_t k = 0; k <= 4; ++k) {
    points.push_back(at);
    points.push_back(at + V3{0, 1, 0});
    if (k == 4) break;
    at = at + V3{std::cos(heading * kPi / 180), 0, std::sin(heading * kPi / 180)};
    heading += bends[k];
  }
  // Quad k joins profile points k and k + 1; its normal is the profile's
  // direction turned about y.
  std::vector<std::vector<int>> quads;
  for (int k = 0; k < 4; ++k) quads.push_back({2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
  const struct {
    const char* keys;
    double angle;  // edges whose bend is below it are smooth; 0 none
  } cases[] = {
      {R"("smoothAngle": 59.5, )", 59.5},
      {R"("smoothAngle": 90, )", 90},
      {R"("smoothAngle": 180, )", 180},
      {R"("smoothAngle": 0, )", 0},
      {R"("shading": "flat", "smoothAngle": 180, )", 0},
  };
  for (const auto& c : cases) {
    for (const char* version : {"6.1", "7.4"}) {
      SCOPED_TRACE(std::string(c.keys) + version);
      const Mesh mesh = Export(SceneText(points, quads, c.keys), {"--fbx", version, "--normals"});
      ExpectWellFormed(mesh);
      ASSERT_EQ(mesh.polygons.size(), 4u);
      for (size_t p = 1; p < 4; ++p)
        ASSERT_NEAR(std::acos(Dot(mesh.FaceNormal(p - 1), mesh.FaceNormal(p))) * 180 / kPi, bends[p - 1], 1e-4)
            << "fixture";
      for (size_t p = 0; p < 4; ++p) {
        for (size_t k = 0; k < 4; ++k) {
          // The profile point of this corner: p or p + 1.
          const size_t profile = static_cast<size_t>(mesh.polygons[p][k]) / 2;
          const size_t other = profile == p ? p - 1 : p + 1;  // the face across that edge
          const bool shared = profile > 0 && profile < 4;
          const bool smooth = shared && bends[profile - 1] < c.angle;
          const V3 expected = smooth ? Unit(mesh.FaceNormal(p) + mesh.FaceNormal(other)) : mesh.FaceNormal(p);
          ExpectNear(mesh.NormalAt(p, k), expected, "polygon " + std::to_string(p) + " corner " + std::to_string(k));
        }
      }
    }
  }
}

// Pages of a book on one spine, 20 degrees apart: two pages share the
// spine smoothly; three make it an edge of three faces, which splits, so
// every corner keeps its page's normal.
TEST_F(Normals, AnEdgeOfThreeFacesSplits) {
  const double kPi = 3.14159265358979323846;
  for (const int pages : {2, 3}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    std::vector<V3> points = {{0, 0, 0}, {0, 1, 0}};
    std::vector<std::vector<int>> faces;
    for (int i = 0; i < pages; ++i) {
      const double a = 20.0 * i * kPi / 180;
      const V3 out{std::cos(a), 0, std::sin(a)};
      points.push_back(out);
      points.push_back(out + V3{0, 1, 0});
      // Every page wound the same way about the spine, so that neighbours'
      // normals are 20 degrees apart rather than opposite.
      faces.push_back({0, 2 + 2 * i, 3 + 2 * i, 1});
    }
    const Mesh mesh = Export(SceneText(points, faces, ""), {"--fbx", "7.4"});
    ExpectWellFormed(mesh);
    for (size_t p = 0; p < mesh.polygons.size(); ++p) {
      for (size_t k = 0; k < 4; ++k) {
        const bool spine = mesh.polygons[p][k] < 2;
        const V3 expected = spine && pages == 2 ? Unit(mesh.FaceNormal(0) + mesh.FaceNormal(1)) : mesh.FaceNormal(p);
        ExpectNear(mesh.NormalAt(p, k), expected, "page " + std::to_string(p) + " corner " + std::to_string(k));
      }
    }
  }
}

// A face of no area (a triangle whose corners lie on one line, along an
// edge of a real face) takes the real face's normal where it shares that
// edge (not the mean of the faces there: the square's neighbour folded at a
// right angle meets it at one of those corners), and (0, 0, 1) at the
// corner it shares with no face; so does every corner of one whose corners
// coincide. A non-planar pentagon gets the normal of its mean plane, as the
// written winding gives it.
TEST_F(Normals, FacesOfNoAreaTakeANeighboursNormalOrZZOne) {
  const std::vector<V3> points = {
      {0, 0, 0}, {1, 0, 0},   {1, 0, 1},      {0, 0, 1},     {1, 0, 0.5},                         // a square facing -y
      {3, 3, 3}, {3, 3, 3},   {3, 3, 3},                                                          // three in one place
      {5, 0, 0}, {6, 0, 0.2}, {6.5, 1, -0.3}, {5.5, 2, 0.4}, {4.5, 1, 0}, {1, 1, 0}, {0, 1, 0}};  // the fold, facing -z
  const std::vector<std::vector<int>> faces = {{0, 1, 2, 3}, {1, 4, 2}, {5, 6, 7}, {8, 9, 10, 11, 12}, {1, 0, 14, 13}};
  for (const char* keys : {R"("shading": "flat", )", ""}) {
    for (const char* version : {"6.1", "7.4"}) {
      SCOPED_TRACE(std::string(keys) + version);
      const Mesh mesh = Export(SceneText(points, faces, keys), {"--fbx", version, "--normals", "--ascii"});
      ExpectWellFormed(mesh);
      ASSERT_EQ(mesh.polygons.size(), 5u);
      const V3 square = mesh.FaceNormal(0);
      ExpectNear(square, {0, -1, 0}, "fixture");
      ExpectNear(mesh.FaceNormal(4), {0, 0, -1}, "fixture");
      for (size_t k = 0; k < 4; ++k) ExpectNear(mesh.NormalAt(0, k), square, "square");
      for (size_t k = 0; k < 4; ++k) ExpectNear(mesh.NormalAt(4, k), {0, 0, -1}, "fold");
      ASSERT_EQ(Length(mesh.FaceNormal(1)), 0) << "fixture";
      ExpectNear(mesh.NormalAt(1, 0), square, "sliver at 1");
      ExpectNear(mesh.NormalAt(1, 1), {0, 0, 1}, "sliver at 4");
      ExpectNear(mesh.NormalAt(1, 2), square, "sliver at 2");
      for (size_t k = 0; k < 3; ++k) ExpectNear(mesh.NormalAt(2, k), {0, 0, 1}, "point");
      const V3 pentagon = mesh.FaceNormal(3);
      for (size_t k = 0; k < 5; ++k) ExpectNear(mesh.NormalAt(3, k), pentagon, "pentagon");
      EXPECT_GT(pentagon.z, 0.9) << "fixture: written counter-clockwise seen from +z";
    }
  }
}

// Whatever the scene, each normal lies on the side of its face that the
// written winding makes the front: the skinned objects' meshes, and with
// --static-meshes those of the objects no skin names too.
TEST_F(Normals, EveryExampleSceneHasNormalsOnItsFacesFrontSides) {
  const char* data = std::getenv("RIGLOFT_TEST_DATA");
  if (!data) GTEST_SKIP() << "RIGLOFT_TEST_DATA is not set";
  int scenes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() != ".json") continue;
    ++scenes;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = test::ReadFileBytes(entry.path().string());
    size_t skinnedOnly = 0;
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--fbx", "7.4"}, std::vector<std::string>{"--fbx", "7.4", "--static-meshes"}}) {
      SCOPED_TRACE(flags.back());
      const std::vector<Mesh> meshes = ExportAll(text, flags);
      ASSERT_FALSE(meshes.empty());
      if (flags.size() == 2) skinnedOnly = meshes.size();
      EXPECT_GE(meshes.size(), skinnedOnly);
      for (size_t m = 0; m < meshes.size(); ++m) {
        const Mesh& mesh = meshes[m];
        ExpectWellFormed(mesh);
        for (size_t p = 0; p < mesh.polygons.size(); ++p)
          for (size_t k = 0; k < mesh.polygons[p].size(); ++k)
            EXPECT_GT(Dot(mesh.NormalAt(p, k), mesh.FaceNormal(p)), 0) << "mesh " << m << " " << p << " " << k;
      }
    }
  }
  EXPECT_GT(scenes, 0);
}

// 7.4 files have normals unless told not to; 6.1 files only when asked.
TEST_F(Normals, VersionsHaveThemByDefaultOrWhenAskedOnly) {
  const struct {
    std::vector<std::string> flags;
    bool normals;
  } cases[] = {
      {{}, false},
      {{"--ascii"}, false},
      {{"--normals"}, true},
      {{"--normals", "--ascii"}, true},
      {{"--no-normals"}, false},
      {{"--fbx", "7.4"}, true},
      {{"--fbx", "7.4", "--ascii"}, true},
      {{"--fbx", "7.4", "--no-normals"}, false},
      {{"--fbx", "7.4", "--ascii", "--no-normals"}, false},
      {{"--fbx", "7.4", "--normals"}, true},
  };
  const std::string scene = SceneText(kCubePoints, kCubeFaces, "");
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& f : c.flags) label += f + " ";
    SCOPED_TRACE(label);
    const Mesh mesh = Export(scene, c.flags);
    EXPECT_EQ(mesh.hasNormals, c.normals);
    EXPECT_EQ(mesh.layered, c.normals);
    if (c.normals) ExpectWellFormed(mesh);
  }
}

}  // namespace
}  // namespace rigloft::tools
