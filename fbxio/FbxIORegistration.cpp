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
  return new (std::nothrow) T(manager, classId, name);
}

}  // namespace

void RegisterFbxIOClasses(KFbxSdkManager& manager) {
  KFbxClassRegistry::SetFactory("KFbxExporter", &Make<KFbxExporter>);
  KFbxClassRegistry::SetFactory("KFbxStreamOptionsFbxWriter", &Make<KFbxStreamOptionsFbxWriter>);
  KFbxWriterRegistry::Acquire();
  manager.AddReleaseHook(&KFbxWriterRegistry::Release);
}

}  // namespace rigloft
