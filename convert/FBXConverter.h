// One export run: the host document and the bone plug-in's document in, an
// FBX file out.
//
// The run shows the options dialog, converts the host's materials, the bone
// plug-in's skeleton, skins and animations into a scene in fixed passes, and
// hands the scene to the exporter. Failures inside the run are never shown to
// the user; they become error entries of the diagnostic log.
#pragma once

#include "convert/NameRegistry.h"
#include "hostapi/MQInterface.h"

#include <string>

namespace rigloft {

class ExportBoneFBX;
class KFbxExporter;
class KFbxScene;
class KFbxSdkManager;

// Converts the host's file name (the OEM code page, terminator included) to
// UTF-16 and then to UTF-8, measuring before each conversion as the host's
// conversion functions require. False when either measurement yields less
// than one character.
bool HostFileNameToUtf8(const char* hostFileName, std::string& utf8);

class FBXConverter {
 public:
  // boneDocument is the bone plug-in's XSDocument (not owned; may be null).
  FBXConverter(MQDocument document, const void* boneDocument, ExportBoneFBX* plugin);

  // Runs the export to fileName (code page 932 bytes, as the host passed it).
  // False when no file was written: the dialog was not ended with OK, or the
  // run failed (no object manager, a file name that cannot be converted, a
  // bake too large to hold, the exporter's failure), which is logged as an
  // error and told by Failed().
  bool RunExport(const char* fileName);
  // Whether the last run failed, as opposed to being cancelled by the user.
  bool Failed() const { return failed_; }

 private:
  bool ExportBoneScene(const char* fileName, KFbxSdkManager& manager, KFbxExporter& exporter, KFbxScene& scene);

  MQDocument document_;
  const void* boneDocument_;
  // The plug-in that made the run; kept for the run's lifetime, not yet
  // consulted by any step.
  [[maybe_unused]] ExportBoneFBX* plugin_;
  NameRegistry materialNames_;
  bool failed_ = false;
};

}  // namespace rigloft
