// KDataType: a named data type registered in one object manager, and the
// base types that decide how a property stores and writes its value.
//
// A KDataType is a handle on a registry entry; two handles are equal when they
// name the same entry (so "Color" and "Vector" differ although both hold three
// doubles). The default handle is the "none" type: base type none, empty name.
// Entries are owned by the KDataTypeRegistry and live as long as it does.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rigloft {

enum class EBaseType : int {
  None = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  Double = 4,
  Double3 = 5,
  Double4 = 6,
  Double44 = 7,
  Enum = 8,
  String = 9,
  Time = 10,
  Reference = 11,
  Blob = 12,
};

// Int and enum are stored alike and count as the same kind for value access.
bool SameValueKind(EBaseType a, EBaseType b);

struct KDataTypeEntry {
  std::string name;
  EBaseType base = EBaseType::None;
};

class KDataType {
 public:
  KDataType() = default;
  explicit KDataType(const KDataTypeEntry* entry) : entry_(entry) {}

  bool IsValid() const { return entry_ != nullptr; }
  const std::string& Name() const;
  EBaseType BaseType() const { return entry_ ? entry_->base : EBaseType::None; }

  bool operator==(const KDataType& other) const { return entry_ == other.entry_; }
  bool operator!=(const KDataType& other) const { return entry_ != other.entry_; }

 private:
  const KDataTypeEntry* entry_ = nullptr;
};

// The type name written for a non-animatable property: the exact entry of the
// fixed 18-entry table, else the first table entry of the same base type, else
// "unknown" (only blobs).
std::string FileTypeName(const KDataType& type);

// The data types of one manager, in registration order. Registering a name a
// second time returns the existing entry unchanged.
class KDataTypeRegistry {
 public:
  KDataTypeRegistry();  // registers the standard types in their fixed order
  KDataType Register(const std::string& name, EBaseType base);
  KDataType ByName(const std::string& name) const;  // none when absent
  int Count() const { return static_cast<int>(entries_.size()); }
  KDataType At(int index) const;

 private:
  std::vector<std::unique_ptr<KDataTypeEntry>> entries_;
  std::unordered_map<std::string, const KDataTypeEntry*> byName_;
};

}  // namespace rigloft
