// Files and directories for tests.
#pragma once

#include <string>

namespace rigloft::test {

// A fresh directory under the test temp dir, removed (with its contents) on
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
