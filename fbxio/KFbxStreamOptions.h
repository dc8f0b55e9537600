// KFbxStreamOptions: a set of reader or writer settings held as named typed
// properties (the property label is the setting's description). Reset sets
// every property to zero by type (false, 0, 0.0, empty text, time 0).
#pragma once

#include <string>

#include "scene/KFbxObject.h"

namespace rigloft {

class KFbxStreamOptions : public KFbxObject {
 public:
  static int StaticClassId();

  virtual void Reset();

  // Typed reads and writes by name; a missing or mistyped option reads false
  // / 0 / empty and is not written.
  bool GetBool(const char* name) const;
  bool SetBool(const char* name, bool value);
  int GetInt(const char* name) const;
  bool SetInt(const char* name, int value);
  std::string GetString(const char* name) const;
  bool SetString(const char* name, const std::string& value);

 protected:
  KFbxStreamOptions(KFbxSdkManager& manager, int classId, const char* name);
  KFbxProperty AddOption(const char* name, const char* dataType, const char* description);
};

}  // namespace rigloft
