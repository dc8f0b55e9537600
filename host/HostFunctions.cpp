// The host functions, exported from the program that links the substitute
// host so that the plug-in's MQInit finds all 140 by name in the running
// executable.
//
// The functions the export calls answer from the current host's document;
// every other name of the interface gets a neutral definition (returns 0,
// touches nothing). Neutral definitions take no parameters: under the C
// calling convention a caller may pass any arguments, and the export never
// calls them. Any handle that the current document did not hand out is
// answered like an empty one: zeros, empty texts, nothing dereferenced.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/Host.h"
#include "hostapi/MQInterface.h"

using rigloft::host::CopyText932;
using rigloft::host::Host;
using rigloft::host::HostDocument;
using rigloft::input::HostScene;
using rigloft::input::SceneMaterial;
using rigloft::input::SceneObject;

// ---------------------------------------------------------------------------
// Neutral definitions for every name not answered below
// ---------------------------------------------------------------------------

// Names defined by hand further down; each maps to "~, 1" so that the probe
// below selects the empty expansion for it.
#define RIGLOFT_ANSWERED_MQ_SendMessage ~, 1
#define RIGLOFT_ANSWERED_MQDoc_GetMaterialCount ~, 1
#define RIGLOFT_ANSWERED_MQDoc_GetMaterial ~, 1
#define RIGLOFT_ANSWERED_MQDoc_GetObjectCount ~, 1
#define RIGLOFT_ANSWERED_MQDoc_GetObject ~, 1
#define RIGLOFT_ANSWERED_MQDoc_GetParentObject ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetName ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetTextureName ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetColor ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetDiffuse ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetAmbient ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetEmission ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetSpecular ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetPower ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetAlpha ~, 1
#define RIGLOFT_ANSWERED_MQMat_GetIntValue ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetName ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetVertexCount ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetVertex ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetFaceCount ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetFacePointCount ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetFacePointArray ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetFaceCoordinateArray ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetFaceMaterial ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetFaceVertexColor ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetVisible ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetShading ~, 1
#define RIGLOFT_ANSWERED_MQObj_GetSmoothAngle ~, 1

#define RIGLOFT_SECOND(a, b, ...) b
#define RIGLOFT_SECOND_EXPANDED(...) RIGLOFT_SECOND(__VA_ARGS__)
#define RIGLOFT_IS_ANSWERED(name) RIGLOFT_SECOND_EXPANDED(RIGLOFT_ANSWERED_##name, 0, ~)
#define RIGLOFT_CAT_(a, b) a##b
#define RIGLOFT_CAT(a, b) RIGLOFT_CAT_(a, b)
#define RIGLOFT_NEUTRAL_0(name) \
  MQ_EXPORT intptr_t MQ_CALL name() { return 0; }
#define RIGLOFT_NEUTRAL_1(name)
#define RIGLOFT_DEFINE_NEUTRAL(name) RIGLOFT_CAT(RIGLOFT_NEUTRAL_, RIGLOFT_IS_ANSWERED(name))(name)

RIGLOFT_HOST_FUNCTIONS(RIGLOFT_DEFINE_NEUTRAL)

// ---------------------------------------------------------------------------
// Lookups in the current document
// ---------------------------------------------------------------------------

