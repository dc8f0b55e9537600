// A fixture for tests that build a scene and export it: a manager with a new
// scene, the clock pinned for repeatable files, and an output path of the
// test's own that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "platform/Platform.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "stream/FbxFileFormat.h"
#include "tests/support/TestFiles.h"

namespace rigloft {

inline constexpr FbxFileFormat kBinary61{FbxFileVersion::kFbx61, false};
inline constexpr FbxFileFormat kAscii61{FbxFileVersion::kFbx61, true};
inline constexpr FbxFileFormat kBinary74{FbxFileVersion::kFbx74, false};
inline constexpr FbxFileFormat kAscii74{FbxFileVersion::kFbx74, true};

// "6.1 binary", "7.4 ASCII": how a failing test names the format.
inline std::ostream& operator<<(std::ostream& out, const FbxFileFormat& format) {
  return out << (format.version == FbxFileVersion::kFbx74 ? "7.4" : "6.1") << (format.ascii ? " ASCII" : " binary");
}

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

  // Exports the scene in a format to target (with the writer's options when
  // given) and keeps the exporter's and the writer's error codes and the
  // exporter's text.
  bool Export(const FbxFileFormat& format, const std::string& target, KFbxStreamOptions* options = nullptr) {
    KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
    exporter->SelectFormat(format);
    exporter->Initialize(target.c_str());
    const bool ok = exporter->ExportScene(scene, options);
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
