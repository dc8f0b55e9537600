// Temporary files beside a target, and moving them into place: exclusive
// creation under short names, permissions kept, read-only targets refused,
// no-replace moves, and the clean-up when the process is interrupted.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFiles.h"

namespace rigloft::platform {
namespace {

namespace fs = std::filesystem;

// Drives the temporary-file calls of the platform layer against a real folder. The usual path is
// to create a temporary beside a target, write, sync and close it, then commit it over the target,
// commit it as a new file or discard it. WriteTemporary covers the first half for tests that only
// care about the move. The interrupt tests fork a child through InChild, because the signal under
// test may end the process, and judge it by its wait status and by what it left in the folder. The
// last test checks a separate parser for clock texts.
std::string Read(const std::string& path) { return test::ReadFileBytes(path); }

// Creates, writes, syncs and closes a temporary file beside target.
std::string WriteTemporary(const std::string& target, const std::string& bytes) {
  // Failures arrive as a null stream plus a text in reason, so the text is streamed into the
  // expectation.
  std::string temporary, reason;
  std::FILE* file = CreateTemporaryBeside(target, false, temporary, reason);
  EXPECT_NE(file, nullptr) << reason;
  // EXPECT_NE does not stop the function, so this return keeps a null stream from being used
  // below. Callers then get an empty path.
  if (!file) return std::string();
  EXPECT_EQ(FileWrite(file, bytes.data(), bytes.size()), bytes.size());
  // Sync needs the open stream, so it comes before the close. Both results are checked because
  // buffered bytes may first meet a write error here.
  EXPECT_TRUE(FileSync(file));
  EXPECT_TRUE(FileClose(file));
  return temporary;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  // The naming switch is set through a free function and outlives the fixture object, so it is put
  // back after each test, including one that stopped at a failed assertion.
  void TearDown() override { UseOrderedTemporaryNamesForTesting(false); }
  test::ScopedTempDir dir_;
};

// The target name is 251 + 4 = 255 characters, the usual limit for one path component. A temporary
// named by adding a suffix to it could not be created, while rigloft-00000001.tmp has 20
// characters whatever the target is called.
TEST_F(ReplaceFileTest, TemporaryNamesAreShortAndNeverOpenAFileThatExists) {
  // The longest name a folder may hold: the temporary name must not grow it.
  const std::string target = dir_.File(std::string(251, 'n') + ".fbx");
  // Counting names from 00000000 makes the first candidate predictable, so the test can occupy it
  // beforehand.
  UseOrderedTemporaryNamesForTesting(true);
  // Someone's file under the first name: left alone, the next name taken.
  test::WriteFileBytes(dir_.File("rigloft-00000000.tmp"), "someone else's");
  const std::string temporary = WriteTemporary(target, "new content");
  EXPECT_EQ(temporary, dir_.File("rigloft-00000001.tmp"));
  EXPECT_EQ(Read(dir_.File("rigloft-00000000.tmp")), "someone else's");
  std::string reason;
  ASSERT_TRUE(CommitTemporary(temporary, target, reason)) << reason;
  EXPECT_EQ(Read(target), "new content");
  // The commit moves the file instead of copying it, so the temporary path is gone afterwards.
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(ReplaceFileTest, EveryNameTakenIsAFailureWithItsReason) {
  UseOrderedTemporaryNamesForTesting(true);
  // Occupies exactly as many names as the creator tries, starting at the same number, so no
  // candidate is left for it.
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    char name[32];
    // The text takes 8 + 8 + 4 = 20 characters and a terminator, which fits the 32-byte buffer.
    std::snprintf(name, sizeof name, "rigloft-%08d.tmp", i);
    test::WriteFileBytes(dir_.File(name), "stale");
  }
  std::string temporary, reason;
  EXPECT_EQ(CreateTemporaryBeside(dir_.File("out.fbx"), false, temporary, reason), nullptr);
  EXPECT_NE(reason.find("is taken"), std::string::npos) << reason;
  EXPECT_NE(reason.find(dir_.Path()), std::string::npos) << reason;
  // A folder that does not exist says so.
  EXPECT_EQ(CreateTemporaryBeside(dir_.File("missing/out.fbx"), false, temporary, reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
}

// Four threads make 200 files each, all beside one target. If creation were not exclusive, two
// writers could get the same path, which shows up as a repeated path or as another thread's mark
// in the file.
TEST_F(ReplaceFileTest, WritersAtOnceNeverShareATemporaryFile) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  const std::string target = dir_.File("out.fbx");
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run. Each thread
    // appends only to its own list in made, which was sized beforehand, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string temporary, reason;
        std::FILE* file = CreateTemporaryBeside(target, false, temporary, reason);
        // Leaving early makes this thread's list shorter than kEach, which the main thread reports
        // after the join.
        if (!file) return;
        const std::string mark = std::to_string(t) + ":" + std::to_string(i);
        FileWrite(file, mark.data(), mark.size());
        FileClose(file);
        made[static_cast<size_t>(t)].push_back(temporary + "=" + mark);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> paths;
  for (const auto& list : made) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kEach));
    for (const std::string& entry : list) {
      // Splits at the first '=', so this relies on the folder path holding none. The mark, such as
      // 2:17, has none either.
      const size_t eq = entry.find('=');
      const std::string path = entry.substr(0, eq);
      EXPECT_TRUE(paths.insert(path).second) << path;
      EXPECT_EQ(fs::path(path).filename().string().size(), 20u) << path;
      EXPECT_EQ(Read(path), entry.substr(eq + 1));  // each holds its own writer's bytes
      DiscardTemporary(path);
    }
  }
  EXPECT_FALSE(test::TemporaryFileIn(dir_.Path()));
}

