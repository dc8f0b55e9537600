// KFbxWriter and KFbxWriterFbx: the base of file writers.
//
// KFbxWriter holds the manager, the writer's error state (ErrorCode: a
// failure of the stream keeps the stream's code) and the status text handed
// back to the exporter. A writer never renames
// the scene it writes: the names a file needs are made for each write
// (WrittenNames.h).
//
// KFbxWriterFbx adds the stream holder (one KFbx, created on first open, kept
// until the writer dies), the front end whose progress hook it calls, the
// options in use during a write, the progress step counter, and what every
// FBX document's write does before and after its records (WriteScene): the
// format writers (fbx6/, fbx7/) write the document itself (WriteDocument).
#pragma once

#include <memory>
#include <string>

#include "fbxio/WrittenNames.h"
#include "stream/ErrorState.h"
#include "stream/FbxFileFormat.h"
#include "stream/KFbx.h"

namespace rigloft {

class KFbxIO;
class KFbxScene;
class KFbxSdkManager;
class KFbxStreamOptions;
class KFbxStreamOptionsFbxWriter;

class KFbxWriter {
 public:
  explicit KFbxWriter(KFbxSdkManager& manager);
  virtual ~KFbxWriter();
  KFbxWriter(const KFbxWriter&) = delete;
  KFbxWriter& operator=(const KFbxWriter&) = delete;

  virtual bool OpenOutput(const std::string& utf8Path) = 0;
  virtual bool CloseOutput() = 0;
  virtual bool HasOutput() const = 0;
  virtual KFbxStreamOptions* DefaultOptions() = 0;
  virtual bool WriteScene(KFbxScene& scene, KFbxStreamOptions* options) = 0;

  ErrorState& Error() { return error_; }
  const ErrorState& Error() const { return error_; }
  const std::string& StatusText() const { return statusText_; }
  KFbxSdkManager& Manager() const { return *manager_; }

 protected:
  KFbxSdkManager* manager_;
  ErrorState error_;
  std::string statusText_;
};

class KFbxWriterFbx : public KFbxWriter {
 public:
  KFbxWriterFbx(KFbxSdkManager& manager, KFbxIO* frontEnd, const FbxFileFormat& format);
  ~KFbxWriterFbx() override;

  const FbxFileFormat& Format() const { return format_; }
  // Opens the stream for the writer's format at the absolute form of the
  // path against the current directory; a refusal is kept as the writer's
  // error.
  bool OpenOutput(const std::string& utf8Path) final;
  bool HasOutput() const override { return stream_ != nullptr; }
  bool CloseOutput() override;
  // A new option set of the writer's kind, in the writer's manager.
  KFbxStreamOptions* DefaultOptions() override;
  // Refuses options of another kind (kOptionsNotSet) and a writer without
  // an open output (kFileNotCreated). Then makes the written names from the
  // scene as the caller made it (named as the options' "EXACT NAMES" and the
  // format say), runs the pre-write pass (which brings the
  // meshes' materials and textures into the scene, their objects keeping
  // their own names), names what it brought, and writes the document. The
  // last progress step says 100 whatever the outcome.
  bool WriteScene(KFbxScene& scene, KFbxStreamOptions* options) final;
  // The stream, null before the first open (tests read its error state).
  KFbx* Stream() const { return stream_.get(); }

  // The absolute, normalised form of an output path (see OpenOutput).
  static std::string AbsolutePath(const std::string& path, const std::string& currentDirectory);

 protected:
  // Closes the stream: a writer that recorded an error discards what it
  // wrote (the file at the path stays as it was); otherwise the last bytes
  // reach the disk and a failure there is the writer's error.
  bool CloseStream();
  // The document's records, from the written names (names_) and the
  // options (options_); false when it failed, with the writer's error set.
  virtual bool WriteDocument(KFbx& stream, KFbxScene& scene) = 0;
  // Whether the stream has failed; its failure becomes the writer's error.
  bool Failed(KFbx& stream);
  void RecordStreamFailure(const KFbx& stream);

  // Passes a step text and percentage to the front end's progress hook.
  void Progress(const std::string& text, double percent);
  void StepProgress(const std::string& text);

  const FbxFileFormat format_;
  std::unique_ptr<KFbx> stream_;
  KFbxIO* frontEnd_;
  KFbxStreamOptionsFbxWriter* options_ = nullptr;
  WrittenNames names_;
  int stepCounter_ = 0;
  int stepTotal_ = 0;
};

}  // namespace rigloft
