// KFbxMesh: the polygon mesh node attribute (type 4, type name "Mesh"):
// control points, a polygon table and the polygon-vertex list. Its records
// are written inside the Model record of its node (fbxio/Fbx6Geometry.cpp).
//
// Polygons are stored as (first position in the polygon-vertex list, vertex
// count, group); their vertices lie consecutively in the list, in polygon
// order. Memory: 12 bytes per polygon and 4 per corner, plus the layer
// elements' arrays (owned by the manager).
#pragma once

#include <vector>

#include "scene/KFbxGeometry.h"
#include "scene/KFbxTypes.h"

namespace rigloft {

struct KFbxPolygon {
  int first = 0;
  int size = 0;
  int group = 0;
};

class KFbxMesh : public KFbxGeometry {
 public:
  static int StaticClassId();
  KFbxMesh(KFbxSdkManager& manager, int classId, const char* name);

  int AttributeType() const override { return eMesh; }
  std::string TypeName() const override { return "Mesh"; }

  // Room for this many polygons and corners (no behaviour change).
  void ReservePolygons(int polygons, int corners);

  // Starts a polygon; see the notes in the source for the layer 0 upkeep of
  // the material and texture indices.
  void StartPolygon(int material = -1, int texture = -1, int group = 0, bool textureFlag = true);
  // Appends a corner to the last polygon. Ignored before any StartPolygon.
  void AppendPolygonVertex(int controlPoint, int uvIndex = -1);
  // Appends polygons given whole, as StartPolygon() and one
  // AppendPolygonVertex(v) per corner would: corners holds their control
  // points one polygon after another, sizes[i] is polygon i's corner count.
  // A mesh without corners yet takes the array over instead of copying it,
  // which matters for a million corners. False, with nothing added, when the
  // sizes are negative or do not add up to corners.size().
  bool AppendPolygons(BulkVector<int>&& corners, const BulkVector<int>& sizes);

  int PolygonCount() const { return static_cast<int>(polygons_.size()); }
  int PolygonSize(int polygon) const;                // -1 out of range
  int PolygonVertex(int polygon, int corner) const;  // -1 out of range
  const BulkVector<KFbxPolygon>& Polygons() const { return polygons_; }
  const BulkVector<int>& PolygonVertices() const { return polygonVertices_; }
  BulkVector<int>& Edges() { return edges_; }
  const BulkVector<int>& Edges() const { return edges_; }

 private:
  void StoreLayerIndex(int kind, int index, bool byCorner);

  BulkVector<KFbxPolygon> polygons_;
  BulkVector<int> polygonVertices_;
  BulkVector<int> edges_;
};

}  // namespace rigloft
