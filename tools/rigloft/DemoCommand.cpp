#include "tools/rigloft/DemoCommand.h"

#include <cstring>
#include <string>

#include "fbxio/KFbxExporter.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"

using namespace rigloft;

int RunDemoCommand(int argc, char** argv) { return RunDemoCommand(argc, argv, stdout, stderr); }

int RunDemoCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
  bool ascii = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ascii") == 0) {
      ascii = true;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fprintf(err, "usage: rigloft demo [--ascii] OUT.fbx\n");
    return 2;
  }
  KFbxSdkManager* manager = KFbxSdkManager::CreateManager();
  if (!manager) {
    std::fprintf(err, "rigloft demo: no object manager\n");
    return 1;
  }
  KFbxScene* scene = manager->CreateObject<KFbxScene>("");
  KFbxExporter* exporter = manager->CreateObject<KFbxExporter>("");
  exporter->SelectFormat(ascii ? 1 : 0);
  exporter->Initialize(path);
  const bool ok = exporter->ExportScene(scene);
  if (ok) {
    std::fprintf(out, "wrote %s\n", path);
  } else {
    std::fprintf(err, "rigloft demo: export failed (%d: %s)\n", exporter->LastErrorCode(),
                 exporter->LastErrorText().c_str());
  }
  exporter->DestroyObject();
  scene->DestroyObject(true);
  manager->DestroyManager();
  return ok ? 0 : 1;
}
