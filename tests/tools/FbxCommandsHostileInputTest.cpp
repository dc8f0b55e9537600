// rigloft dump and verify on hostile input, run as the program itself (a
// child process, so that a hang or an abort shows as such): a named pipe
// in place of a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "ProgramRun.h"

namespace rigloft::tools {
namespace {

using testing::Program;
using testing::ProgramResult;

// A named pipe nothing writes: both commands refuse it without opening it.
// Opening one for reading waits for a writer, so the test watches for a
// reader on the pipe (a non-blocking open for writing succeeds only when a
// process has it open, or waits in opening it, for reading): if one shows,
// the command opened it; the test says so and lets it go on by opening and
// closing the writing end.
TEST(FbxCommandsHostileInput, ANamedPipeIsRefusedWithoutOpeningIt) {
  test::ScopedTempDir dir;
  const std::string fifo = dir.File("scene.fbx");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"verify", fifo},
                                              std::vector<std::string>{"dump", fifo},
                                              std::vector<std::string>{"dump", "--full", fifo}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Program program(args, dir.File("run"));
    bool opened = false;
    // The bound only keeps a command that hangs in some other way from
    // hanging the test: some 10 minutes of 10 ms polls.
    for (int poll = 0; poll < 60000 && !program.Ended(); ++poll) {
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        opened = true;
        close(writer);
      }
      usleep(10000);
    }
    if (!program.Ended()) {
      program.Signal(SIGKILL);
      ADD_FAILURE() << "still running after it was let go";
    }
    const ProgramResult& r = program.Wait();
    EXPECT_FALSE(opened) << "the command opened the pipe and waited for a writer";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace rigloft::tools
