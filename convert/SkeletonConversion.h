// The skeleton of one export run: bone nodes (limb nodes) with their end
// nodes, the bone hierarchy, the skin of each mesh and the bind pose.
//
// Built from the bone plug-in's document (read in place, never written).
// BoneNodes() is the list the later steps share: one node per bone of the
// document, index = bone index, valid until the scene is destroyed; the
// skins, the bind pose and the takes address bones through it.
//
// Soundness against a document that breaks its promises:
// - a bone hangs under the node of the bone its record names as parent (the
//   parent pointer, not the parent's name: names repeat and may have taken a
//   suffix); a parent pointer that is not one of the document's bones, or
//   one that would close a cycle, puts the bone under the root;
// - weights with a bone index outside the bone list, a count outside 0..4,
//   or a weight that is not finite are skipped (the count clamped), and each
//   skin with such entries gets one warning naming it and its first bad
//   vertex; the export goes on.
// Names (code page 932 in the document) are converted to UTF-8 here, once.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "convert/NameRegistry.h"
#include "hostapi/BoneDocument.h"

namespace rigloft {

class ExportLog;
class KFbxCluster;
class KFbxNode;
class KFbxObject;
class KFbxPose;
class KFbxScene;
class KFbxSdkManager;
class KFbxSkin;

class SkeletonConversion {
 public:
  // Warnings go to log (not owned).
  SkeletonConversion(KFbxSdkManager& manager, KFbxScene& scene, const bonedoc::XSDocument& document, ExportLog& log);

  // One limb node per bone, in bone order, with its local translation (head
  // minus the parent's head), plus an end node "End_" + bone name under
  // each childless bone when writeEndNodes is set; then every bone node is
  // attached to its parent's node or to the scene's root.
  void ConvertBones(bool writeEndNodes);

  const std::vector<KFbxNode*>& BoneNodes() const { return boneNodes_; }

  // The skin of one skin record on its mesh node (right after the node is
  // made): a skin "<skin name>_skin" with one cluster "<skin name>_<bone
  // node name>" per bone, in bone order (also for bones that weigh nothing
  // here), link mode Total1, Transform = the mesh node's global matrix,
  // TransformLink = the bone node's; then every used weight entry of every
  // vertex of the mesh, and the skin attached to the mesh. A control point
  // that is not finite is put at the origin (its weights are kept). Null when
  // the node has no geometry or the skin cannot be made.
  KFbxSkin* AddSkin(const bonedoc::SkinRecord& skin, KFbxNode& meshNode);

  // The bind pose "Bind Pose" holding every bone node's global matrix, added
  // to the scene. Null when the pose cannot be created.
  KFbxPose* AddBindPose();

 private:
  std::string BoneName(int bone) const;
  KFbxNode* CreateLimbNode(const std::string& name);

  KFbxSdkManager& manager_;
  KFbxScene& scene_;
  ExportLog& log_;
  bonedoc::XSDocument document_;
  int boneCount_;
  NameRegistry nodeNames_;
  std::vector<KFbxNode*> boneNodes_;
  std::vector<int> parents_;  // per bone: the parent bone's index, -1 for none
};

}  // namespace rigloft
