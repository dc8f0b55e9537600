// KFbxIO: the base of the exporter front end, a scene object holding the
// error state (ErrorCode), the output file name (UTF-8) and the status text
// copied from the writer after each export, and the progress hook writers
// report through.
#pragma once

#include <functional>
#include <string>

#include "scene/KFbxObject.h"
#include "stream/ErrorState.h"

namespace rigloft {

class KFbxIO : public KFbxObject {
 public:
  using ProgressHook = std::function<void(const std::string& step, double percent)>;

  static int StaticClassId();

  ErrorCode LastErrorCode() const { return error_.Code(); }
  const std::string& LastErrorText() const { return error_.Text(); }
  ErrorState& Error() { return error_; }
  const std::string& OutputPath() const { return fileName_; }
  const std::string& StatusText() const { return statusText_; }

  void SetProgressHook(ProgressHook hook) { progressHook_ = std::move(hook); }
  void ProgressUpdate(const std::string& step, double percent) {
    if (progressHook_) progressHook_(step, percent);
  }

 protected:
  KFbxIO(KFbxSdkManager& manager, int classId, const char* name);

  ErrorState error_;
  std::string fileName_;
  std::string statusText_;
  ProgressHook progressHook_;
};

}  // namespace rigloft
