// KFbxProperty: one named, typed value of a scene object.
//
// The property's data (PropertyData) is owned by its object and lives exactly
// as long as the object; KFbxProperty is a cheap handle on it. A default
// handle is the invalid property that FindProperty answers for an unknown
// name: it has no name, and GetValue/SetValue on it fail.
//
// Value access is by base type (EBaseType) with no conversion: int and enum
// count as the same kind, everything else must match exactly. Destination and
// source pointers point at: bool, int32_t (int and enum), float, double,
// Double3, Double4, Matrix44, std::string, KTime, std::vector<uint8_t> (blob).
// None and reference carry no value (access succeeds, copies nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "scene/KDataType.h"
#include "scene/KFbxTypes.h"
#include "stream/KTime.h"

namespace rigloft {

class KFbxObject;

enum EPropertyFlag : unsigned {
  FlagNone = 0,
  FlagAnimatable = 1,  // written "A"
  FlagUser = 2,        // written "U"
  FlagPlus = 8,        // written "+" (only after "A")
};

using PropertyValue = std::variant<std::monostate, bool, int32_t, float, double, Double3, Double4,
                                   std::unique_ptr<Matrix44>, std::string, KTime, std::vector<uint8_t>>;

// What few properties carry: a label, limits, enum texts. Kept apart so that
// the many properties without them stay small (a node has 68).
struct PropertyExtra {
  const std::string* label = nullptr;
  double minimum;
  double maximum;
  std::shared_ptr<const std::vector<std::string>> enumTexts;
};

// Storage of one property. Names and labels are interned in the manager (most
// objects share the same few names), enum texts of built-in enums are shared.
struct PropertyData {
  const std::string* name = nullptr;
  KDataType type;
  unsigned flags = FlagNone;
  PropertyValue value;
  KFbxObject* owner = nullptr;
  std::unique_ptr<PropertyExtra> extra;  // null: no label, unset limits, no texts
};

// A zero-filled value of a base type.
PropertyValue ZeroValue(EBaseType base);

class KFbxProperty {
 public:
  KFbxProperty() = default;
  explicit KFbxProperty(PropertyData* data) : data_(data) {}

  bool IsValid() const { return data_ != nullptr; }
  const std::string& Name() const;
  const std::string& Label() const;
  KDataType DataType() const;
  EBaseType BaseType() const { return DataType().BaseType(); }
  KFbxObject* Owner() const { return data_ ? data_->owner : nullptr; }

  // See the header comment for the pointer types. On failure nothing changes.
  // A successful SetValue tells the owner (mirrored private data, curves).
  bool GetValue(void* destination, EBaseType base) const;
  bool SetValue(const void* source, EBaseType base);

  // Typed conveniences over GetValue/SetValue (the C++ type selects the base
  // type; int32_t reads and writes int and enum properties).
  bool Get(bool& v) const { return GetValue(&v, EBaseType::Bool); }
  bool Get(int32_t& v) const { return GetValue(&v, EBaseType::Int); }
  bool Get(float& v) const { return GetValue(&v, EBaseType::Float); }
  bool Get(double& v) const { return GetValue(&v, EBaseType::Double); }
  bool Get(Double3& v) const { return GetValue(&v, EBaseType::Double3); }
  bool Get(Double4& v) const { return GetValue(&v, EBaseType::Double4); }
  bool Get(Matrix44& v) const { return GetValue(&v, EBaseType::Double44); }
  bool Get(std::string& v) const { return GetValue(&v, EBaseType::String); }
  bool Get(KTime& v) const { return GetValue(&v, EBaseType::Time); }
  bool Set(bool v) { return SetValue(&v, EBaseType::Bool); }
  bool Set(int32_t v) { return SetValue(&v, EBaseType::Int); }
  bool Set(float v) { return SetValue(&v, EBaseType::Float); }
  bool Set(double v) { return SetValue(&v, EBaseType::Double); }
  bool Set(const Double3& v) { return SetValue(&v, EBaseType::Double3); }
  bool Set(const Double4& v) { return SetValue(&v, EBaseType::Double4); }
  bool Set(const Matrix44& v) { return SetValue(&v, EBaseType::Double44); }
  bool Set(const std::string& v) { return SetValue(&v, EBaseType::String); }
  bool Set(const char* v) { return Set(std::string(v ? v : "")); }
  bool Set(KTime v) { return SetValue(&v, EBaseType::Time); }

  unsigned Flags() const { return data_ ? data_->flags : 0u; }
  bool HasFlag(EPropertyFlag flag) const { return (Flags() & flag) != 0; }
  void SetFlag(EPropertyFlag flag, bool on);

  // -infinity and +infinity until set.
  double Minimum() const;
  double Maximum() const;
  void SetLimits(double minimum, double maximum);
  // The label is an interned text of the owner's manager (set at creation).
  void SetLabel(const std::string* label);

  int EnumCount() const;
  const char* EnumText(int index) const;  // null outside 0 .. count-1
  void SetEnumTexts(std::shared_ptr<const std::vector<std::string>> texts);
  void AddEnumText(const std::string& text);

  bool operator==(const KFbxProperty& other) const { return data_ == other.data_; }
  bool operator!=(const KFbxProperty& other) const { return data_ != other.data_; }
  PropertyData* Data() const { return data_; }

 private:
  PropertyData* data_ = nullptr;
};

}  // namespace rigloft
