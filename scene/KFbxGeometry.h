// KFbxGeometry: a geometry with a pivot matrix, the destination of its
// deformers (skins). The pivot (identity at construction) is applied to every
// control point when the geometry is written. A geometry owns its deformers:
// destroying it destroys them (and a skin its clusters).
#pragma once

#include "scene/KFbxGeometryBase.h"

namespace rigloft {

class KFbxDeformer;

class KFbxGeometry : public KFbxGeometryBase {
 public:
  static int StaticClassId();
  KFbxGeometry(KFbxSdkManager& manager, int classId, const char* name);

  const Matrix44& Pivot() const { return pivot_; }
  void SetPivot(const Matrix44& pivot) { pivot_ = pivot; }

  // Makes the deformer a source of this geometry. The number of deformers
  // the geometry had before, or -1 for null or a refused connection.
  int AttachDeformer(KFbxDeformer* deformer);
  int DeformerCount() const;
  KFbxDeformer* DeformerAt(int index) const;  // null outside 0 .. count - 1

 protected:
  bool OwnsSource(KFbxObject* source, bool deep) const override;

 private:
  Matrix44 pivot_;
};

}  // namespace rigloft
