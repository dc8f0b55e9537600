// What the 6.1 and 7.4 writers write alike of a mesh's layers: the head of
// each layer element block, the material and texture indices as readers
// count them, and the "Layer" blocks that tie elements to layers. The
// element blocks' own arrays differ between the formats (values or arrays).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/KFbxTypes.h"

namespace rigloft {

class KFbx;
class KFbxMesh;
class KFbxNode;
class KFbxObject;
class LayerElement;

// Typed indexes of the element blocks written for one geometry (a handful:
// searched in order); an element that was not written answers 0.
class TypedIndexTable {
 public:
  void Record(const LayerElement* element, int index);
  int Lookup(const LayerElement* element) const;

 private:
  std::vector<std::pair<const LayerElement*, int>> entries_;
};

// Whether an element is left out because it holds nothing: a normal, UV or
// colour element without values, or a material or texture element without
// indices (what a mesh without polygons gives them). Such a block maps
// nothing, and strict readers refuse a file that holds one; both writers
// leave it out, and its entry in the "Layer" blocks with it. Elements left
// out for their reference mode are not this: they keep their entries.
bool LeftOutAsEmpty(const LayerElement& element);

// Opens an element block: the record with its typed index, "Version" 101,
// "Name", the mapping and reference texts. The caller writes the arrays and
// closes the block.
void BeginLayerElement(KFbx& stream, const char* record, int typedIndex, const LayerElement& element);

// Material or texture indices as written: with IndexToDirect, the position
// of the referenced object among the node's sources of that class (the
// order of its connections, which readers index by; -1 where it is not
// there); otherwise the stored index. With firstOnly, one value (the
// first): what an AllSame element holds.
BulkVector<int32_t> WrittenObjectIndices(const LayerElement& element, const BulkVector<KFbxObject*>& direct,
                                          const KFbxNode* node, int objectClass, bool firstOnly);

// The "Layer" blocks of a mesh: layers with nothing to name (empty, or
// holding only elements left out as empty) are skipped and the numbers
// close up; each names its elements by type and typed index.
void WriteLayerBlocks(KFbx& stream, const KFbxMesh& mesh, const TypedIndexTable& typed);

}  // namespace rigloft
