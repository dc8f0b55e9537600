#include "fbxio/MeshLayers.h"

#include "fbxio/LayerNames.h"
#include "fbxio/RecordValues.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "stream/KFbx.h"

namespace rigloft {

void TypedIndexTable::Record(const LayerElement* element, int index) {
  for (auto& entry : entries_) {
    if (entry.first == element) {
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

bool LeftOutAsEmpty(const LayerElement& e) {
  switch (e.ElementClass()) {
    case LayerElement::eMaterial:
    case LayerElement::eTexture: return e.Reference() != eDirect && e.IndexArray().empty();
    case LayerElement::eNormal: return e.DirectCount() == 0;
    default: return e.Reference() != eIndex && e.DirectCount() == 0;
  }
}

void BeginLayerElement(KFbx& s, const char* record, int typedIndex, const LayerElement& e) {
  s.BeginRecord(record);
  s.WriteInt(typedIndex);
  s.BeginBlock();
  IntRecord(s, "Version", 101);
  s.WriteStringRecord("Name", e.Name().c_str());
  s.WriteStringRecord("MappingInformationType", MappingName(e.Mapping()));
  s.WriteStringRecord("ReferenceInformationType", ReferenceName(e.Reference()));
}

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

}  // namespace rigloft
