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
void WriteSection(std::FILE* file, const char* title, const std::vector<LogEntry>& entries) {
  std::fputs(title, file);
  for (const LogEntry& entry : entries) {
    std::fputs(entry.heading.c_str(), file);
    std::fputs("\n", file);
    if (!entry.detail.empty()) {
      std::fputs(entry.detail.c_str(), file);
      std::fputs("\n", file);
    }
    std::fputs("\n", file);
  }
}
}  // namespace

void ExportLog::WriteLogFile(const std::string& fileName, bool withTrace, bool withErrors, bool withWarnings) {
  std::FILE* file = platform::OpenSharedTextForWriting(fileName);
  if (!stepLogged_ && !current_.empty()) {
    trace_.push_back({current_, std::string()});
    stepLogged_ = true;
  }
  if (!file) return;
  if (withTrace) WriteSection(file, "Trace:\n", trace_);
  if (withErrors) WriteSection(file, "Error:\n", errors_);
  if (withWarnings) WriteSection(file, "Warning:\n", warnings_);
  std::fclose(file);
}

void ExportLog::ResetForTesting() {
  current_.clear();
  trace_.clear();
  errors_.clear();
  warnings_.clear();
  stepLogged_ = false;
}

}  // namespace rigloft
