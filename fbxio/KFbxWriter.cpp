#include "fbxio/KFbxWriter.h"

#include <string>
#include <vector>

#include "fbxio/KFbxIO.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/PreWritePass.h"
#include "platform/Platform.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

KFbxWriter::KFbxWriter(KFbxSdkManager& manager) : manager_(&manager) {}

KFbxWriter::~KFbxWriter() = default;

KFbxWriterFbx::KFbxWriterFbx(KFbxSdkManager& manager, KFbxIO* frontEnd, const FbxFileFormat& format)
    : KFbxWriter(manager), format_(format), frontEnd_(frontEnd) {}

KFbxWriterFbx::~KFbxWriterFbx() {
  // A writer that goes away with its output still open never reached
  // CloseOutput (the write threw, out of memory): what it wrote is a part of
  // a document and must not replace the file at the path.
  if (stream_) stream_->DiscardFile();
}

KFbxStreamOptions* KFbxWriterFbx::DefaultOptions() { return manager_->CreateObject<KFbxStreamOptionsFbxWriter>(""); }

bool KFbxWriterFbx::CloseOutput() { return CloseStream(); }

bool KFbxWriterFbx::WriteScene(KFbxScene& scene, KFbxStreamOptions* options) {
  if (!options || !options->IsA(KFbxStreamOptionsFbxWriter::StaticClassId())) {
    error_.SetError(ErrorCode::kOptionsNotSet);
    return false;
  }
  if (!stream_ || !stream_->IsOpen()) {
    error_.SetError(ErrorCode::kFileNotCreated);
    return false;
  }
  options_ = static_cast<KFbxStreamOptionsFbxWriter*>(options);
  WrittenNames::Naming naming = WrittenNames::Naming::kUnique;
  if (options_->GetBool("EXACT NAMES")) {
    naming = format_.version == FbxFileVersion::kFbx74 ? WrittenNames::Naming::kAsGiven
                                                       : WrittenNames::Naming::kUniqueWhereLinked;
  }
  names_.Make(scene, naming);
  RunPreWritePass(scene, names_);
  names_.AddRemaining(scene);
  const bool ok = WriteDocument(*stream_, scene);
  Progress("", 100.0);
  options_ = nullptr;
  return ok;
}

void KFbxWriterFbx::Progress(const std::string& text, double percent) {
  if (frontEnd_) frontEnd_->ProgressUpdate(text, percent);
}

void KFbxWriterFbx::StepProgress(const std::string& text) {
  ++stepCounter_;
  Progress(text, stepTotal_ > 0 ? stepCounter_ * 100.0 / stepTotal_ : 100.0);
}

std::string KFbxWriterFbx::AbsolutePath(const std::string& path, const std::string& currentDirectory) {
  // Drive letters (':') and UNC paths (two backslashes) are absolute, and the
  // parts are joined with a backslash. Where the current directory itself is a POSIX path
  // (the POSIX backend), a leading '/' is absolute too and '/' joins.
  const bool posix = !currentDirectory.empty() && currentDirectory[0] == '/';
  const char kJoin = posix ? '/' : '\\';
  const bool absolute =
      path.find(':') != std::string::npos || path.rfind("\\\\", 0) == 0 || (posix && !path.empty() && path[0] == '/');
  const std::string full = absolute ? path : currentDirectory + "/" + path;

  // Normalise: drop "." and empty inner parts, let ".." remove the part
  // before it, keep the roots (leading separators, UNC prefix, drive) that
  // ".." cannot climb above.
  std::vector<std::string> parts;
  size_t leading = 0;
  size_t start = 0;
  bool inPrefix = true;
  for (size_t i = 0; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '/' && full[i] != '\\') continue;
    std::string part = full.substr(start, i - start);
    start = i + 1;
    if (part.empty()) {
      if (inPrefix && i < full.size()) {
        parts.push_back(part);
        ++leading;
      }
      continue;
    }
    // A drive ("C:") is a root like the leading separators: ".." stops there.
    if (inPrefix && parts.size() == leading && part.back() == ':') {
      parts.push_back(part);
      ++leading;
      inPrefix = false;
      continue;
    }
    inPrefix = false;
    if (part == ".") continue;
    if (part == "..") {
      if (parts.size() > leading) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kJoin;
    out += parts[i];
  }
  if (out.empty() && leading > 0) out = std::string(1, kJoin);
  return out;
}

bool KFbxWriterFbx::OpenOutput(const std::string& utf8Path) {
  if (!stream_) stream_ = std::make_unique<KFbx>();
  KFbxHeaderData header;
  header.version = StreamVersionOf(format_.version);
  const std::string path = AbsolutePath(utf8Path, platform::CurrentDirectory());
  if (stream_->OpenForWriting(path, !format_.ascii, false, &header)) return true;
  error_.SetError(stream_->LastErrorCode(), stream_->LastErrorText());
  return false;
}

bool KFbxWriterFbx::CloseStream() {
  if (!stream_) {
    error_.SetError(ErrorCode::kFileNotOpened);
    return false;
  }
  // A document the writer gave up on never replaces the file at the path.
  if (error_.HasError()) {
    stream_->DiscardFile();
    stream_.reset();
    return false;
  }
  // The last buffered bytes reach the disk here: a failure is reported, not
  // swallowed.
  const bool closed = stream_->CloseFile();
  if (!closed && !error_.HasError()) RecordStreamFailure(*stream_);
  stream_.reset();
  return closed;
}

bool KFbxWriterFbx::Failed(KFbx& stream) {
  if (stream.LastErrorCode() == ErrorCode::kNone) return false;
  RecordStreamFailure(stream);
  return true;
}

void KFbxWriterFbx::RecordStreamFailure(const KFbx& stream) {
  // The stream's own text names the cause (no space, a refused move...);
  // keep it behind the code's text for the log. A stream that had no reason
  // to give holds the code's text itself, which is not said twice.
  const ErrorCode code = stream.LastErrorCode();
  const std::string reason = stream.LastErrorText();
  const bool ownReason = !reason.empty() && reason != DefaultErrorText(code);
  error_.SetError(code, ownReason ? DefaultErrorText(code) + (": " + reason) : std::string());
}

}  // namespace rigloft
