/*
 * Keeps the latest error of an owner as a code with a text. Recording a new error replaces the
 * previous one, and clearing returns to kNone with an empty text.
 */
#include "stream/ErrorState.h"

#include <utility>

namespace rigloft {

const char* DefaultErrorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNone: return "";
    case ErrorCode::kFileNotOpened: return "File not opened";
    case ErrorCode::kFileNotCreated: return "File not created";
    case ErrorCode::kOutOfDiskSpace: return "Out of disk space";
    case ErrorCode::kWriteFailed: return "Write failed";
    case ErrorCode::kInvalidData: return "Invalid data";
    case ErrorCode::kOptionsNotSet: return "Stream options not set";
    case ErrorCode::kUninitializedFilename:
      return "Uninitialized filename, use method Initialize(char* pFilename) first";
    case ErrorCode::kUnidentified: return "Unidentified error";
    case ErrorCode::kObjectNotCreated: return "Object could not be created";
    case ErrorCode::kNotOwnedByManager: return "Object was not created by this manager";
    case ErrorCode::kTakeError: return "Take error.";
    case ErrorCode::kObjectAlreadyOwned: return "KFbx object is already owned by the Scene.";
  }
  // Reached only by a value that matches no enumerator; with no default label, compilers can warn
  // when a new code lacks its text.
  return "";
}

void ErrorState::SetError(ErrorCode code, std::string text) {
  code_ = code;
  // The code alone decides HasError, so kNone with a text still counts as no error.
  text_ = text.empty() ? DefaultErrorText(code) : std::move(text);
}

void ErrorState::ClearError() {
  code_ = ErrorCode::kNone;
  text_.clear();
}

}  // namespace rigloft
