#include "tools/rigloft/ExportRunner.h"

#include <chrono>
#include <filesystem>
#include <new>
#include <set>
#include <thread>

#include "host/Host.h"
#include "host/PluginDriver.h"
#include "hostapi/BoneDocument.h"
#include "platform/Platform.h"
#include "stream/KFbx.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/ProgressLine.h"
#include "ui/DialogResource.h"

namespace rigloft::tools {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Telling which files a run wrote
// ---------------------------------------------------------------------------

fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

using FileStamp = platform::FileVersion;
// A missing file has a stamp too, with exists false, so a file that appears during the run
// compares as changed without a separate test.
FileStamp Stamp(const std::string& utf8) { return platform::VersionOf(utf8); }

// File systems stamp writes with a clock that may be coarse (FAT: 2 s). A
// file written moments ago and rewritten now could keep its stamp, so wait
// until the clock has moved past every stamp taken; then any rewrite changes
// the stamp.
void WaitPastStamps(const std::vector<FileStamp>& stamps) {
  constexpr int64_t kGranularityNs = 50 * 1000 * 1000;
  for (const FileStamp& s : stamps) {
    if (!s.exists) continue;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (s.writeTimeNs + kGranularityNs > now)
      std::this_thread::sleep_for(
          std::chrono::nanoseconds(std::min(s.writeTimeNs + kGranularityNs - now, kGranularityNs)));
  }
}

// ---------------------------------------------------------------------------
// The progress line
// ---------------------------------------------------------------------------

ProgressLine::Mode ModeOf(ExportRequest::Progress progress) {
  switch (progress) {
    case ExportRequest::Progress::Always: return ProgressLine::Mode::Always;
    case ExportRequest::Progress::Delayed: return ProgressLine::Mode::Delayed;
    default: return ProgressLine::Mode::Never;
  }
}

// Shows the line for the scope of one export, fed by the plug-in.
class ScopedProgressLine {
 public:
  ScopedProgressLine(host::PluginDriver& driver, ExportRequest::Progress mode, std::ostream& err)
      : driver_(driver), line_(ModeOf(mode), err) {
    active_ = line_.Active() && driver_.SetProgressCallback(&ProgressLine::Show);
  }
  ~ScopedProgressLine() {
    if (active_) driver_.SetProgressCallback(nullptr);
  }
  ScopedProgressLine(const ScopedProgressLine&) = delete;
  ScopedProgressLine& operator=(const ScopedProgressLine&) = delete;

