// Loads a plug-in library by path and drives it as the host does:
//   MQCheckVersion(host version) -> refused when it answers 0,
//   MQInit(path of the running executable) -> refused when it answers 0,
//   MQGetPlugInID, MQGetPlugInName, MQGetPlugInType,
//   MQEnumFileType / MQEnumFileExt from index 0 until either answers null,
// then, per export, the optional RigloftSetDialogScript and
//   MQExportFile(index, file name in code page 932, document).
//
// Errors are one line of UTF-8 text. The library stays loaded until the
// driver is destroyed. The host functions the plug-in resolves must be
// exported by the running executable (see host/CMakeLists.txt), and a host
// must be current (ScopedCurrentHost) while MQExportFile runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/MQInterface.h"

namespace rigloft::host {

struct PluginIdentity {
  uint32_t versionAnswer = 0;  // what MQCheckVersion returned
  uint32_t product = 0;
  uint32_t id = 0;
  std::string name;  // code page 932 bytes as returned
  int type = 0;
  std::vector<std::string> fileTypes;       // 932 bytes
  std::vector<std::string> fileExtensions;  // 932 bytes
};

class PluginDriver {
 public:
  // A plug-in that never stops enumerating file types is cut off here.
  static constexpr int kMaxFileTypes = 256;

  PluginDriver() = default;
  ~PluginDriver();
  PluginDriver(const PluginDriver&) = delete;
  PluginDriver& operator=(const PluginDriver&) = delete;

  // Loads the library and runs the start-up sequence above. On failure the
  // library is released again and error says which step refused.
  bool Load(const std::string& utf8Path, uint32_t hostVersion, std::string& error);

  const PluginIdentity& Identity() const { return identity_; }
  bool Loaded() const { return module_ != nullptr; }

  // Whether the library exports RigloftSetDialogScript.
  bool AcceptsDialogScript() const { return setDialogScript_ != nullptr; }
  // Pins the plug-in's clock ("YYYY-MM-DD HH:MM:SS.mmm") through its optional
  // RigloftPinClock; false when it has none or refuses the text.
  bool PinClock(const std::string& localTime);
  // Makes the plug-in size its helper threads as on a machine of count
  // processors (0: the machine's own) through its optional
  // RigloftPinProcessorCount; false when it has none.
  bool PinProcessorCount(unsigned count);
  // Passes the writer's progress to callback (null: none) through the
  // library's optional RigloftSetProgressCallback; false when it has none.
  bool SetProgressCallback(RigloftProgressCallback_t callback);

  // Hands the dialog script over (when the library takes one) and calls
  // MQExportFile. Returns what MQExportFile returned.
  int Export(int fileTypeIndex, const std::string& fileName932, MQDocument document, const std::string& dialogScript);

  // Any symbol of the loaded library (tests reach fake plug-in controls so).
  void* FindEntry(const char* name) const;

 private:
  void Unload();

  void* module_ = nullptr;
  PluginIdentity identity_;
  MQExportFile_t exportFile_ = nullptr;
  RigloftSetDialogScript_t setDialogScript_ = nullptr;
  int(MQ_CALL* pinClock_)(const char*) = nullptr;
  void(MQ_CALL* pinProcessors_)(unsigned) = nullptr;
  RigloftSetProgressCallback_t setProgress_ = nullptr;
};

}  // namespace rigloft::host
