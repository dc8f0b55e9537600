// Mesh content records of the FBX 6.1 document: vertices, polygons, layer
// elements and layers, written inside the mesh node's "Model" record.
#include <utility>
#include <vector>

#include "fbxio/Fbx6Records.h"
#include "fbxio/LayerNames.h"
#include "fbxio/MeshLayers.h"
#include "fbxio/RecordValues.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

void WriteInts(KFbx& s, const char* name, const std::vector<int>& values) {
  s.BeginRecord(name);
  for (int v : values) s.WriteInt(v);
  s.EndRecord();
}

void EndElementBlock(KFbx& s) {
  s.EndBlock();
  s.EndRecord();
}

}  // namespace

void WriteMeshContent(KFbx& s, const KFbxMesh& mesh) {
  const std::vector<Double4>& points = mesh.ControlPoints();
  if (points.empty()) return;

  const Matrix44& m = mesh.Pivot();
  s.BeginRecord("Vertices");
  for (const Double4& p : points) {
    for (int c = 0; c < 3; ++c) s.WriteDouble(p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c]);
  }
  s.EndRecord();

  const std::vector<KFbxPolygon>& polygons = mesh.Polygons();
  const std::vector<int>& polygonVertices = mesh.PolygonVertices();
  if (!polygons.empty()) {
    s.BeginRecord("PolygonVertexIndex");
    // The last corner of each polygon is the entry before the next polygon's
    // first one; the last polygon's is the list's final entry.
    size_t next = 1;
    const size_t count = polygonVertices.size();
    const size_t polygonCount = polygons.size();
    for (size_t i = 0; i < count; ++i) {
      while (next < polygonCount && static_cast<size_t>(polygons[next].first) < i + 1) ++next;
      const bool last = i + 1 == count || (next < polygonCount && static_cast<size_t>(polygons[next].first) == i + 1);
      const int v = polygonVertices[i];
      s.WriteInt(last ? ~v : v);
    }
    s.EndRecord();
  }
  if (!mesh.Edges().empty()) WriteInts(s, "Edges", mesh.Edges());
  IntRecord(s, "GeometryVersion", 124);

  TypedIndexTable typed;
  const KFbxNode* node = mesh.Node();
  const int layers = mesh.LayerCount();

  // Normals.
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementNormal*>(mesh.LayerAt(l)->ElementOf(eKindNormals));
    if (!e) continue;
    const int index = ordinal++;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementNormal", index, *e);
    s.BeginRecord("Normals");
    for (const Double4& n : e->DirectArray()) {
      s.WriteDouble(n[0]);
      s.WriteDouble(n[1]);
      s.WriteDouble(n[2]);
    }
    s.EndRecord();
    EndElementBlock(s);
  }
  // Vertex colours.
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementColor*>(mesh.LayerAt(l)->ElementOf(eKindVertexColors));
    if (!e) continue;
    const int index = ordinal++;
    if (e->Reference() == eIndex) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementColor", index, *e);
    s.BeginRecord("Colors");
    for (const KFbxColor& c : e->DirectArray()) {
      s.WriteDouble(c.red);
      s.WriteDouble(c.green);
      s.WriteDouble(c.blue);
      s.WriteDouble(c.alpha);
    }
    for (const uint32_t rgba : e->PackedArray()) {
      for (int component = 0; component < 4; ++component) s.WriteDouble(LayerElementColor::PackedComponent(rgba, component));
    }
    s.EndRecord();
    if (e->Reference() == eIndexToDirect) WriteInts(s, "ColorIndex", e->IndexArray());
    EndElementBlock(s);
  }
  // UV sets, channel by channel.
  for (int c = 0; c < kTextureChannelCount; ++c) {
    const int channel = TextureChannelValueAt(c);
    int written = 0;
    for (int l = 0; l < layers; ++l) {
      auto* e = static_cast<const LayerElementUV*>(mesh.LayerAt(l)->ElementOf(channel, ChannelSlot::UV));
      if (!e || e->Reference() == eIndex) continue;
      const int index = written++;
      typed.Record(e, index);
      BeginLayerElement(s, UVRecordName(c), index, *e);
      s.BeginRecord("UV");
      for (const Double2& uv : e->DirectArray()) {
        s.WriteDouble(uv[0]);
        s.WriteDouble(uv[1]);
      }
      s.EndRecord();
      if (e->Reference() == eIndexToDirect) WriteInts(s, "UVIndex", e->IndexArray());
      EndElementBlock(s);
    }
  }
  // Materials.
  const int materialClass = KFbxSdkManager::ClassIdOf("KFbxSurfaceMaterial");
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementMaterial*>(mesh.LayerAt(l)->ElementOf(eKindMaterials));
    if (!e) continue;
    const int index = ordinal++;
    if (e->Reference() == eDirect) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementMaterial", index, *e);
    WriteInts(s, "Materials", WrittenObjectIndices(*e, e->DirectArray(), node, materialClass, e->Mapping() == eAllSame));
    EndElementBlock(s);
  }
  // Textures, channel by channel.
  const int textureClass = KFbxSdkManager::ClassIdOf("KFbxTexture");
  for (int c = 0; c < kTextureChannelCount; ++c) {
    const int channel = TextureChannelValueAt(c);
    for (int l = 0, ordinal = 0; l < layers; ++l) {
      auto* e = static_cast<const LayerElementTexture*>(mesh.LayerAt(l)->ElementOf(channel));
      if (!e) continue;
      const int index = ordinal++;
      if (e->Reference() == eDirect) continue;
      typed.Record(e, index);
      BeginLayerElement(s, TextureRecordName(c), index, *e);
      s.WriteStringRecord("BlendMode", BlendModeName(e->Blend()));
      s.BeginRecord("TextureAlpha");
      s.WriteDouble(e->Alpha());
      s.EndRecord();
      WriteInts(s, "TextureId", WrittenObjectIndices(*e, e->DirectArray(), node, textureClass, false));
      EndElementBlock(s);
    }
  }

  WriteLayerBlocks(s, mesh, typed);
}

}  // namespace rigloft
