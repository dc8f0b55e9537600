// The diagnostic log of exports.
//
// Entries are step headings with optional details, sorted into trace, error
// and warning lists. The plug-in keeps one log for the process (Instance())
// and hands it to each export run, whose passes write to the log they are
// given; its lists are never cleared, so every log file written holds the
// entries of all earlier exports of the same process. Texts are code page
// 932 bytes and are written unchanged. Used only from the host's UI thread.
#pragma once

#include <string>
#include <vector>

namespace rigloft {

struct LogEntry {
  std::string heading;  // the step current when the entry was made
  std::string detail;   // may be empty
};

class ExportLog {
 public:
  // A log of its own (tests, a run apart from the plug-in's).
  ExportLog() = default;
  // The plug-in's log, constructed on first use, destroyed at process exit.
  static ExportLog& Instance();

  void BeginStep(const std::string& text);
  void AddDetail(const std::string& text);
  void AddError(const std::string& text);
  void AddWarning(const std::string& text);

  // Writes "Trace:", "Error:" and "Warning:" parts (each when its flag is set)
  // to the file, relative to the current directory, in the platform's text
  // mode. The pending step is recorded all the same. The text goes to a new
  // file beside the log that then replaces it in one step, so that runs at
  // once in one folder each leave a whole log; where that cannot be done the
  // file is rewritten in place. False when the file could not be written (a
  // read-only log is left alone); a file cut short by a failed write is
  // removed rather than left looking complete.
  bool WriteLogFile(const std::string& fileName, bool withTrace, bool withErrors, bool withWarnings);

  const std::string& Current() const { return current_; }
  const std::vector<LogEntry>& Trace() const { return trace_; }
  const std::vector<LogEntry>& Errors() const { return errors_; }
  const std::vector<LogEntry>& Warnings() const { return warnings_; }

  // Empties the plug-in's log (tests that drive the plug-in: its lists live
  // as long as the process).
  void ResetForTesting();

 private:
  std::string current_;
  std::vector<LogEntry> trace_;
  std::vector<LogEntry> errors_;
  std::vector<LogEntry> warnings_;
  bool stepLogged_ = false;
};

}  // namespace rigloft
