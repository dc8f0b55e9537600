#include "convert/ObjectMesh.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "convert/HostText.h"
#include "convert/InputWarnings.h"
#include "convert/MeshNormals.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/ExportOptions.h"
#include "hostapi/HostFunctions.h"
#include "hostapi/Texts.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"

namespace rigloft {

namespace {

constexpr int kNameBuffer = 64;

// What a binary file can hold: an array's byte length is 32 bits, and the
// largest arrays are the control points (3 doubles a vertex) and the UVs by
// corner (2 doubles a corner).
constexpr uint64_t kMaxVertices = UINT32_MAX / 24;
constexpr uint64_t kMaxCorners = UINT32_MAX / 16;

}  // namespace

bool ObjectMesh::LoadFromHost(MQObject object, InputWarnings* warnings, Positions positions) {
  ExportLog unread;  // never flushed into
  InputWarnings ignored(unread);
  InputWarnings& warn = warnings ? *warnings : ignored;
  char buffer[kNameBuffer] = {};
  hostfn::MQObj_GetName(object, buffer, kNameBuffer);
  name932 = TerminatedText(buffer, kNameBuffer);
  name = HostTextToUtf8(name932.c_str());
  vertices.clear();
  faces.clear();
  cornerVertex.clear();
  cornerUV.clear();
  cornerColor.clear();

  // Counts are checked before anything is sized by them: a count the file
  // cannot hold is no real object, and must not cost gigabytes to find out.
  const int vertexCount = hostfn::MQObj_GetVertexCount(object);
  const int faceCount = hostfn::MQObj_GetFaceCount(object);
  if (vertexCount < 0 || static_cast<uint64_t>(vertexCount) > kMaxVertices || faceCount < 0 ||
      static_cast<uint64_t>(faceCount) > kMaxCorners / 3) {
    warn.Note(BadInput::kObjectCount, name932);
    return false;
  }
  vertices.assign(static_cast<size_t>(vertexCount), {0, 0, 0});
  if (positions == Positions::kFromHost) {
    for (int i = 0; i < vertexCount; ++i) hostfn::MQObj_GetVertex(object, i, vertices[static_cast<size_t>(i)].data());
  }

  int materialCount = hostfn::MQDoc_GetMaterialCount(document_);
  if (materialCount < 0) materialCount = 0;
  faces.reserve(static_cast<size_t>(faceCount));
  // The corner array is sized exactly first: grown by doubling, a million
  // faces would copy it several times and touch twice the memory it needs.
  // Only plausible faces count, so that bad answers cannot size it.
  // The counts are kept for the second pass: one host call per face fewer.
  BulkVector<int> counts(static_cast<size_t>(faceCount));
  size_t totalCorners = 0;
  for (int j = 0; j < faceCount; ++j) {
    const int n = counts[static_cast<size_t>(j)] = hostfn::MQObj_GetFacePointCount(object, j);
    if (n >= 3 && n <= vertexCount) totalCorners += static_cast<size_t>(n);
  }
  const size_t reserved = std::min<size_t>(totalCorners, kMaxCorners);
  cornerVertex.reserve(reserved);
  cornerUV.reserve(reserved);
  cornerColor.reserve(reserved);
  // Scratch arrays for the host's answers, sized for the largest face so far.
  std::vector<int> points;
  std::vector<float> uvs;
  for (int j = 0; j < faceCount; ++j) {
    const int n = counts[static_cast<size_t>(j)];
    if (n < 3) {
      warn.Note(BadInput::kShortFace, name932);
      continue;
    }
    // More corners than vertices is no polygon; it would also let one bad
    // answer size the scratch arrays.
    if (n > vertexCount) {
      warn.Note(BadInput::kLongFace, name932);
      continue;
    }
    if (cornerVertex.size() + static_cast<size_t>(n) > kMaxCorners) {
      warn.Note(BadInput::kObjectCount, name932);
      break;
    }
    const size_t count = static_cast<size_t>(n);
    if (points.size() < count) {
      points.resize(count);
      uvs.resize(2 * count);
    }
    hostfn::MQObj_GetFacePointArray(object, j, points.data());
    hostfn::MQObj_GetFaceCoordinateArray(object, j, uvs.data());
    bool inside = true;
    for (size_t k = 0; k < count; ++k) inside = inside && points[k] >= 0 && points[k] < vertexCount;
    if (!inside) {
      warn.Note(BadInput::kVertexIndex, name932);
      continue;
    }
    ObjectMeshFace face;
    face.firstCorner = static_cast<int>(cornerVertex.size());
    face.cornerCount = n;
    for (int k = 0; k < n; ++k) {
      const size_t h = static_cast<size_t>(n - 1 - k);  // reversed winding
      cornerVertex.push_back(points[h]);
      cornerUV.push_back({uvs[2 * h], uvs[2 * h + 1]});
      cornerColor.push_back(hostfn::MQObj_GetFaceVertexColor(object, j, static_cast<int>(h)));
    }
    int material = hostfn::MQObj_GetFaceMaterial(object, j);
    if (material < -1 || material >= materialCount) {
      warn.Note(BadInput::kMaterialIndex, name932);
      material = -1;
    }
    face.material = face.texture = material;
    if (!hasVertexColors && material >= 0) {
      MQMaterial m = hostfn::MQDoc_GetMaterial(document_, material);
      hasVertexColors = m && hostfn::MQMat_GetIntValue(m, kMQMatVertexColor) != 0;
    }
    faces.push_back(face);
  }
  visible = hostfn::MQObj_GetVisible(object) != 0;
  shading = hostfn::MQObj_GetShading(object);
  smoothAngle = hostfn::MQObj_GetSmoothAngle(object);
  return true;
}

KFbxMesh* ObjectMesh::ToFbxMesh(KFbxSdkManager& manager, const std::vector<KFbxSurfaceMaterial*>& materials,
                                const std::vector<KFbxTexture*>& textures, const Matrix44& m,
                                const NormalRule* normalRule) {
  if (materials.empty()) return nullptr;  // the default material is always there
  KFbxMesh* mesh = manager.CreateObject<KFbxMesh>("");
  if (!mesh) return nullptr;

  mesh->ResizeControlPoints(static_cast<int>(vertices.size()));
  BulkVector<Double4>& points = mesh->ControlPoints();
  for (size_t i = 0; i < vertices.size(); ++i) {
    const double x = vertices[i][0], y = vertices[i][1], z = vertices[i][2];
    for (int c = 0; c < 4; ++c) points[i][static_cast<size_t>(c)] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
  }

  KFbxLayer* layer = mesh->LayerAt(0);
  if (!layer) layer = mesh->LayerAt(mesh->AddLayer());

  auto* materialElement = manager.CreateLayerElement<LayerElementMaterial>("");
  auto* textureElement = manager.CreateLayerElement<LayerElementTexture>("Diffuse Texture");
  auto* uvElement = manager.CreateLayerElement<LayerElementUV>("map1");
  auto* colorElement = manager.CreateLayerElement<LayerElementColor>("");
  materialElement->SetMapping(eByPolygon);
  materialElement->SetReference(eIndexToDirect);
  textureElement->SetMapping(eByPolygon);
  textureElement->SetReference(eIndexToDirect);
  uvElement->SetMapping(eByPolygonVertex);
  uvElement->SetReference(eIndexToDirect);
  colorElement->SetMapping(eByPolygonVertex);
  colorElement->SetReference(eIndexToDirect);

  const size_t faceCount = faces.size();
  const size_t cornerCount = cornerVertex.size();
  materialElement->IndexArray().reserve(faceCount);
  textureElement->IndexArray().reserve(faceCount);

  const int defaultMaterial = static_cast<int>(materials.size()) - 1;
  std::vector<int> materialSlot(materials.size(), -1);
  std::vector<int> textureSlot(textures.size(), -1);
  auto& materialDirect = materialElement->DirectArray();
  auto& textureDirect = textureElement->DirectArray();
  BulkVector<int> polygonSizes;
  polygonSizes.reserve(faceCount);

  for (const ObjectMeshFace& face : faces) {
    // A face whose material index is none of the host's materials takes the
    // default material and no texture (the host answers -1 for "none"; any
    // other stray index is treated alike rather than read past the lists).
    int mi = face.material;
    if (mi < 0 || mi >= defaultMaterial) mi = defaultMaterial;
    int& mslot = materialSlot[static_cast<size_t>(mi)];
    if (mslot == -1 && materials[static_cast<size_t>(mi)]) {
      materialDirect.push_back(materials[static_cast<size_t>(mi)]);
      mslot = static_cast<int>(materialDirect.size()) - 1;
    }
    materialElement->IndexArray().push_back(mslot);

    int slot = -1;
    const int t = face.texture;
    if (t >= 0 && static_cast<size_t>(t) < textures.size()) {
      slot = textureSlot[static_cast<size_t>(t)];
      if (slot == -1 && textures[static_cast<size_t>(t)]) {
        textureDirect.push_back(textures[static_cast<size_t>(t)]);
        slot = textureSlot[static_cast<size_t>(t)] = static_cast<int>(textureDirect.size()) - 1;
      }
    }
    textureElement->IndexArray().push_back(slot);
    polygonSizes.push_back(face.cornerCount);
  }

  // Normals from the positions and the winding as written (the points are
  // written as they are here: the geometry's pivot, which the writers apply,
  // is the identity), so that a reader working a face's normal out of the
  // file finds the same side in front.
  LayerElementNormal* normalElement = nullptr;
  if (normalRule) {
    normalElement = manager.CreateLayerElement<LayerElementNormal>("");
    normalElement->SetMapping(eByPolygonVertex);
    normalElement->SetReference(eDirect);
    // The corners were checked against the vertices when loaded; a mesh whose
    // arrays did not agree would get no normals rather than wrong ones.
    if (!MakeCornerNormals(points, cornerVertex, faces, *normalRule, normalElement->PackedArray())) {
      manager.DestroyLayerElement(normalElement);
      normalElement = nullptr;
    }
  }

  // The corner arrays move into the mesh as they are: the polygons' control
  // points, and UVs and colours kept packed as the host gave them (8 and 4
  // bytes a corner), widened when written. Each corner has a UV and a colour
  // of its own, so both index arrays count up.
  if (!mesh->AppendPolygons(std::move(cornerVertex), polygonSizes)) {
    mesh->DestroyObject(false);
    return nullptr;
  }
  uvElement->PackedArray() = std::move(cornerUV);
  BulkVector<int>& uvIndex = uvElement->IndexArray();
  uvIndex.resize(cornerCount);
  std::iota(uvIndex.begin(), uvIndex.end(), 0);
  if (hasVertexColors) {
    colorElement->PackedArray() = std::move(cornerColor);
    colorElement->IndexArray() = uvIndex;
  }
  cornerVertex.clear();
  cornerUV.clear();
  cornerColor = BulkVector<uint32_t>();

  if (normalElement) layer->SetElementOf(eKindNormals, normalElement);
  layer->SetElementOf(eKindMaterials, materialElement);
  layer->SetElementOf(eKindDiffuse, textureElement, ChannelSlot::Texture);
  layer->SetElementOf(eKindDiffuse, uvElement, ChannelSlot::UV);
  if (hasVertexColors) {
    layer->SetElementOf(eKindVertexColors, colorElement);
  } else {
    manager.DestroyLayerElement(colorElement);
  }
  return mesh;
}

namespace {

// The mesh node of a loaded object: the vertex colour option applied, the
// mesh built (normals by the object's shading when asked) and a node named
// nodeName (UTF-8) made with it at the origin. Null, with an error naming
// what932 in log and nothing of it left over, when the mesh or the node
// cannot be created.
KFbxNode* MeshNodeOf(ObjectMesh& source, const std::string& nodeName, const std::string& what932, VertexColorMode mode,
                     bool normals, KFbxSdkManager& manager, const std::vector<KFbxSurfaceMaterial*>& materials,
                     const std::vector<KFbxTexture*>& textures, ExportLog& log, InputWarnings* warnings) {
  if (mode == VertexColorMode::AllPolygons) source.hasVertexColors = true;
  if (mode == VertexColorMode::NoVertexColors) source.hasVertexColors = false;
  static const Matrix44 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  NormalRule rule;
  if (normals) {
    bool unusable = false;
    rule = NormalRuleOf(source.shading, source.smoothAngle, &unusable);
    if (unusable && warnings) warnings->Note(BadInput::kSmoothAngle, source.name932);
  }
  KFbxMesh* mesh = source.ToFbxMesh(manager, materials, textures, kIdentity, normals ? &rule : nullptr);
  KFbxNode* node = mesh ? manager.CreateObject<KFbxNode>(nodeName.c_str()) : nullptr;
  if (!node) {
    if (mesh) mesh->DestroyObject(false);
    log.AddError(std::string(texts::kMeshFailed) + what932);
    return nullptr;
  }
  node->SetNodeAttribute(mesh);
  node->SetLocalScaling(Double4{1, 1, 1, 0});
  node->SetLocalRotation(Double4{0, 0, 0, 0});
  node->SetLocalTranslation(Double4{0, 0, 0, 0});
  return node;
}

}  // namespace

KFbxNode* CreateSkinMeshNode(const bonedoc::SkinRecord& skin, VertexColorMode mode, bool normals,
                             KFbxSdkManager& manager, MQDocument document,
                             const std::vector<KFbxSurfaceMaterial*>& materials,
                             const std::vector<KFbxTexture*>& textures, ExportLog& log, InputWarnings* warnings) {
  const MQObject object = reinterpret_cast<MQObject>(static_cast<uintptr_t>(skin.ObjectHandle()));
  ObjectMesh source(document);
  // The bone plug-in's positions replace the host's (its array covers every
  // host vertex, which the plug-in guarantees), so the host's are not read.
  if (!source.LoadFromHost(object, warnings, ObjectMesh::Positions::kElsewhere)) return nullptr;  // noted in warnings
  for (size_t i = 0; i < source.vertices.size(); ++i) {
    const bonedoc::Vec3f p = skin.VertexPosition(static_cast<int>(i));
    source.vertices[i] = {p.x, p.y, p.z};
  }
  const std::string skinName = TerminatedText(skin.Name(), bonedoc::layout::SkinRecord::nameCapacity);
  return MeshNodeOf(source, HostTextToUtf8(skinName.c_str()), skinName, mode, normals, manager, materials, textures,
                    log, warnings);
}

std::vector<MQObject> StaticObjects(MQDocument document, const std::unordered_set<uint64_t>& skinObjects) {
  const int count = std::max(0, hostfn::MQDoc_GetObjectCount(document));
  // Whether an object and every object above it are shown, by handle: each
  // object's chain is walked up only to the first object already known, so
  // the whole tree costs one visit per object. A chain longer than the
  // document (the host's tree has a cycle) ends there, as at the top.
  std::unordered_map<MQObject, bool> shown;
  std::vector<MQObject> chain;
  const auto isShown = [&](MQObject object) {
    chain.clear();
    bool above = true;
    for (MQObject o = object; o && chain.size() <= static_cast<size_t>(count);
         o = hostfn::MQDoc_GetParentObject(document, o)) {
      const auto known = shown.find(o);
      if (known != shown.end()) {
        above = known->second;
        break;
      }
      chain.push_back(o);
    }
    for (auto o = chain.rbegin(); o != chain.rend(); ++o)
      above = shown[*o] = above && hostfn::MQObj_GetVisible(*o) != 0;
    return shown[object];
  };
  std::vector<MQObject> objects;
  for (int i = 0; i < count; ++i) {
    const MQObject object = hostfn::MQDoc_GetObject(document, i);
    if (!object || skinObjects.count(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)))) continue;
    if (hostfn::MQObj_GetFaceCount(object) < 1 || !isShown(object)) continue;
    objects.push_back(object);
  }
  return objects;
}

KFbxNode* CreateStaticMeshNode(MQObject object, VertexColorMode mode, bool normals, KFbxSdkManager& manager,
                               MQDocument document, const std::vector<KFbxSurfaceMaterial*>& materials,
                               const std::vector<KFbxTexture*>& textures, ExportLog& log, InputWarnings* warnings) {
  ObjectMesh source(document);
  if (!source.LoadFromHost(object, warnings)) return nullptr;  // noted in warnings
  if (source.faces.empty()) return nullptr;                    // every face was broken: noted in warnings
  return MeshNodeOf(source, source.name, source.name932, mode, normals, manager, materials, textures, log, warnings);
}

}  // namespace rigloft
