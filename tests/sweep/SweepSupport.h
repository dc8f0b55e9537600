// The plug-in and the substitute host in one process, so that a sweep can
// fail any file call or allocation of a whole export and see what is left.
// The test program links the entry points itself: the driver loads the
// running executable as the plug-in library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/Host.h"
#include "host/PluginDriver.h"
#include "hostapi/MQInterface.h"
#include "input/SceneFile.h"
#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

namespace rigloft::sweep {

// Allocation failure seam of the test program (FailingNew.cpp): the n-th
// operator new (from 0) after arming throws std::bad_alloc once; a negative
// n only restarts the count.
void ArmAllocationFailure(int64_t n);
int64_t AllocationCount();
// Bytes obtained through operator new and not yet deleted.
int64_t LiveBytes();
// The most LiveBytes has been since the last restart (or the start), and a
// restart from what is live now.
int64_t RestartPeakBytes();
// The same seam for the helper threads: once armed (by the test's thread),
// the n-th allocation (from 0) made on any other thread throws, once;
// a negative n only counts them.
void ArmHelperAllocationFailure(int64_t n);
void DisarmHelperAllocationFailure();
int64_t HelperAllocationCount();
// Whether the armed helper allocation was reached and failed.
bool HelperAllocationFailed();

// One host holding a scene file and the plug-in loaded with a pinned clock,
// working in a fresh current directory.
class WholeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(driver_.Load(platform::ExecutablePath(), kMQHostVersion, error)) << error;
    ASSERT_TRUE(driver_.PinClock("2026-12-13 08:09:10.011"));
    // Thousands of exports: the files' bytes are what is checked, not how
    // long a disk takes to keep them.
    platform::SkipDeviceSyncForTesting(true);
  }
  void TearDown() override { platform::SkipDeviceSyncForTesting(false); }

  void UseScene(const std::string& path) {
    input::HostScene scene;
    std::string error;
    ASSERT_TRUE(input::SceneFile::Load(path, scene, error)) << error;
    Hold(std::move(scene));
  }
  void UseSceneText(const char* json) {
    input::HostScene scene;
    std::string error;
    ASSERT_TRUE(input::SceneFile::Parse(json, "scene.json", scene, error)) << error;
    Hold(std::move(scene));
  }
  void Hold(input::HostScene scene) {
    std::string error;
    auto document = host::HostDocument::Create(std::move(scene), error);
    ASSERT_TRUE(document) << error;
    host_ = std::make_unique<host::Host>(std::move(document));
  }

  static std::string Example(const char* name) {
    const char* data = std::getenv("RIGLOFT_TEST_DATA");
    return std::string(data ? data : "examples") + "/" + name;
  }

  int Export(const std::string& fileName, const std::string& script) {
    host::ScopedCurrentHost current(*host_);
    return driver_.Export(0, fileName, host_->Document().Handle(), script);
  }

  // Names in the current directory that an export may have left behind.
  static bool TemporaryFileLeft() { return test::TemporaryFileIn("."); }

  test::ScopedTempDir directory_{true};
  host::PluginDriver driver_;
  std::unique_ptr<host::Host> host_;
};

}  // namespace rigloft::sweep
