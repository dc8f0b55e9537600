#include "fbxio/FbxIORegistration.h"

#include <new>

#include "fbxio/KFbxExporter.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/KFbxWriterRegistry.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

namespace {

template <class T>
KFbxObject* Make(KFbxSdkManager& manager, int classId, const char* name) {
  return new T(manager, classId, name);  // out of memory throws: no half-built scene
}

}  // namespace

void RegisterFbxIOClasses(KFbxSdkManager& manager) {
  KFbxClassRegistry::SetFactory("KFbxExporter", &Make<KFbxExporter>);
  KFbxClassRegistry::SetFactory("KFbxStreamOptionsFbxWriter", &Make<KFbxStreamOptionsFbxWriter>);
  KFbxWriterRegistry::Acquire();
  try {
    manager.AddReleaseHook(&KFbxWriterRegistry::Release);
  } catch (...) {
    KFbxWriterRegistry::Release();  // no hook would ever release it
    throw;
  }
}

}  // namespace rigloft
