// Errors of the field stream: misuse, creation failures, full devices and a
// write failure swept over every position; errors latch until reopening.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reader/FbxReader.h"
#include "stream/FbxFooterCode.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"
#include "tests/support/TestFiles.h"
#include "tools/rigloft/Commands.h"

namespace rigloft {
namespace {

// The write limit is static state of KFile and outlives both the stream and the test. TearDown
// lifts it even when an ASSERT has left the test early, so later tests write without it.
class KFbxFailureTest : public test::PinnedClockTest {
 protected:
  void TearDown() override {
    KFile::SetWriteFailureAfter(-1);
    test::PinnedClockTest::TearDown();
  }
};

// A document with a bit of everything; `records` scales its size.
void WriteDocument(KFbx& fbx, int records) {
  // No result is checked in here. An error latches in fbx and the calls after it do nothing, so
  // callers look at LastErrorCode or CloseFile once at the end.
  fbx.WriteComment(" Objects");
  fbx.BeginRecord("Objects");
  fbx.BeginBlock();
  // With records = 0 the Objects block stays empty and the file is nearly all opening part and
  // section end.
  for (int i = 0; i < records; ++i) {
    fbx.BeginRecord("Model");
    fbx.WriteString("Model::Bone" + std::to_string(i));
    fbx.WriteString("Limb");
    fbx.BeginBlock();
    fbx.BeginRecord("Vertices");
    // In binary these 30 doubles take 270 bytes, the larger part of a Model record.
    for (int k = 0; k < 30; ++k) fbx.WriteDouble(k * 0.5 + i);
    fbx.EndRecord();
    fbx.BeginRecord("Flags");
    fbx.WriteInt(i);
    fbx.WriteChar('Y');
    fbx.WriteFloat(0.5f);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
  }
  fbx.EndBlock();
  fbx.EndRecord();
}

bool WriteWholeFile(const std::string& path, bool binary, int records) {
  KFbx fbx;
  if (!fbx.OpenForWriting(path, binary)) return false;
  WriteDocument(fbx, records);
  // Text files have no second section, so only binary ones get the Summary record. The return
  // values are dropped because a failure latches and turns up in CloseFile.
  if (binary) {
    fbx.FinishSection();
    fbx.BeginSection();
    fbx.WriteStringRecord("Summary", "x");
  }
  return fbx.CloseFile();
}

TEST_F(KFbxFailureTest, MisuseRecordsInvalidDataWithItsText) {
  // Each case starts on a newly opened binary file with no record begun, so the misuse is the
  // first error and its text is the one that must stay.
  const struct {
    const char* what;
    std::function<void(KFbx&)> misuse;
    ErrorCode code;
    const char* text;
  } cases[] = {
      {"value outside a record", [](KFbx& f) { f.WriteInt(1); }, ErrorCode::kInvalidData,
       "Write field error : Field not opened"},
      {"null text",
       [](KFbx& f) {
         f.BeginRecord("A");
         f.WriteString(static_cast<const char*>(nullptr));
       },
       ErrorCode::kInvalidData, "Write field error : NULL value"},
      {"record not ended",
       [](KFbx& f) {
         // A has neither been ended nor given a block, so there is no place for B.
         f.BeginRecord("A");
         f.BeginRecord("B");
       },
       ErrorCode::kInvalidData, "Begin Field error last field not closed"},
      {"block without record", [](KFbx& f) { f.BeginBlock(); }, ErrorCode::kInvalidData,
       "Write field error : Field not opened"},
      {"end block without block", [](KFbx& f) { f.EndBlock(); }, ErrorCode::kInvalidData,
       "End block error : no block open"},
      {"section end inside a block",
       [](KFbx& f) {
         f.BeginRecord("A");
         f.BeginBlock();
         f.FinishSection();
       },
       ErrorCode::kInvalidData, "Section end error : a record or block is still open"},
      {"record between sections",
       [](KFbx& f) {
         // FinishSection has closed the section and no BeginSection follows, so a record has
         // nowhere to go.
         f.FinishSection();
         f.BeginRecord("A");
       },
       ErrorCode::kInvalidData, "Write field error : no section open"},
      {"name too long", [](KFbx& f) { f.BeginRecord(std::string(256, 'n').c_str()); }, ErrorCode::kInvalidData,
       "Write field error : field name longer than 255 bytes"},
      {"too deep",
       [](KFbx& f) {
         // Blocks are opened without ever being closed, up to 201 deep. The error has to be
         // recorded by the last round at the latest; once it is, the remaining calls do nothing.
         for (int i = 0; i < 201; ++i) {
           f.BeginRecord("D");
           f.BeginBlock();
         }
       },
       ErrorCode::kInvalidData, "Write field error : blocks nested too deeply"},
  };
  for (const auto& c : cases) {
    const std::string path = test::TempPath("misuse.fbx");
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(path, true));
    c.misuse(fbx);
    EXPECT_EQ(fbx.LastErrorCode(), c.code) << c.what;
    EXPECT_EQ(fbx.LastErrorText(), c.text) << c.what;
    // Latched: nothing later changes it or writes.
    fbx.BeginRecord("Later");
    // This call would record its own "NULL value" error if the first one were not latched.
    fbx.WriteString(static_cast<const char*>(nullptr));
    fbx.WriteComment("x");
    EXPECT_FALSE(fbx.FinishSection());
    EXPECT_FALSE(fbx.BeginSection());
    EXPECT_FALSE(fbx.WriteFileContents(path));
    EXPECT_FALSE(fbx.CloseFile()) << c.what;
    EXPECT_EQ(fbx.LastErrorText(), c.text) << c.what;
    // Reopening starts afresh.
    ASSERT_TRUE(fbx.OpenForWriting(path, true));
    // The same object is used again after a misuse that may have left a record or block open, so
    // opening must clear that state along with the error.
    EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kNone);
    EXPECT_TRUE(fbx.CloseFile());
  }
}

