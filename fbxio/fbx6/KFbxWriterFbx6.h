// KFbxWriterFbx6: writes one scene as an FBX 6.1 document (binary or ASCII)
// through the field stream: header (by the stream), "Definitions",
// "Objects", "Relations", "Connections", "Takes", "Version5" and, in binary
// files, the summary section. This is the document frame: which records
// come in which order. What each object's record holds is written by the
// record writers of Fbx6Records.h.
//
// Before the first record it makes the written names (WrittenNames: the
// scene is not renamed) and runs the pre-write pass (PreWritePass.h).
//
// Life: created by the exporter for one output, OpenOutput -> WriteScene ->
// CloseOutput (or destruction, which closes the file).
// Errors (Error()): the stream's code when it failed (not created, out of
// disk space, write failed, invalid data), with "<its text>: <the stream's
// text>"; kFileNotOpened closing without an output; kOptionsNotSet for
// options of another kind; kFileNotCreated writing without an open output.
#pragma once

#include <string>

#include "fbxio/KFbxWriter.h"

namespace rigloft {

class KFbxNode;
class KFbxObject;

class KFbxWriterFbx6 : public KFbxWriterFbx {
 public:
  KFbxWriterFbx6(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii);

 private:
  bool WriteDocument(KFbx& stream, KFbxScene& scene) override;
  void WriteSectionComments(KFbx& stream, const char* title);
  void WriteDefinitions(KFbx& stream, KFbxScene& scene);
  void WriteObjects(KFbx& stream, KFbxScene& scene);
  void WriteModel(KFbx& stream, KFbxNode& node);
  void WriteRelations(KFbx& stream, KFbxScene& scene);
  void WriteRecordHead(KFbx& stream, const char* kind, const KFbxObject& object, const std::string& name);
  template <class Content>
  void WriteObjectRecord(KFbx& stream, const char* kind, const KFbxObject& object, Content content);
  void WriteConnections(KFbx& stream, KFbxScene& scene);
  void WriteTakes(KFbx& stream, KFbxScene& scene);
  void WriteVersion5(KFbx& stream, KFbxScene& scene);
  void WriteSummary(KFbx& stream, KFbxScene& scene);

  std::string takeText_;  // progress text of the take being written
};

}  // namespace rigloft
