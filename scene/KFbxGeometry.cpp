#include "scene/KFbxGeometry.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxGeometry::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxGeometry");
  return id;
}

KFbxGeometry::KFbxGeometry(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxGeometryBase(manager, classId, name),
      pivot_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}} {}

}  // namespace rigloft
