/*
 * Builds a mesh's polygons as ranges over one shared corner array, either corner by corner or in
 * bulk. StartPolygon opens an empty range at the end of that array and AppendPolygonVertex extends
 * the last range, so a polygon's corners must be added before the next one starts. Material,
 * texture and UV indices go into elements of layer 0 along the way; the bulk path leaves those
 * elements alone.
 */
#include "scene/KFbxMesh.h"

#include <utility>

#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

int KFbxMesh::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxMesh");
  return id;
}

KFbxMesh::KFbxMesh(KFbxSdkManager& manager, int classId, const char* name) : KFbxGeometry(manager, classId, name) {}

void KFbxMesh::ReservePolygons(int polygons, int corners) {
  if (polygons > 0) polygons_.reserve(static_cast<size_t>(polygons));
  if (corners > 0) polygonVertices_.reserve(static_cast<size_t>(corners));
}

// ===========================================================================
// Polygons
// ===========================================================================

// Layer 0's material (kind 2) or diffuse texture (kind 3) element keeps one
// index per polygon when it maps by polygon through an index array. Without
// such an element one is made only for the first polygon and a real index.
void KFbxMesh::StoreLayerIndex(int kind, int index, bool /*byCorner*/) {
  KFbxLayer* layer = LayerAt(0);
  LayerElement* element = layer->ElementOf(kind);
  if (!element) {
    // The caller has already added the new polygon, so a size of 1 means the first one.
    if (polygons_.size() != 1 || index == -1) return;
    if (kind == eKindMaterials) {
      element = Manager()->CreateLayerElement<LayerElementMaterial>("");
    } else {
      element = Manager()->CreateLayerElement<LayerElementTexture>("");
    }
    if (!element) return;
    layer->SetElementOf(kind, element);
  }
  if (element->Mapping() == eByPolygon && (element->Reference() == eIndex || element->Reference() == eIndexToDirect)) {
    BulkVector<int>& indices = element->IndexArray();
    // Polygons that stored no index are filled with 0: if the array holds 1 entry when polygon 3
    // stores 4, entry 1 becomes 0 and entry 2 becomes 4.
    indices.resize(polygons_.size(), 0);
    indices.back() = index;
  }
}

void KFbxMesh::StartPolygon(int material, int texture, int group, bool textureFlag) {
  // Added before the indices are stored, because StoreLayerIndex sizes its arrays by the polygon
  // count. After two triangles the new range starts at corner 6 with size 0.
  polygons_.push_back(KFbxPolygon{static_cast<int>(polygonVertices_.size()), 0, group});
  // StoreLayerIndex uses layer 0 without a null check, so it must exist by now.
  if (LayerCount() == 0) AddLayer();
  StoreLayerIndex(eKindMaterials, material, false);
  if (textureFlag) StoreLayerIndex(eKindDiffuse, texture, false);
}

void KFbxMesh::AppendPolygonVertex(int controlPoint, int uvIndex) {
  // A corner belongs to a polygon: without one it would change the last
  // polygon of nobody and shift every later polygon's corners.
  if (polygons_.empty()) return;
  polygonVertices_.push_back(controlPoint);
  if (uvIndex != -1) {
    if (LayerCount() == 0) AddLayer();
    KFbxLayer* layer = LayerAt(0);
    LayerElement* uv = layer->ElementOf(eKindDiffuse, ChannelSlot::UV);
    if (!uv) {
      uv = Manager()->CreateLayerElement<LayerElementUV>("");
      if (uv) layer->SetElementOf(eKindDiffuse, uv, ChannelSlot::UV);
    }
    if (uv && uv->Mapping() == eByPolygonVertex && uv->Reference() == eIndexToDirect) {
      BulkVector<int>& indices = uv->IndexArray();
      // The corner is already in polygonVertices_, so the last entry is its own; earlier corners
      // given no UV index get 0.
      indices.resize(polygonVertices_.size(), 0);
      indices.back() = uvIndex;
    }
  }
  ++polygons_.back().size;
}

bool KFbxMesh::AppendPolygons(BulkVector<int>&& corners, const BulkVector<int>& sizes) {
  size_t total = 0;
  // All sizes are checked before anything changes, so a false return leaves both the mesh and the
  // caller's corners as they were.
  for (const int size : sizes) {
    if (size < 0) return false;
    total += static_cast<size_t>(size);
  }
  if (total != corners.size()) return false;
  if (LayerCount() == 0) AddLayer();
  polygons_.reserve(polygons_.size() + sizes.size());
  // Ranges continue after the existing corners: with 6 present, sizes {3, 4} start at 6 and 9.
  int first = static_cast<int>(polygonVertices_.size());
  for (const int size : sizes) {
    polygons_.push_back(KFbxPolygon{first, size, 0});
    first += size;
  }
  // An empty mesh takes over the caller's array without copying; otherwise the corners are copied
  // to the end.
  if (polygonVertices_.empty()) {
    polygonVertices_ = std::move(corners);
  } else {
    polygonVertices_.insert(polygonVertices_.end(), corners.begin(), corners.end());
  }
  return true;
}

int KFbxMesh::PolygonSize(int polygon) const {
  if (polygon < 0 || polygon >= PolygonCount()) return -1;
  return polygons_[static_cast<size_t>(polygon)].size;
}

int KFbxMesh::PolygonVertex(int polygon, int corner) const {
  if (polygon < 0 || polygon >= PolygonCount()) return -1;
  const KFbxPolygon& p = polygons_[static_cast<size_t>(polygon)];
  // Checked against this polygon's own size, since a larger corner would read into the next
  // polygon's range.
  if (corner < 0 || corner >= p.size) return -1;
  return polygonVertices_[static_cast<size_t>(p.first + corner)];
}

}  // namespace rigloft
