#include "fbxio/MeshLayers.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fbxio/LayerNames.h"
#include "fbxio/RecordValues.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

static_assert(sizeof(int) == sizeof(int32_t), "index lists are written as they are held");
static_assert(sizeof(KFbxColor) == 4 * sizeof(double) && sizeof(Double2) == 2 * sizeof(double),
              "colours and UVs are written as they are held");

// Index lists come as the scene holds them (BulkVector) or as computed here.
template <class Ints>
void IntListRecord(KFbx& s, const char* name, const Ints& values) {
  s.BeginRecord(name);
  s.WriteIntList(values.data(), values.size());
  s.EndRecord();
}

// Values first .. first + n - 1 of a list of elements of Width doubles
// each, from element(k, values), which gives element k's Width values: each
// element is made once, however the range cuts it.
template <size_t Width, class Element>
void FillElements(size_t first, size_t n, double* out, const Element& element) {
  double values[Width];
  for (size_t i = first, end = first + n; i < end;) {
    element(i / Width, values);
    for (size_t c = i % Width; c < Width && i < end; ++c, ++i) *out++ = values[c];
  }
}

void EndElementBlock(KFbx& s) {
  s.EndBlock();
  s.EndRecord();
}

// Typed indexes of the element blocks written for one geometry (a handful:
// searched in order); an element that was not written answers 0.
class TypedIndexTable {
 public:
  void Record(const LayerElement* element, int index);
  int Lookup(const LayerElement* element) const;

 private:
  std::vector<std::pair<const LayerElement*, int>> entries_;
};

void TypedIndexTable::Record(const LayerElement* element, int index) {
  for (auto& entry : entries_) {
    if (entry.first == element) {
      // Recording an element again replaces its index, so there is one entry per element and
      // Lookup can stop at the first match.
      entry.second = index;
      return;
    }
  }
  entries_.emplace_back(element, index);
}

int TypedIndexTable::Lookup(const LayerElement* element) const {
  for (const auto& entry : entries_) {
    if (entry.first == element) return entry.second;
  }
  return 0;
}

// Whether an element is left out because it holds nothing: a normal, UV or
// colour element without values, or a material or texture element without
// indices (what a mesh without polygons gives them). Such a block maps
// nothing, and strict readers refuse a file that holds one; both writers
// leave it out, and its entry in the "Layer" blocks with it. Elements left
// out for their reference mode are not this: they keep their entries.
bool LeftOutAsEmpty(const LayerElement& e) {
  switch (e.ElementClass()) {
    case LayerElement::eMaterial:
    case LayerElement::eTexture: return e.Reference() != eDirect && e.IndexArray().empty();
    case LayerElement::eNormal:
    case LayerElement::eTangent:
    case LayerElement::eBinormal: return e.DirectCount() == 0;
    default: return e.Reference() != eIndex && e.DirectCount() == 0;
  }
}

// Opens an element block: the record with its typed index, "Version"
// (101 unless said), "Name", the mapping and reference texts. The caller
// writes the arrays and closes the block.
void BeginLayerElement(KFbx& s, const char* record, int typedIndex, const LayerElement& e, int version = 101) {
  s.BeginRecord(record);
  s.WriteInt(typedIndex);
  s.BeginBlock();
  IntRecord(s, "Version", version);
  s.WriteStringRecord("Name", e.Name().c_str());
  s.WriteStringRecord("MappingInformationType", MappingName(e.Mapping()));
  s.WriteStringRecord("ReferenceInformationType", ReferenceName(e.Reference()));
}

// Material or texture indices as written: with IndexToDirect, the position
// of the referenced object among the node's sources of that class (the
// order of its connections, which readers index by; -1 where it is not
// there); otherwise the stored index. With firstOnly, one value (the
// first): what an AllSame element holds.
BulkVector<int32_t> WrittenObjectIndices(const LayerElement& e, const BulkVector<KFbxObject*>& direct,
                                         const KFbxNode* node, int objectClass, bool firstOnly) {
  const BulkVector<int>& indices = e.IndexArray();
  // Positions are looked up once per direct entry, so the cost per index is
  // one table read.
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
  BulkVector<int32_t> out;
  if (firstOnly) {
    if (!indices.empty()) out.push_back(value(indices.front()));
    return out;
  }
  out.reserve(indices.size());
  for (int stored : indices) out.push_back(value(stored));
  return out;
}

