/*
 * Gives a new settings object its default axis system and unit scale, as properties created in
 * table order with the scale last.
 */
#include "scene/KFbxGlobalSettings.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxGlobalSettings::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxGlobalSettings");
  return id;
}

KFbxGlobalSettings::KFbxGlobalSettings(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxObject(manager, classId, name) {
  const struct {
    const char* name;
    int value;
  } axes[] = {{"UpAxis", 1},        {"UpAxisSign", 1}, {"FrontAxis", 2},
              {"FrontAxisSign", 1}, {"CoordAxis", 0},  {"CoordAxisSign", 1}};
  // The axis values are stored as 32-bit integers, the scale below as a double.
  for (const auto& a : axes) AddProperty(a.name, "Integer").Set(int32_t{a.value});
  AddProperty("UnitScaleFactor", "Number").Set(1.0);
}

}  // namespace rigloft
