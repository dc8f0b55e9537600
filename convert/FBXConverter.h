// One export run: the host document and the bone plug-in's document in, an
// FBX file out.
//
// The run asks for the options (the plug-in shows its dialog through the
// prompt it passes), converts the host's materials, the bone plug-in's
// skeleton, skins and animations (and, when the options ask, the visible
// host objects no skin names, as static meshes) into a scene in fixed passes
// that read the options value, and hands the scene to the exporter. Failures inside the
// run are never shown to the user; they become error entries of the log the
// run was given.
#pragma once

#include "convert/NameRegistry.h"
#include "hostapi/ExportOptions.h"
#include "hostapi/MQInterface.h"

#include <functional>
#include <string>
#include <vector>

namespace rigloft {

class ExportLog;
class KFbxExporter;
class KFbxScene;
class KFbxSdkManager;

// Converts the host's file name (the OEM code page, terminator included) to
// UTF-16 and then to UTF-8, measuring before each conversion as the host's
// conversion functions require. False when either measurement yields less
// than one character.
bool HostFileNameToUtf8(const char* hostFileName, std::string& utf8);

// Asks the user for the options of a run, given the bone document's
// animation names (code page 932, in its order): true with the options
// filled when the user accepted, false when the user cancelled (or the
// question could not be asked).
using OptionsPrompt = std::function<bool(const std::vector<std::string>& animationNames, ExportOptions& options)>;

class FBXConverter {
 public:
  // boneDocument is the bone plug-in's XSDocument (not owned; may be null).
  // Every entry of the run goes to log (not owned).
  FBXConverter(MQDocument document, const void* boneDocument, ExportLog& log);

  // Runs the export to fileName (code page 932 bytes, as the host passed it).
  // False when no file was written: the prompt was declined, or the run
  // failed (no object manager, a file name that cannot be converted, a bake
  // too large to hold, the exporter's failure), which is logged as an error
  // and told by Failed().
  bool RunExport(const char* fileName, const OptionsPrompt& prompt);
  // Whether the last run failed, as opposed to being cancelled by the user.
  bool Failed() const { return failed_; }

 private:
  bool ExportBoneScene(const char* fileName, const OptionsPrompt& prompt, KFbxSdkManager& manager,
                       KFbxExporter& exporter, KFbxScene& scene);

  MQDocument document_;
  const void* boneDocument_;
  ExportLog& log_;
  NameRegistry materialNames_;
  bool failed_ = false;
};

}  // namespace rigloft
