/*
 * Creates seven cameras and seven nodes through the manager, pairs them by index, hides the nodes
 * and gives each camera its fixed setup. Cameras are reached only through their nodes, so a node
 * must hold its camera before the reset can configure it. The object listens for the destruction
 * of its nodes and blanks their entries, after which lookups answer null and the reset skips them.
 */
#include "scene/GlobalCameraSettings.h"

#include "scene/KFbxCamera.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

namespace {

const char* const kNames[GlobalCameraSettings::kCameraCount] = {
    "Producer Perspective", "Producer Top",   "Producer Bottom", "Producer Front",
    "Producer Back",        "Producer Right", "Producer Left"};

struct ProducerSetup {
  int projection;
  double nearPlane, farPlane;
  Double4 position, up;
};

// Rows match kNames by index. The top and bottom cameras sit on the Y axis and ResetCamera points
// them at the origin, so they take -Z as up; a Y up vector would be parallel to the view.
const ProducerSetup kSetups[GlobalCameraSettings::kCameraCount] = {
    {0, 10, 4000, {0, 71.3, 287.5, 1}, {0, 1, 0, 1}}, {1, 1, 30000, {0, 4000, 0, 1}, {0, 0, -1, 1}},
    {1, 1, 30000, {0, -4000, 0, 1}, {0, 0, -1, 1}},   {1, 1, 30000, {0, 0, 4000, 1}, {0, 1, 0, 1}},
    {1, 1, 30000, {0, 0, -4000, 1}, {0, 1, 0, 1}},    {1, 1, 30000, {4000, 0, 0, 1}, {0, 1, 0, 1}},
    {1, 1, 30000, {-4000, 0, 0, 1}, {0, 1, 0, 1}},
};

}  // namespace

const char* GlobalCameraSettings::ProducerName(int index) {
  return index >= 0 && index < kCameraCount ? kNames[index] : nullptr;
}

GlobalCameraSettings::GlobalCameraSettings(KFbxSdkManager& manager) {
  try {
    KFbxCamera* cameras[kCameraCount] = {};
    for (KFbxCamera*& camera : cameras) camera = manager.CreateObject<KFbxCamera>("");
    for (int i = 0; i < kCameraCount; ++i) {
      KFbxNode* node = manager.CreateObject<KFbxNode>(kNames[i]);
      // Stored before the calls below, so that ReleaseNodes finds the node if one of them throws.
      nodes_[i] = node;
      if (!node) continue;
      node->SetDestroyListener(this);
      node->SetNodeAttribute(cameras[i]);
      node->SetVisibility(false);
    }
    ResetProducerCameras();
  } catch (...) {
    // Out of memory. No destructor runs for a constructor that throws, so
    // the nodes made so far must not keep this object as their listener.
    ReleaseNodes();
    throw;
  }
}

GlobalCameraSettings::~GlobalCameraSettings() { ReleaseNodes(); }

void GlobalCameraSettings::ReleaseNodes() {
  for (KFbxNode*& node : nodes_) {
    if (!node) continue;
    KFbxNode* n = node;
    // Entry and listener are cleared before the destruction, so this object is not called back for
    // a node it is destroying itself.
    node = nullptr;
    n->SetDestroyListener(nullptr);
    try {
      n->DestroyObject(false);  // takes its camera along
    } catch (...) {
      // Out of memory: the node stays whole and owned by its manager, which
      // destroys everything it still owns.
    }
  }
}

void GlobalCameraSettings::ObjectDestroyed(KFbxObject* object) {
  for (KFbxNode*& node : nodes_) {
    if (node == object) node = nullptr;
  }
}

KFbxNode* GlobalCameraSettings::ProducerNodeAt(int index) const {
  return index >= 0 && index < kCameraCount ? nodes_[index] : nullptr;
}

KFbxCamera* GlobalCameraSettings::ProducerCameraAt(int index) const {
  KFbxNode* node = ProducerNodeAt(index);
  if (!node) return nullptr;
  KFbxNodeAttribute* attribute = node->CurrentAttribute();
  // The node may carry another kind of attribute by now, so the class is checked before the
  // downcast.
  return attribute && attribute->IsA(KFbxCamera::StaticClassId()) ? static_cast<KFbxCamera*>(attribute) : nullptr;
}

void GlobalCameraSettings::ResetProducerCameras() {
  defaultCameraName_ = "Producer Perspective";
  viewingMode_ = 0;
  for (int i = 0; i < kCameraCount; ++i) {
    KFbxCamera* camera = ProducerCameraAt(i);
    if (!camera) continue;
    const ProducerSetup& s = kSetups[i];
    camera->ResetCamera();
    camera->SetFieldOfView(40);
    // ResetCamera computes the focal length before it restores the film size, so it is computed
    // again here from the restored values.
    camera->SetFocalLength(camera->ComputeFocalLength(40));
    camera->SetProjectionType(s.projection);
    camera->SetNearPlane(s.nearPlane);
    camera->SetFarPlane(s.farPlane);
    camera->SetPosition(s.position);
    camera->SetUpVector(s.up);
  }
}

}  // namespace rigloft
