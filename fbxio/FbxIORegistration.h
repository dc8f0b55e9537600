// RegisterFbxIOClasses: joins the file layer to an object manager.
//
// The object model below this layer knows the exporter and the writer's
// stream options only by name; this call installs their factories (once per
// process, idempotent) and holds the process-wide writer registry for as long
// as the manager lives (released by the manager's destruction). Call it right
// after KFbxSdkManager::CreateManager, before creating a KFbxExporter.
#pragma once

namespace rigloft {

class KFbxSdkManager;

void RegisterFbxIOClasses(KFbxSdkManager& manager);

}  // namespace rigloft
