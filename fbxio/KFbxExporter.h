// KFbxExporter: the exporter front end. The export run creates it through the
// manager, selects a format (the version and binary or text, as the writer
// registry maps it), gives it the output path and exports a scene:
//   exporter->SelectFormat(options.format);
//   exporter->Initialize(utf8Path);
//   ok = exporter->ExportScene(scene);
// Each ExportScene creates a writer, opens, writes and closes exactly one file
// and destroys the writer. Judge success by ExportScene's result: the error
// state is never cleared (an early SelectFormat leaves kUninitializedFilename
// behind). A failed export keeps the writer's code and text (the output not
// created, out of disk space, a failed write...); kFileNotCreated when no
// writer could be made, kUnidentified without a scene.
#pragma once

#include <memory>
#include <string>

#include "fbxio/KFbxIO.h"
#include "stream/FbxFileFormat.h"

namespace rigloft {

class KFbxScene;
class KFbxStreamOptions;
class KFbxWriter;

class KFbxExporter : public KFbxIO {
 public:
  static int StaticClassId();
  KFbxExporter(KFbxSdkManager& manager, int classId, const char* name);
  ~KFbxExporter() override;

  // Stores the format; without a writer, prepares one at once (which fails,
  // code 6, before Initialize).
  void SelectFormat(const FbxFileFormat& format);
  const FbxFileFormat& FileFormat() const { return format_; }
  // Drops any writer, clears the status text, stores the path. Always true.
  bool Initialize(const char* utf8Path);
  bool ExportScene(KFbxScene* scene, KFbxStreamOptions* options = nullptr);

  KFbxWriter* Writer() const { return writer_.get(); }
  // The error code of the last writer, kept after it is destroyed.
  ErrorCode LastWriterErrorCode() const { return lastWriterCode_; }

 private:
  bool PrepareWriter();

  FbxFileFormat format_;
  std::unique_ptr<KFbxWriter> writer_;
  ErrorCode lastWriterCode_ = ErrorCode::kNone;
  ErrorCode openFailureCode_ = ErrorCode::kNone;  // the writer's when the output could not be opened
  std::string openFailure_;                       // and its text
};

}  // namespace rigloft
