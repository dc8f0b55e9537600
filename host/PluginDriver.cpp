/*
 * Takes a plug-in library through its start-up and then calls it through function pointers found
 * by name. Load looks up the entries, then runs the version check, the initialisation and the
 * identity queries in that order, and unloads again at the first refusal. Export and the optional
 * setters use the pointers Load left in the members and test them for null before each call.
 */
#include "host/PluginDriver.h"

#include <cstdio>

#include "platform/Platform.h"

namespace rigloft::host {

PluginDriver::~PluginDriver() { Unload(); }

// The pointers lead into the library's code, so they must not outlive it. Export, PinClock and
// SetProgressCallback rely on the nulls set here to see that there is nothing to call.
void PluginDriver::Unload() {
  platform::ReleaseModule(module_);
  module_ = nullptr;
  exportFile_ = nullptr;
  setDialogScript_ = nullptr;
  pinClock_ = nullptr;
  setProgress_ = nullptr;
}

void* PluginDriver::FindEntry(const char* name) const {
  return module_ ? platform::FindSymbol(module_, name) : nullptr;
}

namespace {
// Keeps only the first missing name, so Load can look up its whole list and test once at the end.
// A failed lookup leaves out null.
template <typename F>
bool Resolve(void* module, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(platform::FindSymbol(module, name));
  if (!out && missing.empty()) missing = name;
  return out != nullptr;
}
}  // namespace

bool PluginDriver::Load(const std::string& utf8Path, uint32_t hostVersion, std::string& error) {
  Unload();
  identity_ = PluginIdentity();
  module_ = platform::LoadModule(utf8Path);
  if (!module_) {
    error = "cannot load the plug-in " + utf8Path + ": " + platform::LastModuleError();
    return false;
  }
  MQCheckVersion_t checkVersion;
  MQInit_t init;
  MQGetPlugInID_t getId;
  MQGetPlugInName_t getName;
  MQGetPlugInType_t getType;
  MQEnumFileType_t enumFileType;
  MQEnumFileExt_t enumFileExt;
  std::string missing;
  Resolve(module_, "MQCheckVersion", checkVersion, missing);
  Resolve(module_, "MQInit", init, missing);
  Resolve(module_, "MQGetPlugInID", getId, missing);
  Resolve(module_, "MQGetPlugInName", getName, missing);
  Resolve(module_, "MQGetPlugInType", getType, missing);
  Resolve(module_, "MQEnumFileType", enumFileType, missing);
  Resolve(module_, "MQEnumFileExt", enumFileExt, missing);
  Resolve(module_, "MQExportFile", exportFile_, missing);
  // Nothing in the library has been called up to here: it runs only once each required entry is
  // known to exist.
  if (!missing.empty()) {
    error = "the plug-in " + utf8Path + " does not export " + missing;
    Unload();
    return false;
  }
  setDialogScript_ =
      reinterpret_cast<RigloftSetDialogScript_t>(platform::FindSymbol(module_, "RigloftSetDialogScript"));
  pinClock_ = reinterpret_cast<int(MQ_CALL*)(const char*)>(platform::FindSymbol(module_, "RigloftPinClock"));
  pinProcessors_ =
      reinterpret_cast<void(MQ_CALL*)(unsigned)>(platform::FindSymbol(module_, "RigloftPinProcessorCount"));
  setProgress_ =
      reinterpret_cast<RigloftSetProgressCallback_t>(platform::FindSymbol(module_, "RigloftSetProgressCallback"));

  identity_.versionAnswer = checkVersion(hostVersion);
  if (identity_.versionAnswer == 0) {
    error = "the plug-in refused host version 0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", hostVersion);
      return std::string(hex);
    }() + " (MQCheckVersion answered 0)";
    Unload();
    return false;
  }
  const std::string exePath = platform::ExecutablePath();
  if (init(exePath.c_str()) == 0) {
    error = "the plug-in did not initialise (MQInit answered 0 for " + exePath + ")";
    Unload();
    return false;
  }
  getId(&identity_.product, &identity_.id);
  const char* name = getName();
  identity_.name = name ? name : "";
  identity_.type = getType();
  for (int i = 0; i < kMaxFileTypes; ++i) {
    const char* type = enumFileType(i);
    const char* ext = enumFileExt(i);
    // Stopping when either answer is null keeps fileTypes and fileExtensions the same length, so
    // one index fits both.
    if (!type || !ext) break;
    identity_.fileTypes.push_back(type);
    identity_.fileExtensions.push_back(ext);
  }
  return true;
}

bool PluginDriver::SetProgressCallback(RigloftProgressCallback_t callback) {
  if (!setProgress_) return false;
  setProgress_(callback);
  return true;
}

bool PluginDriver::PinClock(const std::string& localTime) { return pinClock_ && pinClock_(localTime.c_str()) == 1; }

bool PluginDriver::PinProcessorCount(unsigned count) {
  if (!pinProcessors_) return false;
  pinProcessors_(count);
  return true;
}

// Returns 0 without calling anything when no library is loaded. The script goes over before the
// export and is passed even when empty.
int PluginDriver::Export(int fileTypeIndex, const std::string& fileName932, MQDocument document,
                         const std::string& dialogScript) {
  if (!exportFile_) return 0;
  if (setDialogScript_) setDialogScript_(dialogScript.c_str());
  return exportFile_(fileTypeIndex, fileName932.c_str(), document);
}

}  // namespace rigloft::host