TEST_F(KFbxFailureTest, CreationFailuresAndCommentsWithoutFile) {
  KFbx fbx;
  fbx.WriteComment("x");
  EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kFileNotOpened);
  EXPECT_EQ(fbx.LastErrorText(), "File not opened");
  // The parent directories do not exist and OpenForWriting does not create them, so the system
  // reports ENOENT.
  const std::string path = test::TempPath("no/such/dir/file.fbx");
  EXPECT_FALSE(fbx.OpenForWriting(path, true));
  EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kFileNotCreated);
  // The system's reason follows the path.
  EXPECT_EQ(fbx.LastErrorText(), "Unable to create file " + path + ": " + std::strerror(ENOENT));
  EXPECT_FALSE(fbx.IsOpen());
  // The directory exists this time; it is the third argument, true, that is refused. The new code
  // replaces the kFileNotCreated left by the call before.
  EXPECT_FALSE(fbx.OpenForWriting(test::TempPath("enc.fbx"), true, true));
  EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kInvalidData);
}

// The names in the test's own directory (it starts empty).
std::vector<std::string> FilesOfTheTest() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(test::TestDir())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory_iterator gives the names in no fixed order; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(KFbxFailureTest, AFailedWriteLatchesOutOfDiskSpaceAndLeavesNoPartOfTheNewFile) {
  for (bool binary : {true, false}) {
    for (bool previousFile : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary" : "ASCII") + (previousFile ? ", over a file" : ", new file"));
      const std::string path = test::TempPath("out.fbx");
      // The round over an existing file leaves out.fbx behind, so it is removed before the next
      // round that needs a new file.
      std::remove(path.c_str());
      const std::string previous = "the user's previous file";
      if (previousFile) test::WriteBytes(path, previous);
      KFbx fbx;
      ASSERT_TRUE(fbx.OpenForWriting(path, binary));
      // Set after opening, so that the failure falls among the document's own writes.
      KFile::SetWriteFailureAfter(100000);
      int records = 0;
      // The test does not assume at which record the error surfaces, so it adds records until one
      // does. The bound of 100000 ends the loop if none ever appears.
      while (fbx.LastErrorCode() == ErrorCode::kNone && records < 100000) {
        WriteDocument(fbx, 1);
        ++records;
      }
      EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kOutOfDiskSpace);
      EXPECT_EQ(fbx.LastErrorText(), "No space left on device");
      // With the limit lifted, these writes could succeed again; that they still fail comes from
      // the latched error alone.
      KFile::SetWriteFailureAfter(-1);
      WriteDocument(fbx, 3);
      EXPECT_FALSE(fbx.FinishSection());
      EXPECT_FALSE(fbx.CloseFile());
      EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kOutOfDiskSpace);
      // The 100,000 bytes written before the failure went to a temporary
      // file, which is gone: the target is as it was before the write.
      if (previousFile) {
        EXPECT_EQ(test::ReadBytes(path), previous);
        EXPECT_EQ(FilesOfTheTest(), std::vector<std::string>{"out.fbx"});
      } else {
        EXPECT_FALSE(test::FileExists(path));
        EXPECT_EQ(FilesOfTheTest(), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(KFbxFailureTest, SweepFailingEveryWritePosition) {
  for (bool binary : {true, false}) {
    for (int records : {0, 400}) {
      const std::string good = test::TempPath("good.fbx");
      ASSERT_TRUE(WriteWholeFile(good, binary, records));
      const std::string expected = test::ReadBytes(good);
      const size_t size = expected.size();
      // Every byte of a small file; about 300 positions of a large one.
      const size_t step = size < 4000 ? 1 : size / 300;
      const std::string previous = "the user's previous file";
      test::ScopedTempDir folder;
      // Limits below size must fail, and from size on they must succeed. With a step of 1 both
      // size and size + 1 are tried.
      for (size_t limit = 0; limit <= size + 1; limit += step) {
        const std::string path = folder.File("sweep.fbx");
        // Renewed in each round, because a successful one replaces it, and done before the limit
        // is set.
        test::WriteBytes(path, previous);
        KFile::SetWriteFailureAfter(static_cast<int64_t>(limit));
        KFbx fbx;
        const bool opened = fbx.OpenForWriting(path, binary);
        // A small limit may make the opening itself fail. Then nothing is written or closed, but
        // the checks below ask for the same error code.
        bool ok = opened;
        if (opened) {
          // These are the calls of WriteWholeFile, repeated here so that fbx stays at hand for its
          // error code.
          WriteDocument(fbx, records);
          if (binary) {
            fbx.FinishSection();
            fbx.BeginSection();
            fbx.WriteStringRecord("Summary", "x");
          }
          ok = fbx.CloseFile();
        }
        // Lifted before the checks and before the next round prepares its file.
        KFile::SetWriteFailureAfter(-1);
        // A limit equal to size lets exactly the needed bytes through. The pinned clock is what
        // makes the result comparable with the reference byte for byte.
        if (limit >= size) {
          ASSERT_TRUE(ok) << limit;
          ASSERT_EQ(test::ReadBytes(path), expected) << limit;
        } else {
          ASSERT_FALSE(ok) << "limit " << limit << " of " << size;
          ASSERT_EQ(fbx.LastErrorCode(), ErrorCode::kOutOfDiskSpace) << limit;
          // The write failed: the previous file stays byte for byte, and no
          // part of the new one is left beside it.
          ASSERT_EQ(test::ReadBytes(path), previous) << limit;
          ASSERT_FALSE(test::TemporaryFileIn(folder.Path())) << limit;
        }
      }
    }
  }
}

#ifdef __linux__
TEST_F(KFbxFailureTest, AFullDeviceFailsTheFileAndTheStream) {
  // The device itself: short writes or a failing close, never success.
  KFile file;
  ASSERT_TRUE(file.Open("/dev/full", "w+b"));
  const std::string block(1 << 20, 'x');
  // Buffered output may take the block and fail only when it is flushed, so a failure in either
  // Write or Close is accepted.
  const bool wrote = file.Write(block.data(), block.size()) == block.size() && !file.Error();
  EXPECT_FALSE(wrote && file.Close());

  // The stream on a full file system: a small tmpfs in a private mount
  // namespace, holding the user's previous file.
  const std::string dir = test::TempPath("fulldir");
  std::remove(dir.c_str());
  // unshare changes the process that calls it, so the mount is made in a child. It goes away with
  // the child, and the test process keeps its own view of the file system.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 77 means that the setup is not possible on this machine; the parent turns it into
    // a skip. A directory that already exists is fine.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) _exit(77);
    // The mounts are made private first, as the tmpfs could otherwise spread to the parent's
    // namespace. These calls need privileges that an ordinary account may lack.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    const std::string path = dir + "/full.fbx";
    test::WriteBytes(path, "previous");
    KFbx fbx;
    bool opened = fbx.OpenForWriting(path, true);
    // The doubles alone come to 20000 * 270 = 5.4 million bytes, against the 64k of the tmpfs.
    WriteDocument(fbx, 20000);  // far more than the file system holds
    // Taken before CloseFile, to show that the error came up while writing and not at the close.
    const ErrorCode midCode = fbx.LastErrorCode();
    const bool closed = fbx.CloseFile();
    const bool kept = test::ReadBytes(path) == "previous" && !test::TemporaryFileIn(dir);
    const bool reason =
        fbx.LastErrorText().find(std::strerror(ENOSPC)) != std::string::npos || midCode == ErrorCode::kOutOfDiskSpace;
    // _exit skips the exit handlers and the output buffers copied from the parent. A failed EXPECT
    // in the child would not reach the parent, so the outcome travels as the exit code.
    _exit(opened && midCode == ErrorCode::kOutOfDiskSpace && !closed &&
                  fbx.LastErrorCode() == ErrorCode::kOutOfDiskSpace && kept && reason
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read; it must fail the test, not skip it.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace to bind /dev/full";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif  // __linux__

}  // namespace
}  // namespace rigloft
