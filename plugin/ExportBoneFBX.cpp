#include "plugin/ExportBoneFBX.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "convert/FBXConverter.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/SendUserMessage.h"
#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "ui/BoneExportDlg.h"
#include "ui/DialogResource.h"

namespace rigloft {

namespace {

// Logs an error entry "prefix" or "prefix: detail". Built inside the try:
// with no memory left even for the entry, the answer 0 still tells the host.
void NoteFailure(const char* prefix, const char* detail = nullptr) {
  try {
    std::string text = prefix;
    if (detail) text.append(": ").append(detail);
    ExportLog::Instance().AddError(text);
  } catch (...) {
  }
}

// Runs one step of the export; an exception, allocation failure included,
// ends here as an error entry and false. No exception may reach the host,
// which would lose the user's unsaved document with it.
template <typename Step>
bool Guarded(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    NoteFailure(texts::kOutOfMemory);
  } catch (const std::exception& error) {
    NoteFailure(texts::kUnexpectedError, error.what());
  } catch (...) {
    NoteFailure(texts::kUnexpectedError);
  }
  return false;
}

// The run's options from the options dialog: shown modally over the window
// active at that moment, read once it closed with OK.
bool AskExportOptions(const std::vector<std::string>& animationNames, ExportOptions& options) {
  BoneExportDlg dialog;
  for (const std::string& name : animationNames) dialog.AddAnimationName(name);
  if (dialog.DoModal(platform::ActiveWindow()) != ui::kIdOk) return false;
  options = dialog.Options();
  return true;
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
  // The log is a diagnosis, not the product: failing to write it fails nothing.
  const auto writeLog = [](bool succeeded) {
    Guarded([&] { ExportLog::Instance().WriteLogFile(succeeded ? "log.txt" : "error.log", true, true, true); });
  };
  const auto tell = [](const char* text, const char* caption) {
    Guarded([&] { platform::ShowMessageBox(nullptr, text, caption, platform::kMessageBoxOk); });
  };

  void* boneDocument = nullptr;
  if (!Guarded([&] {
        boneDocument =
            SendUserMessage(document, bonedoc::kBonePluginProduct, bonedoc::kBonePluginId, "CreateXSDocument", nullptr);
      })) {
    writeLog(false);
    return 0;
  }
  if (!boneDocument) {
    tell(texts::kNoDocument, texts::kErrorCaption);
    return 0;
  }
  // Only the 16-bit field counts; the bone plug-in owns the bytes after it.
  // The document is deliberately not released on this path: a document of
  // another version may not understand our release message either.
  if (bonedoc::XSDocument(boneDocument).Version() != bonedoc::kSupportedVersion) {
    tell(texts::kUnsupportedVersion, texts::kErrorCaptionLatin);
    return 0;
  }

  bool succeeded = false;
  bool failed = false;
  if (!Guarded([&] {
        FBXConverter converter(document, boneDocument, ExportLog::Instance());
        succeeded = converter.RunExport(fileName, &AskExportOptions);
        failed = converter.Failed();
      }))
    failed = true;
  writeLog(succeeded);

  Guarded([&] {
    SendUserMessage(document, bonedoc::kBonePluginProduct, bonedoc::kBonePluginId, "DeleteXSDocument", nullptr);
  });
  // A cancelled dialog is not an error (1); a file that was not written is (0),
  // so that the host tells the user.
  return failed ? 0 : 1;
}

}  // namespace rigloft
