// ErrorCode and ErrorState: the one vocabulary of errors of the scene
// library.
//
// Every owner that reports failures by code (the field stream, the file
// writers, the exporter, the scene, its take node containers, the object
// manager) records an ErrorCode with a text in its ErrorState. A code keeps
// its meaning on the way up: the writer records the stream's code, the
// exporter the writer's, none renumbers it. It is turned into what the host
// hears (the answer of the export call and the log's entry) in one place,
// where the export run ends (convert/FBXConverter.cpp).
//
// kOutOfDiskSpace means a full disk only; any other failed write, flush or
// close is kWriteFailed.
#pragma once

#include <string>

namespace rigloft {

enum class ErrorCode {
  kNone = -1,
  // Files
  kFileNotOpened,   // "File not opened": an operation that needs an open file
  kFileNotCreated,  // "File not created": the output cannot be created or put in place
  kOutOfDiskSpace,  // "Out of disk space": a write the full disk refused
  kWriteFailed,     // "Write failed": any other failed write, flush or close
  kInvalidData,     // "Invalid data": a record the format cannot hold, or the stream misused
  // Writers and the exporter
  kOptionsNotSet,          // "Stream options not set"
  kUninitializedFilename,  // "Uninitialized filename, use method Initialize(char* pFilename) first"
  kUnidentified,           // "Unidentified error"
  // Object model
  kObjectNotCreated,    // "Object could not be created"
  kNotOwnedByManager,   // "Object was not created by this manager"
  kTakeError,           // "Take error." (the take operations give their own texts)
  kObjectAlreadyOwned,  // "KFbx object is already owned by the Scene."
};

// The text of a code; empty for kNone.
const char* DefaultErrorText(ErrorCode code);

class ErrorState {
 public:
  // Records an error. An empty text takes the code's default text.
  void SetError(ErrorCode code, std::string text = {});
  void ClearError();

  ErrorCode Code() const { return code_; }
  const std::string& Text() const { return text_; }
  bool HasError() const { return code_ != ErrorCode::kNone; }

 private:
  ErrorCode code_ = ErrorCode::kNone;
  std::string text_;
};

}  // namespace rigloft
