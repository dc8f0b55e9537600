#include "convert/SkeletonConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/HostText.h"
#include "hostapi/ExportLog.h"
#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "scene/AffineTransform.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxGeometry.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSkin.h"

namespace rigloft {

namespace {

constexpr int kMaxWeightsPerVertex = 4;

// A name field of a record (a filler may have left no terminator), in
// UTF-8 as every text of the scene.
std::string RecordText(const char* field, size_t capacity) {
  return HostTextToUtf8(TerminatedText(field, capacity).c_str());
}

}  // namespace

SkeletonConversion::SkeletonConversion(KFbxSdkManager& manager, KFbxScene& scene, const bonedoc::XSDocument& document,
                                       ExportLog& log)
    : manager_(manager),
      scene_(scene),
      log_(log),
      document_(document),
      boneCount_(document.BoneCount() > 0 ? document.BoneCount() : 0) {}

std::string SkeletonConversion::BoneName(int bone) const {
  return RecordText(document_.Bone(bone).Name(), bonedoc::layout::BoneRecord::nameCapacity);
}

KFbxNode* SkeletonConversion::CreateLimbNode(const std::string& name) {
  auto* node = manager_.CreateObject<KFbxNode>(name.c_str());
  auto* skeleton = manager_.CreateObject<KFbxSkeleton>(name.c_str());
  if (!node || !skeleton) {
    if (node) node->DestroyObject();
    if (skeleton) skeleton->DestroyObject();
    return nullptr;
  }
  skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
  node->SetNodeAttribute(skeleton);
  return node;
}

void SkeletonConversion::ConvertBones(bool writeEndNodes) {
  // Parents by record address: one lookup per bone.
  std::unordered_map<const unsigned char*, int> indexOf;
  indexOf.reserve(static_cast<size_t>(boneCount_));
  for (int i = 0; i < boneCount_; ++i) {
    if (document_.Bone(i)) indexOf.emplace(document_.Bone(i).Address(), i);
  }
  parents_.assign(static_cast<size_t>(boneCount_), -1);
  for (int i = 0; i < boneCount_; ++i) {
    const unsigned char* parent = document_.Bone(i).Parent();
    if (!parent) continue;
    auto it = indexOf.find(parent);
    if (it != indexOf.end() && it->second != i) parents_[static_cast<size_t>(i)] = it->second;
  }

  // Widened to double before subtracting.
  auto difference = [](const bonedoc::Vec3f& a, const bonedoc::Vec3f& b) {
    return Double4{static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y, static_cast<double>(a.z) - b.z, 1.0};
  };
  auto setLocal = [](KFbxNode& node, const Double4& t) {
    AffineTransform local;
    local.SetIdentity();
    local.SetTranslation(t);
    node.SetLocalScaling(local.ScalingPart());
    node.SetLocalRotation(local.RotationPart());
    node.SetLocalTranslation(local.TranslationPart());
  };

  boneNodes_.assign(static_cast<size_t>(boneCount_), nullptr);
  for (int i = 0; i < boneCount_; ++i) {
    const bonedoc::BoneRecord bone = document_.Bone(i);
    if (!bone) continue;  // a null record (noted by the run): no node
    const std::string boneName = BoneName(i);
    KFbxNode* node = CreateLimbNode(nodeNames_.MakeUniqueName(boneName));
    if (!node) continue;
    const int parent = parents_[static_cast<size_t>(i)];
    setLocal(*node, parent >= 0 ? difference(bone.Head(), document_.Bone(parent).Head())
                                : difference(bone.Head(), bonedoc::Vec3f{0, 0, 0}));
    boneNodes_[static_cast<size_t>(i)] = node;
    if (writeEndNodes && !bone.HasChild()) {
      if (KFbxNode* end = CreateLimbNode(nodeNames_.MakeUniqueName("End_" + boneName))) {
        setLocal(*end, difference(bone.Tail(), bone.Head()));
        node->AddChild(end);
      }
    }
  }

  // Hierarchy, after every node exists.
  KFbxNode* root = scene_.Root();
  for (int i = 0; i < boneCount_; ++i) {
    KFbxNode* node = boneNodes_[static_cast<size_t>(i)];
    if (!node) continue;
    const int parent = parents_[static_cast<size_t>(i)];
    KFbxNode* parentNode = parent >= 0 ? boneNodes_[static_cast<size_t>(parent)] : nullptr;
    if (parentNode && parentNode->AddChild(node)) continue;
    // A root bone, or a parent that cannot take it (no node, or a cycle in
    // the document's parent links): under the root, at its head position.
    if (parent >= 0) {
      setLocal(*node, difference(document_.Bone(i).Head(), bonedoc::Vec3f{0, 0, 0}));
      parents_[static_cast<size_t>(i)] = -1;
    }
    if (root) root->AddChild(node);
  }
}

KFbxSkin* SkeletonConversion::AddSkin(const bonedoc::SkinRecord& record, KFbxNode& meshNode) {
  auto* mesh = static_cast<KFbxGeometry*>(meshNode.CurrentAttribute());
  if (!mesh || !mesh->IsA(KFbxGeometry::StaticClassId())) return nullptr;
  const std::string skinName = RecordText(record.Name(), bonedoc::layout::SkinRecord::nameCapacity);
  auto* skin = manager_.CreateObject<KFbxSkin>((skinName + "_skin").c_str());
  if (!skin) return nullptr;

  const AffineTransform& meshGlobal = meshNode.GlobalTransform();
  std::vector<KFbxCluster*> clusters(static_cast<size_t>(boneCount_), nullptr);
  for (int i = 0; i < boneCount_; ++i) {
    KFbxNode* bone = boneNodes_[static_cast<size_t>(i)];
    auto* cluster = manager_.CreateObject<KFbxCluster>((skinName + "_" + (bone ? bone->Name() : BoneName(i))).c_str());
    if (!cluster) continue;
    cluster->SetLinkNode(bone);
    cluster->SetLinkModeCode(KFbxCluster::eTotal1);
    cluster->SetTransform(meshGlobal);
    if (bone) cluster->SetTransformLink(bone->GlobalTransform());
    skin->AttachCluster(cluster);
    clusters[static_cast<size_t>(i)] = cluster;
  }

  // The bone plug-in promises counts of 0 to 4 and bone indices below the
  // bone count; what breaks that promise is skipped, never followed.
  const int vertexCount = mesh->ControlPointCount();
  // Counted first so that each cluster's arrays are allocated once: regrown
  // arrays of a million-vertex skin would touch twice the memory.
  std::vector<size_t> perBone(static_cast<size_t>(boneCount_), 0);
  for (int v = 0; v < vertexCount; ++v) {
    const bonedoc::VertexWeights w = record.Weights(v);
    const int count = std::min(std::max(w.Count(), 0), kMaxWeightsPerVertex);
    for (int e = 0; e < count; ++e) {
      const int bone = w.BoneIndex(e);
      if (bone >= 0 && bone < boneCount_) ++perBone[static_cast<size_t>(bone)];
    }
  }
  for (int i = 0; i < boneCount_; ++i) {
    if (KFbxCluster* cluster = clusters[static_cast<size_t>(i)])
      cluster->ReserveWeightedPoints(perBone[static_cast<size_t>(i)]);
  }
  BulkVector<Double4>& points = mesh->ControlPoints();
  int firstBad = -1;
  for (int v = 0; v < vertexCount; ++v) {
    Double4& p = points[static_cast<size_t>(v)];
    bool bad = false;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      p = {0, 0, 0, 1};
      bad = true;
    }
    const bonedoc::VertexWeights w = record.Weights(v);
    int count = w.Count();
    if (count < 0 || count > kMaxWeightsPerVertex) {
      count = count < 0 ? 0 : kMaxWeightsPerVertex;
      bad = true;
    }
    // One bone named twice for a vertex weighs the sum: a cluster listing
    // the vertex twice is read as the sum by some readers and as the last
    // entry by others.
    int bones[kMaxWeightsPerVertex];
    double weights[kMaxWeightsPerVertex];
    int merged = 0;
    for (int e = 0; e < count; ++e) {
      const int bone = w.BoneIndex(e);
      const float weight = w.Weight(e);
      if (bone < 0 || bone >= boneCount_ || !std::isfinite(weight)) {
        bad = true;
        continue;
      }
      int k = 0;
      while (k < merged && bones[k] != bone) ++k;
      if (k == merged) {
        bones[merged] = bone;
        weights[merged++] = weight;
      } else {
        weights[k] += weight;
      }
    }
    for (int k = 0; k < merged; ++k) {
      if (KFbxCluster* cluster = clusters[static_cast<size_t>(bones[k])]) cluster->AddWeightedPoint(v, weights[k]);
    }
    if (bad && firstBad < 0) firstBad = v;
  }
  if (firstBad >= 0) {
    // The log holds code page 932 texts: the skin's name as the document has it.
    const std::string name932 = TerminatedText(record.Name(), bonedoc::layout::SkinRecord::nameCapacity);
    log_.AddWarning(texts::kBadSkinData + name932 + texts::kBadSkinVertex + std::to_string(firstBad) + ")");
  }
  mesh->AttachDeformer(skin);
  return skin;
}

KFbxPose* SkeletonConversion::AddBindPose() {
  auto* pose = manager_.CreateObject<KFbxPose>("Bind Pose");
  if (!pose) return nullptr;
  pose->MarkBindPose(true);
  for (KFbxNode* node : boneNodes_) {
    if (node) pose->AddPoseEntry(node, node->GlobalTransform().Matrix(), false);
  }
  scene_.AddSource(pose);
  return pose;
}

}  // namespace rigloft
