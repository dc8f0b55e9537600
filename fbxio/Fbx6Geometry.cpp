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

// Index lists come as the scene holds them (BulkVector) or as computed here.
template <class Ints>
void WriteInts(KFbx& s, const char* name, const Ints& values) {
  s.BeginRecord(name);
  s.WriteInts(values.data(), values.size());
  s.EndRecord();
}

// Closes the block and the record that BeginLayerElement leaves open, the inner one first.
void EndElementBlock(KFbx& s) {
  s.EndBlock();
  s.EndRecord();
}

}  // namespace

// A mesh without control points writes nothing here, not even its version or layers. Otherwise the
// layer elements come first and the layers that refer to them last.
void WriteMeshContent(KFbx& s, const KFbxMesh& mesh) {
  const BulkVector<Double4>& points = mesh.ControlPoints();
  if (points.empty()) return;

  const Matrix44& m = mesh.Pivot();
  s.BeginRecord("Vertices");
  ValueListPieces<double> vertices(s);
  for (const Double4& p : points) {
    // Bakes the pivot into the positions, with the point as a row vector and m[3] as the
    // translation: with no rotation or scale and m[3][0] = 2, x = 1 is written as 3.
    for (int c = 0; c < 3; ++c) vertices.Add(p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c]);
  }
  vertices.Finish();
  s.EndRecord();

  const BulkVector<KFbxPolygon>& polygons = mesh.Polygons();
  const BulkVector<int>& polygonVertices = mesh.PolygonVertices();
  if (!polygons.empty()) {
    s.BeginRecord("PolygonVertexIndex");
    // The last corner of each polygon is the entry before the next polygon's
    // first one; the last polygon's is the list's final entry.
    size_t next = 1;
    ValueListPieces<int32_t> indices(s);
    const size_t count = polygonVertices.size();
    const size_t polygonCount = polygons.size();
    // With polygons starting at 0 and 3 and seven corners, corner 2 ends the first polygon because
    // the next starts at 3. At corner 3 next moves past the last polygon, so only the test against
    // count can end the second one, at corner 6.
    for (size_t i = 0; i < count; ++i) {
      while (next < polygonCount && static_cast<size_t>(polygons[next].first) < i + 1) ++next;
      const bool last = i + 1 == count || (next < polygonCount && static_cast<size_t>(polygons[next].first) == i + 1);
      const int v = polygonVertices[i];
      // ~v is -v - 1, so vertex 0 becomes -1. Plain negation would leave 0 unchanged and lose the
      // end of the polygon.
      indices.Add(last ? ~v : v);
    }
    indices.Finish();
    s.EndRecord();
  }
  if (!mesh.Edges().empty()) WriteInts(s, "Edges", mesh.Edges());
  IntRecord(s, "GeometryVersion", 124);

  // Remembers the index each written element got. The loops below fill it and WriteLayerBlocks
  // reads it, so an element that is written but not recorded here would be unknown to the layers.
  TypedIndexTable typed;
  const KFbxNode* node = mesh.Node();
  const int layers = mesh.LayerCount();

  // Normals.
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementNormal*>(mesh.LayerAt(l)->ElementOf(eKindNormals));
    if (!e) continue;
    // The number is taken before the test for emptiness, so an element left out still uses one up:
    // of three with the second empty, the written ones are 0 and 2.
    const int index = ordinal++;
    if (LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementNormal", index, *e);
    s.BeginRecord("Normals");
    ValueListPieces<double> normals(s);
    for (const Double4& n : e->DirectArray()) {
      normals.Add(n[0]);
      normals.Add(n[1]);
      normals.Add(n[2]);
    }
    // Directly held and packed normals go into the same list, one after the other; an empty array
    // adds nothing.
    for (const LayerElementNormal::PackedNormal& n : e->PackedArray()) {
      normals.Add(n[0]);
      normals.Add(n[1]);
      normals.Add(n[2]);
    }
    normals.Finish();
    s.EndRecord();
    EndElementBlock(s);
  }
  // Vertex colours.
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementColor*>(mesh.LayerAt(l)->ElementOf(eKindVertexColors));
    if (!e) continue;
    const int index = ordinal++;
    if (e->Reference() == eIndex || LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementColor", index, *e);
    s.BeginRecord("Colors");
    static_assert(sizeof(KFbxColor) == 4 * sizeof(double), "colours are runs of four doubles");
    // The colours go out as one run of doubles starting at the first one's red, which relies on
    // the size asserted above. The test for emptiness is needed because front() on an empty array
    // is undefined.
    if (!e->DirectArray().empty()) s.WriteDoubles(&e->DirectArray().front().red, e->DirectArray().size() * 4);
    ValueListPieces<double> packed(s);
    for (const uint32_t rgba : e->PackedArray()) {
      for (int component = 0; component < 4; ++component) packed.Add(LayerElementColor::PackedComponent(rgba, component));
    }
    packed.Finish();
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
      if (!e || e->Reference() == eIndex || LeftOutAsEmpty(*e)) continue;
      // UV sets are numbered by what is written, separately in each channel: if the first of three
      // is left out, the others become 0 and 1, without the gaps the normals can have.
      const int index = written++;
      typed.Record(e, index);
      BeginLayerElement(s, UVRecordName(c), index, *e);
      s.BeginRecord("UV");
      if (!e->DirectArray().empty()) s.WriteDoubles(e->DirectArray().front().data(), e->DirectArray().size() * 2);
      ValueListPieces<double> packed(s);
      for (const LayerElementUV::PackedUV& uv : e->PackedArray()) {
        const Double2 widened = LayerElementUV::Widened(uv);
        packed.Add(widened[0]);
        packed.Add(widened[1]);
      }
      packed.Finish();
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
    // The values written below are indices, so an element with direct references is left out,
    // where colours and UVs leave out the eIndex ones instead. Its number is already used up.
    if (e->Reference() == eDirect || LeftOutAsEmpty(*e)) continue;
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
      if (e->Reference() == eDirect || LeftOutAsEmpty(*e)) continue;
      typed.Record(e, index);
      BeginLayerElement(s, TextureRecordName(c), index, *e);
      s.WriteStringRecord("BlendMode", BlendModeName(e->Blend()));
      s.BeginRecord("TextureAlpha");
      s.WriteDouble(e->Alpha());
      s.EndRecord();
      // Textures pass false as the last argument even when they are mapped eAllSame, while the
      // materials above pass the result of that test.
      WriteInts(s, "TextureId", WrittenObjectIndices(*e, e->DirectArray(), node, textureClass, false));
      EndElementBlock(s);
    }
  }

  // Has to follow all the element loops, since typed is complete only now.
  WriteLayerBlocks(s, mesh, typed);
}

}  // namespace rigloft
