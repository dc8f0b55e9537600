/*
 * Draws a single progress line from process-wide state: the constructor fills it, Show redraws
 * from it, and the destructor erases the line and resets the state, so a Show outside that span
 * finds a null stream and returns.
 */
#include "tools/rigloft/ProgressLine.h"

#include <chrono>

namespace rigloft::tools {

namespace {

struct LineState {
  std::ostream* err = nullptr;
  std::chrono::steady_clock::time_point start, shown;
  bool delayed = true;
  bool visible = false;
  int lastPercent = -1;
};
LineState g_line;

}  // namespace

ProgressLine::ProgressLine(Mode mode, std::ostream& err) {
  if (mode == Mode::Never) return;
  g_line = LineState{};
  g_line.err = &err;
  g_line.start = std::chrono::steady_clock::now();
  g_line.delayed = mode == Mode::Delayed;
  active_ = true;
}

ProgressLine::~ProgressLine() {
  if (!active_) return;
  if (g_line.visible) *g_line.err << "\r\x1b[K" << std::flush;
  g_line = LineState{};
}

void ProgressLine::Show(const char* step, double percent) {
  LineState& p = g_line;
  if (!p.err) return;
  const auto now = std::chrono::steady_clock::now();
  if (p.delayed && now - p.start < std::chrono::seconds(1)) return;
  // Clamped before the cast, which truncates: 99.9 gives 99, so 100 appears only once percent
  // reaches 100.
  const int whole = percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent);
  // At most ten redraws a second (the end always), and none when nothing changed.
  if (p.visible && (whole == p.lastPercent || (whole < 100 && now - p.shown < std::chrono::milliseconds(100)))) return;
  *p.err << "\rexporting: " << (step && *step ? step : "writing") << " " << whole << "%\x1b[K" << std::flush;
  p.visible = true;
  p.lastPercent = whole;
  // Set only on a draw, so skipped calls do not push the next redraw back.
  p.shown = now;
}

}  // namespace rigloft::tools
