// KFbxNode: an element of the scene's transform tree, written as a "Model"
// record (fbxio/Fbx6Models.cpp).
//
// Children are the node's node sources (in the order added), the parent its
// one node destination. Attributes are its attribute sources; the current one
// is at the index held by "DefaultAttributeIndex". A node owns its attributes
// (and deformers) and, when destroyed deep, its children; an attribute that
// several nodes show belongs to the first of them (KFbxNodeAttribute.h).
//
// Properties: 68 in a fixed order (the order written). The transform data
// (pivots, offsets, limits, pre/post rotation, geometric transform, rotation
// order) is private data mirrored by properties: setting such a property
// updates the data, and the data is written through the properties.
//
// Tree safety: a node refuses a child that would close a cycle and a second
// parent, so the tree stays a tree; deep walks are iterative.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/AffineTransform.h"
#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

class KFbxNodeAttribute;

// The node's private transform data (defaults: all zero, geometric scaling
// and scaling limits one, everything inactive).
struct KFbxNodeTransformData {
  bool quaternionInterpolate = false;
  Double3 rotationOffset{}, rotationPivot{}, scalingOffset{}, scalingPivot{};
  bool translationActive = false;
  Double3 translationMin{}, translationMax{};
  bool translationLimitAxes[6] = {};  // MinX, MinY, MinZ, MaxX, MaxY, MaxZ
  int rotationOrder = 0;
  bool rotationSpaceForLimitOnly = false;
  Double3 preRotation{}, postRotation{};
  bool rotationActive = false;
  Double3 rotationMin{}, rotationMax{};
  bool rotationLimitAxes[6] = {};
  bool scalingActive = false;
  Double3 scalingMin{1, 1, 1}, scalingMax{1, 1, 1};
  bool scalingLimitAxes[6] = {};
  Double3 geometricTranslation{}, geometricRotation{}, geometricScaling{1, 1, 1};
};

class KFbxNode : public KFbxTakeNodeContainer {
 public:
  // Property positions (0-based) of the fixed list.
  enum PropertyIndex {
    kQuaternionInterpolate = 0,
    kVisibility = 1,
    kLclTranslation = 2,
    kLclRotation = 3,
    kLclScaling = 4,
    kRotationOrder = 18,
    kInheritType = 50,
    kShow = 65,
    kDefaultAttributeIndex = 67,
    kPropertyCount = 68,
  };

  static int StaticClassId();
  KFbxNode(KFbxSdkManager& manager, int classId, const char* name);

  // Tree ----------------------------------------------------------------------
  // False for null, or when the node cannot be a child here (this node itself
  // or one of its ancestors). A node with a parent is moved.
  bool AddChild(KFbxNode* node);
  KFbxNode* Parent() const;
  int ChildCount(bool recursive = false) const;
  KFbxNode* ChildAt(int index) const;

  // Attributes ----------------------------------------------------------------
  // Makes the attribute current: an attribute of another node is then shown
  // by both, and stays the other node's (KFbxNodeAttribute.h). Returns the
  // attribute that was current and is now detached (alive, owned by the
  // caller), or null; one that other nodes still show stays with them, and
  // is not returned.
  KFbxNodeAttribute* SetNodeAttribute(KFbxNodeAttribute* attribute);
  KFbxNodeAttribute* CurrentAttribute() const;
  int NodeAttributeCount() const;
  KFbxNodeAttribute* NodeAttributeAt(int index) const;

  // Transform -----------------------------------------------------------------
  bool SetLocalTranslation(const Double4& v);
  bool SetLocalRotation(const Double4& v);
  bool SetLocalScaling(const Double4& v);
  Double3 LocalTranslation() const;
  Double3 LocalRotation() const;
  Double3 LocalScaling() const;
  const KFbxNodeTransformData& TransformData() const { return transform_; }
  // From the current (default) property values, inheritance type 0; the
  // result is kept in the node. Pivots, offsets, pre/post rotations and
  // limits are not applied (nothing in this system sets them).
  const AffineTransform& GlobalTransform();

  // Display -------------------------------------------------------------------
  void SetVisibility(bool visible);
  double VisibilityValue() const;  // 1 when unreadable
  void SetShadingMode(int mode) { shadingMode_ = mode; }
  int ShadingMode() const { return shadingMode_; }
  void SetMultiLayer(bool on) { multiLayer_ = on; }
  bool MultiLayer() const { return multiLayer_; }
  void SetMultiTake(int value) { multiTake_ = value; }
  int MultiTake() const { return multiTake_; }
  void SetCullingMode(int mode) { cullingMode_ = mode; }
  int CullingMode() const { return cullingMode_; }

  // The current attribute's type name ("Null" without one) and type flags
  // ({"Null"} without one).
  std::string TypeName() const override;
  std::vector<std::string> TypeFlags() const;

  KFbxProperty Property(PropertyIndex index) const { return PropertyAt(index); }

  // Channel upkeep for attributes (called by KFbxNodeAttribute).
  void AddAttributeChannels(const KFbxNodeAttribute& attribute);
  void RemoveAttributeChannels(const KFbxNodeAttribute& attribute);

  void PropertyChanged(KFbxProperty& property) override;

 protected:
  bool ConnectionEvent(EConnectionEvent event, KFbxObject* other) override;
  bool OwnsSource(KFbxObject* source, bool deep) const override;
  void AddTakeNodeChannels(KFbxTakeNode& take) override;

 private:
  void MirrorIntoTransformData(int index, const KFbxProperty& property);
  bool IsAncestorOrSelf(const KFbxNode* node) const;

  int shadingMode_ = 3;
  bool multiLayer_ = false;
  int multiTake_ = 1;
  int cullingMode_ = 0;
  KFbxNodeTransformData transform_;

  // Cached global transform parts, valid while cacheEpoch_ matches the
  // manager-wide transform epoch (bumped by any local change or re-parenting).
  uint64_t cacheEpoch_ = 0;
  AffineTransform global_;
  Matrix44 globalRotation_{};
  Double3 globalScaling_{};
};

}  // namespace rigloft
