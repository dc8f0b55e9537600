#include "fbxio/KFbxWriter.h"

#include "fbxio/KFbxIO.h"

namespace rigloft {

KFbxWriter::KFbxWriter(KFbxSdkManager& manager) : manager_(&manager) {}

KFbxWriter::~KFbxWriter() = default;

KFbxWriterFbx::KFbxWriterFbx(KFbxSdkManager& manager, KFbxIO* frontEnd) : KFbxWriter(manager), frontEnd_(frontEnd) {}

KFbxWriterFbx::~KFbxWriterFbx() {
  // A writer that goes away with its output still open never reached
  // CloseOutput (the write threw, out of memory): what it wrote is a part of
  // a document and must not replace the file at the path.
  if (stream_) stream_->DiscardFile();
}

void KFbxWriterFbx::Progress(const std::string& text, double percent) {
  if (frontEnd_) frontEnd_->ProgressUpdate(text, percent);
}

void KFbxWriterFbx::StepProgress(const std::string& text) {
  ++stepCounter_;
  Progress(text, stepTotal_ > 0 ? stepCounter_ * 100.0 / stepTotal_ : 100.0);
}

}  // namespace rigloft
