// Shared helpers of the fbxio tests: temporary paths, whole-file reads,
// little-endian decoding and a pinned clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

namespace rigloft::test {

// A file of the running test's own directory (tests/support/TestFiles.h).
inline std::string TempPath(const std::string& name) { return TestDir() + name; }

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + static_cast<size_t>(i)));
  return v;
}

// Little-endian encoders for literal expectations.
inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}
inline std::string LE64(uint64_t v) { return LE32(static_cast<uint32_t>(v)) + LE32(static_cast<uint32_t>(v >> 32)); }

constexpr platform::LocalTime kPinnedTime{2026, 12, 13, 18, 45, 30, 123};

// Pins the clock for the lifetime of a test fixture.
class PinnedClockTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::PinClock(&kPinnedTime); }
  void TearDown() override { platform::PinClock(nullptr); }
};

// What a command of the rigloft tool answered: its exit code and everything
// it printed to its out and err streams.
struct CommandResult {
  int code;
  std::string out, err;
};

// Runs one command function with the given arguments (argv[0] first), its
// streams caught in files of the test's folder.
inline CommandResult RunCommand(int (*command)(int, char**, std::FILE*, std::FILE*), std::vector<std::string> args) {
  const auto drain = [](std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  };
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  std::FILE* out = std::fopen(TempPath("stdout.txt").c_str(), "w+b");
  std::FILE* err = std::fopen(TempPath("stderr.txt").c_str(), "w+b");
  const int code = command(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, drain(out), drain(err)};
}

}  // namespace rigloft::test
