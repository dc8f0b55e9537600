// KFbxNodeAttribute: the base of what a node is (skeleton limb, null,
// camera, camera switcher, mesh). An attribute learns its node when it is
// connected as a source of a node and forgets it when disconnected, adding
// and removing its animation channels in the node's take nodes on the way.
//
// Shared attributes: one attribute (a mesh drawn at several places) may be
// the attribute of several nodes, each made so by KFbxNode::SetNodeAttribute.
// The first of them owns it (Node()): destroying that node destroys the
// attribute, and the other nodes lose it; destroying any other node leaves
// it. When the owner lets go of it, the earliest node that still shows it
// owns it. Files hold a shared mesh once where they tie objects by id (one
// 7.4 Geometry connected to every Model that shows it, its skins with it)
// and inside each Model that shows it where they do not (6.1).
//
// Each attribute class answers a type code, a type name, type flags and its
// channels.
#pragma once

#include <string>
#include <vector>

#include "scene/KFbxObject.h"

namespace rigloft {

class KFbxNode;
class KFbxTakeNode;

class KFbxNodeAttribute : public KFbxObject {
 public:
  enum EAttributeType {
    eUnknown = 0,
    eNull = 1,
    eMarker = 2,
    eSkeleton = 3,
    eMesh = 4,
    eNurb = 5,
    ePatch = 6,
    eCamera = 7,
    eCameraSwitcher = 8,
    eLight = 9,
  };

  static int StaticClassId();
  KFbxNodeAttribute(KFbxSdkManager& manager, int classId, const char* name);

  virtual int AttributeType() const { return eUnknown; }
  std::string TypeName() const override { return "NodeAttribute"; }
  virtual std::vector<std::string> TypeFlags() const { return {}; }

  // The node that owns this attribute (see above), null when none.
  KFbxNode* Node() const { return node_; }
  // Every node this attribute is attached to, the owner among them, in the
  // order they took it.
  int NodeCount() const;
  KFbxNode* NodeAt(int index) const;  // null outside 0 .. count - 1

  KFbxProperty Color() const { return color_; }

  // Adds this attribute's channels to a take node of its node; ChannelNames
  // lists the top-level channels it adds (removed again on detach).
  virtual void AddChannels(KFbxTakeNode&) const {}
  virtual std::vector<std::string> ChannelNames() const { return {}; }

  void PropertyChanged(KFbxProperty& property) override;

 protected:
  bool ConnectionEvent(EConnectionEvent event, KFbxObject* other) override;

  KFbxProperty color_;

 private:
  KFbxNode* node_ = nullptr;
};

}  // namespace rigloft
