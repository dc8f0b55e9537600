// KFbxWriterFbx6: writes one scene as an FBX 6.1 document (binary or ASCII)
// through the field stream: header (by the stream), "Definitions",
// "Objects", "Relations", "Connections", "Takes", "Version5" and, in binary
// files, the summary section.
//
// Life: created by the exporter for one output, OpenOutput -> WriteScene ->
// CloseOutput (or destruction, which closes the file).
// Errors (Error()): 0 corrupted, 1 not opened, 2 not created, 3 out of disk
// space (any stream failure while writing), 4 options not set.
#pragma once

#include <string>

#include "fbxio/KFbxWriter.h"

namespace rigloft {

class KFbxNode;
class KFbxObject;

class KFbxWriterFbx6 : public KFbxWriterFbx {
 public:
  enum EFileFormat { eAscii = 0, eBinary = 1, eEncryptedBinary = 2 };

  KFbxWriterFbx6(KFbxSdkManager& manager, KFbxIO* frontEnd);

  void SetFileFormat(int format) { fileFormat_ = format; }
  int FileFormat() const { return fileFormat_; }

  bool OpenOutput(const std::string& utf8Path) override;
  bool CloseOutput() override;
  KFbxStreamOptions* DefaultOptions() override;
  bool WriteScene(KFbxScene& scene, KFbxStreamOptions* options) override;
  // Names before writing: every Model, Deformer, SubDeformer, Pose,
  // Material, Texture and Video record gets a name unique within its prefix
  // (the first holder keeps a name, later ones take "_1", "_2"...; the
  // standing nodes and the root's "Scene" never yield); unnamed attributes
  // take their node's name and named ones their index; unnamed skins become
  // "Skin " + node name, unnamed clusters "Cluster " + link node name, named
  // ones get "_" and their index.
  void PrepareScene(KFbxScene& scene) override;
  void RestoreScene(KFbxScene&) override {}
  KFbxStreamOptionsFbxWriter* NewDefaultOptions();
  // Writes the document into the given stream, or the writer's own when null.
  bool WriteDocument(KFbxScene& scene, KFbxStreamOptions* options, KFbx* stream);

  // The absolute, normalised form of an output path (see OpenOutput).
  static std::string AbsolutePath(const std::string& path, const std::string& currentDirectory);

 private:
  void RecordStreamFailure(const KFbx& stream);
  bool Failed(KFbx& stream);
  void WriteSectionComments(KFbx& stream, const char* title);
  void WriteDefinitions(KFbx& stream, KFbxScene& scene);
  void WriteObjects(KFbx& stream, KFbxScene& scene);
  void WriteModel(KFbx& stream, KFbxNode& node);
  void WriteRelations(KFbx& stream, KFbxScene& scene);
  void WriteRecordHead(KFbx& stream, const char* kind, const KFbxObject& object, const std::string& name);
  void WriteConnections(KFbx& stream, KFbxScene& scene);
  void WriteTakes(KFbx& stream, KFbxScene& scene);
  void WriteVersion5(KFbx& stream, KFbxScene& scene);
  void WriteSummary(KFbx& stream, KFbxScene& scene);

  int fileFormat_ = eBinary;
  std::string takeText_;  // progress text of the take being written
};

}  // namespace rigloft
