/*
 * Holds a geometry's control points and resets them to a requested number of zeroed entries.
 */
#include "scene/KFbxGeometryBase.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxGeometryBase::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxGeometryBase");
  return id;
}

KFbxGeometryBase::KFbxGeometryBase(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxLayerContainer(manager, classId, name) {}

void KFbxGeometryBase::ResizeControlPoints(int count) {
  // Clearing first makes resize fill every entry; otherwise points already there would keep their
  // old values.
  controlPoints_.clear();
  controlPoints_.resize(count > 0 ? static_cast<size_t>(count) : 0, Double4{0, 0, 0, 0});
}

}  // namespace rigloft