TEST_F(ReplaceFileTest, AReplacedFileKeepsItsPermissions) {
  const std::string target = dir_.File("private.fbx");
  // Each mode keeps the owner's write bit, so MayReplace agrees. 0604 gives others a right the
  // group lacks, which a mode built from the usual defaults would not reproduce.
  for (const mode_t mode : {0600, 0640, 0604, 0755}) {
    test::WriteFileBytes(target, "old");
    // chmod sets the bits exactly, whereas a mode given at creation is reduced by the umask.
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    std::string reason;
    ASSERT_TRUE(MayReplace(target, reason)) << reason;
    const std::string temporary = WriteTemporary(target, "new");
    // Already while it is written, the new content is no more readable
    // than the old.
    struct stat info;
    ASSERT_EQ(stat(temporary.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode);
    ASSERT_TRUE(CommitTemporary(temporary, target, reason)) << reason;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
    EXPECT_EQ(Read(target), "new");
  }
}

TEST_F(ReplaceFileTest, ReadOnlyFilesAndDirectoriesMayNotBeReplaced) {
  const std::string target = dir_.File("locked.fbx");
  test::WriteFileBytes(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  std::string reason;
  EXPECT_FALSE(MayReplace(target, reason));
  EXPECT_EQ(reason, "the file is read-only");
  fs::create_directory(dir_.File("folder.fbx"));
  EXPECT_FALSE(MayReplace(dir_.File("folder.fbx"), reason));
  EXPECT_EQ(reason, "it is a directory");
  // A target that does not exist has nothing to protect, so it passes. The result alone counts
  // here, since reason was filled by the calls before.
  EXPECT_TRUE(MayReplace(dir_.File("nothing-there.fbx"), reason));
}

TEST_F(ReplaceFileTest, ANewFileNeverReplacesAnything) {
  const std::string target = dir_.File("skin.png");
  test::WriteFileBytes(target, "the user's own");
  // One temporary serves all three attempts: the two refusals must leave it intact, or the last
  // commit would have nothing to move.
  const std::string temporary = WriteTemporary(target, "ours");
  std::string reason;
  EXPECT_FALSE(CommitNewFile(temporary, target, reason));
  EXPECT_EQ(reason, "it exists");
  EXPECT_EQ(Read(target), "the user's own");
  EXPECT_EQ(Read(temporary), "ours");
  // A dangling link is something standing there too.
  ASSERT_EQ(symlink("nowhere", dir_.File("link.png").c_str()), 0);
  // The link points to a name that does not exist, so a check that follows links would find the
  // place free. The refusal has to come from the link itself.
  EXPECT_FALSE(CommitNewFile(temporary, dir_.File("link.png"), reason));
  ASSERT_TRUE(CommitNewFile(temporary, dir_.File("free.png"), reason)) << reason;
  // A file committed as new is still removed on an interrupt until it is released here, as the
  // interrupt test below shows with image.png.
  ForgetOnInterrupt(dir_.File("free.png"));
  EXPECT_EQ(Read(dir_.File("free.png")), "ours");
  EXPECT_FALSE(test::TemporaryFileIn(dir_.Path()));
}

TEST_F(ReplaceFileTest, EveryReplacementIsANewVersionEvenWithinOneClockTick) {
  // Two exports of one second write the same bytes to one path; the command
  // line tells its own write from the other's by the version alone.
  const std::string target = dir_.File("same.fbx");
  EXPECT_FALSE(VersionOf(target).exists);
  EXPECT_FALSE(VersionOf(dir_.Path()).exists) << "a folder is no file version";
  std::string reason;
  ASSERT_TRUE(CommitTemporary(WriteTemporary(target, "same bytes"), target, reason)) << reason;
  const FileVersion first = VersionOf(target);
  ASSERT_TRUE(first.exists);
  EXPECT_EQ(first.size, 10u);
  EXPECT_EQ(VersionOf(target), first) << "looking twice is no write";
  ASSERT_TRUE(CommitTemporary(WriteTemporary(target, "same bytes"), target, reason)) << reason;
  // Pinned to the first write's time: only the file's identity tells them apart.
  const timespec times[2] = {{first.writeTimeNs / 1000000000, first.writeTimeNs % 1000000000},
                             {first.writeTimeNs / 1000000000, first.writeTimeNs % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  EXPECT_EQ(VersionOf(target).writeTimeNs, first.writeTimeNs);
  EXPECT_NE(VersionOf(target), first);
}

TEST_F(ReplaceFileTest, AFailingSyncIsAFailure) {
  std::string temporary, reason;
  std::FILE* file = CreateTemporaryBeside(dir_.File("out.fbx"), false, temporary, reason);
  ASSERT_NE(file, nullptr);
  // With 0 the next sync fails, and -1 further down switches the fault off. The second sync on the
  // same stream then succeeds, so the simulated failure leaves the stream usable.
  ArmFileFault(FileCall::kSync, 0);
  EXPECT_FALSE(FileSync(file));
  ArmFileFault(FileCall::kSync, -1);
  EXPECT_TRUE(FileSync(file));
  FileClose(file);
  DiscardTemporary(temporary);
}

// ---------------------------------------------------------------------------
// Interrupted processes
// ---------------------------------------------------------------------------

// What a child left: how it ended and whether a temporary file is there.
struct Ending {
  bool signalled = false;
  // signal means something only when signalled is true. status stays -1 unless the child exited by
  // itself, so it cannot be mistaken for an exit code, which lies between 0 and 255.
  int signal = 0, status = -1;
  bool temporaryLeft = false;
};

// Every signal that ends a process and after which its temporary files go:
// Ctrl+C, kill's default, the terminal closing, Ctrl+\.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Runs body in a child process with the folder as its current directory.
// The child dumps no core (SIGQUIT's default would leave one in the folder).
template <typename Body>
Ending InChild(const std::string& folder, Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0) != 0) _exit(89);
    if (chdir(folder.c_str()) != 0) _exit(90);
    _exit(body());
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  Ending e;
  e.signalled = WIFSIGNALED(raw);
  e.signal = e.signalled ? WTERMSIG(raw) : 0;
  e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  e.temporaryLeft = test::TemporaryFileIn(folder);
  return e;
}

// A temporary file open and half written, as an export has it.
int OpenTemporary(std::string* path = nullptr) {
  std::string temporary, reason;
  std::FILE* file = CreateTemporaryBeside("out.fbx", false, temporary, reason);
  // The flush hands the four bytes to the system, so a partly written file really exists. The
  // stream is left open on purpose, as the interrupt has to find it that way.
  if (!file || FileWrite(file, "half", 4) != 4 || !FileFlush(file)) return 91;
  if (path) *path = temporary;
  return 0;
}

TEST_F(ReplaceFileTest, AnInterruptedProcessLeavesNoTemporaryFile) {
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    const Ending e = InChild(dir_.Path(), [sig] {
      if (OpenTemporary() != 0) return 91;
      // A new file committed but not yet kept goes too.
      std::string temporary, reason;
      std::FILE* file = CreateTemporaryBeside("image.png", false, temporary, reason);
      if (!file || !FileClose(file) || !CommitNewFile(temporary, "image.png", reason)) return 93;
      raise(sig);
      return 92;  // not reached: the signal ends the process
    });
    EXPECT_TRUE(e.signalled) << e.status;
    EXPECT_EQ(e.signal, sig);
    EXPECT_FALSE(e.temporaryLeft);
    EXPECT_FALSE(fs::exists(dir_.File("image.png")));
  }
}

// Only the forked child changes this, in its own copy of memory. If the handler ran with the
// initial value, the parent would read status 255 and not 42.
int gMarker = -1;
void OwnHandler(int) { _exit(gMarker); }

TEST_F(ReplaceFileTest, TheProcessesOwnHandlingComesAfterTheCleanUp) {
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    // A handler of the program's own runs after the clean-up.
    Ending e = InChild(dir_.Path(), [sig] {
      gMarker = 42;
      signal(sig, &OwnHandler);
      if (OpenTemporary() != 0) return 91;
      raise(sig);
      return 92;
    });
    EXPECT_EQ(e.status, 42);
    EXPECT_FALSE(e.temporaryLeft);

    // An ignored signal stays ignored (SIGHUP under nohup): the process goes
    // on with its file.
    e = InChild(dir_.Path(), [sig] {
      signal(sig, SIG_IGN);
      std::string path;
      if (OpenTemporary(&path) != 0) return 91;
      raise(sig);
      if (!test::FileExists(path)) return 93;
      DiscardTemporary(path);
      return 0;
    });
    EXPECT_EQ(e.status, 0);
    EXPECT_FALSE(e.temporaryLeft);

    // Once no temporary file is left, the previous handling is back.
    e = InChild(dir_.Path(), [sig] {
      std::string path;
      if (OpenTemporary(&path) != 0) return 91;
      struct sigaction during;
      sigaction(sig, nullptr, &during);
      DiscardTemporary(path);
      struct sigaction after;
      sigaction(sig, nullptr, &after);
      const bool installed = (during.sa_flags & SA_SIGINFO) != 0;
      const bool restored = !(after.sa_flags & SA_SIGINFO) && after.sa_handler == SIG_DFL;
      return installed && restored ? 0 : 94;
    });
    EXPECT_EQ(e.status, 0);
  }
}

