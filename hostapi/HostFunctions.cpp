/*
 * Binds the host program's exported functions by name at run time. ResolveHostFunctions looks up
 * every listed name in the host module and, only when all are found, fills the typed function
 * pointers and the name-to-address map together; a failed attempt leaves both as they were. Both
 * are process-wide and changed without a lock, so resolving or resetting must not overlap with
 * calls through the pointers.
 */
#include "hostapi/HostFunctions.h"

#include "platform/Platform.h"

#include <array>
#include <cstring>
#include <unordered_map>

namespace rigloft::hostfn {

// Each line defines one global function pointer that starts null, so none may be called before
// ResolveHostFunctions has succeeded.
#define RIGLOFT_DEFINE_TYPED(name, type) type name = nullptr;
RIGLOFT_DEFINE_TYPED(MQ_SendMessage, MQ_SendMessage_t)
RIGLOFT_DEFINE_TYPED(MQDoc_GetMaterialCount, MQDoc_GetMaterialCount_t)
RIGLOFT_DEFINE_TYPED(MQDoc_GetMaterial, MQDoc_GetMaterial_t)
RIGLOFT_DEFINE_TYPED(MQDoc_GetObjectCount, MQDoc_GetObjectCount_t)
RIGLOFT_DEFINE_TYPED(MQDoc_GetObject, MQDoc_GetObject_t)
RIGLOFT_DEFINE_TYPED(MQDoc_GetParentObject, MQDoc_GetParentObject_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetName, MQMat_GetName_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetTextureName, MQMat_GetTextureName_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetColor, MQMat_GetColor_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetDiffuse, MQMat_GetFloat_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetAmbient, MQMat_GetFloat_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetEmission, MQMat_GetFloat_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetSpecular, MQMat_GetFloat_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetPower, MQMat_GetFloat_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetAlpha, MQMat_GetFloat_t)
RIGLOFT_DEFINE_TYPED(MQMat_GetIntValue, MQMat_GetIntValue_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetName, MQObj_GetName_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetVertexCount, MQObj_GetVertexCount_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetVertex, MQObj_GetVertex_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetFaceCount, MQObj_GetFaceCount_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetFacePointCount, MQObj_GetFacePointCount_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetFacePointArray, MQObj_GetFacePointArray_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetFaceCoordinateArray, MQObj_GetFaceCoordinateArray_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetFaceMaterial, MQObj_GetFaceMaterial_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetFaceVertexColor, MQObj_GetFaceVertexColor_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetVisible, MQObj_GetVisible_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetShading, MQObj_GetShading_t)
RIGLOFT_DEFINE_TYPED(MQObj_GetSmoothAngle, MQObj_GetSmoothAngle_t)
#undef RIGLOFT_DEFINE_TYPED

namespace {

#define RIGLOFT_NAME(name) #name,
// The list macro applies RIGLOFT_NAME to each entry, which turns it into a string literal and a
// comma, so the names come from the same list as the header's.
constexpr const char* kHostFunctionNames[] = {RIGLOFT_HOST_FUNCTIONS(RIGLOFT_NAME)};
#undef RIGLOFT_NAME
// LookupOrder sizes its array from this count, so a list that outgrew it would write past the end.
static_assert(sizeof kHostFunctionNames / sizeof kHostFunctionNames[0] == kMQHostFunctionCount);

// Lookup order: the names as listed, with MQ_GetSystemPath again right after
// MQ_RefreshView (the host interface's own initialiser does the same).
struct LookupOrder {
  // The one extra slot is for the repeated name. It relies on MQ_RefreshView being listed exactly
  // once: without it the last slot would stay null, and a second one would overrun the array.
  std::array<const char*, kMQHostFunctionCount + 1> names{};
  LookupOrder() {
    size_t n = 0;
    for (const char* name : kHostFunctionNames) {
      names[n++] = name;
      if (std::strcmp(name, "MQ_RefreshView") == 0) names[n++] = "MQ_GetSystemPath";
    }
  }
};

const LookupOrder& Order() {
  static const LookupOrder order;
  return order;
}

// Resolved addresses by name, for the untyped functions and the tests.
std::unordered_map<std::string, void*>& Addresses() {
  static std::unordered_map<std::string, void*> addresses;
  return addresses;
}

// T is deduced from the slot, so the untyped address is cast to that pointer's own type. A name
// not in the map sets the slot to null, which is how ResetHostFunctions clears them all.
template <typename T>
void Install(T& slot, const std::unordered_map<std::string, void*>& found, const char* name) {
  const auto it = found.find(name);
  slot = it == found.end() ? nullptr : reinterpret_cast<T>(it->second);
}

// Keep this list in step with the definitions at the top: a pointer defined there but not
// installed here stays null even after a successful resolve. Its name must also be in
// RIGLOFT_HOST_FUNCTIONS, since only those names are looked up.
void InstallTyped(const std::unordered_map<std::string, void*>& found) {
#define RIGLOFT_INSTALL(name) Install(name, found, #name);
  RIGLOFT_INSTALL(MQ_SendMessage)
  RIGLOFT_INSTALL(MQDoc_GetMaterialCount)
  RIGLOFT_INSTALL(MQDoc_GetMaterial)
  RIGLOFT_INSTALL(MQDoc_GetObjectCount)
  RIGLOFT_INSTALL(MQDoc_GetObject)
  RIGLOFT_INSTALL(MQDoc_GetParentObject)
  RIGLOFT_INSTALL(MQMat_GetName)
  RIGLOFT_INSTALL(MQMat_GetTextureName)
  RIGLOFT_INSTALL(MQMat_GetColor)
  RIGLOFT_INSTALL(MQMat_GetDiffuse)
  RIGLOFT_INSTALL(MQMat_GetAmbient)
  RIGLOFT_INSTALL(MQMat_GetEmission)
  RIGLOFT_INSTALL(MQMat_GetSpecular)
  RIGLOFT_INSTALL(MQMat_GetPower)
  RIGLOFT_INSTALL(MQMat_GetAlpha)
  RIGLOFT_INSTALL(MQMat_GetIntValue)
  RIGLOFT_INSTALL(MQObj_GetName)
  RIGLOFT_INSTALL(MQObj_GetVertexCount)
  RIGLOFT_INSTALL(MQObj_GetVertex)
  RIGLOFT_INSTALL(MQObj_GetFaceCount)
  RIGLOFT_INSTALL(MQObj_GetFacePointCount)
  RIGLOFT_INSTALL(MQObj_GetFacePointArray)
  RIGLOFT_INSTALL(MQObj_GetFaceCoordinateArray)
  RIGLOFT_INSTALL(MQObj_GetFaceMaterial)
  RIGLOFT_INSTALL(MQObj_GetFaceVertexColor)
  RIGLOFT_INSTALL(MQObj_GetVisible)
  RIGLOFT_INSTALL(MQObj_GetShading)
  RIGLOFT_INSTALL(MQObj_GetSmoothAngle)
#undef RIGLOFT_INSTALL
}

}  // namespace

// The count includes the repeated name, so it is kMQHostFunctionCount + 1. The array lives in a
// function-local static, and the pointer stays valid until process exit.
const char* const* HostFunctionLookupOrder(int* count) {
  if (count) *count = static_cast<int>(Order().names.size());
  return Order().names.data();
}

// On failure, missingName tells the two cases apart: empty when the module did not load, otherwise
// the first name not found. On success it is left untouched.
bool ResolveHostFunctions(const char* hostModulePath, std::string* missingName) {
  platform::ModuleHandle module = platform::LoadModule(hostModulePath ? hostModulePath : "");
  if (!module) {
    if (missingName) missingName->clear();
    return false;
  }
  // Collected locally first, so that a name missing halfway through cannot leave a mix of old and
  // new addresses.
  std::unordered_map<std::string, void*> found;
  found.reserve(kMQHostFunctionCount);
  for (const char* name : Order().names) {
    void* address = platform::FindSymbol(module, name);
    if (!address) {
      if (missingName) *missingName = name;
      platform::ReleaseModule(module);
      return false;
    }
    // The repeated name overwrites its own entry, so it adds a lookup but no second entry.
    found[name] = address;
  }
  // The host outlives the plug-in, so its functions stay valid after the
  // handle this lookup took is released again.
  platform::ReleaseModule(module);
  // The typed pointers are filled before the move, which takes the addresses out of found.
  InstallTyped(found);
  Addresses() = std::move(found);
  return true;
}

void ResetHostFunctions() {
  InstallTyped({});
  Addresses().clear();
}

void* HostFunctionAddress(const char* name) {
  // A std::string key cannot be built from a null pointer, hence the substitute. Names that were
  // not resolved give null.
  const auto it = Addresses().find(name ? name : "");
  return it == Addresses().end() ? nullptr : it->second;
}

}  // namespace rigloft::hostfn
