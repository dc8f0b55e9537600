#include "tools/rigloft/VerifyGeometry.h"

#include <cmath>
#include <set>
#include <utility>

namespace rigloft::verify {

// A kind of layer element, told by the names of its lists: values of a
// width (0 for the material and texture elements, which hold indices only)
// and the index list.
struct GeometryChecks::Kind {
  const char* values;  // null: indices only
  const char* index;
  uint64_t width;
  const char* entries;  // what the values are, in messages
};

namespace {

const GeometryChecks::Kind kKinds[] = {
    {"UV", "UVIndex", 2, "UVs"},
    {"Colors", "ColorIndex", 4, "colours"},
    {"Normals", "NormalsIndex", 3, "normals"},
    {"Binormals", "BinormalsIndex", 3, "binormals"},
    {"Tangents", "TangentsIndex", 3, "tangents"},
    {nullptr, "Materials", 0, "materials"},
    {nullptr, "TextureId", 0, "textures"},
};

// The kind whose values or index list is named so; isIndex tells which.
const GeometryChecks::Kind* KindOf(const std::string& list, bool& isIndex) {
  for (const GeometryChecks::Kind& k : kKinds) {
    if ((k.values && list == k.values) || list == k.index) {
      isIndex = list == k.index;
      return &k;
    }
  }
  return nullptr;
}

// Values in a list: an array's elements, or one for each number (6.1 lists
// are runs of numbers).
uint64_t CountOf(const FbxValue& v) {
  if (v.IsArray()) return v.ArraySize();
  return v.IsNumber() || v.IsInteger() ? 1 : 0;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void GeometryChecks::Note(uint64_t position, const std::string& what, bool ownRule) {
  Found& slot = ownRule ? own_ : need_;
  if (slot.found && slot.position <= position) return;
  slot = {true, position, what};
}

void GeometryChecks::BeginRecord(const std::string& name, uint64_t position) {
  path_.push_back(name);
  position_ = position;
  valueIndex_ = 0;
  list_ = List::kNone;
  const size_t depth = path_.size();
  const bool inObjects = path_[0] == "Objects";
  if (depth == 1 && name == "GlobalSettings") {
    Count& c = present_[name];
    if (c.count++ == 0) c.position = position;
  }
  if (depth == 2 && inObjects) {
    Count& c = present_[name];
    if (c.count++ == 0) c.position = position;
    mesh_ = Mesh();
    mesh_.record = name;
    mesh_.position = position;
  }
  if (depth == 2 && path_[0] == "Definitions" && name == "ObjectType") {
    objectType_.clear();
    objectTypePosition_ = position;
  }
  if (!inObjects || depth < 3) return;
  if (depth == 3 && name.rfind("LayerElement", 0) == 0) {
    mesh_.elements.emplace_back();
    mesh_.elements.back().record = name;
    mesh_.elements.back().position = position;
  }
  if (depth == 3 && name == "Vertices") mesh_.hasVertices = true;
  if (depth == 3 && name == "PolygonVertexIndex") mesh_.hasPolygons = true;
  if (depth == 4 && path_[2].rfind("LayerElement", 0) == 0 && !mesh_.elements.empty()) {
    bool isIndex = false;
    if (const Kind* kind = KindOf(name, isIndex)) {
      Element& e = mesh_.elements.back();
      e.kind = kind;
      (isIndex ? e.hasIndex : e.hasValues) = true;
      list_ = isIndex ? List::kIndex : List::kValues;
    }
  }
  if (depth == 4 && path_[2] == "Layer" && name == "LayerElement") {
    mesh_.entries.emplace_back();
    mesh_.entries.back().position = position;
  }
}

void GeometryChecks::Take(const FbxValue& v, size_t index) {
  const size_t depth = path_.size();
  if (depth == 3 && path_[0] == "Definitions" && path_[1] == "ObjectType" && path_[2] == "Count" && index == 0 &&
      v.IsInteger() && !objectType_.empty())
    declared_[objectType_] = {v.integer, objectTypePosition_};
  if (depth == 2 && path_[0] == "Definitions" && path_[1] == "ObjectType" && index == 0 && v.type == 'S')
    objectType_ = v.Text();
  if (path_[0] != "Objects" || depth < 2) return;
  if (depth == 2) {
    if (mesh_.name.empty() && v.type == 'S') mesh_.name = v.Text();
    return;
  }
  const std::string& child = path_[2];
  if (depth == 3 && child == "Vertices") mesh_.vertexValues += CountOf(v);
  if (depth == 3 && child == "PolygonVertexIndex") {
    mesh_.polygonVertices += CountOf(v);
    if (v.IsArray()) {
      for (size_t i = 0, n = v.ArraySize(); i < n; ++i) mesh_.polygons += v.NumberAt(i) < 0 ? 1 : 0;
    } else if (v.IsInteger() || v.IsNumber()) {
      mesh_.polygons += (v.IsInteger() ? v.integer < 0 : v.number < 0) ? 1 : 0;
    }
  }
  const bool element = child.rfind("LayerElement", 0) == 0 && !mesh_.elements.empty();
  if (depth == 3 && element && index == 0 && v.IsInteger()) mesh_.elements.back().typedIndex = v.integer;
  if (depth == 4 && element) {
    Element& e = mesh_.elements.back();
    if (path_[3] == "MappingInformationType" && v.type == 'S') e.mapping = v.Text();
    if (path_[3] == "ReferenceInformationType" && v.type == 'S') e.reference = v.Text();
    if (list_ == List::kValues) e.values += CountOf(v);
    if (list_ == List::kIndex) {
      e.indices += CountOf(v);
      const auto see = [&e](int64_t i) {
        if (e.highestIndex < e.lowestIndex) {
          e.lowestIndex = e.highestIndex = i;
          return;
        }
        if (i < e.lowestIndex) e.lowestIndex = i;
        if (i > e.highestIndex) e.highestIndex = i;
      };
      if (v.IsArray()) {
        for (size_t i = 0, n = v.ArraySize(); i < n; ++i) see(v.IntegerAt(i));
      } else if (v.IsInteger()) {
        see(v.integer);
      } else if (v.IsNumber()) {
        // A number no integer holds is no index: seen as one below zero.
        const bool whole = std::isfinite(v.number) && std::fabs(v.number) < 9.0e18;
        see(whole ? static_cast<int64_t>(v.number) : -1);
      }
    }
  }
  if (depth == 5 && child == "Layer" && path_[3] == "LayerElement" && !mesh_.entries.empty() && index == 0) {
    LayerEntry& entry = mesh_.entries.back();
    if (path_[4] == "Type" && v.type == 'S') entry.type = v.Text();
    if (path_[4] == "TypedIndex" && v.IsInteger()) entry.typedIndex = v.integer;
  }
}

void GeometryChecks::EndRecord() {
  if (path_.size() == 2 && path_[0] == "Objects") {
    // A 6.1 mesh lives in its Model: that Model is the file's geometry.
    if (mesh_.record == "Model" && mesh_.hasVertices) {
      Count& c = present_["Geometry"];
      if (c.count++ == 0) c.position = mesh_.position;
    }
    if (mesh_.hasVertices || mesh_.hasPolygons || !mesh_.elements.empty()) CheckMesh();
    mesh_ = Mesh();
  }
  path_.pop_back();
  list_ = List::kNone;
}

// Meshes are checked in file order, so once a fault is noted nothing later
// can come first: the checks stop there (and a file of many elements and a
// long name costs no message per element).
void GeometryChecks::CheckMesh() {
  if (need_.found) return;
  for (const Element& e : mesh_.elements) {
    CheckElement(e);
    if (need_.found) return;
  }
  // A Layer entry naming no element: readers pass over it (assimp writes one
  // for normals it does not write); our writer never does.
  if (own_.found) return;
  std::set<std::pair<std::string, int64_t>> held;
  for (const Element& e : mesh_.elements) held.emplace(e.record, e.typedIndex);
  for (const LayerEntry& entry : mesh_.entries) {
    if (held.count({entry.type, entry.typedIndex})) continue;
    return Note(entry.position,
                "Objects/" + mesh_.record + "/Layer/LayerElement of \"" + mesh_.name + "\": names " + entry.type + " " +
                    std::to_string(entry.typedIndex) + ", which the mesh does not hold",
                true);
  }
}

void GeometryChecks::CheckElement(const Element& e) {
  if (!e.kind) return;  // an element of another kind: not checked
  const Kind& k = *e.kind;
  const auto fault = [&](const std::string& what) {
    Note(e.position, "Objects/" + mesh_.record + "/" + e.record + " " + std::to_string(e.typedIndex) + " of \"" +
                         mesh_.name + "\": " + what);
  };
  const uint64_t polygons = mesh_.polygons, corners = mesh_.polygonVertices, vertices = mesh_.vertexValues / 3;
  // What the mapping asks for: how many, and of what (for messages); a
  // mapping it does not know is not counted.
  bool counted = true;
  uint64_t wanted = 0;
  std::string of;
  if (e.mapping == "ByPolygonVertex") {
    wanted = corners, of = Plural(corners, "polygon vertex", "polygon vertices");
  } else if (e.mapping == "ByPolygon") {
    wanted = polygons, of = Plural(polygons, "polygon", "polygons");
  } else if (e.mapping == "ByVertice" || e.mapping == "ByVertex" || e.mapping == "ByControlPoint") {
    wanted = vertices, of = Plural(vertices, "vertex", "vertices");
  } else if (e.mapping == "AllSame") {
    wanted = 1, of = "all polygons alike";
  } else {
    counted = false;
  }
  const auto mesh = [polygons] { return "the mesh has " + Plural(polygons, "polygon", "polygons"); };

  if (!k.values) {
    if (e.indices == 0) return fault(std::string(k.index) + " holds no values (" + mesh() + ")");
    if (e.mapping == "ByPolygon" && e.indices != polygons)
      fault(std::string(k.index) + " has " + Plural(e.indices, "entry", "entries") + " for " + of);
    return;
  }
  if (!e.hasValues) return fault(std::string("has no ") + k.values);
  if (e.values == 0) return fault(std::string(k.values) + " holds no values (" + mesh() + ")");
  if (e.values % k.width != 0)
    return fault(std::string(k.values) + " holds " + std::to_string(e.values) + " numbers, no whole number of " +
                 k.entries + " (" + std::to_string(k.width) + " numbers each)");
  const uint64_t entries = e.values / k.width;
  if (e.reference == "IndexToDirect" || e.reference == "Index") {
    if (!e.hasIndex) return fault("is " + e.reference + " without " + k.index);
    if (counted && e.indices != wanted)
      return fault(std::string(k.index) + " has " + Plural(e.indices, "entry", "entries") + " for " + of);
    if (e.indices > 0 && (e.lowestIndex < 0 || static_cast<uint64_t>(e.highestIndex) >= entries)) {
      const int64_t bad = e.lowestIndex < 0 ? e.lowestIndex : e.highestIndex;
      fault(std::string(k.index) + " holds the index " + std::to_string(bad) + ", outside the " +
            std::to_string(entries) + " " + k.entries);
    }
    return;
  }
  if (counted && e.mapping != "AllSame" && entries != wanted)
    fault(std::string(k.values) + " holds " + std::to_string(entries) + " " + k.entries + " for " + of);
}

bool GeometryChecks::Finish(bool ownRules) {
  // Readers take the objects as they come and no count for them: other
  // writers' counts often disagree (Blender's and assimp's NodeAttribute
  // counts do), so this is a rule of our files only.
  if (ownRules && !declared_.empty()) {
    for (const auto& [type, declared] : declared_) {
      const auto found = present_.find(type);
      const int64_t present = found == present_.end() ? 0 : found->second.count;
      if (present != declared.count)
        Note(declared.position,
             "Definitions/ObjectType \"" + type + "\": declares " + std::to_string(declared.count) +
                 ", the file holds " + std::to_string(present),
             true);
    }
    for (const auto& [type, present] : present_)
      if (!declared_.count(type))
        Note(present.position,
             "Objects/" + type + ": " + Plural(static_cast<uint64_t>(present.count), "record", "records") +
                 " of a type \"Definitions\" does not declare",
             true);
  }
  const bool own = ownRules && own_.found && (!need_.found || own_.position < need_.position);
  if (!own && !need_.found) return false;
  const Found& kept = own ? own_ : need_;
  faultPosition_ = kept.position;
  fault_ = kept.what;
  ownRule_ = own;
  return true;
}

}  // namespace rigloft::verify
