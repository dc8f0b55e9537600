// What the host hands over is checked before it is used as a size or an
// index: a hostile object (its answers set per case) loads without reading
// out of bounds, keeps its good faces, and is told once per kind.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "convert/InputWarnings.h"
#include "convert/MeshNormals.h"
#include "convert/ObjectMesh.h"
#include "hostapi/ExportLog.h"
#include "hostapi/HostFunctions.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "tests/support/TestFiles.h"

namespace rigloft {
namespace {

// The object every fake host function answers for.
struct FakeObject {
  int vertexCount = 4;
  std::vector<std::vector<int>> faces;  // corners per face; the answered count is corners.size()
  std::vector<int> answeredCounts;      // overrides the corner count answered per face when set
  std::vector<int> materials;           // per face; -1 when empty
  int faceCountOverride = -2;           // answered instead of faces.size() unless -2
  int materialCount = 2;
  std::vector<std::array<float, 3>> positions;  // vertex i at (i, 0, 0) when empty
  uint32_t shading = 1;
  float smoothAngle = 59.5f;
};
FakeObject gObject;

void MQ_CALL GetName(MQObject, char* buffer, int size) {
  if (size > 0) snprintf(buffer, static_cast<size_t>(size), "obj");
}
int MQ_CALL VertexCount(MQObject) { return gObject.vertexCount; }
void MQ_CALL Vertex(MQObject, int index, float* xyz) {
  const size_t i = static_cast<size_t>(index);
  for (size_t c = 0; c < 3; ++c)
    xyz[c] = i < gObject.positions.size() ? gObject.positions[i][c] : c == 0 ? static_cast<float>(index) : 0;
}
int MQ_CALL FaceCount(MQObject) {
  return gObject.faceCountOverride != -2 ? gObject.faceCountOverride : static_cast<int>(gObject.faces.size());
}
int MQ_CALL PointCount(MQObject, int face) {
  const size_t f = static_cast<size_t>(face);
  if (f < gObject.answeredCounts.size()) return gObject.answeredCounts[f];
  return f < gObject.faces.size() ? static_cast<int>(gObject.faces[f].size()) : 0;
}
// Writes exactly the corners the face has: an answered count larger than
// that would make any reader past it a fault ASan sees.
void MQ_CALL PointArray(MQObject, int face, int* out) {
  for (int v : gObject.faces[static_cast<size_t>(face)]) *out++ = v;
}
void MQ_CALL Coordinates(MQObject, int face, float* uv) {
  for (size_t k = 0; k < gObject.faces[static_cast<size_t>(face)].size(); ++k) uv[2 * k] = uv[2 * k + 1] = 0.5f;
}
int MQ_CALL FaceMaterial(MQObject, int face) {
  const size_t f = static_cast<size_t>(face);
  return f < gObject.materials.size() ? gObject.materials[f] : -1;
}
uint32_t MQ_CALL Color(MQObject, int, int) { return 0xFFFFFFFF; }
uint32_t MQ_CALL Visible(MQObject) { return 1; }
uint32_t MQ_CALL Shading(MQObject) { return gObject.shading; }
float MQ_CALL SmoothAngle(MQObject) { return gObject.smoothAngle; }
int MQ_CALL MaterialCount(MQDocument) { return gObject.materialCount; }
MQMaterial MQ_CALL Material(MQDocument, int) { return nullptr; }

class HostInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostfn::MQObj_GetName = GetName;
    hostfn::MQObj_GetVertexCount = VertexCount;
    hostfn::MQObj_GetVertex = Vertex;
    hostfn::MQObj_GetFaceCount = FaceCount;
    hostfn::MQObj_GetFacePointCount = PointCount;
    hostfn::MQObj_GetFacePointArray = PointArray;
    hostfn::MQObj_GetFaceCoordinateArray = Coordinates;
    hostfn::MQObj_GetFaceMaterial = FaceMaterial;
    hostfn::MQObj_GetFaceVertexColor = Color;
    hostfn::MQObj_GetVisible = Visible;
    hostfn::MQObj_GetShading = Shading;
    hostfn::MQObj_GetSmoothAngle = SmoothAngle;
    hostfn::MQDoc_GetMaterialCount = MaterialCount;
    hostfn::MQDoc_GetMaterial = Material;
    gObject = FakeObject{};
  }
  void TearDown() override { hostfn::ResetHostFunctions(); }

  ExportLog log_;
};

