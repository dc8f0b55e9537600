// A fixture for tests that build a scene and export it: a manager with a new
// scene, the clock pinned for repeatable files, and an output path of the
// test's own that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fbxio/KFbxExporter.h"
#include "fbxio/FbxIORegistration.h"
#include "platform/Platform.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "tests/support/TestFiles.h"

namespace rigloft {

class SceneExportTest : public ::testing::Test {
 protected:
  explicit SceneExportTest(platform::LocalTime clock) : clock_(clock) {}

  void SetUp() override {
    platform::PinClock(&clock_);
    m = KFbxSdkManager::CreateManager();
    RegisterFbxIOClasses(*m);
    scene = m->CreateObject<KFbxScene>("");
    path = test::TestDir() + "out.fbx";
  }
  void TearDown() override {
    scene->DestroyObject(true);
    m->DestroyManager();
    std::remove(path.c_str());
    platform::PinClock(nullptr);
  }

  // Exports the scene in a writer format (0 binary, 1 ASCII) to target and
  // keeps the exporter's and the writer's error codes and the exporter's text.
  bool Export(int format, const std::string& target) {
    KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
    exporter->SelectFormat(format);
    exporter->Initialize(target.c_str());
    const bool ok = exporter->ExportScene(scene);
    lastCode = exporter->LastErrorCode();
    lastText = exporter->LastErrorText();
    lastWriterCode = exporter->LastWriterErrorCode();
    exporter->DestroyObject();
    return ok;
  }

  KFbxSdkManager* m = nullptr;
  KFbxScene* scene = nullptr;
  std::string path;
  ErrorCode lastCode = ErrorCode::kNone, lastWriterCode = ErrorCode::kNone;
  std::string lastText;

 private:
  platform::LocalTime clock_;
};

}  // namespace rigloft
