/*
 * Installs both factories by class name, then ties one registry acquire to one release hook on the
 * manager.
 */
#include "fbxio/FbxIORegistration.h"

#include "fbxio/KFbxExporter.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/KFbxWriterRegistry.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

void RegisterFbxIOClasses(KFbxSdkManager& manager) {
  KFbxClassRegistry::SetFactory("KFbxExporter", &FactoryOf<KFbxExporter>);
  KFbxClassRegistry::SetFactory("KFbxStreamOptionsFbxWriter", &FactoryOf<KFbxStreamOptionsFbxWriter>);
  // Comes before the hook is added, so the hook can't run Release without an Acquire behind it.
  KFbxWriterRegistry::Acquire();
  try {
    manager.AddReleaseHook(&KFbxWriterRegistry::Release);
  } catch (...) {
    KFbxWriterRegistry::Release();  // no hook would ever release it
    throw;
  }
}

}  // namespace rigloft
