#include "hostapi/ExportLog.h"

#include "platform/Platform.h"

#include <cstdio>

namespace rigloft {

ExportLog& ExportLog::Instance() {
  static ExportLog log;
  return log;
}

void ExportLog::BeginStep(const std::string& text) {
  // A step that produced no entry of its own still shows up in the trace.
  if (!current_.empty() && !stepLogged_) trace_.push_back({current_, std::string()});
  current_ = text;
  stepLogged_ = false;
}

void ExportLog::AddDetail(const std::string& text) {
  trace_.push_back({current_, text});
  stepLogged_ = true;
}

void ExportLog::AddError(const std::string& text) {
  errors_.push_back({current_, text});
  stepLogged_ = true;
}

void ExportLog::AddWarning(const std::string& text) {
  warnings_.push_back({current_, text});
  stepLogged_ = true;
}

namespace {
// False once any write failed; later writes are skipped.
bool WriteText(std::FILE* file, const std::string& text) {
  return platform::FileWrite(file, text.data(), text.size()) == text.size();
}

bool WriteSection(std::FILE* file, const char* title, const std::vector<LogEntry>& entries) {
  if (!WriteText(file, title)) return false;
  for (const LogEntry& entry : entries) {
    if (!WriteText(file, entry.heading) || !WriteText(file, "\n")) return false;
    if (!entry.detail.empty() && (!WriteText(file, entry.detail) || !WriteText(file, "\n"))) return false;
    if (!WriteText(file, "\n")) return false;
  }
  return true;
}
}  // namespace

bool ExportLog::WriteLogFile(const std::string& fileName, bool withTrace, bool withErrors, bool withWarnings) {
  std::FILE* file = platform::OpenSharedTextForWriting(fileName);
  if (!stepLogged_ && !current_.empty()) {
    trace_.push_back({current_, std::string()});
    stepLogged_ = true;
  }
  if (!file) return false;
  bool written = (!withTrace || WriteSection(file, "Trace:\n", trace_)) &&
                 (!withErrors || WriteSection(file, "Error:\n", errors_)) &&
                 (!withWarnings || WriteSection(file, "Warning:\n", warnings_));
  written = platform::FileClose(file) && written;
  // A cut log would read as a complete one with fewer entries: leave none.
  if (!written) platform::RemoveFile(fileName);
  return written;
}

void ExportLog::ResetForTesting() {
  current_.clear();
  trace_.clear();
  errors_.clear();
  warnings_.clear();
  stepLogged_ = false;
}

}  // namespace rigloft
