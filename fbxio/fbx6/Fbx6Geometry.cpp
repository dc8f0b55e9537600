// Mesh content records of the FBX 6.1 document: vertices, polygons, layer
// elements and layers, written inside the mesh node's "Model" record.
#include "fbxio/MeshLayers.h"
#include "fbxio/RecordValues.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "scene/KFbxMesh.h"

namespace rigloft {

void WriteMeshContent(KFbx& s, const KFbxMesh& mesh, const KFbxNode& node) {
  if (mesh.ControlPoints().empty()) return;
  WriteVerticesRecord(s, mesh);
  if (!mesh.Polygons().empty()) WritePolygonVertexIndexRecord(s, mesh);
  WriteEdgesRecord(s, mesh);
  IntRecord(s, "GeometryVersion", 124);
  WriteLayers(s, mesh, &node);
}

}  // namespace rigloft
