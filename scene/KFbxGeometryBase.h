// KFbxGeometryBase: a layer container with control points, the positions a
// geometry's polygons and deformers refer to. Each control point is four
// doubles (x, y, z, w); w is kept but never written.
#pragma once

#include <vector>

#include "scene/KFbxLayerContainer.h"
#include "scene/KFbxTypes.h"

namespace rigloft {

class KFbxGeometryBase : public KFbxLayerContainer {
 public:
  static int StaticClassId();
  KFbxGeometryBase(KFbxSdkManager& manager, int classId, const char* name);

  // Discards every control point, then holds count zero points (negative
  // counts give none).
  void ResizeControlPoints(int count);
  int ControlPointCount() const { return static_cast<int>(controlPoints_.size()); }
  // The array itself; callers write entries in place.
  BulkVector<Double4>& ControlPoints() { return controlPoints_; }
  const BulkVector<Double4>& ControlPoints() const { return controlPoints_; }

 private:
  BulkVector<Double4> controlPoints_;
};

}  // namespace rigloft
