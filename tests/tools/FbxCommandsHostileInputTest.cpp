// rigloft dump and verify on hostile input, run as the program itself (a
// child process, so that a hang or an abort shows as such): a named pipe
// in place of a file, and a file of a megabyte whose compressed array
// inflates to a gibibyte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "stream/FbxAsciiFormat.h"
#include "tests/support/HugeArrayFbx.h"
#include "tests/support/TestFiles.h"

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
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", fifo}, std::vector<std::string>{"dump", fifo},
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

std::string DoubleBytes(double value) {
  std::string bytes(8, '\0');
  std::memcpy(&bytes[0], &value, 8);
  return bytes;
}

// The files: a gibibyte of zeros whose last element is not a number (about
// a megabyte), and 32 MiB of a double whose shortest text is 23 characters
// (the dump of all its elements is about 100 MB), ending in 1.5.
constexpr size_t kZerosMiB = 1024, kLongTextMiB = 32;
constexpr double kLongText = -1.2345678901234567e-300;

// What dump --full printed as the "    Vertices: " line, read a character at
// a time: the text before its first element, how many elements it lists,
// how many of all but the last differ from element, the last one, and
// whether more records follow (the document goes on after it).
struct VerticesLine {
  std::string head, last;
  size_t elements = 0, others = 0;
  bool ended = false;
};

VerticesLine ScanVertices(const std::string& path, const std::string& element) {
  VerticesLine line;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return line;
  enum { kLineStart, kOtherLine, kName, kHead, kElements, kAfter } state = kLineStart;
  std::string name, token;
  const std::string prefix = "    Vertices: ";
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      switch (state) {
        case kLineStart:
        case kName:
          name += c;
          if (name == prefix) {
            state = kHead;
          } else if (c == '\n' || name.size() >= prefix.size()) {
            state = c == '\n' ? kLineStart : kOtherLine;
            name.clear();
          } else {
            state = kName;
          }
          break;
        case kOtherLine:
          if (c == '\n') state = kLineStart;
          break;
        case kHead:
          line.head += c;
          if (line.head.size() >= 7 && line.head.compare(line.head.size() - 7, 7, " bytes:") == 0) state = kElements;
          if (line.head.size() > 100) state = kAfter;
          break;
        case kElements:
          if (c == ',' || c == '\n') {
            ++line.elements;
            if (c == ',') {
              if (token != element) ++line.others;
            } else {
              line.last = token;
              state = kAfter;
            }
            token.clear();
          } else if (c != ' ') {
            token += c;
          }
          break;
        case kAfter: line.ended = true; break;
      }
    }
  }
  std::fclose(file);
  return line;
}

class HugeArrayTest : public ::testing::Test {
 protected:
  // The files live in the test's own folder: each test of the suite may run
  // in a process of its own at the same time as the other.
  void SetUp() override {
    zeros_ = test::TempPath("zeros.fbx");
    longText_ = test::TempPath("long-text.fbx");
    const std::string zeros = test::RepeatedStream(std::string(8, '\0'), kZerosMiB, DoubleBytes(std::nan("")));
    zerosStored_ = zeros.size();
    test::WriteBytes(zeros_, test::HugeArrayDocument(zeros, kZerosMiB));
    const std::string stream = test::RepeatedStream(DoubleBytes(kLongText), kLongTextMiB, DoubleBytes(1.5));
    longTextStored_ = stream.size();
    test::WriteBytes(longText_, test::HugeArrayDocument(stream, kLongTextMiB));
  }
  void TearDown() override {
    std::remove(zeros_.c_str());
    std::remove(longText_.c_str());
  }

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output holds, "" for dump --full (checked whole)
  };
  std::vector<Case> Cases() const {
    const std::string zeros = std::to_string(kZerosMiB * (size_t{1} << 20) / 8);
    std::string first16 = "0";
    for (int i = 1; i < 16; ++i) first16 += ", 0";
    return {
        {"verify",
         {"verify", zeros_},
         1,
         "Objects/Geometry/Vertices: value 1 holds a number that is not finite (element " + zeros + ")\n"},
        {"dump",
         {"dump", zeros_},
         0,
         "    Vertices: d[" + zeros + "] zlib " + std::to_string(zerosStored_) + " bytes: " + first16 + ", ...\n"},
        {"dump --full", {"dump", "--full", zeros_}, 0, ""},
    };
  }

  // Runs a case, under a limit of the address space when limit >= 0.
  // dump --full prints every element: 400 MB of text for the zeros, so
  // its output goes to /dev/null, and a smaller array of longer numbers is
  // read back instead.
  void Check(const Case& c, long limit) const {
    SCOPED_TRACE(c.what);
    const bool full = c.args[1] == "--full";
    const ProgramResult r =
        Program(c.args, test::TempPath("run"), testing::ProgramLimits{-1, limit, full ? "/dev/null" : ""}).Wait();
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!full) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out.substr(0, 3000);
      return;
    }
    // Every element, read back a token at a time (the text is not held).
    const std::string out = test::TempPath("full.txt");
    const ProgramResult longText =
        Program({"dump", "--full", longText_}, test::TempPath("run"), testing::ProgramLimits{-1, limit, out}).Wait();
    EXPECT_EQ(longText.signal, 0) << longText.err;
    EXPECT_EQ(longText.status, 0) << longText.err;
    char number[kFbxNumberBufferSize];
    const std::string element(number, FbxFormatDoubleShortest(kLongText, number));
    const VerticesLine line = ScanVertices(out, element);
    EXPECT_EQ(line.head, "d[" + std::to_string(kLongTextMiB * (size_t{1} << 20) / 8) + "] zlib " +
                             std::to_string(longTextStored_) + " bytes:");
    EXPECT_EQ(line.elements, kLongTextMiB * (size_t{1} << 20) / 8);
    EXPECT_EQ(line.others, 0u) << "elements other than " << element;
    EXPECT_EQ(line.last, "1.5");
    EXPECT_TRUE(line.ended) << "the Vertices line is not followed by the records after it";
    std::remove(out.c_str());
  }

  std::string zeros_, longText_;
  size_t zerosStored_ = 0, longTextStored_ = 0;
};

// What the commands find in the files, with all the memory they want.
TEST_F(HugeArrayTest, VerifyAndDumpReadEveryElement) {
  for (const Case& c : Cases()) Check(c, -1);
}

// The same within 512 MiB of address space, half of what the zeros inflate
// to (and an eighth of what all their elements print). Not under
// AddressSanitizer, whose shadow memory alone reserves far more address
// space than that.
TEST_F(HugeArrayTest, VerifyAndDumpNeedNotHoldAnArrayOrItsText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit can be set";
#endif
  for (const Case& c : Cases()) Check(c, 512L << 20);
}

}  // namespace
}  // namespace rigloft::tools
