/*
 * Walks each geometry once per node that shows it and hands its material and texture elements to
 * one helper, which rewrites the element's indices in place and connects its objects to that node.
 * The elements belong to the geometry, so a second node meets indices already rewritten and only
 * gains connections. Videos come last, made from the scene's texture list as the connections left
 * it.
 */
#include "fbxio/PreWritePass.h"

#include <vector>

#include "fbxio/WrittenNames.h"
#include "scene/KFbxGeometry.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"

namespace rigloft {

namespace {

// Geometries of the scene with each node that shows them, in the scene's
// order and then the nodes' (a copy: connecting materials changes the
// scene's lists). A mesh shown by several nodes is drawn with the same
// materials by each: every one of them gets them.
std::vector<std::pair<KFbxGeometry*, KFbxNode*>> GeometriesWithNodes(KFbxScene& scene) {
  std::vector<std::pair<KFbxGeometry*, KFbxNode*>> out;
  for (KFbxObject* o : scene.SourcesOf(KFbxGeometry::StaticClassId())) {
    auto* geometry = static_cast<KFbxGeometry*>(o);
    for (int n = 0; n < geometry->NodeCount(); ++n) out.emplace_back(geometry, geometry->NodeAt(n));
  }
  return out;
}

void ConnectElement(LayerElement& element, const BulkVector<KFbxObject*>& direct, KFbxNode& node) {
  const int n = static_cast<int>(direct.size());
  BulkVector<int>& indices = element.IndexArray();
  if (element.Reference() == eDirect) {
    // Changing the mode here keeps the call for a second node from inserting the indices again.
    // The new 0 .. n-1 go ahead of whatever the index array held.
    element.SetReference(eIndexToDirect);
    std::vector<int> front(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) front[static_cast<size_t>(i)] = i;
    indices.insert(indices.begin(), front.begin(), front.end());
  }
  if (element.Reference() != eIndexToDirect) return;
  for (KFbxObject* object : direct) {
    // Null slots stay in the direct array, since the indices count them. An object listed twice,
    // or already on the node, is connected once.
    if (object && !node.IsSource(object)) node.AddSource(object);
  }
  for (int& index : indices) {
    // With n = 2 the indices 0, 1, 2, -5 become 0, 1, -1, -1; with n = 0 every index ends as -1.
    if (index >= n || index < -1) index = -1;
  }
}

}  // namespace

void RunPreWritePass(KFbxScene& scene, const WrittenNames& names) {
  ConnectMeshMaterials(scene);
  ConnectMeshTextures(scene);
  CreateTextureVideos(scene, names);
}

void ConnectMeshMaterials(KFbxScene& scene) {
  for (auto [geometry, node] : GeometriesWithNodes(scene)) {
    for (int l = 0; l < geometry->LayerCount(); ++l) {
      auto* e = static_cast<LayerElementMaterial*>(geometry->LayerAt(l)->ElementOf(eKindMaterials));
      if (e) ConnectElement(*e, e->DirectArray(), *node);
    }
  }
}

void ConnectMeshTextures(KFbxScene& scene) {
  static const int kOrder[kTextureChannelCount] = {10, 11, 12, 13, 3, 14, 15, 17, 18, 19, 16, 20, 21, 22, 23};
  for (auto [geometry, node] : GeometriesWithNodes(scene)) {
    // Channels outside, layers inside: layer 1's texture of channel 10 is added ahead of layer 0's
    // of channel 11.
    for (int channel : kOrder) {
      for (int l = 0; l < geometry->LayerCount(); ++l) {
        auto* e = static_cast<LayerElementTexture*>(geometry->LayerAt(l)->ElementOf(channel));
        if (e) ConnectElement(*e, e->DirectArray(), *node);
      }
    }
  }
}

void CreateTextureVideos(KFbxScene& scene, const WrittenNames& names) {
  KFbxSdkManager& manager = *scene.Manager();
  for (int i = 0; i < scene.TextureCount(); ++i) {
    auto* texture = static_cast<KFbxTexture*>(scene.TextureAt(i));
    if (texture->Video()) continue;
    // A texture without an entry in names, such as one that joined the scene after they were made,
    // goes by its own name.
    const std::string& name = texture->MediaName().empty() ? names.NameOf(*texture) : texture->MediaName();
    KFbxVideo* video = manager.CreateObject<KFbxVideo>(name.c_str());
    if (!video) continue;
    video->SetFilePath(texture->FilePath());
    if (!texture->RelativeFilePath().empty()) video->SetRelativeFilePath(texture->RelativeFilePath());
    texture->AddSource(video);
  }
}

}  // namespace rigloft