 private:
  host::PluginDriver& driver_;
  ProgressLine line_;
  bool active_ = false;
};

// A file that cannot be opened gives the same empty string as an empty file; for a log that simply
// means no entries. Binary mode keeps carriage returns, which ErrorEntries strips itself.
std::string ReadFile(const std::string& utf8) {
  std::string text;
  if (std::FILE* f = platform::OpenFile(utf8, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Text that does not convert is returned as it came, so a log or plug-in name with broken bytes is
// still shown.
std::string Utf8Of932(const std::string& text) {
  std::string utf8;
  return platform::CodePageToUtf8(platform::kCodePage932, text, utf8) ? utf8 : text;
}

// Adds a separator only where one is missing: "/tmp" and "/tmp/" with "log.txt" both give
// "/tmp/log.txt" on POSIX. An empty directory gives the bare name.
std::string Join(const std::string& directory, const std::string& name) {
#if defined(_WIN32)
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  if (directory.empty() || directory.back() == '/' || directory.back() == separator) return directory + name;
  return directory + separator + name;
}

}  // namespace

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

bool ExportRunner::DialogScript(const ExportRequest& request, const input::HostScene& scene, std::string& script,
                                std::string& error) {
  const ExportOptions& choices = request.choices;
  std::vector<std::string> actions;
  const auto click = [&actions](int controlId) { actions.push_back("click:" + std::to_string(controlId)); };
  if (choices.bake) click(ui::kIdBake);
  if (choices.endNodes) click(ui::kIdEndNodes);
  // All polygons is the dialog's own choice: no click.
  if (choices.vertexColors == VertexColorMode::CheckedMaterialsOnly) click(ui::kIdCheckedMaterialsOnly);
  if (choices.vertexColors == VertexColorMode::NoVertexColors) click(ui::kIdNoVertexColors);
  if (choices.format.ascii) click(ui::kIdAscii);
  const bool fbx74 = choices.format.version == FbxFileVersion::kFbx74;
  if (fbx74) click(ui::kIdFbx74);
  // The normals box shows the version's default (the version box moved it);
  // a click makes it the other choice.
  if ((choices.normals == NormalsChoice::kOn && !fbx74) || (choices.normals == NormalsChoice::kOff && fbx74))
    click(ui::kIdNormals);
  if (choices.staticMeshes) click(ui::kIdStaticMeshes);
  std::set<size_t> rows;
  for (const std::string& name : request.skipAnimations) {
    bool found = false;
    for (size_t i = 0; i < scene.animations.size(); ++i) {
      if (scene.animations[i].name != name) continue;
      found = true;
      if (rows.insert(i).second) actions.push_back("toggle-row:" + std::to_string(i));
    }
    if (!found) {
      error = "--skip-animation: the scene has no animation named '" + name + "'";
      return false;
    }
  }
  actions.push_back(request.cancel ? "cancel" : "ok");
  script.clear();
  for (const std::string& a : actions) script += (script.empty() ? "" : " ") + a;
  return true;
}

std::string ExportRunner::DefaultPluginPath() {
#if defined(RIGLOFT_PLUGIN_FILE_NAME) && defined(RIGLOFT_PLUGIN_FILE)
  // An executable path without a separator stands for the current folder. Unless the build defines
  // both names, the result is empty and Run asks for --plugin.
  const std::string exe = platform::ExecutablePath();
  const size_t slash = exe.find_last_of("/\\");
  const std::string beside = Join(slash == std::string::npos ? "." : exe.substr(0, slash), RIGLOFT_PLUGIN_FILE_NAME);
  if (Stamp(beside).exists) return beside;
  if (Stamp(RIGLOFT_PLUGIN_FILE).exists) return RIGLOFT_PLUGIN_FILE;
#endif
  return std::string();
}

// Works in two passes: split into lines, then walk them with a flag for being inside an "Error:"
// part. There, the lines "Bad bone", "root" and an empty one become the single entry "Bad bone:
// root".
std::vector<std::string> ExportRunner::ErrorEntries(const std::string& logText932) {
  // The log holds "Trace:", "Error:" and "Warning:" parts; an entry is its
  // heading line, an optional detail line, then an empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  const std::string text = Utf8Of932(logText932);
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<std::string> entries;
  bool inErrors = false;
  std::string entry;
  for (const std::string& line : lines) {
    if (line == "Error:" || line == "Warning:" || line == "Trace:") {
      // A heading also closes an entry that had no empty line after it.
      if (inErrors && !entry.empty()) entries.push_back(entry);
      entry.clear();
      inErrors = line == "Error:";
      continue;
    }
    // Skips warnings, traces and whatever stands before the first heading.
    if (!inErrors) continue;
    if (line.empty()) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += (entry.empty() ? "" : ": ") + line;
    }
  }
  // A log that stops without a final empty line still yields its last entry.
  if (inErrors && !entry.empty()) entries.push_back(entry);
  return entries;
}

// ---------------------------------------------------------------------------
// The output path
// ---------------------------------------------------------------------------

int ExportRunner::ResolveOutput(const std::string& outputUtf8, std::string& resolved, std::string& error) {
#if defined(_WIN32)
  const char* const separators = "/\\";
#else
  const char* const separators = "/";
#endif
  if (outputUtf8.empty()) {
    error = "the output path is empty";
    return kExitUsage;
  }
  // The last separator splits folder from file name: "out/" leaves an empty name and "out/.."
  // leaves "..", both refused below.
  const size_t slash = outputUtf8.find_last_of(separators);
  const std::string name = slash == std::string::npos ? outputUtf8 : outputUtf8.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "the output path '" + outputUtf8 + "' names a folder, not a file";
    return kExitUsage;
  }
  resolved = outputUtf8;
#if !defined(_WIN32)
  // "link/../x.fbx" is x.fbx beside the link's target, not "./x.fbx".
  bool climbs = false;
  // Looks at each part up to the last separator, never at the file name. In "a/../x.fbx" the parts
  // are "a" and "..", so climbs becomes true; a folder called "..a" does not count.
  for (size_t start = 0; start <= slash && slash != std::string::npos;) {
    const size_t end = outputUtf8.find('/', start);
    climbs = climbs || outputUtf8.compare(start, end - start, "..") == 0;
    start = end + 1;
  }
  if (climbs) {
    const std::string folder = outputUtf8.substr(0, slash + 1);
    std::error_code ec;
    // canonical follows links and needs every part to exist. With link pointing to /data/rigs,
    // "link/../" becomes "/data", and the result is "/data/x.fbx".
    const fs::path real = fs::canonical(PathOf(folder), ec);
    if (ec) {
      error = "the output folder " + folder + " cannot be reached: " + ec.message();
      return kExitFailed;
    }
    resolved = Join(real.u8string(), name);
  }
#endif
  return kExitSuccess;
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

int ExportRunner::Run(input::HostScene scene, const std::string& outputUtf8, const ExportRequest& request,
                      std::ostream& out, std::ostream& err) {
  // The host, the plug-in and what they hold are released as the stack
  // unwinds; only the message is left to say.
  try {
    return RunOnce(std::move(scene), outputUtf8, request, out, err);
  } catch (const std::bad_alloc&) {
    err << "rigloft: out of memory; the export failed\n";
  } catch (const platform::ConverterUnavailable& e) {
    err << "rigloft: " << e.what() << "; the export failed\n";
  }
  return kExitFailed;
}

int ExportRunner::RunOnce(input::HostScene scene, const std::string& requestedOutput, const ExportRequest& request,
                          std::ostream& out, std::ostream& err) {
  std::string script, error, outputUtf8;
  if (const int status = ResolveOutput(requestedOutput, outputUtf8, error); status != kExitSuccess) {
    err << "rigloft: " << error << "\n";
    return status;
  }
  if (!DialogScript(request, scene, script, error)) {
    err << "rigloft: " << error << "\n";
    return kExitUsage;
  }
  std::string output932;
  if (!platform::Utf8ToCodePage(platform::kCodePage932, outputUtf8, output932)) {
    err << "rigloft: the output path '" << outputUtf8 << "' cannot be written in code page 932, which the host uses\n";
    return kExitUsage;
  }

  auto document = host::HostDocument::Create(std::move(scene), error);
  if (!document) {
    err << "rigloft: " << error << "\n";
    return kExitFailed;
  }
  host::Host host(std::move(document));

  const std::string pluginPath = request.pluginPath.empty() ? DefaultPluginPath() : request.pluginPath;
  if (pluginPath.empty()) {
    err << "rigloft: no plug-in library was built beside this program; pass --plugin PATH\n";
    return kExitFailed;
  }
  host::PluginDriver driver;
  if (!driver.Load(pluginPath, kMQHostVersion, error)) {
    err << "rigloft: " << error << "\n";
    return kExitFailed;
  }
  const host::PluginIdentity& identity = driver.Identity();
  if (identity.type != 2 || identity.fileTypes.empty()) {
    err << "rigloft: " << pluginPath << " is no export plug-in (type " << identity.type << ", "
        << identity.fileTypes.size() << " file types)\n";
    return kExitFailed;
  }
  if (!request.clock.empty() && !driver.PinClock(request.clock)) {
    err << "rigloft: the plug-in cannot pin its clock to '" << request.clock
        << "' (a time \"YYYY-MM-DD HH:MM:SS.mmm\" and a plug-in with RigloftPinClock are needed)\n";
    return kExitUsage;
  }
  if (request.processors != 0 && !driver.PinProcessorCount(request.processors)) {
    err << "rigloft: the plug-in cannot pin its processor count (it has no RigloftPinProcessorCount)\n";
    return kExitUsage;
  }
  // An interactive run leaves the dialog to the user.
  if (!request.headless) script.clear();
  host.Bones().SetRefuseDocument(request.refuseBoneDocument);
  host.Bones().SetDocumentVersion(static_cast<uint16_t>(request.boneDocumentVersion));
  if (request.headless && script != "ok" && !driver.AcceptsDialogScript()) {
    err << "rigloft: the plug-in takes no dialog answers (no RigloftSetDialogScript), so the options cannot be "
           "applied\n";
    return kExitFailed;
  }
  out << "plug-in: " << Utf8Of932(identity.name) << " (" << pluginPath << ")\n";

  const std::string directory = platform::CurrentDirectory();
  const std::string logPath = Join(directory, "log.txt");
  const std::string errorLogPath = Join(directory, "error.log");
  // The plug-in appends ".fbx" to a name without that extension: look where
  // it actually writes.
  const std::string written = KFbx::OutputPathFor(outputUtf8);
  const FileStamp logBefore = Stamp(logPath), errorLogBefore = Stamp(errorLogPath), outputBefore = Stamp(written);
  WaitPastStamps({logBefore, errorLogBefore, outputBefore});

  int answer;
  {
    host::ScopedCurrentHost current(host);
    ScopedProgressLine progress(driver, request.progress, err);
    // The input's parse is over: what it freed goes back to the system rather
    // than staying resident beside the export's own memory.
    platform::ReleaseFreeHeapMemory();
    answer = driver.Export(0, output932, host.Document().Handle(), script);
  }
  const bool wroteLog = Stamp(logPath) != logBefore;
  const bool wroteErrorLog = Stamp(errorLogPath) != errorLogBefore;
  const bool wroteOutput = Stamp(written) != outputBefore && Stamp(written).exists;

  if (host.Bones().Document())
    err << "rigloft: warning: the plug-in did not release the bone document (no \"DeleteXSDocument\")\n";
  // The answer decides; it also names the log this run wrote ("error.log"
  // for a failure or a cancelled dialog). With the real dialog, a cancel
  // is told by its traces: error.log and no file.
  const bool cancelled = answer != 0 && (request.headless ? request.cancel : wroteErrorLog && !wroteOutput);
  const bool failedLog = answer == 0 || cancelled;
  const std::string& runLog = failedLog ? errorLogPath : logPath;
  // A plug-in that got no bone document it can read tells the user in a
  // message box and writes no log; why the bone plug-in answered none, only
  // the host knows.
  using BoneAnswer = host::BonePlugin::Answer;
  const BoneAnswer bones = host.Bones().LastAnswer();
  const bool noDocument = bones == BoneAnswer::kRefused || bones == BoneAnswer::kOutOfMemory ||
                          bones == BoneAnswer::kNoConverter ||
                          (bones == BoneAnswer::kDocument && request.boneDocumentVersion != bonedoc::kSupportedVersion);
  if (answer == 0 && bones == BoneAnswer::kOutOfMemory)
    err << "rigloft: out of memory: the bone plug-in could not build the bone document\n";
  else if (answer == 0 && bones == BoneAnswer::kNoConverter)
    err << "rigloft: the bone plug-in could not build the bone document: " << host.Bones().LastFailure() << "\n";
  else if (answer == 0 && bones == BoneAnswer::kRefused) err << "rigloft: the bone plug-in gave no bone document\n";
  std::vector<std::string> errors;
  if (answer == 0 && noDocument) {
    // Nothing to read: no log is what the plug-in writes then.
  } else if (!(failedLog ? wroteErrorLog : wroteLog)) {
    // The log is a diagnosis: a directory it cannot be written to is worth a
    // warning, and the answer decides the exit status.
    err << "rigloft: warning: the plug-in wrote no " << (failedLog ? "error.log" : "log.txt") << " in " << directory
        << " (is it writable?)\n";
  } else {
    out << "log: " << runLog << "\n";
    errors = ErrorEntries(ReadFile(runLog));
    for (const std::string& e : errors) err << "  " << e << "\n";
  }
  if (answer == 0) {
    err << "rigloft: the export failed (MQExportFile answered 0)\n";
    return kExitFailed;
  }
  if (cancelled) {
    err << "rigloft: the export was cancelled in the dialog; nothing was written\n";
    return kExitCancelled;
  }
  if (!wroteOutput) {
    err << "rigloft: the run ended without errors, but no FBX file was written to " << written << "\n";
    return kExitFailed;
  }
  if (!errors.empty())
    err << "rigloft: warning: the plug-in reported success with " << errors.size() << " error entr"
        << (errors.size() == 1 ? "y" : "ies") << " in its log\n";
  std::error_code ec;
  const fs::path absolute = fs::absolute(PathOf(written), ec);
  out << "wrote: " << (ec ? written : absolute.u8string()) << "\n";
  return kExitSuccess;
}

}  // namespace rigloft::tools
