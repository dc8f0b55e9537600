// KFbxGeometry: a geometry with a pivot matrix, the destination of its
// deformers (skins). The pivot (identity at construction) is applied to every
// control point when the geometry is written.
#pragma once

#include "scene/KFbxGeometryBase.h"

namespace rigloft {

class KFbxGeometry : public KFbxGeometryBase {
 public:
  static int StaticClassId();
  KFbxGeometry(KFbxSdkManager& manager, int classId, const char* name);

  const Matrix44& Pivot() const { return pivot_; }
  void SetPivot(const Matrix44& pivot) { pivot_ = pivot; }

 private:
  Matrix44 pivot_;
};

}  // namespace rigloft
