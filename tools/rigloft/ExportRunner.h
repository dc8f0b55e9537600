// One export from the command line: a scene, an output path and the options
// the user would have chosen in the plug-in's dialog, run through the plug-in
// library by the substitute host.
//
// The outcome is the plug-in's answer to MQExportFile: 0 is a failure; 1 is
// a success, or a cancelled dialog (asked for with --cancel, or, with the
// real dialog, a run that wrote error.log and no file). A success must also
// have left the output file. The log files in the current directory serve
// as diagnosis only (their error entries are printed): other runs in the
// same folder write them too, so they never decide the outcome. Which log
// this run wrote is found by comparing the file's size and time stamp
// before and after the run; existing logs are never removed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hostapi/ExportOptions.h"
#include "input/HostScene.h"

namespace rigloft::tools {

// One export the command asks of the plug-in.
struct ExportRequest {
  // What the user chooses in the dialog, in the value the dialog hands the
  // export run: the format, normals, bake, end nodes, vertex colours,
  // static meshes.
  // Its takesChosen is not read: skipAnimations names the rows to uncheck.
  ExportOptions choices;
  std::vector<std::string> skipAnimations;  // UTF-8 names
  bool cancel = false;
  std::string pluginPath;  // empty: DefaultPluginPath()
  // Answer the dialog from these options (always on POSIX, where there is no
  // dialog to show); off, the plug-in shows its real dialog and the user acts.
  bool headless = true;
  std::string clock;        // "YYYY-MM-DD HH:MM:SS.mmm": the plug-in's pinned clock
  unsigned processors = 0;  // the plug-in's pinned processor count; 0: the machine's
  // A progress line on err, fed by the writer's progress steps: Never;
  // Delayed, once the export has run about a second (the command line on a
  // terminal); Always, from the first step (tests).
  enum class Progress { Never, Delayed, Always };
  Progress progress = Progress::Never;
  // Test behaviours of the substitute bone plug-in.
  bool refuseBoneDocument = false;
  int boneDocumentVersion = 512;
};

class ExportRunner {
 public:
  // The dialog script for these options: clicks for each option that differs
  // from the dialog's defaults (the normals box after the version box, which
  // it follows until clicked), a row toggle for every animation named in
  // skipAnimations (each row once), then "ok" or "cancel". False with error
  // when a skipped name matches no animation.
  static bool DialogScript(const ExportRequest& request, const input::HostScene& scene, std::string& script,
                           std::string& error);

  // The plug-in library built with the program: beside the executable, else
  // where the build put it; empty when neither exists.
  static std::string DefaultPluginPath();

  // The path to hand the plug-in for an output path, resolved as the file
  // system resolves it. A path that names a folder (empty, ".", "..", a
  // trailing separator) is refused with kExitUsage. The plug-in normalises
  // paths as text, which is what Windows does and POSIX does not: on POSIX
  // a path with ".." parts gets its folder resolved here (links followed;
  // kExitFailed when that folder does not exist). kExitSuccess otherwise,
  // resolved set (the path itself when nothing needed resolving).
  static int ResolveOutput(const std::string& outputUtf8, std::string& resolved, std::string& error);

  // Runs the export and reports on out (results) and err (problems).
  // Returns kExitSuccess, kExitFailed, kExitCancelled or kExitUsage (options
  // that do not fit the scene, an output path that names a folder or that
  // code page 932 cannot hold). Out of memory, and a text converter the
  // system cannot give, are kExitFailed saying so.
  static int Run(input::HostScene scene, const std::string& outputUtf8, const ExportRequest& request, std::ostream& out,
                 std::ostream& err);

  // The error entries of a log file's "Error:" part, one line each
  // ("heading: detail"), converted to UTF-8.
  static std::vector<std::string> ErrorEntries(const std::string& logText932);

 private:
  static int RunOnce(input::HostScene scene, const std::string& outputUtf8, const ExportRequest& request,
                     std::ostream& out, std::ostream& err);
};

}  // namespace rigloft::tools
