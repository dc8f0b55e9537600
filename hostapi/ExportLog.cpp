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
void AppendSection(std::string& text, const char* title, const std::vector<LogEntry>& entries) {
  text += title;
  for (const LogEntry& entry : entries) {
    text += entry.heading;
    text += '\n';
    if (!entry.detail.empty()) text += entry.detail + '\n';
    text += '\n';
  }
}

bool WriteAll(std::FILE* file, const std::string& text) {
  return platform::FileWrite(file, text.data(), text.size()) == text.size();
}
}  // namespace

bool ExportLog::WriteLogFile(const std::string& fileName, bool withTrace, bool withErrors, bool withWarnings) {
  if (!stepLogged_ && !current_.empty()) {
    trace_.push_back({current_, std::string()});
    stepLogged_ = true;
  }
  std::string text;
  if (withTrace) AppendSection(text, "Trace:\n", trace_);
  if (withErrors) AppendSection(text, "Error:\n", errors_);
  if (withWarnings) AppendSection(text, "Warning:\n", warnings_);

  // Written whole beside the log and moved over it, so that exports running
  // at once in one folder leave one of their logs, complete, never a mix.
  const std::string target = platform::ResolveLinks(fileName);
  std::string temporary, reason;
  if (!platform::MayReplace(target, reason)) return false;
  // Whatever ends this function, an uncommitted temporary file goes.
  struct Discard {
    std::string& path;
    ~Discard() {
      if (!path.empty()) platform::DiscardTemporary(path);
    }
  } discard{temporary};
  if (std::FILE* file = platform::CreateTemporaryBeside(target, true, temporary, reason)) {
    bool written = WriteAll(file, text) && platform::FileSync(file);
    written = platform::FileClose(file) && written;
    if (written && platform::CommitTemporary(temporary, target, reason)) {
      temporary.clear();
      return true;
    }
    if (!written) return false;
  }
  // No new file beside it (a folder that takes no new files) or none could
  // replace it (Windows: a viewer holds it open without sharing deletion):
  // the log is rewritten in place, shared as before.
  std::FILE* file = platform::OpenSharedTextForWriting(fileName);
  if (!file) return false;
  bool written = WriteAll(file, text);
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
