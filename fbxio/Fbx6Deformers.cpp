// Deformer (skins and clusters) and Pose records of the FBX 6.1 document.
#include <cstdint>

#include "fbxio/ClusterMatrices.h"
#include "fbxio/Fbx6Records.h"
#include "fbxio/WrittenNames.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxSkin.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

// Writes 16 doubles row by row. The translation is in the last row, so it comes out as values 13
// to 15, followed by the corner value.
void MatrixRecord(KFbx& s, const char* name, const AffineTransform& m) {
  s.BeginRecord(name);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) s.WriteDouble(m.At(row, col));
  }
  s.EndRecord();
}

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

void WriteSkinContent(KFbx& s, const KFbxSkin& skin) {
  WriteDeformerHead(s, skin, skin.MultiLayer(), "Skin");
  s.BeginRecord("Link_DeformAcuracy");
  s.WriteDouble(skin.DeformAccuracy());
  s.EndRecord();
}

void WriteClusterContent(KFbx& s, const KFbxCluster& cluster) {
  WriteDeformerHead(s, cluster, cluster.MultiLayer(), "Cluster");
  // A link mode other than these two writes no "Mode" record at all, so the record's absence is
  // what stands for the remaining mode.
  if (cluster.LinkModeCode() == KFbxCluster::eAdditive) s.WriteStringRecord("Mode", "Additive");
  if (cluster.LinkModeCode() == KFbxCluster::eTotal1) s.WriteStringRecord("Mode", "Total1");
  s.BeginRecord("UserData");
  s.WriteString(cluster.UserDataId());
  s.WriteString(cluster.UserData());
  s.EndRecord();
  s.BeginRecord("Indexes");
  s.WriteInts(cluster.ControlPointIndices().data(), cluster.ControlPointIndices().size());
  s.EndRecord();
  s.BeginRecord("Weights");
  s.WriteDoubles(cluster.ControlPointWeights().data(), cluster.ControlPointWeights().size());
  s.EndRecord();
  // Worked out once for all the records below. "Transform" is relative to the recomposed link, so
  // it must be written together with the "TransformLink" of the same result.
  const ClusterMatrices matrices = ClusterMatricesOf(cluster);
  MatrixRecord(s, "Transform", matrices.transform);
  MatrixRecord(s, "TransformLink", matrices.transformLink);
  // The inner record is again called "Transform"; only the enclosing block tells it from the
  // cluster's own. Its matrix is computed in any case but written only when there is an associate
  // model.
  if (cluster.AssociateModel()) {
    s.BeginRecord("AssociateModel");
    s.BeginBlock();
    MatrixRecord(s, "Transform", matrices.associateModel);
    s.EndBlock();
    s.EndRecord();
  }
  if (cluster.HasTransformParent()) MatrixRecord(s, "TransformParent", matrices.transformParent);
}

void WritePoseContent(KFbx& s, const KFbxPose& pose, const WrittenNames& names) {
  // The count is written ahead of the entries, so the live nodes are counted in a pass of their
  // own. Its test must stay the same as the one that skips entries below: five entries with two
  // destroyed nodes give "NbPoseNodes" 3 and three "PoseNode" records.
  int live = 0;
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
    if (!node) continue;
    s.BeginRecord("PoseNode");
    s.BeginBlock();
    s.WriteStringRecord("Node", names.PrefixedNameOf(*node).c_str());
    s.BeginRecord("Matrix");
    // Pose matrices are written as the pose holds them, shear included; they do not go through
    // RecomposeTrs as the cluster matrices do.
    for (const auto& row : pose.PoseEntryMatrix(i)) {
      for (double v : row) s.WriteDouble(v);
    }
    s.EndRecord();
    // Only a rest pose says whether its matrix is local; bind pose entries have no "Local" record.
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
