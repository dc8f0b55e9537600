// Whole exports with one file call or one allocation failing, for every such
// call an export makes: the host hears 0 and the log says why, or the export
// is complete; the file at the path is the previous one or the complete new
// one, byte for byte; no temporary file stays; nothing leaks (LeakSanitizer
// checks the ASan build at exit).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SweepSupport.h"

#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/Sha256.h"
#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
#include "host/bench/SceneGenerator.h"
#endif
#include "hostapi/ExportLog.h"
#include "hostapi/Texts.h"
#include "stream/FbxHelpers.h"

namespace rigloft::sweep {
namespace {

const char* const kPrevious = "the user's previous file";

struct Format {
  const char* name;
  std::string script;
};
const Format kFormats[] = {{"binary", "ok"},
                           {"ascii", test::Click(ui::kIdAscii) + "ok"},
                           {"7.4 binary", test::Click(ui::kIdFbx74) + "ok"},
                           {"7.4 ascii", test::Click(ui::kIdFbx74) + test::Click(ui::kIdAscii) + "ok"}};

// Whether the log's error part holds the entry, or any entry when null.
bool HasErrorEntry(const std::string& log, const char* entry) {
  const size_t errors = log.find("Error:\n");
  if (errors == std::string::npos) return false;
  const size_t warnings = log.find("Warning:\n", errors);
  const std::string part =
      log.substr(errors + 7, warnings == std::string::npos ? std::string::npos : warnings - errors - 7);
  return entry ? part.find(entry) != std::string::npos : !part.empty();
}

class FailureSweep : public WholeExport {
 protected:
  // One run of the sweep: the previous file in place, fresh logs.
  void Prepare() {
    ExportLog::Instance().ResetForTesting();
    if (host_) host_->Bones().ClearMessages();
    messageBoxes_ = 0;
    lastBox_.clear();
    test::WriteFileBytes("out.fbx", kPrevious);
    std::filesystem::remove("log.txt");
    std::filesystem::remove("error.log");
  }

  // What every run must leave, whichever call failed. Returns the answer.
  int CheckOutcome(int answer, const std::string& complete, const char* expectedError) {
    EXPECT_FALSE(TemporaryFileLeft());
    const std::string now = test::ReadFileBytes("out.fbx");
    if (answer == 0) {
      EXPECT_TRUE(now == kPrevious) << "the previous file was not kept (" << now.size() << " bytes)";
      // The user hears why: from the log, or, when the bone plug-in ran out
      // of memory building its document, from the message box that it gave
      // none (the plug-in can tell no more; the host knows why).
      const std::string log = test::ReadFileBytes("error.log");
      if (!HasErrorEntry(log, expectedError)) {
        EXPECT_EQ(messageBoxes_, 1) << log;
        EXPECT_EQ(lastBox_, texts::kNoDocument) << log;
        EXPECT_EQ(host_->Bones().LastAnswer(), host::BonePlugin::Answer::kOutOfMemory) << log;
        ++boneDocumentFailures_;
      }
    } else {
      EXPECT_EQ(answer, 1);
      EXPECT_TRUE(now == complete) << "a reported success left " << now.size() << " bytes, not the complete file\n"
                                   << test::ReadFileBytes("log.txt") << test::ReadFileBytes("error.log");
    }
    return answer;
  }

