// The host modeller's plug-in interface as Rigloft uses it: handle types, the
// names of the host functions, and the signatures of those the export calls.
//
// This is our own description of the interface, written from what the plug-in
// needs of the host; the substitute host (host/) implements the same
// declarations so that the plug-in cannot tell it from the real modeller.
#pragma once

#include <cstdint>

// Calling convention of the entry points and host functions. Both sides are
// compiled against this header, so they always agree.
#define MQ_CALL

// Exported symbol marker for the plug-in's entry points and the substitute
// host's functions.
#if defined(_WIN32)
#define MQ_EXPORT extern "C" __declspec(dllexport)
#else
#define MQ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Opaque handles the host hands out.
struct MQDocumentHandle;
struct MQObjectHandle;
struct MQMaterialHandle;
using MQDocument = MQDocumentHandle*;
using MQObject = MQObjectHandle*;
using MQMaterial = MQMaterialHandle*;

// Message code of a user message sent with MQ_SendMessage.
constexpr int kMQMessageUserMessage = 101;

// MQMat_GetIntValue selectors.
constexpr int kMQMatShader = 0x101;       // shading model number
constexpr int kMQMatVertexColor = 0x102;  // non-zero: the material asks for vertex colours

// The whole function set of the host interface version the plug-in is built
// for: 140 names, in the order the plug-in looks them up (MQ_GetSystemPath is
// looked up a second time right after MQ_RefreshView; see plugin/HostFunctions).
#define RIGLOFT_HOST_FUNCTIONS(X) \
  X(MQ_GetWindowHandle) \
  X(MQ_CreateObject) \
  X(MQ_CreateMaterial) \
  X(MQ_ShowFileDialog) \
  X(MQ_ImportAxis) \
  X(MQ_ExportAxis) \
  X(MQ_LoadImage) \
  X(MQ_GetSystemPath) \
  X(MQ_RefreshView) \
  X(MQ_StationCallback) \
  X(MQ_SendMessage) \
  X(MQDoc_GetObjectCount) \
  X(MQDoc_GetObject) \
  X(MQDoc_GetCurrentObjectIndex) \
  X(MQDoc_SetCurrentObjectIndex) \
  X(MQDoc_AddObject) \
  X(MQDoc_DeleteObject) \
  X(MQDoc_GetObjectIndex) \
  X(MQDoc_GetMaterialCount) \
  X(MQDoc_GetMaterial) \
  X(MQDoc_GetCurrentMaterialIndex) \
  X(MQDoc_SetCurrentMaterialIndex) \
  X(MQDoc_AddMaterial) \
  X(MQDoc_DeleteMaterial) \
  X(MQDoc_Compact) \
  X(MQDoc_ClearSelect) \
  X(MQDoc_AddSelectVertex) \
  X(MQDoc_DeleteSelectVertex) \
  X(MQDoc_IsSelectVertex) \
  X(MQDoc_AddSelectLine) \
  X(MQDoc_DeleteSelectLine) \
  X(MQDoc_IsSelectLine) \
  X(MQDoc_AddSelectFace) \
  X(MQDoc_DeleteSelectFace) \
  X(MQDoc_IsSelectFace) \
  X(MQDoc_AddSelectUVVertex) \
  X(MQDoc_DeleteSelectUVVertex) \
  X(MQDoc_IsSelectUVVertex) \
  X(MQDoc_FindMappingFile) \
  X(MQDoc_GetScene) \
  X(MQDoc_GetParentObject) \
  X(MQDoc_GetChildObjectCount) \
  X(MQDoc_GetChildObject) \
  X(MQDoc_GetGlobalMatrix) \
  X(MQDoc_GetGlobalInverseMatrix) \
  X(MQDoc_InsertObject) \
  X(MQScene_InitSize) \
  X(MQScene_GetProjMatrix) \
  X(MQScene_GetViewMatrix) \
  X(MQScene_FloatValue) \
  X(MQScene_GetVisibleFace) \
  X(MQObj_Delete) \
  X(MQObj_Clone) \
  X(MQObj_Merge) \
  X(MQObj_Freeze) \
  X(MQObj_GetName) \
  X(MQObj_GetVertexCount) \
  X(MQObj_GetVertex) \
  X(MQObj_SetVertex) \
  X(MQObj_GetVertexArray) \
  X(MQObj_GetFaceCount) \
  X(MQObj_GetFacePointCount) \
  X(MQObj_GetFacePointArray) \
  X(MQObj_GetFaceCoordinateArray) \
  X(MQObj_GetFaceMaterial) \
  X(MQObj_GetFaceUniqueID) \
  X(MQObj_GetFaceIndexFromUniqueID) \
  X(MQObj_SetName) \
  X(MQObj_AddVertex) \
  X(MQObj_DeleteVertex) \
  X(MQObj_GetVertexRefCount) \
  X(MQObj_GetVertexUniqueID) \
  X(MQObj_GetVertexIndexFromUniqueID) \
  X(MQObj_GetVertexWeight) \
  X(MQObj_SetVertexWeight) \
  X(MQObj_CopyVertexAttribute) \
  X(MQObj_AddFace) \
  X(MQObj_DeleteFace) \
  X(MQObj_InvertFace) \
  X(MQObj_SetFaceMaterial) \
  X(MQObj_SetFaceCoordinateArray) \
  X(MQObj_GetFaceVertexColor) \
  X(MQObj_SetFaceVertexColor) \
  X(MQObj_OptimizeVertex) \
  X(MQObj_Compact) \
  X(MQObj_GetVisible) \
  X(MQObj_SetVisible) \
  X(MQObj_GetPatchType) \
  X(MQObj_SetPatchType) \
  X(MQObj_GetPatchSegment) \
  X(MQObj_SetPatchSegment) \
  X(MQObj_GetShading) \
  X(MQObj_SetShading) \
  X(MQObj_GetSmoothAngle) \
  X(MQObj_SetSmoothAngle) \
  X(MQObj_GetMirrorType) \
  X(MQObj_SetMirrorType) \
  X(MQObj_GetMirrorAxis) \
  X(MQObj_SetMirrorAxis) \
  X(MQObj_GetMirrorDistance) \
  X(MQObj_SetMirrorDistance) \
  X(MQObj_GetLatheType) \
  X(MQObj_SetLatheType) \
  X(MQObj_GetLatheAxis) \
  X(MQObj_SetLatheAxis) \
  X(MQObj_GetLatheSegment) \
  X(MQObj_SetLatheSegment) \
  X(MQObj_GetIntValue) \
  X(MQObj_GetFloatArray) \
  X(MQObj_SetIntValue) \
  X(MQObj_SetFloatArray) \
  X(MQMat_Delete) \
  X(MQMat_GetIntValue) \
  X(MQMat_GetFloatArray) \
  X(MQMat_GetName) \
  X(MQMat_GetColor) \
  X(MQMat_GetAlpha) \
  X(MQMat_GetDiffuse) \
  X(MQMat_GetAmbient) \
  X(MQMat_GetEmission) \
  X(MQMat_GetSpecular) \
  X(MQMat_GetPower) \
  X(MQMat_GetTextureName) \
  X(MQMat_GetAlphaName) \
  X(MQMat_GetBumpName) \
  X(MQMat_SetIntValue) \
  X(MQMat_SetFloatArray) \
  X(MQMat_SetName) \
  X(MQMat_SetColor) \
  X(MQMat_SetAlpha) \
  X(MQMat_SetDiffuse) \
  X(MQMat_SetAmbient) \
  X(MQMat_SetEmission) \
  X(MQMat_SetSpecular) \
  X(MQMat_SetPower) \
  X(MQMat_SetTextureName) \
  X(MQMat_SetAlphaName) \
  X(MQMat_SetBumpName) \
  X(MQMatrix_FloatValue) \
  X(MQXmlElem_Value)

