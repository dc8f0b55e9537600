/*
 * Ties clusters to a skin and a skin to the geometry it deforms through object connections:
 * neither class keeps a list of its own. Clusters are looked up among a skin's sources by class,
 * while the geometry is found the other way, among the deformer's destinations. Class ids come
 * from the registry by name and are cached in function statics on first use.
 */
#include "scene/KFbxSkin.h"

#include "scene/KFbxCluster.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNodeAttribute.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

// ===========================================================================
// KFbxDeformer
// ===========================================================================

int KFbxDeformer::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxDeformer");
  return id;
}

KFbxDeformer::KFbxDeformer(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {}

KFbxNode* KFbxDeformer::GeometryNode() const {
  static const int geometry = KFbxSdkManager::ClassIdOf("KFbxGeometry");
  // The registry answers -1 for a class name it does not know.
  if (geometry < 0) return nullptr;
  auto* attribute = static_cast<KFbxNodeAttribute*>(DestinationAt(geometry, 0));
  return attribute ? attribute->Node() : nullptr;
}

// ===========================================================================
// KFbxSkin
// ===========================================================================

int KFbxSkin::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSkin");
  return id;
}

KFbxSkin::KFbxSkin(KFbxSdkManager& manager, int classId, const char* name) : KFbxDeformer(manager, classId, name) {
  CreateTakeNode("Default");
}

bool KFbxSkin::AttachCluster(KFbxCluster* cluster) { return cluster && AddSource(cluster); }

int KFbxSkin::ClusterCount() const { return SourceCount(KFbxCluster::StaticClassId()); }

KFbxCluster* KFbxSkin::ClusterAt(int index) const { return SourceAt<KFbxCluster>(index); }

// Claims clusters only, so a source of another class is not reported as owned by the skin.
bool KFbxSkin::OwnsSource(KFbxObject* source, bool) const { return source->IsA(KFbxCluster::StaticClassId()); }

}  // namespace rigloft