// The "Layer" blocks of a mesh: layers with nothing to name (empty, or
// holding only elements left out as empty) are skipped and the numbers
// close up; each names its elements by type and typed index.
void WriteLayerBlocks(KFbx& s, const KFbxMesh& mesh, const TypedIndexTable& typed) {
  int written = 0;
  std::vector<std::pair<const char*, const LayerElement*>> entries;
  for (int l = 0; l < mesh.LayerCount(); ++l) {
    const KFbxLayer& layer = *mesh.LayerAt(l);
    entries.clear();
    auto entry = [&](const char* type, const LayerElement* e) {
      if (e && !LeftOutAsEmpty(*e)) entries.emplace_back(type, e);
    };
    entry("LayerElementNormal", layer.ElementOf(eKindNormals));
    entry("LayerElementBinormal", layer.ElementOf(eKindBinormals));
    entry("LayerElementTangent", layer.ElementOf(eKindTangents));
    entry("LayerElementMaterial", layer.ElementOf(eKindMaterials));
    for (int c = 0; c < kTextureChannelCount; ++c) {
      entry(TextureRecordName(c), layer.ElementOf(TextureChannelValueAt(c)));
    }
    for (int c = 0; c < kTextureChannelCount; ++c) {
      entry(UVRecordName(c), layer.ElementOf(TextureChannelValueAt(c), ChannelSlot::UV));
    }
    entry("LayerElementColor", layer.ElementOf(eKindVertexColors));
    if (entries.empty()) continue;
    s.BeginRecord("Layer");
    s.WriteInt(written++);
    s.BeginBlock();
    IntRecord(s, "Version", 100);
    for (const auto& [type, e] : entries) {
      s.BeginRecord("LayerElement");
      s.BeginBlock();
      s.WriteStringRecord("Type", type);
      IntRecord(s, "TypedIndex", typed.Lookup(e));
      s.EndBlock();
      s.EndRecord();
    }
    s.EndBlock();
    s.EndRecord();
  }
}

// What tells the direction elements apart in a file: their slot, block
// record, version and the names of their two lists.
struct DirectionRecords {
  int kind;
  const char* record;
  int version;
  const char* values;
};

// The blocks of one kind of direction element (normals, binormals,
// tangents), layer by layer: the directions widened while written, and the
// index list ("<values>Index") when the element has one.
template <class Element>
void WriteDirectionElements(KFbx& s, const KFbxMesh& mesh, TypedIndexTable& typed, const DirectionRecords& r) {
  for (int l = 0, ordinal = 0; l < mesh.LayerCount(); ++l) {
    auto* e = static_cast<const Element*>(mesh.LayerAt(l)->ElementOf(r.kind));
    if (!e) continue;
    const int index = ordinal++;
    if (LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, r.record, index, *e, r.version);
    s.BeginRecord(r.values);
    s.WriteDoubleList(e->VectorCount() * 3, [e](size_t first, size_t n, double* out) {
      FillElements<3>(first, n, out, [e](size_t k, double* v) {
        const Double4 direction = e->VectorAt(k);
        for (int c = 0; c < 3; ++c) v[c] = direction[static_cast<size_t>(c)];
      });
    });
    s.EndRecord();
    if (e->Reference() == eIndexToDirect) IntListRecord(s, (std::string(r.values) + "Index").c_str(), e->IndexArray());
    EndElementBlock(s);
  }
}

}  // namespace

// Lists the file stores in another form than the scene holds them are made
// a piece at a time while written (the stream's made lists), never whole:
// at a million triangles the copies took more memory than the mesh.

