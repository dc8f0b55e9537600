// Files and directories for tests.
#pragma once

#include <string>

namespace rigloft::test {

// The running test's own directory, "<temp>/<suite>.<test>/" (with the
// trailing '/'), emptied the first time the test asks for it, so nothing an
// earlier run left can change a result. Under ctest, <temp> is TEST_TMPDIR: a
// folder of the build tree that every ctest run starts empty
// (tests/CMakeLists.txt); a test program run by hand uses GoogleTest's
// TempDir() (TEST_TMPDIR, TMPDIR or /tmp). Every file a test makes belongs
// here.
std::string TestDir();

// A fresh directory inside TestDir(), removed (with its contents) on
// destruction. With enter set, it is also the current directory until then.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(bool enter = false);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previousDirectory_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Whether the folder holds a file named like the platform's temporary files
// ("rigloft-*.tmp"): what an interrupted or failed write would leave.
bool TemporaryFileIn(const std::string& folder);

}  // namespace rigloft::test
