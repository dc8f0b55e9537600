// The skin pass: a skin per skinned mesh, from the asset's inverse bind
// matrices, and the bind pose.
#include <unordered_set>

#include "convert/asset/AssetPasses.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkin.h"

namespace rigloft::asset {

namespace {

// A joint of a skin: its node and where it stood when the mesh was bound.
struct BoundJoint {
  KFbxNode* node = nullptr;
  AffineTransform bindGlobal;
};

std::vector<BoundJoint> BoundJoints(const Conversion& c, const input::AssetSkin& skin) {
  std::vector<BoundJoint> joints(skin.joints.size());
  for (size_t j = 0; j < skin.joints.size(); ++j) {
    const int node = skin.joints[j];
    if (node < 0 || static_cast<size_t>(node) >= c.nodes.size()) continue;
    joints[j].node = c.nodes[static_cast<size_t>(node)];
    if (j < skin.inverseBind.size()) joints[j].bindGlobal = ToAffine(skin.inverseBind[j]).Inverse();
  }
  return joints;
}

// The weights of each vertex, a joint named twice weighing the sum (a
// cluster listing a vertex twice is read as the sum by some readers and as
// the last entry by others), one cluster per joint that weighs something.
void AddClusters(Conversion& c, const MeshNode& made, const std::vector<BoundJoint>& joints, KFbxSkin& skin) {
  const input::AssetMesh& mesh = c.asset.meshes[static_cast<size_t>(made.mesh)];
  const size_t vertices = mesh.positions.size();
  // Counted first, so that each cluster's arrays are allocated once.
  std::vector<size_t> perJoint(joints.size(), 0);
  for (const input::AssetInfluence& influence : mesh.influences)
    if (influence.joint < joints.size()) ++perJoint[influence.joint];
  std::vector<KFbxCluster*> clusters(joints.size(), nullptr);
  const AffineTransform meshGlobal;  // the skinned mesh node stands at the origin
  for (size_t j = 0; j < joints.size(); ++j) {
    if (perJoint[j] == 0 || !joints[j].node) continue;
    auto* cluster = c.manager.CreateObject<KFbxCluster>("");
    if (!cluster) continue;
    cluster->SetLinkNode(joints[j].node);
    cluster->SetLinkModeCode(KFbxCluster::eTotal1);
    cluster->SetTransform(meshGlobal);
    cluster->SetTransformLink(joints[j].bindGlobal);
    cluster->ReserveWeightedPoints(perJoint[j]);
    skin.AttachCluster(cluster);
    clusters[j] = cluster;
  }
  std::vector<std::pair<uint32_t, double>> merged;
  for (size_t v = 0; v < vertices; ++v) {
    const uint32_t first = mesh.influenceStart[v], end = mesh.influenceStart[v + 1];
    merged.clear();
    for (uint32_t k = first; k < end && k < mesh.influences.size(); ++k) {
      const input::AssetInfluence& influence = mesh.influences[k];
      if (influence.joint >= joints.size() || !clusters[influence.joint]) continue;
      size_t m = 0;
      while (m < merged.size() && merged[m].first != influence.joint) ++m;
      if (m == merged.size()) merged.emplace_back(influence.joint, 0.0);
      merged[m].second += influence.weight;
    }
    for (const auto& [joint, weight] : merged) clusters[joint]->AddWeightedPoint(static_cast<int>(v), weight);
  }
}

}  // namespace

void ConvertSkins(Conversion& c) {
  KFbxPose* pose = nullptr;
  std::unordered_set<const KFbxNode*> conflicting;
  for (const MeshNode& made : c.meshNodes) {
    if (made.skin < 0) continue;
    const input::AssetSkin& assetSkin = c.asset.skins[static_cast<size_t>(made.skin)];
    const std::vector<BoundJoint> joints = BoundJoints(c, assetSkin);
    // A shared mesh has its skin once, with its first node.
    if (made.ownsGeometry) {
      auto* skin = c.manager.CreateObject<KFbxSkin>("");
      if (!skin) continue;
      AddClusters(c, made, joints, *skin);
      made.geometry->AttachDeformer(skin);
    }

    if (!pose) {
      pose = c.manager.CreateObject<KFbxPose>("Bind Pose");
      if (!pose) continue;
      pose->MarkBindPose(true);
      c.scene.AddSource(pose);
    }
    pose->AddPoseEntry(made.node, AffineTransform().Matrix(), false);
    for (const BoundJoint& joint : joints) {
      if (!joint.node || pose->AddPoseEntry(joint.node, joint.bindGlobal.Matrix(), false) >= 0) continue;
      // Skins that bind one joint at different places: the pose holds the
      // first, the clusters each their own.
      if (conflicting.insert(joint.node).second)
        c.notes.push_back("joint \"" + joint.node->Name() +
                          "\": bound at different places by different skins; the bind pose holds the first");
    }
  }
}

}  // namespace rigloft::asset
