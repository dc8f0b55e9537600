/*
 * Checks the text ExportLog writes under its Trace, Error and Warning headings. A step begun with
 * BeginStep stays pending until the next BeginStep or the next write, and the entries added
 * meanwhile decide which headings it appears under. The fixture gives each test its own log and
 * temporary directory, and its Write helper writes the three parts and reads the bytes back. Since
 * one log gathers entries across writes, the order of calls within a test matters.
 */
#include "hostapi/ExportLog.h"

#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace rigloft {
namespace {

class ExportLogTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name) {
    log_.WriteLogFile(name, true, true, true);
    return test::ReadFileBytes(name);
  }

  test::ScopedTempDir dir_{true};
  ExportLog log_;
  const std::string init_ = texts::kStepInit;
  const std::string failed_ = texts::kExportFailed;
};

TEST_F(ExportLogTest, EmptyLogHoldsTheThreeHeadings) { EXPECT_EQ(Write("log.txt"), "Trace:\nError:\nWarning:\n"); }

TEST_F(ExportLogTest, SuccessfulThenFailedThenSuccessfulExportsAccumulate) {
  // First export succeeds: the step has no entry, so it lands in the trace.
  log_.BeginStep(init_);
  EXPECT_EQ(Write("log.txt"), "Trace:\n" + init_ + "\n\nError:\nWarning:\n");

  // Second export's writer fails: its step is logged under Error only.
  log_.BeginStep(init_);
  log_.AddError(failed_);
  EXPECT_EQ(Write("log.txt"), "Trace:\n" + init_ + "\n\nError:\n" + init_ + "\n" + failed_ + "\n\nWarning:\n");

  // Third succeeds: the trace now names the step twice.
  log_.BeginStep(init_);
  EXPECT_EQ(Write("log.txt"),
            "Trace:\n" + init_ + "\n\n" + init_ + "\n\nError:\n" + init_ + "\n" + failed_ + "\n\nWarning:\n");
}

TEST_F(ExportLogTest, FirstFailedExportWritesTheErrorOnly) {
  log_.BeginStep(init_);
  log_.AddError(failed_);
  EXPECT_EQ(Write("error.log"), "Trace:\nError:\n" + init_ + "\n" + failed_ + "\n\nWarning:\n");
}

TEST_F(ExportLogTest, BeginStepAfterAnErrorAddsNoTraceEntryForThatStep) {
  log_.BeginStep("A");
  log_.AddError("e");
  log_.BeginStep("B");
  log_.AddDetail("d");
  log_.AddWarning("w");
  log_.BeginStep("C");
  // A has only an error, so the trace omits it. B has a detail and a warning, so it appears under
  // both Trace and Warning. C is still pending and is filed by the write itself.
  EXPECT_EQ(Write("log.txt"), "Trace:\nB\nd\n\nC\n\nError:\nA\ne\n\nWarning:\nB\nw\n\n");
}

TEST_F(ExportLogTest, FlagsSelectTheParts) {
  log_.BeginStep("A");
  log_.WriteLogFile("t.txt", false, true, false);
  // The pending step A belongs to the trace, which is switched off here, so only the bare Error
  // heading remains.
  EXPECT_EQ(test::ReadFileBytes("t.txt"), "Error:\n");
}

TEST_F(ExportLogTest, UnopenableFileStillRecordsThePendingStep) {
  log_.BeginStep("A");
  EXPECT_FALSE(log_.WriteLogFile("no/such/dir/log.txt", true, true, true));
  ASSERT_EQ(log_.Trace().size(), 1u);
  EXPECT_EQ(log_.Trace()[0].heading, "A");
  // The step is logged now: the next file does not repeat it.
  EXPECT_EQ(Write("log.txt"), "Trace:\nA\n\nError:\nWarning:\n");
}

TEST_F(ExportLogTest, ALogCutShortByAFailedWriteOrCloseIsNotLeftBehind) {
  log_.BeginStep("A");
  log_.AddError("E");
  for (platform::FileCall call : {platform::FileCall::kWrite, platform::FileCall::kClose}) {
    platform::ArmFileFault(call, 0);
    EXPECT_FALSE(log_.WriteLogFile("log.txt", true, true, true));
    // The fault has to be disarmed before the next round, or it would still be set while the other
    // call is tested.
    platform::ArmFileFault(call, -1);
    EXPECT_FALSE(test::FileExists("log.txt"));
  }
  // The failed writes took nothing from the log: the same step and error come out complete.
  EXPECT_TRUE(log_.WriteLogFile("log.txt", true, true, true));
  EXPECT_EQ(test::ReadFileBytes("log.txt"), "Trace:\nError:\nA\nE\n\nWarning:\n");
}

}  // namespace
}  // namespace rigloft
