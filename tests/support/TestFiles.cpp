/*
 * Gives a running test its own folder and reads, writes and looks for files as raw bytes.
 * ScopedTempDir makes its directory inside the folder TestDir() returns, so constructing one can
 * trigger the emptying of that folder: a test's first TestDir() call has to come before any file
 * it wants kept there.
 */
#include "tests/support/TestFiles.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace rigloft::test {

std::string TestDir() {
  namespace fs = std::filesystem;
  static std::mutex mutex;
  // The test whose folder was emptied last, so a second call from the same test keeps its files.
  // Outside a test info is null and every call empties the folder.
  static const ::testing::TestInfo* emptied = nullptr;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-tests";
  // Parameterised tests hold '/' in their names.
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::path(::testing::TempDir()) / name;
  std::lock_guard<std::mutex> lock(mutex);
  if (info == nullptr || emptied != info) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    emptied = info;
  }
  return dir.string() + "/";
}

ScopedTempDir::ScopedTempDir(bool enter) {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path base = TestDir();
  // create_directory returns false for a name that exists, so a clash draws another number.
  for (;;) {
    const fs::path candidate = base / ("t" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  if (enter) {
    previousDirectory_ = platform::CurrentDirectory();
    platform::ChangeDirectory(path_);
  }
}

ScopedTempDir::~ScopedTempDir() {
  // The directory is left before it is removed; an empty previousDirectory_ means it was not
  // entered.
  if (!previousDirectory_.empty()) platform::ChangeDirectory(previousDirectory_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool TemporaryFileIn(const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    // Prefix and suffix take 12 characters, so "rigloft-a.tmp" matches and "rigloft-.tmp" does
    // not.
    if (name.rfind("rigloft-", 0) == 0 && name.size() > 12 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      return true;
  }
  return false;
}

}  // namespace rigloft::test