TEST_F(HostInputTest, BadFacesAreSkippedAndToldOncePerKind) {
  const struct {
    const char* what;
    std::vector<std::vector<int>> faces;
    std::vector<int> answeredCounts;
    std::vector<int> materials;
    BadInput kind;
    size_t facesKept;
  } cases[] = {
      {"two corners", {{0, 1}, {0, 1, 2}}, {}, {}, BadInput::kShortFace, 1},
      {"no corner, negative count", {{}, {}, {0, 1, 2}}, {0, -5}, {}, BadInput::kShortFace, 1},
      {"more corners than vertices", {{0, 1, 2}, {0, 1, 2}}, {3, 1000000}, {}, BadInput::kLongFace, 1},
      {"a corner past the vertices", {{0, 1, 4}, {0, 1, 2}, {3, 2, 1}}, {}, {}, BadInput::kVertexIndex, 2},
      {"a negative corner", {{0, -1, 2}, {0, 1, 2}}, {}, {}, BadInput::kVertexIndex, 1},
      {"a material past the list", {{0, 1, 2}, {0, 2, 3}}, {}, {2, 7}, BadInput::kMaterialIndex, 2},
      {"a material below -1", {{0, 1, 2}}, {}, {-2}, BadInput::kMaterialIndex, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gObject = FakeObject{};
    gObject.faces = c.faces;
    gObject.answeredCounts = c.answeredCounts;
    gObject.materials = c.materials;
    // An answered count past a face's corners must never reach PointArray.
    for (size_t f = 0; f < c.answeredCounts.size(); ++f) {
      if (c.answeredCounts[f] > static_cast<int>(gObject.faces[f].size()) && c.answeredCounts[f] <= 4)
        gObject.faces[f].resize(static_cast<size_t>(c.answeredCounts[f]));
    }
    ObjectMesh mesh(nullptr);
    InputWarnings warnings(log_);
    ASSERT_TRUE(mesh.LoadFromHost(reinterpret_cast<MQObject>(1), &warnings));
    EXPECT_EQ(mesh.faces.size(), c.facesKept);
    EXPECT_GT(warnings.Count(c.kind), 0);
    for (const ObjectMeshFace& face : mesh.faces) {
      EXPECT_GE(face.material, -1);
      EXPECT_LT(face.material, gObject.materialCount);
      for (int k = 0; k < face.cornerCount; ++k) {
        const int v = mesh.cornerVertex[static_cast<size_t>(face.firstCorner + k)];
        EXPECT_TRUE(v >= 0 && v < gObject.vertexCount) << v;
      }
    }
  }
}

TEST_F(HostInputTest, ImpossibleCountsSkipTheObjectWithoutSizingAnything) {
  const struct { int vertices, faces; } cases[] = {{-1, 0}, {4, -3}, {INT_MAX, 0}, {4, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.vertices) + " vertices, " + std::to_string(c.faces) + " faces");
    gObject.vertexCount = c.vertices;
    gObject.faceCountOverride = c.faces;
    ObjectMesh mesh(nullptr);
    InputWarnings warnings(log_);
    EXPECT_FALSE(mesh.LoadFromHost(reinterpret_cast<MQObject>(1), &warnings));
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_EQ(warnings.Count(BadInput::kObjectCount), 1);
  }
}

TEST_F(HostInputTest, AThousandBadFacesMakeOneWarningLine) {
  for (int f = 0; f < 1000; ++f) gObject.faces.push_back({0, 1});
  gObject.faces.push_back({0, 1, 2});
  ObjectMesh mesh(nullptr);
  InputWarnings warnings(log_);
  ASSERT_TRUE(mesh.LoadFromHost(reinterpret_cast<MQObject>(1), &warnings));
  EXPECT_EQ(mesh.faces.size(), 1u);
  warnings.Flush();
  ASSERT_EQ(log_.Warnings().size(), 1u);
  EXPECT_EQ(log_.Warnings()[0].detail, test::Cp932("頂点が3つ未満の面をスキップしました: 1000 (最初: obj)"));
  warnings.Flush();  // nothing new: nothing more
  EXPECT_EQ(log_.Warnings().size(), 1u);
}

// Shading and angles the modeller never gives: any shading but 0 is smooth,
// an angle past either end is that end, one that is no number the default.
// Two triangles meet at about 54.7 degrees; they share their normals at
// corners 0 and 2 when that is below the angle taken.
TEST_F(HostInputTest, OddShadingAndAnglesGiveSaneNormals) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    uint32_t shading;
    float angle;
    bool unusable, shared;
  } cases[] = {
      {1, 59.5f, false, true},   {1, 54.0f, false, false}, {7, 59.5f, false, true},
      {0, 180.0f, false, false}, {1, nan, true, true},     {1, -5.0f, true, false},
      {1, 400.0f, true, true},   {1, -inf, true, false},   {1, inf, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shading) + " " + std::to_string(c.angle));
    gObject = FakeObject{};
    gObject.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    gObject.faces = {{0, 1, 2}, {0, 2, 3}};
    gObject.shading = c.shading;
    gObject.smoothAngle = c.angle;
    ObjectMesh object(nullptr);
    ASSERT_TRUE(object.LoadFromHost(reinterpret_cast<MQObject>(1)));
    bool unusable = !c.unusable;
    const NormalRule rule = NormalRuleOf(object.shading, object.smoothAngle, &unusable);
    EXPECT_EQ(unusable, c.unusable);
    KFbxSdkManager* manager = KFbxSdkManager::CreateManager();
    ASSERT_NE(manager, nullptr);
    const std::vector<KFbxSurfaceMaterial*> materials = {manager->CreateObject<KFbxSurfacePhong>("Default")};
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    KFbxMesh* mesh = object.ToFbxMesh(*manager, materials, {}, identity, &rule);
    ASSERT_NE(mesh, nullptr);
    const auto* normals = static_cast<const LayerElementNormal*>(mesh->LayerAt(0)->ElementOf(eKindNormals));
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->NormalCount(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      const Double4 n = normals->NormalAt(i);
      EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-6) << i;
    }
    // Written corners: (2, 1, 0) and (3, 2, 0); vertex 2 at corners 0 and 4,
    // vertex 0 at corners 2 and 5.
    EXPECT_EQ(normals->NormalAt(0) == normals->NormalAt(4), c.shared);
    EXPECT_EQ(normals->NormalAt(2) == normals->NormalAt(5), c.shared);
    manager->DestroyManager();
  }
}

}  // namespace
}  // namespace rigloft
