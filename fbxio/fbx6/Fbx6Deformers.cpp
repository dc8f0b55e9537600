// Deformer (skins and clusters) and Pose records of the FBX 6.1 document.
#include <cstdint>

#include "fbxio/ClusterRecords.h"
#include "fbxio/WrittenNames.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxSkin.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

// The records a skin's and a cluster's block open with.
void WriteDeformerHead(KFbx& s, const KFbxObject& deformer, bool multiLayer, const char* type) {
  s.BeginRecord("Version");
  s.WriteInt(100);
  s.EndRecord();
  s.BeginRecord("MultiLayer");
  s.WriteInt(multiLayer ? 1 : 0);
  s.EndRecord();
  s.WriteStringRecord("Type", type);
  WritePropertiesBlock(s, deformer);
}

}  // namespace

// The head carries the skin's own properties, so the accuracy is the only record added here. The
// skin's clusters are not visited.
void WriteSkinContent(KFbx& s, const KFbxSkin& skin) {
  WriteDeformerHead(s, skin, skin.MultiLayer(), "Skin");
  s.BeginRecord("Link_DeformAcuracy");
  s.WriteDouble(skin.DeformAccuracy());
  s.EndRecord();
}

void WriteClusterContent(KFbx& s, const KFbxCluster& cluster) {
  WriteDeformerHead(s, cluster, cluster.MultiLayer(), "Cluster");
  WriteClusterBody(s, cluster);
}

void WritePoseContent(KFbx& s, const KFbxPose& pose, const WrittenNames& names) {
  int live = 0;
  // The count is written ahead of the entries, so it takes a pass of its own. It has to use the
  // same test as the loop below: with five entries of which one has no node, "NbPoseNodes" holds 4
  // and four "PoseNode" blocks follow.
  for (int i = 0; i < pose.PoseEntryCount(); ++i) live += pose.PoseEntryNode(i) ? 1 : 0;
  s.WriteStringRecord("Type", pose.IsBindPose() ? "BindPose" : "RestPose");
  s.BeginRecord("Version");
  s.WriteInt(100);
  s.EndRecord();
  WritePropertiesBlock(s, pose);
  s.BeginRecord("NbPoseNodes");
  s.WriteInt(live);
  s.EndRecord();
  for (int i = 0; i < pose.PoseEntryCount(); ++i) {
    const KFbxNode* node = pose.PoseEntryNode(i);
    // Skipping leaves i as the entry's index, so the matrix and the local flag below still belong
    // to this node.
    if (!node) continue;
    s.BeginRecord("PoseNode");
    s.BeginBlock();
    s.WriteStringRecord("Node", names.PrefixedNameOf(*node).c_str());
    s.BeginRecord("Matrix");
    // The rows go out one after another as a flat run of numbers in a single record.
    for (const auto& row : pose.PoseEntryMatrix(i)) {
      for (double v : row) s.WriteDouble(v);
    }
    s.EndRecord();
    // A bind pose has no "Local" record at all; a rest pose has one per node, 0 or 1.
    if (!pose.IsBindPose()) {
      s.BeginRecord("Local");
      s.WriteInt(pose.PoseEntryIsLocal(i) ? 1 : 0);
      s.EndRecord();
    }
    s.EndBlock();
    s.EndRecord();
  }
}

}  // namespace rigloft
