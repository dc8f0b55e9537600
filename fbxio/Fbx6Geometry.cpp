// Mesh content records of the FBX 6.1 document: vertices, polygons, layer
// elements and layers, written inside the mesh node's "Model" record.
#include <utility>
#include <vector>

#include "fbxio/Fbx6Records.h"
#include "fbxio/LayerNames.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

void IntRecord(KFbx& s, const char* name, int value) {
  s.BeginRecord(name);
  s.WriteInt(value);
  s.EndRecord();
}

void WriteInts(KFbx& s, const char* name, const std::vector<int>& values) {
  s.BeginRecord(name);
  for (int v : values) s.WriteInt(v);
  s.EndRecord();
}

// Typed indexes of the element blocks written for one geometry; an element
// that was not written answers 0.
class TypedIndexTable {
 public:
  void Record(const LayerElement* element, int index) {
    for (auto& entry : entries_) {
      if (entry.first == element) {
        entry.second = index;
        return;
      }
    }
    entries_.emplace_back(element, index);
  }
  int Lookup(const LayerElement* element) const {
    for (const auto& entry : entries_) {
      if (entry.first == element) return entry.second;
    }
    return 0;
  }

 private:
  std::vector<std::pair<const LayerElement*, int>> entries_;
};

void BeginElementBlock(KFbx& s, const char* record, int typedIndex, const LayerElement& e) {
  s.BeginRecord(record);
  s.WriteInt(typedIndex);
  s.BeginBlock();
  IntRecord(s, "Version", 101);
  s.WriteStringRecord("Name", e.Name().c_str());
  s.WriteStringRecord("MappingInformationType", MappingName(e.Mapping()));
  s.WriteStringRecord("ReferenceInformationType", ReferenceName(e.Reference()));
}

void EndElementBlock(KFbx& s) {
  s.EndBlock();
  s.EndRecord();
}

// Written material or texture indices: with IndexToDirect, the position of
// the referenced object among the node's sources of that class (-1 when it is
// not there); otherwise the stored index. Positions are looked up once per
// direct entry, so the cost per index is one table read.
void WriteObjectIndices(KFbx& s, const char* record, const LayerElementOf<KFbxObject*, LayerElement::eMaterial>* m,
                        const LayerElementOf<KFbxObject*, LayerElement::eTexture>* t, const KFbxNode* node,
                        int objectClass, bool allSame) {
  const LayerElement& e = m ? static_cast<const LayerElement&>(*m) : static_cast<const LayerElement&>(*t);
  const std::vector<KFbxObject*>& direct = m ? m->DirectArray() : t->DirectArray();
  const std::vector<int>& indices = e.IndexArray();
  std::vector<int> position;
  const bool translate = e.Reference() == eIndexToDirect;
  if (translate) {
    position.assign(direct.size(), -1);
    if (node) {
      const std::vector<KFbxObject*>& connected = node->SourcesOf(objectClass);
      for (size_t i = 0; i < direct.size(); ++i) {
        for (size_t k = 0; k < connected.size(); ++k) {
          if (connected[k] == direct[i]) {
            position[i] = static_cast<int>(k);
            break;
          }
        }
      }
    }
  }
  auto value = [&](int stored) {
    if (!translate || stored == -1) return stored;
    if (stored < 0 || static_cast<size_t>(stored) >= position.size()) return -1;
    return position[static_cast<size_t>(stored)];
  };
  s.BeginRecord(record);
  if (allSame) {
    if (!indices.empty()) s.WriteInt(value(indices.front()));
  } else {
    for (int stored : indices) s.WriteInt(value(stored));
  }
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
    BeginElementBlock(s, "LayerElementNormal", index, *e);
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
    BeginElementBlock(s, "LayerElementColor", index, *e);
    s.BeginRecord("Colors");
    for (const KFbxColor& c : e->DirectArray()) {
      s.WriteDouble(c.red);
      s.WriteDouble(c.green);
      s.WriteDouble(c.blue);
      s.WriteDouble(c.alpha);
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
      BeginElementBlock(s, UVRecordName(c), index, *e);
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
    BeginElementBlock(s, "LayerElementMaterial", index, *e);
    WriteObjectIndices(s, "Materials", e, nullptr, node, materialClass, e->Mapping() == eAllSame);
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
      BeginElementBlock(s, TextureRecordName(c), index, *e);
      s.WriteStringRecord("BlendMode", BlendModeName(e->Blend()));
      s.BeginRecord("TextureAlpha");
      s.WriteDouble(e->Alpha());
      s.EndRecord();
      WriteObjectIndices(s, "TextureId", nullptr, e, node, textureClass, false);
      EndElementBlock(s);
    }
  }

  // Layer blocks; empty layers are skipped and the numbers close up.
  int written = 0;
  for (int l = 0; l < layers; ++l) {
    const KFbxLayer& layer = *mesh.LayerAt(l);
    if (layer.IsEmpty()) continue;
    s.BeginRecord("Layer");
    s.WriteInt(written++);
    s.BeginBlock();
    IntRecord(s, "Version", 100);
    auto entry = [&](const char* type, const LayerElement* e) {
      if (!e) return;
      s.BeginRecord("LayerElement");
      s.BeginBlock();
      s.WriteStringRecord("Type", type);
      IntRecord(s, "TypedIndex", typed.Lookup(e));
      s.EndBlock();
      s.EndRecord();
    };
    entry("LayerElementNormal", layer.ElementOf(eKindNormals));
    entry("LayerElementMaterial", layer.ElementOf(eKindMaterials));
    for (int c = 0; c < kTextureChannelCount; ++c) {
      entry(TextureRecordName(c), layer.ElementOf(TextureChannelValueAt(c)));
    }
    for (int c = 0; c < kTextureChannelCount; ++c) {
      entry(UVRecordName(c), layer.ElementOf(TextureChannelValueAt(c), ChannelSlot::UV));
    }
    entry("LayerElementColor", layer.ElementOf(eKindVertexColors));
    s.EndBlock();
    s.EndRecord();
  }
}

}  // namespace rigloft