void WriteVerticesRecord(KFbx& s, const KFbxMesh& mesh) {
  const BulkVector<Double4>& points = mesh.ControlPoints();
  const Matrix44& m = mesh.Pivot();
  s.BeginRecord("Vertices");
  s.WriteDoubleList(points.size() * 3, [&points, &m](size_t first, size_t n, double* out) {
    FillElements<3>(first, n, out, [&](size_t k, double* v) {
      const Double4& p = points[k];
      for (int c = 0; c < 3; ++c) v[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    });
  });
  s.EndRecord();
}

void WritePolygonVertexIndexRecord(KFbx& s, const KFbxMesh& mesh) {
  const BulkVector<KFbxPolygon>& polygons = mesh.Polygons();
  const BulkVector<int>& corners = mesh.PolygonVertices();
  s.BeginRecord("PolygonVertexIndex");
  s.WriteIntList(corners.size(), [&polygons, &corners](size_t first, size_t n, int32_t* out) {
    // The polygon the first corner is in: the last one starting at or
    // before it (polygons start in order).
    size_t p = static_cast<size_t>(std::upper_bound(polygons.begin(), polygons.end(), first,
                                                    [](size_t corner, const KFbxPolygon& polygon) {
                                                      return corner < static_cast<size_t>(polygon.first);
                                                    }) -
                                   polygons.begin());
    for (size_t i = first; i < first + n; ++i) {
      while (p < polygons.size() && static_cast<size_t>(polygons[p].first) <= i) ++p;
      // p is now the polygon after corner i's: i ends its polygon when
      // the next one starts right after it, or it is the last corner.
      const size_t next = p < polygons.size() ? static_cast<size_t>(polygons[p].first) : corners.size();
      const bool ends = p > 0 && i + 1 == next;
      *out++ = ends ? ~corners[i] : corners[i];
    }
  });
  s.EndRecord();
}

void WriteEdgesRecord(KFbx& s, const KFbxMesh& mesh) {
  if (!mesh.Edges().empty()) IntListRecord(s, "Edges", mesh.Edges());
}

void WriteLayers(KFbx& s, const KFbxMesh& mesh, const KFbxNode* node) {
  TypedIndexTable typed;
  const int layers = mesh.LayerCount();

  WriteDirectionElements<LayerElementNormal>(s, mesh, typed, {eKindNormals, "LayerElementNormal", 101, "Normals"});
  WriteDirectionElements<LayerElementBinormal>(s, mesh, typed,
                                               {eKindBinormals, "LayerElementBinormal", 102, "Binormals"});
  WriteDirectionElements<LayerElementTangent>(s, mesh, typed, {eKindTangents, "LayerElementTangent", 102, "Tangents"});
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementColor*>(mesh.LayerAt(l)->ElementOf(eKindVertexColors));
    if (!e) continue;
    const int index = ordinal++;
    if (e->Reference() == eIndex || LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementColor", index, *e);
    // Colours and UVs held as doubles are written from where they are;
    // packed ones are widened while written.
    s.BeginRecord("Colors");
    if (e->PackedArray().empty()) {
      s.WriteDoubleList(e->DirectArray().empty() ? nullptr : &e->DirectArray().front().red,
                        e->DirectArray().size() * 4);
    } else {
      s.WriteDoubleList(e->ColorCount() * 4, [e](size_t first, size_t n, double* out) {
        FillElements<4>(first, n, out, [e](size_t k, double* v) {
          const KFbxColor c = e->ColorAt(k);
          v[0] = c.red;
          v[1] = c.green;
          v[2] = c.blue;
          v[3] = c.alpha;
        });
      });
    }
    s.EndRecord();
    if (e->Reference() == eIndexToDirect) IntListRecord(s, "ColorIndex", e->IndexArray());
    EndElementBlock(s);
  }
  for (int c = 0; c < kTextureChannelCount; ++c) {
    const int channel = TextureChannelValueAt(c);
    int written = 0;
    for (int l = 0; l < layers; ++l) {
      auto* e = static_cast<const LayerElementUV*>(mesh.LayerAt(l)->ElementOf(channel, ChannelSlot::UV));
      if (!e || e->Reference() == eIndex || LeftOutAsEmpty(*e)) continue;
      const int index = written++;
      typed.Record(e, index);
      BeginLayerElement(s, UVRecordName(c), index, *e);
      s.BeginRecord("UV");
      if (e->PackedArray().empty()) {
        s.WriteDoubleList(e->DirectArray().empty() ? nullptr : e->DirectArray().front().data(),
                          e->DirectArray().size() * 2);
      } else {
        s.WriteDoubleList(e->UVCount() * 2, [e](size_t first, size_t n, double* out) {
          FillElements<2>(first, n, out, [e](size_t k, double* v) {
            const Double2 uv = e->UVAt(k);
            v[0] = uv[0];
            v[1] = uv[1];
          });
        });
      }
      s.EndRecord();
      if (e->Reference() == eIndexToDirect) IntListRecord(s, "UVIndex", e->IndexArray());
      EndElementBlock(s);
    }
  }
  const int materialClass = KFbxSdkManager::ClassIdOf("KFbxSurfaceMaterial");
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementMaterial*>(mesh.LayerAt(l)->ElementOf(eKindMaterials));
    if (!e) continue;
    const int index = ordinal++;
    if (e->Reference() == eDirect || LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementMaterial", index, *e);
    IntListRecord(s, "Materials",
                  WrittenObjectIndices(*e, e->DirectArray(), node, materialClass, e->Mapping() == eAllSame));
    EndElementBlock(s);
  }
  // An AllSame texture element holds one index. 7.4 files write that one,
  // as they do a material element's; 6.1 files have always held every
  // stored index there, and keep doing so.
  const bool oneTextureIdForAllSame = s.IsVersion7();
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
      DoubleRecord(s, "TextureAlpha", e->Alpha());
      IntListRecord(s, "TextureId",
                    WrittenObjectIndices(*e, e->DirectArray(), node, textureClass,
                                         oneTextureIdForAllSame && e->Mapping() == eAllSame));
      EndElementBlock(s);
    }
  }

  WriteLayerBlocks(s, mesh, typed);
}

}  // namespace rigloft
