// Runs the rigloft program as a child process of the tests, in the current
// directory, with its output captured in files: several at once, under a
// file size or address space limit, or to be interrupted.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rigloft::tools::testing {

struct ProgramResult {
  int status = -1;  // exit status, -1 when ended by a signal
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out, err;
};

// Limits for the child beyond the defaults.
struct ProgramLimits {
  // >= 0: the size of every file it writes (RLIMIT_FSIZE; an oversized
  // write fails with EFBIG instead of a signal).
  long fileSize = -1;
  // >= 0: its address space (RLIMIT_AS), so that an allocation beyond it
  // fails. Not under AddressSanitizer, which reserves terabytes up front.
  long addressSpace = -1;
  // Not empty: standard output goes to this file (or /dev/null) instead,
  // and is not read into the result (for output too large to hold).
  std::string output;
};

class Program {
 public:
  // Starts RIGLOFT_EXECUTABLE with args; its output goes to files named after
  // tag. fileSizeLimit >= 0 limits the size of every file it writes
  // (RLIMIT_FSIZE; an oversized write fails with EFBIG instead of a signal).
  // It dumps no core: a test that ends it with SIGQUIT leaves no core file.
  Program(const std::vector<std::string>& args, const std::string& tag, long fileSizeLimit = -1)
      : Program(args, tag, ProgramLimits{fileSizeLimit, -1, ""}) {}
  Program(const std::vector<std::string>& args, const std::string& tag, const ProgramLimits& limits)
      : outPath_(limits.output.empty() ? tag + ".stdout" : limits.output),
        errPath_(tag + ".stderr"),
        leaveOutput_(!limits.output.empty()) {
    std::vector<std::string> argv = {RIGLOFT_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
      const rlimit noCore{0, 0};
      if (setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(124);
      if (limits.fileSize >= 0) {
        const rlimit limit{static_cast<rlim_t>(limits.fileSize), static_cast<rlim_t>(limits.fileSize)};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
      }
      if (limits.addressSpace >= 0) {
        const rlimit limit{static_cast<rlim_t>(limits.addressSpace), static_cast<rlim_t>(limits.addressSpace)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(123);
      }
      execv(pointers[0], pointers.data());
      _exit(122);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0 && !waited_) Wait();
  }

  pid_t Pid() const { return pid_; }
  // Whether it has ended (without waiting).
  bool Ended() {
    if (waited_) return true;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    Finish(raw);
    return true;
  }
  void Signal(int sig) { kill(pid_, sig); }
  const ProgramResult& Wait() {
    if (!waited_) {
      int raw = 0;
      waitpid(pid_, &raw, 0);
      Finish(raw);
    }
    return result_;
  }

 private:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Finish(int raw) {
    waited_ = true;
    result_.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result_.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    if (!leaveOutput_) {
      result_.out = Slurp(outPath_);
      unlink(outPath_.c_str());
    }
    result_.err = Slurp(errPath_);
    unlink(errPath_.c_str());
  }

  std::string outPath_, errPath_;
  bool leaveOutput_ = false;
  pid_t pid_ = -1;
  bool waited_ = false;
  ProgramResult result_;
};

inline ProgramResult RunRigloft(const std::vector<std::string>& args, long fileSizeLimit = -1) {
  Program program(args, "run", fileSizeLimit);
  return program.Wait();
}

}  // namespace rigloft::tools::testing
