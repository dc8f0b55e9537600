#include "fbxio/KFbxExporter.h"

#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/KFbxWriter.h"
#include "fbxio/KFbxWriterRegistry.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxExporter::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxExporter");
  return id;
}

KFbxExporter::KFbxExporter(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxIO(manager, classId, name), format_(KFbxWriterRegistry::DefaultFormat()) {}

KFbxExporter::~KFbxExporter() = default;

void KFbxExporter::SelectFormat(const FbxFileFormat& format) {
  format_ = format;
  if (!writer_) PrepareWriter();
}

bool KFbxExporter::Initialize(const char* utf8Path) {
  writer_.reset();
  statusText_.clear();
  fileName_ = utf8Path ? utf8Path : "";
  return true;
}

bool KFbxExporter::PrepareWriter() {
  openFailureCode_ = ErrorCode::kNone;
  openFailure_.clear();
  if (fileName_.empty()) {
    error_.SetError(ErrorCode::kUninitializedFilename);
    return false;
  }
  KFbxWriterRegistry* registry = KFbxWriterRegistry::Instance();
  writer_ = registry ? registry->CreateWriter(format_, *Manager(), this) : nullptr;
  if (!writer_) return false;
  if (writer_->OpenOutput(fileName_)) return true;
  lastWriterCode_ = openFailureCode_ = writer_->Error().Code();
  openFailure_ = writer_->Error().Text();
  error_.SetError(openFailureCode_, openFailure_);
  writer_.reset();
  return false;
}

bool KFbxExporter::ExportScene(KFbxScene* scene, KFbxStreamOptions* options) {
  // The fresh option set is ours for this call only; it goes back to the
  // manager's care by being destroyed at the end rather than piling up.
  auto* fresh = Manager()->CreateObject<KFbxStreamOptionsFbxWriter>("");
  KFbxWriterRegistry* registry = KFbxWriterRegistry::Instance();
  if (!options && registry && registry->EntryOf(format_)) options = fresh;
  // Never throws: once the file stands, running out of memory while tidying
  // up must not turn a written file into a failure (the manager destroys
  // an option set left behind).
  auto release = [&] {
    try {
      if (fresh) fresh->DestroyObject(false);
    } catch (...) {
    }
  };

  if (!writer_ && !PrepareWriter()) {
    // An output that could not be opened keeps the writer's code and text:
    // they name the path and the system's reason.
    if (openFailureCode_ != ErrorCode::kNone) {
      error_.SetError(openFailureCode_, openFailure_);
    } else {
      error_.SetError(ErrorCode::kFileNotCreated);
    }
    release();
    return false;
  }
  if (!scene) {
    error_.SetError(ErrorCode::kUnidentified);
    writer_.reset();
    release();
    return false;
  }
  bool ok = writer_->WriteScene(*scene, options);
  // Closing flushes the last buffered bytes; a failure there is a failed
  // write too (a full disk often shows only at this point).
  if (!writer_->CloseOutput()) ok = false;
  // From here on the file stands (or is gone for good): what follows only
  // reports, and a report that finds no memory is dropped, not thrown.
  lastWriterCode_ = writer_->Error().Code();
  const ErrorCode failure = lastWriterCode_ == ErrorCode::kNone ? ErrorCode::kUnidentified : lastWriterCode_;
  try {
    statusText_ = writer_->StatusText();
    if (!ok) error_.SetError(failure, writer_->Error().Text());
  } catch (...) {
    if (!ok) error_.SetError(failure);
  }
  writer_.reset();
  release();
  return ok;
}

}  // namespace rigloft
