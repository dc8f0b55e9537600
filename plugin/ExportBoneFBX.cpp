#include "plugin/ExportBoneFBX.h"

#include "convert/FBXConverter.h"
#include "platform/Platform.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/SendUserMessage.h"
#include "hostapi/Texts.h"

namespace rigloft {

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

  {
    FBXConverter converter(document, boneDocument, this);
    const bool succeeded = converter.RunExport(fileName);
    ExportLog::Instance().WriteLogFile(succeeded ? "log.txt" : "error.log", true, true, true);
  }

  SendUserMessage(document, bonedoc::kBonePluginProduct, bonedoc::kBonePluginId, "DeleteXSDocument", nullptr);
  return 1;
}

}  // namespace rigloft
