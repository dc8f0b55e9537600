/*
 * Registers the null attribute's class id and adds its two properties on construction, after those
 * the base class adds.
 */
#include "scene/KFbxNull.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxNull::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxNull");
  return id;
}

KFbxNull::KFbxNull(KFbxSdkManager& manager, int classId, const char* name) : KFbxNodeAttribute(manager, classId, name) {
  AddProperty("Size", "Number").Set(100.0);
  KFbxProperty look = AddProperty("Look", "Enum");
  look.Set(int32_t{1});
  // Built once and shared by every instance; the value 1 set above selects "Cross".
  static const auto texts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"None", "Cross"});
  look.SetEnumTexts(texts);
}

}  // namespace rigloft
