/*
 * Keeps stream options as typed properties on the object itself: AddOption sets them up, the
 * getters and setters look them up by name on each call, and Reset walks them by index.
 */
#include "fbxio/KFbxStreamOptions.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxStreamOptions::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxStreamOptions");
  return id;
}

KFbxStreamOptions::KFbxStreamOptions(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxObject(manager, classId, name) {}

KFbxProperty KFbxStreamOptions::AddOption(const char* name, const char* dataType, const char* description) {
  return FindOrCreateProperty(name, Manager()->DataTypeByName(dataType), description);
}

// Writes the zero value of each base type, not a default chosen per option; a property whose type
// has no case here keeps its value.
void KFbxStreamOptions::Reset() {
  for (int i = 0; i < PropertyCount(); ++i) {
    KFbxProperty p = PropertyAt(i);
    switch (p.BaseType()) {
      case EBaseType::Bool: p.Set(false); break;
      case EBaseType::Int:
      case EBaseType::Enum: p.Set(int32_t{0}); break;
      case EBaseType::Double: p.Set(0.0); break;
      case EBaseType::Float: p.Set(0.0f); break;
      case EBaseType::String: p.Set(std::string()); break;
      case EBaseType::Time: p.Set(KTime(0)); break;
      default: break;
    }
  }
}

// Get's result is dropped, so false comes back whenever Get leaves v untouched, and the caller
// can't tell that from a stored false. GetInt and GetString work likewise with 0 and an empty
// string.
bool KFbxStreamOptions::GetBool(const char* name) const {
  bool v = false;
  FindProperty(name).Get(v);
  return v;
}

bool KFbxStreamOptions::SetBool(const char* name, bool value) { return FindProperty(name).Set(value); }

int KFbxStreamOptions::GetInt(const char* name) const {
  int32_t v = 0;
  FindProperty(name).Get(v);
  return v;
}

bool KFbxStreamOptions::SetInt(const char* name, int value) { return FindProperty(name).Set(int32_t{value}); }

std::string KFbxStreamOptions::GetString(const char* name) const {
  std::string v;
  FindProperty(name).Get(v);
  return v;
}

bool KFbxStreamOptions::SetString(const char* name, const std::string& value) { return FindProperty(name).Set(value); }

}  // namespace rigloft
