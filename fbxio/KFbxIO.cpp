/*
 * Looks the class id up by name once, on first use, and passes construction to KFbxObject.
 */
#include "fbxio/KFbxIO.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxIO::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxIO");
  return id;
}

KFbxIO::KFbxIO(KFbxSdkManager& manager, int classId, const char* name) : KFbxObject(manager, classId, name) {}

}  // namespace rigloft
