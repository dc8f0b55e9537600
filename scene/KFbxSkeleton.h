// KFbxSkeleton: the skeleton node attribute (a bone). Its skeleton type
// (0 root, 1 limb, 2 limb node, 3 effector) selects its type name and flags.
// Properties after "Color": "Size" (100) and "LimbLength" (1).
#pragma once

#include "scene/KFbxNodeAttribute.h"

namespace rigloft {

class KFbxSkeleton : public KFbxNodeAttribute {
 public:
  enum ESkeletonType { eRoot = 0, eLimb = 1, eLimbNode = 2, eEffector = 3 };

  static int StaticClassId();
  KFbxSkeleton(KFbxSdkManager& manager, int classId, const char* name);

  int AttributeType() const override { return eSkeleton; }
  std::string TypeName() const override;
  std::vector<std::string> TypeFlags() const override;

  void SetSkeletonType(int type) { skeletonType_ = type; }
  int SkeletonType() const { return skeletonType_; }
  bool SetSize(double size);
  // Only for limbs (type 1); false and no change otherwise.
  bool SetLimbLength(double length);
  // Only for limbs and limb nodes (types 1, 2); false and no change otherwise.
  bool SetLimbColor(const Double3& color);

 private:
  int skeletonType_ = eRoot;
  KFbxProperty size_;
  KFbxProperty limbLength_;
};

}  // namespace rigloft
