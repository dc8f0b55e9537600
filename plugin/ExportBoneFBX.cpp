#include "plugin/ExportBoneFBX.h"

#include <exception>
#include <new>
#include <string>

#include "convert/FBXConverter.h"
#include "platform/Platform.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/SendUserMessage.h"
#include "hostapi/Texts.h"

namespace rigloft {

namespace {

void NoteFailure(const std::string& text) {
  try {
    ExportLog::Instance().AddError(text);
  } catch (...) {
    // No memory left even for the entry: the answer 0 still tells the host.
  }
}

}  // namespace

ExportBoneFBX& ExportBoneFBX::Instance() {
  static ExportBoneFBX instance;
  return instance;
}

void ExportBoneFBX::Identity(uint32_t* product, uint32_t* id) {
  if (product) *product = kRigloftProduct;
  if (id) *id = kRigloftPluginId;
}

const char* ExportBoneFBX::DisplayName() { return texts::kDisplayName; }

const char* ExportBoneFBX::FileTypeText(int index) { return index == 0 ? texts::kFileTypeText : nullptr; }

const char* ExportBoneFBX::FileExtension(int index) { return index == 0 ? texts::kFileExtension : nullptr; }

int ExportBoneFBX::ExportFile(int, const char* fileName, MQDocument document) {
  void* boneDocument = SendUserMessage(document, bonedoc::kBonePluginProduct, bonedoc::kBonePluginId,
                                       "CreateXSDocument", nullptr);
  if (!boneDocument) {
    platform::ShowMessageBox(nullptr, texts::kNoDocument, texts::kErrorCaption, platform::kMessageBoxOk);
    return 0;
  }
  // Only the 16-bit field counts; the bone plug-in owns the bytes after it.
  // The document is deliberately not released on this path: a document of
  // another version may not understand our release message either.
  if (bonedoc::XSDocument(boneDocument).Version() != bonedoc::kSupportedVersion) {
    platform::ShowMessageBox(nullptr, texts::kUnsupportedVersion, texts::kErrorCaptionLatin, platform::kMessageBoxOk);
    return 0;
  }

  // No exception may reach the host, which would lose the user's unsaved
  // document with it: the run's failures end here as a log entry and a 0.
  bool succeeded = false;
  bool failed = false;
  try {
    FBXConverter converter(document, boneDocument, this);
    succeeded = converter.RunExport(fileName);
    failed = converter.WriteFailed();
  } catch (const std::bad_alloc&) {
    failed = true;
    NoteFailure(texts::kOutOfMemory);
  } catch (const std::exception& error) {
    failed = true;
    NoteFailure(std::string(texts::kUnexpectedError) + ": " + error.what());
  } catch (...) {
    failed = true;
    NoteFailure(texts::kUnexpectedError);
  }
  try {
    ExportLog::Instance().WriteLogFile(succeeded ? "log.txt" : "error.log", true, true, true);
  } catch (...) {
    // The log is a diagnosis, not the product: losing it fails nothing.
  }

  SendUserMessage(document, bonedoc::kBonePluginProduct, bonedoc::kBonePluginId, "DeleteXSDocument", nullptr);
  // A cancelled dialog is not an error (1); a file that was not written is (0),
  // so that the host tells the user.
  return failed ? 0 : 1;
}

}  // namespace rigloft
