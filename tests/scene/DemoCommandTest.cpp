// rigloft demo: its files pass rigloft verify, and rigloft dump shows the
// standing objects of a new scene.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/DemoCommand.h"

namespace {

using CommandFn = int (*)(int, char**, std::FILE*, std::FILE*);

// Runs the demo, verify and dump commands in-process and checks their exit codes and output.
// RunCommand turns a list of strings into argv, hands the command temporary files for its two
// streams, and drains both into a Result. The main test writes a demo file in each encoding,
// verifies it, and compares parts of its dump after WithoutProperties has thinned it out; the
// second test covers usage errors and a failed export.
struct Result {
  int code;
  std::string out, err;
};

// Takes over the stream: it is closed here, which also deletes a tmpfile, so the caller must not
// use it again.
std::string Drain(std::FILE* file) {
  // After writing, the position is at the end; rewinding also makes the switch from writing to
  // reading legal.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

Result RunCommand(int (*command)(int, char**, std::FILE*, std::FILE*), std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, a copy owned by this call, so they stay valid and
  // writable while the command runs.
  for (std::string& a : args) argv.push_back(&a[0]);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = command(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, Drain(out), Drain(err)};
}

// The dump lines of the records outside "Properties60" blocks.
std::string WithoutProperties(const std::string& dump) {
  // Drops each line containing "Property: " but keeps the "Properties60:" heading, which the
  // expected text below therefore includes.
  std::string kept;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    // A last line without a newline is still taken and gains one: "a\nb" becomes "a\nb\n".
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(start, end - start);
    if (line.find("Property: ") == std::string::npos) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

TEST(DemoCommand, WritesVerifiableFilesOfTheStandingObjects) {
  const std::string binary = ::testing::TempDir() + "rigloft_demo.fbx";
  const std::string ascii = ::testing::TempDir() + "rigloft_demo_ascii.fbx";
  Result r = RunCommand(static_cast<CommandFn>(RunDemoCommand), {"demo", binary});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + binary + "\n");
  r = RunCommand(static_cast<CommandFn>(RunDemoCommand), {"demo", "--ascii", ascii});
  ASSERT_EQ(r.code, 0) << r.err;

  for (const std::string& path : {binary, ascii}) {
    r = RunCommand(static_cast<CommandFn>(RunVerifyCommand), {"verify", path});
    EXPECT_EQ(r.code, 0) << path << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n");
    r = RunCommand(static_cast<CommandFn>(RunDumpCommand), {"dump", "--full", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string dump = WithoutProperties(r.out);
    // One contiguous search string, so order, indentation and the absence of extra lines are
    // checked too. The total count of 8 equals the Model count, although GlobalSettings has an
    // entry of its own.
    EXPECT_NE(dump.find("Definitions:\n"
                        "  Version: I 100\n"
                        "  Count: I 8\n"
                        "  ObjectType: S \"Model\"\n"
                        "    Count: I 8\n"
                        "  ObjectType: S \"GlobalSettings\"\n"
                        "    Count: I 1\n"
                        "Objects:\n"
                        "  Model: S \"Model::Camera Switcher\", S \"CameraSwitcher\"\n"
                        "    Version: I 232\n"
                        "    Properties60:\n"
                        "    MultiLayer: I 0\n"
                        "    MultiTake: I 1\n"
                        "    Hidden: S \"True\"\n"
                        "    Shading: C 'W'\n"
                        "    Culling: S \"CullingOff\"\n"
                        "    Version: I 101\n"
                        "    Name: S \"Model::Camera Switcher\"\n"
                        "    CameraId: I 1\n"
                        "    CameraName: I 100\n"
                        "    CameraIndexName:\n"
                        "  Model: S \"Model::Producer Perspective\", S \"Camera\"\n"),
              std::string::npos)
        << dump;
    // ASCII numbers read back as integers when they look like one.
    const std::string d = path == binary ? "D " : "I ";
    // The prefix follows the encoding: the height reads "D 4000" in the binary dump and "I 4000"
    // in the ASCII one.
    EXPECT_NE(dump.find("    TypeFlags: S \"Camera\"\n"
                        "    GeometryVersion: I 124\n"
                        "    Position: " + d + "0, " + d + "4000, " + d + "0\n"
                        "    Up: " + d + "0, " + d + "0, " + d + "-1\n"),
              std::string::npos);
    EXPECT_NE(dump.find("Connections:\nTakes:\n  Current: S \"\"\nVersion5:\n"), std::string::npos);
    // Works both ways: the binary dump must contain a Summary and the ASCII dump must not.
    EXPECT_EQ(dump.find("Summary:") != std::string::npos, path == binary);
  }
  // Reached only if no ASSERT failed, so a failing run leaves its files behind to look at.
  std::remove(binary.c_str());
  std::remove(ascii.c_str());
}

TEST(DemoCommand, UsageAndFailures) {
  // Wrong usage gives exit code 2, a failed export 1; an unknown option counts as usage even when
  // a path follows.
  EXPECT_EQ(RunCommand(static_cast<CommandFn>(RunDemoCommand), {"demo"}).code, 2);
  EXPECT_EQ(RunCommand(static_cast<CommandFn>(RunDemoCommand), {"demo", "--bogus", "x.fbx"}).code, 2);
  const Result r = RunCommand(static_cast<CommandFn>(RunDemoCommand), {"demo", ::testing::TempDir() + "no/such/dir/x.fbx"});
  EXPECT_EQ(r.code, 1);
  // Checks the message up to the error code and leaves the wording after it open.
  EXPECT_NE(r.err.find("export failed (4: "), std::string::npos) << r.err;
}

}  // namespace