constexpr int kMQHostFunctionCount = 140;

// One name/value pair of a user message; the list ends with a null name.
struct MQSendMessageValue {
  const char* name;
  void* value;
};

// The record MQ_SendMessage carries for a user message (code 101).
struct MQSendMessageInfo {
  uint32_t senderProduct;
  uint32_t senderPlugin;
  uint32_t reserved;
  MQSendMessageValue* values;
};

// Signatures of the host functions the export calls. Texts are zero-terminated
// code page 932 bytes; buffer sizes count bytes including the terminator.
using MQ_SendMessage_t = int(MQ_CALL*)(int messageType, MQSendMessageInfo* info);
using MQDoc_GetMaterialCount_t = int(MQ_CALL*)(MQDocument doc);
// The document's objects in the modeller's order; an index may answer null
// (a slot whose object was deleted).
using MQDoc_GetObjectCount_t = int(MQ_CALL*)(MQDocument doc);
using MQDoc_GetObject_t = MQObject(MQ_CALL*)(MQDocument doc, int index);
// The object an object hangs under in the modeller's object tree; null at
// the top.
using MQDoc_GetParentObject_t = MQObject(MQ_CALL*)(MQDocument doc, MQObject obj);
using MQDoc_GetMaterial_t = MQMaterial(MQ_CALL*)(MQDocument doc, int index);
using MQMat_GetName_t = void(MQ_CALL*)(MQMaterial mat, char* buffer, int size);
using MQMat_GetTextureName_t = void(MQ_CALL*)(MQMaterial mat, char* buffer, int size);
using MQMat_GetColor_t = void(MQ_CALL*)(MQMaterial mat, float* rgb);
using MQMat_GetFloat_t = float(MQ_CALL*)(MQMaterial mat);  // Diffuse, Ambient, Emission, Specular, Power, Alpha
using MQMat_GetIntValue_t = int(MQ_CALL*)(MQMaterial mat, int type);
using MQObj_GetName_t = void(MQ_CALL*)(MQObject obj, char* buffer, int size);
using MQObj_GetVertexCount_t = int(MQ_CALL*)(MQObject obj);
using MQObj_GetVertex_t = void(MQ_CALL*)(MQObject obj, int index, float* xyz);
using MQObj_GetFaceCount_t = int(MQ_CALL*)(MQObject obj);
using MQObj_GetFacePointCount_t = int(MQ_CALL*)(MQObject obj, int face);
using MQObj_GetFacePointArray_t = void(MQ_CALL*)(MQObject obj, int face, int* vertexIndices);
using MQObj_GetFaceCoordinateArray_t = void(MQ_CALL*)(MQObject obj, int face, float* uvPairs);
using MQObj_GetFaceMaterial_t = int(MQ_CALL*)(MQObject obj, int face);
using MQObj_GetFaceVertexColor_t = uint32_t(MQ_CALL*)(MQObject obj, int face, int corner);
using MQObj_GetVisible_t = uint32_t(MQ_CALL*)(MQObject obj);
// The object's shading: 0 flat, 1 smooth (Gouraud).
using MQObj_GetShading_t = uint32_t(MQ_CALL*)(MQObject obj);
// The angle in degrees below which two faces meeting at an edge of a smooth
// object are shaded as one surface.
using MQObj_GetSmoothAngle_t = float(MQ_CALL*)(MQObject obj);

