#include "fbxio/KFbxIO.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxIO::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxIO");
  return id;
}

KFbxIO::KFbxIO(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxObject(manager, classId, name),
      error_({"File is corrupted", "File version is not supported yet", "File version is not supported anymore",
              "File not opened", "File not created", "Out of disk space",
              "Uninitialized filename, use method Initialize(char* pFilename) first", "Unidentified error",
              "Index out of range", "Password error", "Stream options not set",
              "Out of memory resources for embedding textures"}) {}

}  // namespace rigloft
