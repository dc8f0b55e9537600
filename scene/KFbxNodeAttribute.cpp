/*
 * Ties an attribute to the nodes that show it: connection events set or hand over node_, the
 * owner, and call back into the connecting node to add or remove the attribute's channels, while
 * property changes are passed to the owner alone.
 */
#include "scene/KFbxNodeAttribute.h"

#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxNodeAttribute::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxNodeAttribute");
  return id;
}

KFbxNodeAttribute::KFbxNodeAttribute(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxObject(manager, classId, name) {
  color_ = AddProperty("Color", "Color", FlagAnimatable);
  color_.Set(Double3{0.8, 0.8, 0.8});
}

void KFbxNodeAttribute::PropertyChanged(KFbxProperty& property) {
  KFbxObject::PropertyChanged(property);
  if (node_) node_->SyncChannelDefaults(property);
}

bool KFbxNodeAttribute::ConnectionEvent(EConnectionEvent event, KFbxObject* other) {
  if (!KFbxObject::ConnectionEvent(event, other)) return false;
  if (!other->IsA(KFbxNode::StaticClassId())) return true;
  auto* node = static_cast<KFbxNode*>(other);
  if (event == EConnectionEvent::DestinationConnected) {
    if (!node_) node_ = node;
    node->AddAttributeChannels(*this);
  } else if (event == EConnectionEvent::DestinationDisconnected) {
    node->RemoveAttributeChannels(*this);
    // The earliest remaining node takes over, or null if none is left; KFbxNode::SetNodeAttribute
    // relies on this to tell whether a detached attribute is still in use.
    if (node_ == node) node_ = DestinationAt<KFbxNode>(0);
  }
  return true;
}

int KFbxNodeAttribute::NodeCount() const { return DestinationCount<KFbxNode>(); }

KFbxNode* KFbxNodeAttribute::NodeAt(int index) const { return DestinationAt<KFbxNode>(index); }

}  // namespace rigloft