namespace {

const HostDocument* CurrentDocument() {
  Host* host = Host::Current();
  return host ? &host->Document() : nullptr;
}

const HostDocument* DocumentOf(MQDocument doc) {
  const HostDocument* d = CurrentDocument();
  return d && doc == d->Handle() ? d : nullptr;
}

// The material behind a handle, with its index; null when not ours.
const SceneMaterial* MaterialOf(MQMaterial mat, int* index = nullptr) {
  const HostDocument* d = CurrentDocument();
  const int i = d ? d->MaterialIndex(mat) : -1;
  if (i < 0) return nullptr;
  if (index) *index = i;
  return &d->Scene().materials[static_cast<size_t>(i)];
}

const SceneObject* ObjectOf(MQObject obj, int* index = nullptr) {
  const HostDocument* d = CurrentDocument();
  const int i = d ? d->ObjectIndex(obj) : -1;
  if (i < 0) return nullptr;
  if (index) *index = i;
  return &d->Scene().objects[static_cast<size_t>(i)];
}

// The object behind a handle when face is one of its faces, else null.
const SceneObject* FaceOf(MQObject obj, int face) {
  const SceneObject* o = ObjectOf(obj);
  return o && face >= 0 && static_cast<size_t>(face) < o->FaceCount() ? o : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// A user message reaches the bone plug-in before the call returns. Answers 1
// when a plug-in took the message, 0 otherwise (other codes, other targets,
// no current host).
MQ_EXPORT int MQ_CALL MQ_SendMessage(int messageType, MQSendMessageInfo* info) {
  Host* host = Host::Current();
  if (!host || messageType != kMQMessageUserMessage) return 0;
  return host->Bones().Receive(info) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Document and materials
// ---------------------------------------------------------------------------

MQ_EXPORT int MQ_CALL MQDoc_GetMaterialCount(MQDocument doc) {
  const HostDocument* d = DocumentOf(doc);
  return d ? d->MaterialCount() : 0;
}

MQ_EXPORT MQMaterial MQ_CALL MQDoc_GetMaterial(MQDocument doc, int index) {
  const HostDocument* d = DocumentOf(doc);
  return d ? d->MaterialHandle(index) : nullptr;
}

MQ_EXPORT int MQ_CALL MQDoc_GetObjectCount(MQDocument doc) {
  const HostDocument* d = DocumentOf(doc);
  return d ? d->ObjectCount() : 0;
}

MQ_EXPORT MQObject MQ_CALL MQDoc_GetObject(MQDocument doc, int index) {
  const HostDocument* d = DocumentOf(doc);
  return d ? d->ObjectHandle(index) : nullptr;
}

// Scene files hold no object tree: every object is at the top.
MQ_EXPORT MQObject MQ_CALL MQDoc_GetParentObject(MQDocument, MQObject) { return nullptr; }

MQ_EXPORT void MQ_CALL MQMat_GetName(MQMaterial mat, char* buffer, int size) {
  int index = 0;
  const std::string empty;
  CopyText932(MaterialOf(mat, &index) ? CurrentDocument()->MaterialName(index) : empty, buffer, size);
}

MQ_EXPORT void MQ_CALL MQMat_GetTextureName(MQMaterial mat, char* buffer, int size) {
  int index = 0;
  const std::string empty;
  CopyText932(MaterialOf(mat, &index) ? CurrentDocument()->MaterialTexture(index) : empty, buffer, size);
}

MQ_EXPORT void MQ_CALL MQMat_GetColor(MQMaterial mat, float* rgb) {
  if (!rgb) return;
  const SceneMaterial* m = MaterialOf(mat);
  for (size_t c = 0; c < 3; ++c) rgb[c] = m ? m->color[c] : 0.0f;
}

#define RIGLOFT_MATERIAL_FLOAT(function, field) \
  MQ_EXPORT float MQ_CALL function(MQMaterial mat) { \
    const SceneMaterial* m = MaterialOf(mat); \
    return m ? m->field : 0.0f; \
  }
RIGLOFT_MATERIAL_FLOAT(MQMat_GetDiffuse, diffuse)
RIGLOFT_MATERIAL_FLOAT(MQMat_GetAmbient, ambient)
RIGLOFT_MATERIAL_FLOAT(MQMat_GetEmission, emission)
RIGLOFT_MATERIAL_FLOAT(MQMat_GetSpecular, specular)
RIGLOFT_MATERIAL_FLOAT(MQMat_GetPower, power)
RIGLOFT_MATERIAL_FLOAT(MQMat_GetAlpha, alpha)
#undef RIGLOFT_MATERIAL_FLOAT

MQ_EXPORT int MQ_CALL MQMat_GetIntValue(MQMaterial mat, int type) {
  const SceneMaterial* m = MaterialOf(mat);
  if (!m) return 0;
  if (type == kMQMatShader) return m->shader;
  if (type == kMQMatVertexColor) return m->vertexColor ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

MQ_EXPORT void MQ_CALL MQObj_GetName(MQObject obj, char* buffer, int size) {
  int index = 0;
  const std::string empty;
  CopyText932(ObjectOf(obj, &index) ? CurrentDocument()->ObjectName(index) : empty, buffer, size);
}

MQ_EXPORT int MQ_CALL MQObj_GetVertexCount(MQObject obj) {
  const SceneObject* o = ObjectOf(obj);
  return o ? static_cast<int>(o->vertices.size()) : 0;
}

MQ_EXPORT void MQ_CALL MQObj_GetVertex(MQObject obj, int index, float* xyz) {
  if (!xyz) return;
  const SceneObject* o = ObjectOf(obj);
  const bool valid = o && index >= 0 && static_cast<size_t>(index) < o->vertices.size();
  for (size_t c = 0; c < 3; ++c) xyz[c] = valid ? o->vertices[static_cast<size_t>(index)][c] : 0.0f;
}

MQ_EXPORT int MQ_CALL MQObj_GetFaceCount(MQObject obj) {
  const SceneObject* o = ObjectOf(obj);
  return o ? static_cast<int>(o->FaceCount()) : 0;
}

MQ_EXPORT int MQ_CALL MQObj_GetFacePointCount(MQObject obj, int face) {
  const SceneObject* o = FaceOf(obj, face);
  return o ? static_cast<int>(o->FaceCorners(static_cast<size_t>(face))) : 0;
}

// The caller sized the array with MQObj_GetFacePointCount.
MQ_EXPORT void MQ_CALL MQObj_GetFacePointArray(MQObject obj, int face, int* vertexIndices) {
  const SceneObject* o = FaceOf(obj, face);
  if (!o || !vertexIndices) return;
  const size_t f = static_cast<size_t>(face);
  std::memcpy(vertexIndices, o->cornerVertex.data() + o->FaceBegin(f), sizeof(int) * o->FaceCorners(f));
}

MQ_EXPORT void MQ_CALL MQObj_GetFaceCoordinateArray(MQObject obj, int face, float* uvPairs) {
  const SceneObject* o = FaceOf(obj, face);
  if (!o || !uvPairs) return;
  const size_t f = static_cast<size_t>(face), begin = o->FaceBegin(f), n = o->FaceCorners(f);
  for (size_t c = 0; c < n; ++c) {
    uvPairs[2 * c] = o->cornerUv[begin + c][0];
    uvPairs[2 * c + 1] = o->cornerUv[begin + c][1];
  }
}

MQ_EXPORT int MQ_CALL MQObj_GetFaceMaterial(MQObject obj, int face) {
  const SceneObject* o = FaceOf(obj, face);
  return o ? o->faceMaterial[static_cast<size_t>(face)] : -1;
}

MQ_EXPORT uint32_t MQ_CALL MQObj_GetFaceVertexColor(MQObject obj, int face, int corner) {
  const SceneObject* o = FaceOf(obj, face);
  const size_t f = static_cast<size_t>(face);
  if (!o || corner < 0 || static_cast<size_t>(corner) >= o->FaceCorners(f)) return 0;
  return o->cornerColor[o->FaceBegin(f) + static_cast<size_t>(corner)];
}

// Visible objects answer 1, hidden ones 0.
MQ_EXPORT uint32_t MQ_CALL MQObj_GetVisible(MQObject obj) {
  const SceneObject* o = ObjectOf(obj);
  return o && o->visible ? 1u : 0u;
}

// 0 flat, 1 smooth; an unknown handle answers smooth, the modeller's default.
MQ_EXPORT uint32_t MQ_CALL MQObj_GetShading(MQObject obj) {
  const SceneObject* o = ObjectOf(obj);
  return static_cast<uint32_t>(o ? o->shading : rigloft::input::Shading::kSmooth);
}

MQ_EXPORT float MQ_CALL MQObj_GetSmoothAngle(MQObject obj) {
  const SceneObject* o = ObjectOf(obj);
  return o ? o->smoothAngle : rigloft::input::kDefaultSmoothAngle;
}

// ---------------------------------------------------------------------------
// The definitions above have exactly the signatures the plug-in calls through.
// ---------------------------------------------------------------------------

static_assert(std::is_same_v<decltype(&MQ_SendMessage), MQ_SendMessage_t>);
static_assert(std::is_same_v<decltype(&MQDoc_GetMaterialCount), MQDoc_GetMaterialCount_t>);
static_assert(std::is_same_v<decltype(&MQDoc_GetMaterial), MQDoc_GetMaterial_t>);
static_assert(std::is_same_v<decltype(&MQDoc_GetObjectCount), MQDoc_GetObjectCount_t>);
static_assert(std::is_same_v<decltype(&MQDoc_GetObject), MQDoc_GetObject_t>);
static_assert(std::is_same_v<decltype(&MQDoc_GetParentObject), MQDoc_GetParentObject_t>);
static_assert(std::is_same_v<decltype(&MQMat_GetName), MQMat_GetName_t>);
static_assert(std::is_same_v<decltype(&MQMat_GetTextureName), MQMat_GetTextureName_t>);
static_assert(std::is_same_v<decltype(&MQMat_GetColor), MQMat_GetColor_t>);
static_assert(std::is_same_v<decltype(&MQMat_GetDiffuse), MQMat_GetFloat_t>);
static_assert(std::is_same_v<decltype(&MQMat_GetAlpha), MQMat_GetFloat_t>);
static_assert(std::is_same_v<decltype(&MQMat_GetIntValue), MQMat_GetIntValue_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetName), MQObj_GetName_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetVertexCount), MQObj_GetVertexCount_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetVertex), MQObj_GetVertex_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetFaceCount), MQObj_GetFaceCount_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetFacePointCount), MQObj_GetFacePointCount_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetFacePointArray), MQObj_GetFacePointArray_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetFaceCoordinateArray), MQObj_GetFaceCoordinateArray_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetFaceMaterial), MQObj_GetFaceMaterial_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetFaceVertexColor), MQObj_GetFaceVertexColor_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetVisible), MQObj_GetVisible_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetShading), MQObj_GetShading_t>);
static_assert(std::is_same_v<decltype(&MQObj_GetSmoothAngle), MQObj_GetSmoothAngle_t>);
