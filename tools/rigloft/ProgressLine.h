// The progress line an export shows on standard error: "exporting: STEP N%"
// redrawn in place (at most ten times a second, and at 100%), then cleared.
// With Delayed, nothing shows before the export has run about a second, so
// that quick exports print nothing; Always shows it from the first step
// (tests); Never not at all.
//
// The plug-in reports progress through a plain function, so the line is
// process-wide: one export runs at a time, and the line in scope is the one
// Show draws.
#pragma once

#include <ostream>

namespace rigloft::tools {

class ProgressLine {
 public:
  enum class Mode { Never, Delayed, Always };

  ProgressLine(Mode mode, std::ostream& err);
  ~ProgressLine();  // clears the line it drew
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether this line shows anything (its mode is not Never).
  bool Active() const { return active_; }

  // Draws a step of the line in scope (nothing when none is).
  static void Show(const char* step, double percent);

 private:
  bool active_ = false;
};

}  // namespace rigloft::tools
