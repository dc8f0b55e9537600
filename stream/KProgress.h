// KProgress: the process-wide progress reporter the FBX writer resets and
// drives during a write (steps done out of a total). One export at a time
// uses it; nothing reads it in this system beyond tests.
#pragma once

namespace rigloft {

class KProgress {
 public:
  static KProgress& Instance();
  void Reset() { total_ = 0, done_ = 0, finished_ = false; }
  void SetTotal(int steps) { total_ = steps; }
  void Advance() { ++done_; }
  void Finish() { finished_ = true; }
  int Total() const { return total_; }
  int Done() const { return done_; }
  bool Finished() const { return finished_; }

 private:
  int total_ = 0, done_ = 0;
  bool finished_ = false;
};

}  // namespace rigloft
