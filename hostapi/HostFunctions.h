// The host functions, resolved by name when the host initialises the plug-in.
//
// Each host function lives in a process-wide pointer in namespace
// rigloft::hostfn, the plug-in's table of the host's functions (namespaced, so
// a process that also defines the C functions themselves, like our substitute
// host, never clashes with them; and not rigloft::host, which is that
// substitute host). The pointers are null until ResolveHostFunctions succeeds.
#pragma once

#include "hostapi/MQInterface.h"

#include <string>

namespace rigloft::hostfn {

#define RIGLOFT_DECLARE_TYPED(name, type) extern type name;
RIGLOFT_DECLARE_TYPED(MQ_SendMessage, MQ_SendMessage_t)
RIGLOFT_DECLARE_TYPED(MQDoc_GetMaterialCount, MQDoc_GetMaterialCount_t)
RIGLOFT_DECLARE_TYPED(MQDoc_GetMaterial, MQDoc_GetMaterial_t)
RIGLOFT_DECLARE_TYPED(MQDoc_GetObjectCount, MQDoc_GetObjectCount_t)
RIGLOFT_DECLARE_TYPED(MQDoc_GetObject, MQDoc_GetObject_t)
RIGLOFT_DECLARE_TYPED(MQDoc_GetParentObject, MQDoc_GetParentObject_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetName, MQMat_GetName_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetTextureName, MQMat_GetTextureName_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetColor, MQMat_GetColor_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetDiffuse, MQMat_GetFloat_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetAmbient, MQMat_GetFloat_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetEmission, MQMat_GetFloat_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetSpecular, MQMat_GetFloat_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetPower, MQMat_GetFloat_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetAlpha, MQMat_GetFloat_t)
RIGLOFT_DECLARE_TYPED(MQMat_GetIntValue, MQMat_GetIntValue_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetName, MQObj_GetName_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetVertexCount, MQObj_GetVertexCount_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetVertex, MQObj_GetVertex_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetFaceCount, MQObj_GetFaceCount_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetFacePointCount, MQObj_GetFacePointCount_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetFacePointArray, MQObj_GetFacePointArray_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetFaceCoordinateArray, MQObj_GetFaceCoordinateArray_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetFaceMaterial, MQObj_GetFaceMaterial_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetFaceVertexColor, MQObj_GetFaceVertexColor_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetVisible, MQObj_GetVisible_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetShading, MQObj_GetShading_t)
RIGLOFT_DECLARE_TYPED(MQObj_GetSmoothAngle, MQObj_GetSmoothAngle_t)
#undef RIGLOFT_DECLARE_TYPED

// The names in lookup order: the 140 host functions with MQ_GetSystemPath a
// second time right after MQ_RefreshView (141 lookups).
const char* const* HostFunctionLookupOrder(int* count);

// Loads the host module at the given path, looks every host function up by
// name and stores the addresses. On the first name that is missing it stops,
// releases the module and returns false (the pointers of this attempt are not
// installed; missingName receives the name). On success the module handle is
// released as well: the host module is the running host, which stays loaded.
bool ResolveHostFunctions(const char* hostModulePath, std::string* missingName = nullptr);

// Clears every pointer (tests).
void ResetHostFunctions();

// The address looked up for a name, null when unresolved (tests).
void* HostFunctionAddress(const char* name);

}  // namespace rigloft::hostfn