// ---------------------------------------------------------------------------
// Clock texts
// ---------------------------------------------------------------------------

TEST(ParseLocalTime, TakesRealTimesInTheOneLayoutOnly) {
  LocalTime t;
  ASSERT_TRUE(ParseLocalTime("2024-02-29 23:59:59.999", t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.millisecond, 999);
  EXPECT_TRUE(ParseLocalTime("2000-02-29 00:00:00.000", t));  // divisible by 400
  for (const char* bad :
       {"", "2020-02-30 00:00:00.000", "2023-02-29 00:00:00.000", "1900-02-29 00:00:00.000", "2020-04-31 00:00:00.000",
        "2020-13-01 00:00:00.000", "2020-00-01 00:00:00.000", "2020-01-00 00:00:00.000", "2020-01-01 24:00:00.000",
        "2020-01-01 00:60:00.000", "2020-01-01 00:00:60.000", "2020-1-01 00:00:00.000", "2020-01-01 00:00:00.0000",
        "2020-01-01 00:00:00", "2020-01-01T00:00:00.000", " 2020-01-01 00:00:00.000", "2020-01-01 00:00:00.00x"}) {
    LocalTime untouched{1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(ParseLocalTime(bad, untouched)) << bad;
    EXPECT_EQ(untouched.year, 1) << bad;
  }
}

}  // namespace
}  // namespace rigloft::platform
