/*
 * Checks the functions the executable exports for a plug-in, each looked up by its name through
 * HostFunction and called through a typed pointer. The fixture builds a host with MakeHost, makes
 * it current and keeps its document handle; the tests then pass document, material and object
 * handles in and compare the answers with the known test scene. Bad handles and indices, and the
 * state without a current host, must give fixed neutral answers. Texts are expected in code page
 * 932, so expected strings go through To932.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/HostTestSupport.h"

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

TEST(SubstituteHostFunctions, AllNamesAreExportedByTheExecutable) {
  int found = 0;
// Expands to one lookup per listed name. ADD_FAILURE is non-fatal, so a single run reports each
// missing name instead of stopping at the first.
#define RIGLOFT_COUNT_FOUND(name) \
  if (HostFunction<void*>(#name)) ++found; \
  else ADD_FAILURE() << #name << " is not exported";
  RIGLOFT_HOST_FUNCTIONS(RIGLOFT_COUNT_FOUND)
#undef RIGLOFT_COUNT_FOUND
  EXPECT_EQ(found, kMQHostFunctionCount);
}

class SubstituteHostFunctionsTest : public ::testing::Test {
 protected:
  // The order matters: the scope needs a live host to make current, and the handle comes from that
  // host's document.
  void SetUp() override {
    host_ = MakeHost();
    current_ = std::make_unique<ScopedCurrentHost>(*host_);
    doc_ = host_->Document().Handle();
  }
  // Goes through the exported function itself, whereas Object asks the document directly and so
  // gives handles to compare exported answers with.
  MQMaterial Material(int i) { return HostFunction<MQDoc_GetMaterial_t>("MQDoc_GetMaterial")(doc_, i); }
  MQObject Object(int i) { return host_->Document().ObjectHandle(i); }

  // Declared before current_ so that it is destroyed after it: members go in reverse order, and
  // the scope refers to this host.
  std::unique_ptr<Host> host_;
  std::unique_ptr<ScopedCurrentHost> current_;
  MQDocument doc_ = nullptr;
};

TEST_F(SubstituteHostFunctionsTest, MaterialsAnswerFromTheDocument) {
  EXPECT_EQ(HostFunction<MQDoc_GetMaterialCount_t>("MQDoc_GetMaterialCount")(doc_), 2);
  MQMaterial m = Material(0);
  ASSERT_NE(m, nullptr);
  // The scene has two materials, so 2 is the first index past the end.
  EXPECT_EQ(Material(2), nullptr);
  EXPECT_EQ(Material(-1), nullptr);

  char name[64];
  HostFunction<MQMat_GetName_t>("MQMat_GetName")(m, name, sizeof name);
  EXPECT_EQ(std::string(name), To932("赤い布"));
  char texture[260];
  HostFunction<MQMat_GetTextureName_t>("MQMat_GetTextureName")(m, texture, sizeof texture);
  EXPECT_EQ(std::string(texture), To932("tex/赤.png"));
  // The buffer still holds the first material's path, so an empty result proves that the function
  // writes a terminator for a material without texture.
  HostFunction<MQMat_GetTextureName_t>("MQMat_GetTextureName")(Material(1), texture, sizeof texture);
  EXPECT_STREQ(texture, "");

  float rgb[3];
  HostFunction<MQMat_GetColor_t>("MQMat_GetColor")(m, rgb);
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.5f);
  EXPECT_EQ(rgb[2], 0.25f);
  const std::pair<const char*, float> factors[] = {{"MQMat_GetDiffuse", 0.7f},  {"MQMat_GetAmbient", 0.2f},
                                                   {"MQMat_GetEmission", 0.1f}, {"MQMat_GetSpecular", 0.3f},
                                                   {"MQMat_GetPower", 12.0f},   {"MQMat_GetAlpha", 0.9f}};
  for (const auto& [function, value] : factors)
    EXPECT_EQ(HostFunction<MQMat_GetFloat_t>(function)(m), value) << function;
  const auto intValue = HostFunction<MQMat_GetIntValue_t>("MQMat_GetIntValue");
  EXPECT_EQ(intValue(m, kMQMatShader), 4);
  EXPECT_EQ(intValue(m, kMQMatVertexColor), 1);
  EXPECT_EQ(intValue(Material(1), kMQMatShader), 3);
  EXPECT_EQ(intValue(Material(1), kMQMatVertexColor), 0);
  // An unknown query number answers 0 rather than failing.
  EXPECT_EQ(intValue(m, 0x999), 0);
}

TEST_F(SubstituteHostFunctionsTest, TextsAreCutAtACharacterBoundaryAndTerminated) {
  // "赤い布" is six bytes in code page 932.
  const auto getName = HostFunction<MQMat_GetName_t>("MQMat_GetName");
  const std::string full = To932("赤い布");
  // The expected length below assumes two-byte characters only, which these six bytes for three
  // characters confirm.
  ASSERT_EQ(full.size(), 6u);
  for (int size = 1; size <= 8; ++size) {
    // One byte more than the largest size tried, so that buffer[size] is still inside the array
    // when size is 8.
    char buffer[9];
    std::memset(buffer, 'Z', sizeof buffer);
    getName(Material(0), buffer, size);
    // One byte goes to the terminator and the rest is rounded down to whole characters. Size 4
    // leaves 3 bytes, so 2 are kept; size 7 leaves 6, the full text; size 8 is capped at 6.
    const size_t kept = std::min<size_t>(full.size(), static_cast<size_t>((size - 1) / 2 * 2));
    EXPECT_EQ(std::string(buffer), full.substr(0, kept)) << size;
    EXPECT_EQ(buffer[size], 'Z') << "wrote past the buffer of " << size;
  }
  // With size 0 there is no room even for the terminator, so nothing may be written.
  char untouched = 'Z';
  getName(Material(0), &untouched, 0);
  EXPECT_EQ(untouched, 'Z');
  getName(Material(0), nullptr, 64);  // no buffer: nothing happens
}

TEST_F(SubstituteHostFunctionsTest, ObjectsAnswerFromTheDocument) {
  MQObject o = Object(0);
  char name[64];
  HostFunction<MQObj_GetName_t>("MQObj_GetName")(o, name, sizeof name);
  EXPECT_EQ(std::string(name), To932("箱"));
  EXPECT_EQ(HostFunction<MQObj_GetVertexCount_t>("MQObj_GetVertexCount")(o), 4);
  float xyz[3];
  HostFunction<MQObj_GetVertex_t>("MQObj_GetVertex")(o, 2, xyz);
  EXPECT_EQ(xyz[0], 1.0f);
  EXPECT_EQ(xyz[1], 1.0f);
  EXPECT_EQ(HostFunction<MQObj_GetFaceCount_t>("MQObj_GetFaceCount")(o), 2);
  EXPECT_EQ(HostFunction<MQObj_GetFacePointCount_t>("MQObj_GetFacePointCount")(o, 1), 3);
  // The call takes no buffer size; the caller must provide one int per face point, four for face
  // 0, and below two floats per point.
  std::vector<int> points(4);
  HostFunction<MQObj_GetFacePointArray_t>("MQObj_GetFacePointArray")(o, 0, points.data());
  EXPECT_EQ(points, (std::vector<int>{0, 1, 2, 3}));
  std::vector<float> uv(8);
  HostFunction<MQObj_GetFaceCoordinateArray_t>("MQObj_GetFaceCoordinateArray")(o, 0, uv.data());
  // Pairs of u and v in corner order: corner 2 is (1, 0.5).
  EXPECT_EQ(uv, (std::vector<float>{0, 0, 1, 0, 1, 0.5f, 0, 1}));
  EXPECT_EQ(HostFunction<MQObj_GetFaceMaterial_t>("MQObj_GetFaceMaterial")(o, 0), 0);
  EXPECT_EQ(HostFunction<MQObj_GetFaceMaterial_t>("MQObj_GetFaceMaterial")(o, 1), 1);
  const auto color = HostFunction<MQObj_GetFaceVertexColor_t>("MQObj_GetFaceVertexColor");
  EXPECT_EQ(color(o, 0, 0), 0xFF0000FFu);  // "#FF0000": byte 0 red
  EXPECT_EQ(color(o, 0, 2), 0x80FF0000u);
  // Equals 0x01020304, so byte 0 is 4 and byte 3 is 1: a colour given as a plain number passes
  // through unchanged.
  EXPECT_EQ(color(o, 0, 3), 16909060u);
  EXPECT_EQ(color(o, 1, 0), 0xFFFFFFFFu);  // default opaque white
  EXPECT_EQ(HostFunction<MQObj_GetVisible_t>("MQObj_GetVisible")(o), 1u);
  EXPECT_EQ(HostFunction<MQObj_GetVisible_t>("MQObj_GetVisible")(Object(1)), 0u);
  // Shading as the scene file says, else smooth at the modeller's 59.5 degrees.
  const auto shading = HostFunction<MQObj_GetShading_t>("MQObj_GetShading");
  const auto angle = HostFunction<MQObj_GetSmoothAngle_t>("MQObj_GetSmoothAngle");
  EXPECT_EQ(shading(o), 1u);
  EXPECT_EQ(angle(o), 59.5f);
  EXPECT_EQ(shading(Object(1)), 0u);
  EXPECT_EQ(angle(Object(1)), 30.25f);
}

// The document's objects in scene file order, each the handle its other
// answers are about; scene files hold no object tree, so none has a parent.
TEST_F(SubstituteHostFunctionsTest, TheDocumentListsItsObjectsInOrder) {
  const auto count = HostFunction<MQDoc_GetObjectCount_t>("MQDoc_GetObjectCount");
  const auto object = HostFunction<MQDoc_GetObject_t>("MQDoc_GetObject");
  const auto parent = HostFunction<MQDoc_GetParentObject_t>("MQDoc_GetParentObject");
  ASSERT_EQ(count(doc_), 2);
  for (int i = 0; i < 2; ++i) {
    // Checked first because two null handles would compare equal below.
    ASSERT_NE(object(doc_, i), nullptr) << i;
    EXPECT_EQ(object(doc_, i), Object(i)) << i;
    EXPECT_EQ(parent(doc_, object(doc_, i)), nullptr) << i;
  }
  char name[64];
  HostFunction<MQObj_GetName_t>("MQObj_GetName")(object(doc_, 1), name, sizeof name);
  EXPECT_STREQ(name, "hidden");
  EXPECT_EQ(object(doc_, 2), nullptr);
  EXPECT_EQ(object(doc_, -1), nullptr);
  // A readable address that is not this host's document: rejecting null alone would not be enough
  // to get these answers.
  int other = 0;
  EXPECT_EQ(count(reinterpret_cast<MQDocument>(&other)), 0);
  EXPECT_EQ(object(reinterpret_cast<MQDocument>(&other), 0), nullptr);
}

TEST_F(SubstituteHostFunctionsTest, StrayHandlesAndIndicesGetEmptyAnswers) {
  MQObject o = Object(0);
  // Three bytes past a real handle, so it is close to an object but matches none.
  MQObject stray = reinterpret_cast<MQObject>(reinterpret_cast<uintptr_t>(o) + 3);
  EXPECT_EQ(HostFunction<MQObj_GetVertexCount_t>("MQObj_GetVertexCount")(stray), 0);
  // Shading and angle fall back to the same defaults as an object whose scene entry sets none,
  // smooth at 59.5, not to zero.
  EXPECT_EQ(HostFunction<MQObj_GetShading_t>("MQObj_GetShading")(stray), 1u);
  EXPECT_EQ(HostFunction<MQObj_GetSmoothAngle_t>("MQObj_GetSmoothAngle")(stray), 59.5f);
  EXPECT_EQ(HostFunction<MQObj_GetFacePointCount_t>("MQObj_GetFacePointCount")(o, 2), 0);
  EXPECT_EQ(HostFunction<MQObj_GetFacePointCount_t>("MQObj_GetFacePointCount")(o, -1), 0);
  // A missing face answers -1, because 0 is a valid material index.
  EXPECT_EQ(HostFunction<MQObj_GetFaceMaterial_t>("MQObj_GetFaceMaterial")(o, 9), -1);
  // Face 0 has corners 0 to 3. The answer 0 differs from the opaque white given for an existing
  // corner without a colour.
  EXPECT_EQ(HostFunction<MQObj_GetFaceVertexColor_t>("MQObj_GetFaceVertexColor")(o, 0, 4), 0u);
  // Filled with 9 so that the zero below shows the function writes the output even for a bad
  // index.
  float xyz[3] = {9, 9, 9};
  HostFunction<MQObj_GetVertex_t>("MQObj_GetVertex")(o, 4, xyz);
  EXPECT_EQ(xyz[0], 0.0f);
  char name[8] = "junk";
  HostFunction<MQObj_GetName_t>("MQObj_GetName")(nullptr, name, sizeof name);
  EXPECT_STREQ(name, "");
  // Material handles are not object handles.
  EXPECT_EQ(HostFunction<MQObj_GetVertexCount_t>("MQObj_GetVertexCount")(reinterpret_cast<MQObject>(Material(0))), 0);
  int other = 0;
  EXPECT_EQ(HostFunction<MQDoc_GetMaterialCount_t>("MQDoc_GetMaterialCount")(reinterpret_cast<MQDocument>(&other)), 0);
}

TEST(SubstituteHostFunctions, WithoutACurrentHostEverythingIsNeutral) {
  // This test uses no fixture; the check also catches a current host left behind by an earlier
  // test.
  ASSERT_EQ(Host::Current(), nullptr);
  EXPECT_EQ(HostFunction<MQDoc_GetMaterialCount_t>("MQDoc_GetMaterialCount")(nullptr), 0);
  EXPECT_EQ(SendToBonePlugin(nullptr, "CreateXSDocument"), nullptr);
  using Neutral = intptr_t (*)();
  EXPECT_EQ(HostFunction<MQDoc_GetObjectCount_t>("MQDoc_GetObjectCount")(nullptr), 0);
  EXPECT_EQ(HostFunction<Neutral>("MQ_CreateObject")(), 0);
}

}  // namespace
}  // namespace rigloft::host