// Host functions the export resolves but never calls take and return nothing
// it relies on; they are kept as untyped addresses.
using MQ_UntypedFunction_t = void(MQ_CALL*)();

// ---------------------------------------------------------------------------
// Entry points the plug-in library exports (looked up by these exact names),
// as the host calls them. Texts are zero-terminated code page 932 bytes owned
// by the plug-in; MQInit receives the path of the host's executable module.
// ---------------------------------------------------------------------------

using MQCheckVersion_t = uint32_t(MQ_CALL*)(uint32_t hostVersion);
using MQInit_t = int(MQ_CALL*)(const char* exePath);
using MQGetPlugInID_t = void(MQ_CALL*)(uint32_t* product, uint32_t* id);
using MQGetPlugInName_t = const char*(MQ_CALL*)();
using MQGetPlugInType_t = int(MQ_CALL*)();
using MQEnumString_t = const char*(MQ_CALL*)(int index);
using MQEnumFileType_t = const char*(MQ_CALL*)(int index);
using MQEnumFileExt_t = const char*(MQ_CALL*)(int index);
using MQExportFile_t = int(MQ_CALL*)(int index, const char* fileName, MQDocument doc);
using MQImportFile_t = int(MQ_CALL*)(int index, const char* fileName, MQDocument doc);
using MQCreate_t = int(MQ_CALL*)(MQDocument doc, void* option);
using MQModifyObject_t = int(MQ_CALL*)(MQDocument doc, void* option);
using MQModifySelect_t = int(MQ_CALL*)(MQDocument doc, void* option);
using MQOnEvent_t = int(MQ_CALL*)(int event, void* data);

// The lowest host version the plug-in accepts, and the version our
// substitute host announces.
constexpr uint32_t kMQHostVersion = 0x2410;

// Optional export of the POSIX build: the script the headless options dialog
// plays once it has initialised. Space-separated actions, run in order:
//   click:ID      a button click (a check box toggles; radio button 1013,
//                 1014 or 1015 becomes the checked one; 1 = OK and 2 = Cancel
//                 end the dialog)
//   toggle-row:N  toggles the check box of list row N (0-based) like a click
//   ok, cancel    end the dialog
// A script that never ends the dialog is followed by OK; without a script
// the dialog is answered with OK. The host calls it before MQExportFile.
using RigloftSetDialogScript_t = void(MQ_CALL*)(const char* script);

// Optional export: a function the writer's progress steps are passed to (step
// text in UTF-8, share done 0 to 100), or null for none. The host calls it
// before MQExportFile; the callback must return quickly.
using RigloftProgressCallback_t = void (*)(const char* step, double percent);
using RigloftSetProgressCallback_t = void(MQ_CALL*)(RigloftProgressCallback_t callback);
