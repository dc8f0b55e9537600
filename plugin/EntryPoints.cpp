// The entry points the host looks up in the plug-in library.
#include "convert/ExportProgress.h"
#include "hostapi/HostFunctions.h"
#include "hostapi/MQInterface.h"
#include "platform/Platform.h"
#include "plugin/ExportBoneFBX.h"
#include "ui/headless/HeadlessDialog.h"

#include <cstdint>
#include <cstdio>

using rigloft::ExportBoneFBX;

namespace {
constexpr uint32_t kMinimumHostVersion = 0x2410;
constexpr uint32_t kInterfaceVersion = 0x241;
}  // namespace

MQ_EXPORT uint32_t MQ_CALL MQCheckVersion(uint32_t hostVersion) {
  return hostVersion >= kMinimumHostVersion ? kInterfaceVersion : 0;
}

// No exception may reach the host: an entry that can allocate answers its
// failure value instead (MQExportFile guards each step itself).
MQ_EXPORT int MQ_CALL MQInit(const char* hostModulePath) {
  try {
    return rigloft::hostfn::ResolveHostFunctions(hostModulePath) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

MQ_EXPORT void MQ_CALL MQGetPlugInID(uint32_t* product, uint32_t* id) {
  ExportBoneFBX::Instance().Identity(product, id);
}

MQ_EXPORT const char* MQ_CALL MQGetPlugInName() { return ExportBoneFBX::Instance().DisplayName(); }

MQ_EXPORT int MQ_CALL MQGetPlugInType() { return ExportBoneFBX::Instance().PluginType(); }

// File type and extension enumeration serve import (1) and export (2)
// plug-ins; the host stops at the first null.
MQ_EXPORT const char* MQ_CALL MQEnumFileType(int index) {
  const int type = ExportBoneFBX::Instance().PluginType();
  return type == 1 || type == 2 ? ExportBoneFBX::Instance().FileTypeText(index) : nullptr;
}

MQ_EXPORT const char* MQ_CALL MQEnumFileExt(int index) {
  const int type = ExportBoneFBX::Instance().PluginType();
  return type == 1 || type == 2 ? ExportBoneFBX::Instance().FileExtension(index) : nullptr;
}

// Strings are enumerated for the other plug-in kinds (3 to 7) only.
MQ_EXPORT const char* MQ_CALL MQEnumString(int index) {
  const int type = ExportBoneFBX::Instance().PluginType();
  return type >= 3 && type <= 7 ? ExportBoneFBX::Instance().FileTypeText(index) : nullptr;
}

MQ_EXPORT int MQ_CALL MQExportFile(int index, const char* fileName, MQDocument document) {
  return ExportBoneFBX::Instance().ExportFile(index, fileName, document);
}

// The host calls import and export through one entry: an export plug-in is
// only ever asked to export.
MQ_EXPORT int MQ_CALL MQImportFile(int index, const char* fileName, MQDocument document) {
  return MQExportFile(index, fileName, document);
}

// Commands of command, station and object plug-ins. An export plug-in has none:
// it answers FALSE, "nothing was done, the document is unchanged".
MQ_EXPORT int MQ_CALL MQCreate(MQDocument, void*) { return 0; }
MQ_EXPORT int MQ_CALL MQModifyObject(MQDocument, void*) { return 0; }
MQ_EXPORT int MQ_CALL MQModifySelect(MQDocument, void*) { return 0; }

// No event is handled: FALSE tells the host to go on with its own handling.
MQ_EXPORT int MQ_CALL MQOnEvent(int, void*) { return 0; }

// Not part of the host interface: lets the substitute host drive the headless
// options dialog as a user would (see ui/headless/HeadlessDialog.h).
MQ_EXPORT void MQ_CALL RigloftSetDialogScript(const char* script) {
  try {
    rigloft::ui::SetHeadlessDialogScript(script ? script : "");
  } catch (...) {
    // The previous script stays; the dialog still ends (OK when none does).
  }
}

// Not part of the host interface: the substitute host's command line shows
// the writer's progress through it; null stops the reports.
MQ_EXPORT void MQ_CALL RigloftSetProgressCallback(RigloftProgressCallback_t callback) {
  rigloft::SetExportProgressCallback(callback);
}

// Not part of the host interface: makes the helper threads of the writer as
// many as on a machine of count processors (0: this machine's), so that tests
// on a machine with two run what users' machines with many run.
MQ_EXPORT void MQ_CALL RigloftPinProcessorCount(unsigned count) { rigloft::platform::PinProcessorCount(count); }

// Not part of the host interface: pins the clock the files' creation time is
// read from, "YYYY-MM-DD HH:MM:SS.mmm", so that test runs write identical
// bytes on every platform; null or an empty text unpins it. Returns 0 and
// changes nothing when the text is not such a time (a real one: no 30
// February).
MQ_EXPORT int MQ_CALL RigloftPinClock(const char* localTime) {
  if (!localTime || !*localTime) {
    rigloft::platform::PinClock(nullptr);
    return 1;
  }
  rigloft::platform::LocalTime t;
  if (!rigloft::platform::ParseLocalTime(localTime, t)) return 0;
  rigloft::platform::PinClock(&t);
  return 1;
}