  void SetUp() override {
    WholeExport::SetUp();
    platform::SetMessageBoxHook([this](const std::string& text, const std::string&) {
      ++messageBoxes_;
      lastBox_ = text;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook({});
    WholeExport::TearDown();
  }

  int messageBoxes_ = 0;
  std::string lastBox_;
  int boneDocumentFailures_ = 0;  // runs whose bone document could not be built
};

TEST_F(FailureSweep, EveryFailingWriteFlushSyncOrCloseKeepsThePreviousFile) {
  UseScene(Example("demo.json"));
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Prepare();
    platform::ArmFileFault(platform::FileCall::kWrite, -1);
    ASSERT_EQ(Export("out.fbx", format.script), 1);
    const std::string complete = test::ReadFileBytes("out.fbx");
    ASSERT_GT(complete.size(), 10000u);
    const platform::FileCall calls[] = {platform::FileCall::kWrite, platform::FileCall::kFlush,
                                        platform::FileCall::kSync, platform::FileCall::kClose};
    int64_t counts[platform::kFileCallKinds];
    for (platform::FileCall call : calls) counts[static_cast<int>(call)] = platform::FileCallCount(call);
    int failedExports = 0, keptExports = 0;
    for (platform::FileCall call : calls) {
      const int64_t count = counts[static_cast<int>(call)];
      ASSERT_GT(count, 0);
      for (int64_t n = 0; n < count; ++n) {
        SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", number " + std::to_string(n));
        Prepare();
        platform::ArmFileFault(call, n);
        const int answer = Export("out.fbx", format.script);
        ASSERT_GT(platform::FileCallCount(call), n) << "the sweep's count ran past the export";
        platform::ArmFileFault(call, -1);
        // The FBX file's own failure comes with the exporter's entry.
        (CheckOutcome(answer, complete, texts::kExportFailed) == 0 ? failedExports : keptExports)++;
        if (HasFatalFailure() || HasFailure()) return;
      }
    }
    // Both kinds of outcome occurred: failures of the FBX file's calls, and
    // failures of the log's, which leave the written file standing.
    EXPECT_GT(failedExports, 0);
    EXPECT_GT(keptExports, 0);
  }
}

TEST_F(FailureSweep, EveryFailingAllocationEndsInTheLogNotInTheHost) {
  UseSceneText(host::testing::kSceneJson);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Prepare();
    ArmAllocationFailure(-1);
    // Also after the previous format's sweep: nothing process-wide was left
    // half made by a failed allocation.
    ASSERT_EQ(Export("out.fbx", format.script), 1) << test::ReadFileBytes("error.log");
    const int64_t count = AllocationCount();
    const std::string complete = test::ReadFileBytes("out.fbx");
    int failedExports = 0;
    for (int64_t n = 0; n < count; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
      Prepare();
      const int64_t held = LiveBytes();
      ArmAllocationFailure(n);
      const int answer = Export("out.fbx", format.script);
      ArmAllocationFailure(-1);
      // Mostly "out of memory"; a step that checks its own allocation (the
      // object manager) logs its own entry.
      if (CheckOutcome(answer, complete, nullptr) == 0) ++failedExports;
      // What this failure left unreleased, named by the allocation that
      // failed (LeakSanitizer finds any leak too, but only at exit). The
      // slack is the log's and the host's lists growing their capacity.
      Prepare();
      EXPECT_LE(LiveBytes() - held, 1024) << "memory held after allocation " << n << " failed";
      if (HasFailure()) return;
    }
    EXPECT_GT(failedExports, count / 2);
  }
  // The bone document's build is among the allocations swept.
  EXPECT_GT(boneDocumentFailures_, 0);
}

// The same for the objects no skin names, written as static meshes: every
// allocation of choosing them, loading them and building their nodes.
TEST_F(FailureSweep, EveryFailingAllocationOfTheStaticMeshesEndsInTheLog) {
  UseSceneText(host::testing::kStaticMeshesJson);
  const Format formats[] = {{"binary", test::Click(ui::kIdStaticMeshes) + "ok"},
                            {"7.4 binary", test::Click(ui::kIdStaticMeshes) + test::Click(ui::kIdFbx74) + "ok"}};
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    Prepare();
    ArmAllocationFailure(-1);
    ASSERT_EQ(Export("out.fbx", format.script), 1) << test::ReadFileBytes("error.log");
    const int64_t count = AllocationCount();
    const std::string complete = test::ReadFileBytes("out.fbx");
    ASSERT_NE(complete.find("\xE5\x89\xA3"), std::string::npos);  // 剣, the static mesh
    int failedExports = 0;
    for (int64_t n = 0; n < count; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
      Prepare();
      const int64_t held = LiveBytes();
      ArmAllocationFailure(n);
      const int answer = Export("out.fbx", format.script);
      ArmAllocationFailure(-1);
      if (CheckOutcome(answer, complete, nullptr) == 0) ++failedExports;
      Prepare();
      EXPECT_LE(LiveBytes() - held, 1024) << "memory held after allocation " << n << " failed";
      if (HasFailure()) return;
    }
    EXPECT_GT(failedExports, count / 2);
  }
}

