// A snapshot of one host object and its conversion into a scene mesh.
//
// LoadFromHost reads the object's name (as UTF-8), vertices and faces; every
// face is stored with its corners reversed (host corner n-1-k becomes corner
// k), since the host winds polygons the other way round. Corners of all faces
// lie in three arrays (no allocation per face), in the forms the mesh keeps
// them: a million-corner object costs 16 bytes per corner and 16 per face.
//
// ToFbxMesh builds a KFbxMesh: control points (transformed), one polygon per
// face, and on layer 0 the material and diffuse texture elements (by polygon,
// index to direct; each material or texture enters the direct array once, in
// order of first use), the UV set "map1" with (u, 1 - v) per corner and, when
// hasVertexColors is set, the vertex colours per corner; when asked, one
// normal per corner by the object's shading (convert/MeshNormals.h), made
// from the control points as written. The corner arrays move into the mesh
// rather than being copied, so the object has no corners afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "hostapi/MQInterface.h"
#include "scene/KFbxTypes.h"

namespace rigloft {

class KFbxMesh;
class KFbxNode;
class KFbxSdkManager;
class KFbxSurfaceMaterial;
class KFbxTexture;
class ExportLog;
struct NormalRule;
class InputWarnings;
enum class VertexColorMode;
namespace bonedoc {
class SkinRecord;
}

struct ObjectMeshFace {
  int firstCorner = 0;  // into ObjectMesh's corner arrays
  int cornerCount = 0;
  int material = -1;  // host material index, -1 for none
  int texture = -1;   // the same index
};

class ObjectMesh {
 public:
  explicit ObjectMesh(MQDocument document) : document_(document) {}

  // Where the vertex positions come from: the host, or (kElsewhere) the
  // caller, who fills `vertices` (sized and zeroed here) afterwards.
  enum class Positions { kFromHost, kElsewhere };

  // Reads the object through the host functions, checking every answer
  // before it is used as a size or an index: faces with fewer than 3
  // corners, more corners than the object has vertices, or a corner outside
  // the vertices are skipped, and a material index outside the materials is
  // taken as none, each noted in warnings (may be null). False, with the
  // object left empty, when a count is negative or beyond what the file can
  // hold.
  bool LoadFromHost(MQObject object, InputWarnings* warnings = nullptr, Positions positions = Positions::kFromHost);

  // Null when the mesh cannot be created. materials ends with the default
  // material (used by faces without a material or with an index outside the
  // host's materials); textures has one entry per host material (null: none).
  // With normals, the mesh gets a normal element by that rule (by polygon
  // vertex, direct) in layer 0.
  KFbxMesh* ToFbxMesh(KFbxSdkManager& manager, const std::vector<KFbxSurfaceMaterial*>& materials,
                      const std::vector<KFbxTexture*>& textures, const Matrix44& transform,
                      const NormalRule* normals = nullptr);

  std::string name;     // UTF-8
  std::string name932;  // as the host gave it, for the log
  BulkVector<std::array<float, 3>> vertices;
  BulkVector<ObjectMeshFace> faces;
  // One entry per corner: the vertex index, the host's (u, v) and colour
  // (byte 0 red, 1 green, 2 blue, 3 alpha).
  BulkVector<int> cornerVertex;
  BulkVector<std::array<float, 2>> cornerUV;
  BulkVector<uint32_t> cornerColor;
  bool hasVertexColors = false;
  bool visible = true;
  // The modeller's answers, as they came: 0 flat, else smooth; degrees.
  uint32_t shading = 1;
  float smoothAngle = 59.5f;

 private:
  MQDocument document_;
};

// The mesh node of one skin: the skin's host object loaded, the vertex colour
// option applied, the skin's vertex positions put in, the mesh built (with
// normals when asked) and a node named after the skin (UTF-8) made with it
// at the origin. An object whose smoothing angle is unusable is noted in
// warnings. Null when the
// mesh or node cannot be created: an error naming the skin goes to log and no
// object of that skin is left over. Also null, noted in warnings rather than
// logged as an error, when the host's object has impossible counts. The
// caller adds the node under "Mesh".
KFbxNode* CreateSkinMeshNode(const bonedoc::SkinRecord& skin, VertexColorMode mode, bool normals,
                             KFbxSdkManager& manager, MQDocument document,
                             const std::vector<KFbxSurfaceMaterial*>& materials,
                             const std::vector<KFbxTexture*>& textures, ExportLog& log,
                             InputWarnings* warnings = nullptr);

// The host objects to write as static meshes, in the host's object order:
// every object of the document that no skin names (skinObjects: the skins'
// object handles), that has faces, and that the modeller shows, itself and
// every object above it in its object tree visible (a hidden parent hides
// its children). Null slots of the document are passed over. Cost: one visit
// per object, however deep the tree.
std::vector<MQObject> StaticObjects(MQDocument document, const std::unordered_set<uint64_t>& skinObjects);

// The mesh node of a host object that no skin names: the object loaded with
// the host's own vertex positions, then built as a skin's mesh is (vertex
// colour option, normals when asked, materials, textures, the node at the
// origin) without a skin deformer. The node takes the object's name (UTF-8)
// as it is: where another node has it, the writers' names tell them apart
// (fbxio/WrittenNames.h: the later node takes "_1"). Null when the object
// has impossible counts or no face survives the checks (noted in warnings),
// or when the mesh or node cannot be created (an error naming the object
// goes to log). The caller adds the node under "Mesh".
KFbxNode* CreateStaticMeshNode(MQObject object, VertexColorMode mode, bool normals, KFbxSdkManager& manager,
                               MQDocument document, const std::vector<KFbxSurfaceMaterial*>& materials,
                               const std::vector<KFbxTexture*>& textures, ExportLog& log,
                               InputWarnings* warnings = nullptr);

}  // namespace rigloft
