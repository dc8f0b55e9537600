/*
 * Attaches deformers to a geometry as connected sources and finds them again by class, so the
 * connections are the only list of them.
 */
#include "scene/KFbxGeometry.h"

#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkin.h"

namespace rigloft {

int KFbxGeometry::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxGeometry");
  return id;
}

KFbxGeometry::KFbxGeometry(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxGeometryBase(manager, classId, name), pivot_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}} {}

int KFbxGeometry::AttachDeformer(KFbxDeformer* deformer) {
  // Counted before connecting: the first deformer attached gives 0, the second 1.
  const int before = DeformerCount();
  return deformer && AddSource(deformer) ? before : -1;
}

int KFbxGeometry::DeformerCount() const { return SourceCount(KFbxDeformer::StaticClassId()); }

KFbxDeformer* KFbxGeometry::DeformerAt(int index) const { return SourceAt<KFbxDeformer>(index); }

bool KFbxGeometry::OwnsSource(KFbxObject* source, bool deep) const {
  // A deformer is owned whatever deep says; other sources are left to the base class.
  return source->IsA(KFbxDeformer::StaticClassId()) || KFbxGeometryBase::OwnsSource(source, deep);
}

}  // namespace rigloft
