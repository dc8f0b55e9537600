/*
 * Maps type names to base types and to the names written in files. The registry fills itself from
 * a fixed table and hands out KDataType handles that point at its entries, found by name or by
 * position. FileTypeName takes such a handle and searches a second, smaller table, first by name
 * and then by base type.
 */
#include "scene/KDataType.h"

namespace rigloft {

// Folds Enum into Int on both sides before comparing, so Enum against Int gives true, while Int
// against Float and Float against Double stay different.
bool SameValueKind(EBaseType a, EBaseType b) {
  auto norm = [](EBaseType t) { return t == EBaseType::Enum ? EBaseType::Int : t; };
  return norm(a) == norm(b);
}

// Returns a reference, so the none handle needs a string that outlives the call; one static empty
// string serves them all.
const std::string& KDataType::Name() const {
  static const std::string kEmpty;
  return entry_ ? entry_->name : kEmpty;
}

namespace {

// One row of the written-name table: a registered type name, the base type used by the fallback,
// and the text that goes to the file.
struct FileTypeRow {
  const char* dataType;
  EBaseType base;
  const char* fileType;
};

// Order matters: the base-type fallback takes the first row of a base type.
const FileTypeRow kFileTypes[] = {
    {"Action", EBaseType::None, "Action"},
    {"Bool", EBaseType::Bool, "bool"},
    {"Integer", EBaseType::Int, "int"},
    {"Color", EBaseType::Double3, "ColorRGB"},
    {"ColorAndAlpha", EBaseType::Double4, "ColorRGBA"},
    {"Time", EBaseType::Time, "KTime"},
    {"Enum", EBaseType::Enum, "enum"},
    {"Number", EBaseType::Double, "double"},
    {"Vector", EBaseType::Double3, "Vector3D"},
    {"Vector4", EBaseType::Double4, "Vector4D"},
    {"Reference", EBaseType::Reference, "Reference"},
    {"KString", EBaseType::String, "KString"},
    {"object", EBaseType::Reference, "object"},
    {"event", EBaseType::None, "event"},
    {"stringlist", EBaseType::Enum, "stringlist"},
    {"Float", EBaseType::Float, "float"},
    {"charptr", EBaseType::String, "charptr"},
    {"Matrix", EBaseType::Double44, "matrix4x4"},
};

struct StandardType {
  const char* name;
  EBaseType base;
};

// Names here are distinct, so a row's position is its index in KDataTypeRegistry::At: 0 is "Bool",
// 1 is "Integer". Inserting a row in the middle shifts every later index, and a repeated name
// would add no entry.
const StandardType kStandardTypes[] = {
    {"Bool", EBaseType::Bool},
    {"Integer", EBaseType::Int},
    {"Float", EBaseType::Float},
    {"Number", EBaseType::Double},
    {"Vector", EBaseType::Double3},
    {"Vector4", EBaseType::Double4},
    {"Matrix", EBaseType::Double44},
    {"Enum", EBaseType::Enum},
    {"stringlist", EBaseType::Enum},
    {"Time", EBaseType::Time},
    {"Ref", EBaseType::Reference},
    {"Stream", EBaseType::Blob},
    {"KString", EBaseType::String},
    {"charptr", EBaseType::String},
    {"Action", EBaseType::None},
    {"event", EBaseType::None},
    {"Color", EBaseType::Double3},
    {"ColorAndAlpha", EBaseType::Double4},
    {"object", EBaseType::Reference},
    {"Reference", EBaseType::Reference},
    {"Real", EBaseType::Double},
    {"Vector3D", EBaseType::Double3},
    {"Vector4D", EBaseType::Double4},
    {"Translation", EBaseType::Double3},
    {"Rotation", EBaseType::Double3},
    {"Scaling", EBaseType::Double3},
    {"Quaternion", EBaseType::Double4},
    {"Lcl Translation", EBaseType::Double3},
    {"Lcl Rotation", EBaseType::Double3},
    {"Lcl Scaling", EBaseType::Double3},
    {"Lcl Quaternion", EBaseType::Double4},
    {"Matrix Transformation", EBaseType::Double44},
    {"Matrix Translation", EBaseType::Double44},
    {"Matrix Rotation", EBaseType::Double44},
    {"Matrix Scaling", EBaseType::Double44},
    {"Emissive", EBaseType::Double3},
    {"EmissiveFactor", EBaseType::Double},
    {"Ambient", EBaseType::Double3},
    {"AmbientFactor", EBaseType::Double},
    {"Diffuse", EBaseType::Double3},
    {"DiffuseFactor", EBaseType::Double},
    {"NormalMap", EBaseType::Double3},
    {"Bump", EBaseType::Double},
    {"Transparent", EBaseType::Double3},
    {"TransparencyFactor", EBaseType::Double},
    {"Specular", EBaseType::Double3},
    {"SpecularFactor", EBaseType::Double},
    {"Shininess", EBaseType::Double},
    {"Reflection", EBaseType::Double3},
    {"ReflectionFactor", EBaseType::Double},
    {"Intensity", EBaseType::Double},
    {"Cone angle", EBaseType::Double},
    {"Fog", EBaseType::Double},
    {"Shape", EBaseType::Double},
    {"FieldOfView", EBaseType::Double},
    {"FieldOfViewX", EBaseType::Double},
    {"FieldOfViewY", EBaseType::Double},
    {"OpticalCenterX", EBaseType::Double},
    {"OpticalCenterY", EBaseType::Double},
    {"Roll", EBaseType::Double},
    {"Camera Index", EBaseType::Int},
    {"TimeWarp", EBaseType::Double},
    {"Visibility", EBaseType::Double},
    {"Translation UV", EBaseType::Double3},
    {"Scaling UV", EBaseType::Double3},
    {"HSB", EBaseType::Double3},
    {"Orientation", EBaseType::Double3},
    {"Look at", EBaseType::Double3},
    {"Occlusion", EBaseType::Double},
    {"Weight", EBaseType::Double},
    {"IK Reach Translation", EBaseType::Double},
    {"IK Reach Rotation", EBaseType::Double},
};

}  // namespace

// Standard types without a row of their own take the fallback: "Translation" is Double3, whose
// first row is "Color", so it yields "ColorRGB", and "Real" yields "double" through "Number". The
// none handle has base type None and yields "Action". "Stream" is a blob, matches no row and
// yields "unknown".
std::string FileTypeName(const KDataType& type) {
  // Names are unique within a registry, so the exact entry is found by name.
  for (const FileTypeRow& row : kFileTypes) {
    if (type.Name() == row.dataType) return row.fileType;
  }
  for (const FileTypeRow& row : kFileTypes) {
    if (type.BaseType() == row.base) return row.fileType;
  }
  return "unknown";
}

KDataTypeRegistry::KDataTypeRegistry() {
  for (const StandardType& t : kStandardTypes) Register(t.name, t.base);
}

// An existing name wins even when the caller asks for another base type: registering "Color" as
// Double returns the Double3 entry. Callers that depend on the base type must check it on the
// result.
KDataType KDataTypeRegistry::Register(const std::string& name, EBaseType base) {
  auto it = byName_.find(name);
  if (it != byName_.end()) return KDataType(it->second);
  // Each entry has its own allocation because handles and byName_ keep raw pointers to it; entries
  // stored directly in the vector would move when it grows and leave those pointers dangling.
  entries_.push_back(std::make_unique<KDataTypeEntry>(KDataTypeEntry{name, base}));
  const KDataTypeEntry* entry = entries_.back().get();
  byName_.emplace(name, entry);
  return KDataType(entry);
}

KDataType KDataTypeRegistry::ByName(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? KDataType() : KDataType(it->second);
}

// Entries are only ever appended, so an index keeps its meaning while the registry lives. An index
// out of range gives the none handle.
KDataType KDataTypeRegistry::At(int index) const {
  if (index < 0 || index >= Count()) return KDataType();
  return KDataType(entries_[static_cast<size_t>(index)].get());
}

}  // namespace rigloft
