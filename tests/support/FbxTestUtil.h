// Shared helpers of the fbxio tests: temporary paths, whole-file reads,
// little-endian decoding and a pinned clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace rigloft::test
