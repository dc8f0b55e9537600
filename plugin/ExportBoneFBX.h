// The plug-in object: Rigloft's identity as the host sees it, and the export
// command.
#pragma once

#include "hostapi/MQInterface.h"

#include <cstdint>

namespace rigloft {

// The host interface's plug-in base classes, as the entry points use them.
class MQBasePlugin {
 public:
  virtual ~MQBasePlugin() = default;
  virtual void Identity(uint32_t* product, uint32_t* id) = 0;
  virtual const char* DisplayName() = 0;
  virtual int PluginType() = 0;
};

class MQExportPlugin : public MQBasePlugin {
 public:
  virtual const char* FileTypeText(int index) = 0;
  virtual const char* FileExtension(int index) = 0;
  virtual int ExportFile(int index, const char* fileName, MQDocument document) = 0;
};

constexpr int kPluginTypeExport = 2;

class ExportBoneFBX final : public MQExportPlugin {
 public:
  // The one plug-in object of the process, built on first use and destroyed
  // at process exit.
  static ExportBoneFBX& Instance();

  void Identity(uint32_t* product, uint32_t* id) override;
  const char* DisplayName() override;  // code page 932, lives as long as the library
  int PluginType() override { return kPluginTypeExport; }
  const char* FileTypeText(int index) override;   // index 0 only; null otherwise
  const char* FileExtension(int index) override;  // index 0 only; null otherwise

  // Obtains the bone plug-in's document, runs the export, writes the log and
  // releases the document. Returns 0 when the bone document is missing or of
  // an unsupported version (the user is told in a message box), else 1,
  // whatever the run reported: the log tells what happened.
  int ExportFile(int index, const char* fileName, MQDocument document) override;
};

}  // namespace rigloft
