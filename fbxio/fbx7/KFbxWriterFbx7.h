// KFbxWriterFbx7: writes one scene as an FBX 7.4 document (binary or ASCII)
// through the field stream: "GlobalSettings", "Documents", "References",
// "Definitions" (counts and property templates), "Objects", "Connections"
// and "Takes"; the stream writes the header extension and the file's end.
// This is the document frame; the records are written by Fbx7Records.h
// from a plan made before the first record.
//
// It writes what the 6.1 writer writes for the same scene and options, in
// the 7.4 form: meshes as a model and a separate geometry, skeletons and
// nulls with a node attribute, takes as animation stacks. Left out, as 7.x
// readers expect: the standing producer cameras and the camera switcher,
// clusters that hold no weight (every bone keeps its bind-pose entry), and
// channels without keys (their values are the properties' own).
//
// Before the first record it makes the written names (the scene is not
// renamed) and runs the same pre-write pass as the 6.1 writer. Property
// templates are the values of a new object of each class, made in the
// scene's manager for the write and destroyed after it.
//
// Life and errors: as KFbxWriterFbx6 (OpenOutput -> WriteScene ->
// CloseOutput; a failed write never replaces the file at the path).
#pragma once

#include <string>

#include "fbxio/KFbxWriter.h"

namespace rigloft {

class Fbx7TemplateSet;
class KFbxScene;
struct Fbx7Plan;

class KFbxWriterFbx7 : public KFbxWriterFbx {
 public:
  KFbxWriterFbx7(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii);

 private:
  // The plan, the templates, then the sections in the file's order.
  bool WriteDocument(KFbx& stream, KFbxScene& scene) override;
  void MakePlan(KFbxScene& scene, Fbx7Plan& plan);
  void WriteGlobalSettings(KFbx& stream, const KFbxScene& scene);
  void WriteDocuments(KFbx& stream, const KFbxScene& scene, const Fbx7Plan& plan);
  void WriteDefinitions(KFbx& stream, const Fbx7Plan& plan, const Fbx7TemplateSet& templates);
  bool WriteObjects(KFbx& stream, const Fbx7Plan& plan, Fbx7TemplateSet& templates);
  void WriteConnections(KFbx& stream, const Fbx7Plan& plan);
  void WriteTakes(KFbx& stream, const KFbxScene& scene, const Fbx7Plan& plan);
};

}  // namespace rigloft
