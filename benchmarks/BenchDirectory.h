// The folder a benchmark program writes its files into: its own, made with
// mkdtemp under $TMPDIR (or /tmp), so that two runs side by side never write
// the same file and nothing an earlier run left behind is ever read; removed
// with everything in it when the program ends (a run killed by a signal
// leaves it behind, under a name no later run takes).
//
// Header only: every benchmarks/*.cpp becomes a benchmark program of its own.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace rigloft::bench {

class WorkDirectory {
 public:
  // `tag` names the folder (rigloft-bench-TAG-XXXXXX), for whoever finds one.
  explicit WorkDirectory(const char* tag) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rigloft-bench-" + tag + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      std::fprintf(stderr, "cannot create a folder like %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::exit(1);
    }
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;  // nothing to do about it at exit
    std::filesystem::remove_all(path_, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The program's one folder, made on first use and removed after main returns
// (or at exit()).
inline const WorkDirectory& Work(const char* tag) {
  static const WorkDirectory dir(tag);
  return dir;
}

}  // namespace rigloft::bench
