/*
 * Builds a bone attribute with size and limb length properties, and lets the current skeleton type
 * decide its type name, its flags and which limb setters are accepted.
 */
#include "scene/KFbxSkeleton.h"

#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxSkeleton::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSkeleton");
  return id;
}

KFbxSkeleton::KFbxSkeleton(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxNodeAttribute(manager, classId, name) {
  size_ = AddProperty("Size", "Number");
  size_.Set(100.0);
  limbLength_ = AddProperty("LimbLength", "Number");
  limbLength_.Set(1.0);
}

std::string KFbxSkeleton::TypeName() const {
  switch (skeletonType_) {
    case eLimb: return "Limb";
    case eLimbNode: return "LimbNode";
    // Takes in eRoot, eEffector and any other number, since SetSkeletonType stores its argument
    // unchecked.
    default: return "Root";
  }
}

std::vector<std::string> KFbxSkeleton::TypeFlags() const {
  if (skeletonType_ == eLimb || skeletonType_ == eLimbNode) return {"Skeleton"};
  return {"Null", "Skeleton", "Root"};
}

bool KFbxSkeleton::SetSize(double size) { return size_.Set(size); }

bool KFbxSkeleton::SetLimbLength(double length) {
  // The type must be set first, as a new skeleton is a root; limb nodes are refused too, although
  // SetLimbColor accepts them.
  if (skeletonType_ != eLimb) return false;
  return limbLength_.Set(length);
}

bool KFbxSkeleton::SetLimbColor(const Double3& color) {
  if (skeletonType_ != eLimb && skeletonType_ != eLimbNode) return false;
  return color_.Set(color);
}

}  // namespace rigloft
