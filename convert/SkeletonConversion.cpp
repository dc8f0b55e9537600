#include "convert/SkeletonConversion.h"

#include <cstring>

#include "platform/Platform.h"
#include "scene/AffineTransform.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"

namespace rigloft {

namespace {

// A name field of a record: at most `capacity` bytes (a filler may have left
// no terminator), code page 932 converted to UTF-8; bytes that are not code
// page 932 are kept as they are.
std::string RecordText(const char* field, size_t capacity) {
  const std::string bytes(field, strnlen(field, capacity));
  std::string utf8;
  return platform::CodePageToUtf8(platform::kCodePage932, bytes, utf8) ? utf8 : bytes;
}

}  // namespace

SkeletonConversion::SkeletonConversion(KFbxSdkManager& manager, KFbxScene& scene, const bonedoc::XSDocument& document)
    : manager_(manager), scene_(scene), document_(document), boneCount_(document.BoneCount() > 0 ? document.BoneCount() : 0) {}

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
  for (int i = 0; i < boneCount_; ++i) indexOf.emplace(document_.Bone(i).Address(), i);
  parents_.assign(static_cast<size_t>(boneCount_), -1);
  for (int i = 0; i < boneCount_; ++i) {
    const unsigned char* parent = document_.Bone(i).Parent();
    if (!parent) continue;
    auto it = indexOf.find(parent);
    if (it != indexOf.end() && it->second != i) parents_[static_cast<size_t>(i)] = it->second;
  }

  // Widened to double before subtracting.
  auto difference = [](const bonedoc::Vec3f& a, const bonedoc::Vec3f& b) {
    return Double4{static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y,
                   static_cast<double>(a.z) - b.z, 1.0};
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
