// KFbxTakeNodeContainer: the base of every object that can be animated
// (nodes, materials, textures, videos, deformers). It owns an ordered list of
// take nodes, the first always "Default", and a current take node index.
//
// The "Default" take node's curves are bound to the animatable properties:
// setting such a property copies its value into the default value of the
// matching curves of the current and the "Default" take node ("Lcl
// Translation"/"Lcl Rotation"/"Lcl Scaling" map to Transform/T|R|S/X,Y,Z,
// any other property to the channel of its own name, vectors to the
// channel's X, Y, Z children).
//
// The other direction holds too: setting the default value of a "Default"
// take node curve (KFCurve::SetDefaultValue) writes the property component.
//
// Subclasses call CreateTakeNode("Default") at the end of their constructor,
// after their properties exist; AddTakeNodeChannels fills a take node made
// from nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anim/KFCurveNode.h"
#include "scene/KFbxObject.h"
#include "stream/ErrorState.h"

namespace rigloft {

class KFbxTakeNodeContainer : public KFbxObject {
 public:
  static int StaticClassId();

  // Null (error "Take node already exists") when the name is taken. A copy of
  // the first take node when there is one, else built from nothing.
  KFbxTakeNode* CreateTakeNode(const std::string& name);
  // False ("Unknown take node name", index 0 current) for an unknown name.
  bool SetCurrentTakeNode(const std::string& name);
  KFbxTakeNode* CurrentTakeNode();  // null ("Take node does not exist") when out of range
  KFbxTakeNode* DefaultTakeNode() const;
  int TakeNodeCount() const { return static_cast<int>(takeNodes_.size()); }
  KFbxTakeNode* TakeNodeAt(int index) const;
  const char* TakeNodeNameAt(int index) const;  // null outside the list
  bool RemoveTakeNode(int index);
  int CurrentTakeNodeIndex() const { return current_; }

  ErrorState& TakeError() { return takeError_; }

  // Copies a property's value into the matching curves' default values
  // (current and "Default" take node). Used for this object's properties and
  // for those of a node's attribute.
  void SyncChannelDefaults(const KFbxProperty& property);

  void PropertyChanged(KFbxProperty& property) override;

 protected:
  KFbxTakeNodeContainer(KFbxSdkManager& manager, int classId, const char* name);

  // Channels of a take node made from nothing; none by default.
  virtual void AddTakeNodeChannels(KFbxTakeNode&) {}

 private:
  // Binds the curves of the "Default" take node to the animatable properties
  // they mirror (a changed curve default writes the property).
  void BindDefaultCurves(KFbxTakeNode& take);

  std::vector<std::unique_ptr<KFbxTakeNode>> takeNodes_;
  int current_ = 0;
  ErrorState takeError_;
};

// Sets a channel's curve defaults from a property value (vectors to the
// X, Y, Z, W children). Shared by the containers and the node attributes.
void SetChannelDefaults(KFCurveNode& channel, const KFbxProperty& property);

}  // namespace rigloft