#if defined(RIGLOFT_HAVE_SCENE_GENERATOR)
// The parallel work of the field stream (long ASCII value lists spelt, 7.4
// arrays compressed in blocks) on helper threads, whatever the machine: a
// rig large enough for both, on a pinned count of many processors.
class HelperThreadSweep : public FailureSweep {
 protected:
  void SetUp() override {
    FailureSweep::SetUp();
    host::bench::SceneSize size;
    size.triangles = 40000;  // 7.4: colours of 3 MB (blocks); 6.1 ASCII: lists of 200k values
    size.bones = 16;
    size.depth = 4;
    size.frames = 4;
    size.animations = 1;
    Hold(host::bench::BuildRig(size));
    ASSERT_TRUE(driver_.PinProcessorCount(kManyProcessors));
  }
  void TearDown() override {
    DisarmHelperAllocationFailure();
    platform::FailThreadStartsForTesting(false);
    driver_.PinProcessorCount(0);
    FailureSweep::TearDown();
  }
  static constexpr unsigned kManyProcessors = 16;
};

TEST_F(HelperThreadSweep, EveryFailingHelperAllocationEndsTheExportAsOutOfMemory) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Prepare();
    ASSERT_EQ(Export("out.fbx", format.script), 1) << test::ReadFileBytes("error.log");
    const std::string complete = test::ReadFileBytes("out.fbx");
    // Which thread runs which task is the scheduler's choice, so the number
    // of allocations the helpers make differs from run to run: the sweep
    // goes on until one run's helpers make fewer than the armed number.
    int64_t failed = 0;
    for (int64_t n = 0; n < 100000; ++n) {
      SCOPED_TRACE("helper allocation " + std::to_string(n));
      Prepare();
      const int64_t held = LiveBytes();
      ArmHelperAllocationFailure(n);
      const int answer = Export("out.fbx", format.script);
      const bool reached = HelperAllocationFailed();
      DisarmHelperAllocationFailure();
      if (reached) {
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(HasErrorEntry(test::ReadFileBytes("error.log"), texts::kOutOfMemory))
            << test::ReadFileBytes("error.log");
        ++failed;
      }
      CheckOutcome(answer, complete, texts::kOutOfMemory);
      Prepare();
      EXPECT_LE(LiveBytes() - held, 1024) << "memory held after helper allocation " << n << " failed";
      if (HasFailure() || !reached) break;
    }
    // Only the 7.4 binary file's blocks allocate on helpers (zlib's state);
    // spelling numbers takes nothing there.
    if (std::string(format.name) == "7.4 binary") {
      EXPECT_GT(failed, 0);
    }
    if (HasFailure()) return;
  }
}

// More processors mean more helpers but not more memory: one batch of
// parallel work holds at most kFbxHelperBytes whatever the thread count,
// and a helper that cannot start leaves its share to the others. The file
// is the same byte for byte in every case.
TEST_F(HelperThreadSweep, HelpersTakeBoundedMemoryAndNeverChangeTheBytes) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    struct Run {
      unsigned processors;
      bool startsFail;
      int64_t peak;
      std::string digest;  // not the file: held here, it would count in the next run's peak
    } runs[] = {{1, false, 0, {}},
                {2, false, 0, {}},
                {kManyProcessors, false, 0, {}},
                {64, false, 0, {}},
                {kManyProcessors, true, 0, {}}};
    for (Run& run : runs) {
      Prepare();
      ASSERT_TRUE(driver_.PinProcessorCount(run.processors));
      platform::FailThreadStartsForTesting(run.startsFail);
      RestartPeakBytes();
      ASSERT_EQ(Export("out.fbx", format.script), 1) << test::ReadFileBytes("error.log");
      run.peak = RestartPeakBytes();
      platform::FailThreadStartsForTesting(false);
      run.digest = test::Sha256Hex(test::ReadFileBytes("out.fbx"));
    }
    for (const Run& run : runs) {
      EXPECT_EQ(run.digest, runs[0].digest) << run.processors << " processors" << (run.startsFail ? ", no thread" : "");
      // Beside the batch: each helper's zlib state (some 270 KiB) and start.
      EXPECT_LE(run.peak - runs[0].peak, static_cast<int64_t>(kFbxHelperBytes + (kFbxMaxThreads << 20)))
          << run.processors << " processors";
    }
  }
}
#endif  // RIGLOFT_HAVE_SCENE_GENERATOR

}  // namespace
}  // namespace rigloft::sweep
