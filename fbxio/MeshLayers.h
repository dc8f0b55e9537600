// What the 6.1 and 7.4 writers write alike of a mesh: the vertices, the
// polygon index list, and the layers (every layer element block, then the
// "Layer" blocks that tie elements to layers). The formats differ there
// only in how a list of numbers is laid out (values in 6.1, an array in
// 7.4), which the stream decides by the file's version; what else differs
// (which records a geometry has, and in which order) stays with each
// format's geometry writer.
#pragma once

namespace rigloft {

class KFbx;
class KFbxMesh;
class KFbxNode;

// "Vertices": x, y, z of every control point through the mesh's pivot.
void WriteVerticesRecord(KFbx& stream, const KFbxMesh& mesh);
// "PolygonVertexIndex": the corners in order, the last of each polygon as
// its complement, -(index + 1).
void WritePolygonVertexIndexRecord(KFbx& stream, const KFbxMesh& mesh);
// "Edges", when the mesh has any.
void WriteEdgesRecord(KFbx& stream, const KFbxMesh& mesh);
// The layer element blocks, kind by kind (normals, binormals, tangents,
// vertex colours, UVs channel by channel, materials, textures channel by
// channel), then the "Layer" blocks. Material and texture indices are
// written as positions among the objects connected to node: the node whose
// record the mesh is written for (one mesh may be shown by several).
void WriteLayers(KFbx& stream, const KFbxMesh& mesh, const KFbxNode* node);

}  // namespace rigloft
