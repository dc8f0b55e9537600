/*
 * Reads and writes typed property values through a handle that merely points at the property's
 * data; with no data behind it, reads give defaults and writes do nothing. The property's own type
 * picks the variant alternative, and ZeroValue, GetValue and SetValue must agree on that choice.
 * Limits, label and enum texts sit in an extra block allocated when one of them is first set.
 */
#include "scene/KFbxProperty.h"

#include <limits>

#include "scene/KFbxObject.h"

namespace rigloft {

// The alternative returned here is the one CopyOut later looks for. None and Reference hold no
// value and end up as monostate; a matrix lives on the heap behind a unique_ptr.
PropertyValue ZeroValue(EBaseType base) {
  switch (base) {
    case EBaseType::Bool: return false;
    case EBaseType::Int:
    case EBaseType::Enum: return int32_t{0};
    case EBaseType::Float: return 0.0f;
    case EBaseType::Double: return 0.0;
    case EBaseType::Double3: return Double3{};
    case EBaseType::Double4: return Double4{};
    case EBaseType::Double44: return std::make_unique<Matrix44>(Matrix44{});
    case EBaseType::String: return std::string();
    case EBaseType::Time: return KTime(0);
    case EBaseType::Blob: return std::vector<uint8_t>();
    case EBaseType::None:
    case EBaseType::Reference: break;
  }
  return std::monostate{};
}

const std::string& KFbxProperty::Name() const {
  static const std::string kEmpty;
  return data_ && data_->name ? *data_->name : kEmpty;
}

const std::string& KFbxProperty::Label() const {
  static const std::string kEmpty;
  return data_ && data_->extra && data_->extra->label ? *data_->extra->label : kEmpty;
}

namespace {

// Starts with infinite limits, the same answers Minimum and Maximum give without the block, so
// that setting just a label leaves the property unbounded.
PropertyExtra& ExtraOf(PropertyData& d) {
  if (!d.extra) {
    d.extra = std::make_unique<PropertyExtra>();
    d.extra->minimum = -std::numeric_limits<double>::infinity();
    d.extra->maximum = std::numeric_limits<double>::infinity();
  }
  return *d.extra;
}

}  // namespace

KDataType KFbxProperty::DataType() const { return data_ ? data_->type : KDataType(); }

namespace {

// Leaves the destination untouched when the variant holds another alternative.
template <class T>
void CopyOut(const PropertyValue& value, void* destination) {
  if (const T* v = std::get_if<T>(&value)) *static_cast<T*>(destination) = *v;
}

template <class T>
void CopyIn(PropertyValue& value, const void* source) {
  value = *static_cast<const T*>(source);
}

}  // namespace

// The copy follows the property's own type, not the base passed in, so destination must point to
// an object of that type. Int and Enum both move an int32_t.
bool KFbxProperty::GetValue(void* destination, EBaseType base) const {
  if (!data_ || !destination || !SameValueKind(base, BaseType())) return false;
  const PropertyValue& v = data_->value;
  switch (BaseType()) {
    case EBaseType::Bool: CopyOut<bool>(v, destination); break;
    case EBaseType::Int:
    case EBaseType::Enum: CopyOut<int32_t>(v, destination); break;
    case EBaseType::Float: CopyOut<float>(v, destination); break;
    case EBaseType::Double: CopyOut<double>(v, destination); break;
    case EBaseType::Double3: CopyOut<Double3>(v, destination); break;
    case EBaseType::Double4: CopyOut<Double4>(v, destination); break;
    case EBaseType::Double44:
      if (auto* m = std::get_if<std::unique_ptr<Matrix44>>(&v); m && *m) {
        *static_cast<Matrix44*>(destination) = **m;
      }
      break;
    case EBaseType::String: CopyOut<std::string>(v, destination); break;
    case EBaseType::Time: CopyOut<KTime>(v, destination); break;
    case EBaseType::Blob: CopyOut<std::vector<uint8_t>>(v, destination); break;
    case EBaseType::None:
    case EBaseType::Reference: break;
  }
  return true;
}

// Neither the limits nor the flags are consulted here.
bool KFbxProperty::SetValue(const void* source, EBaseType base) {
  if (!data_ || !source || !SameValueKind(base, BaseType())) return false;
  PropertyValue& v = data_->value;
  switch (BaseType()) {
    case EBaseType::Bool: CopyIn<bool>(v, source); break;
    case EBaseType::Int:
    case EBaseType::Enum: CopyIn<int32_t>(v, source); break;
    case EBaseType::Float: CopyIn<float>(v, source); break;
    case EBaseType::Double: CopyIn<double>(v, source); break;
    case EBaseType::Double3: CopyIn<Double3>(v, source); break;
    case EBaseType::Double4: CopyIn<Double4>(v, source); break;
    // Copies into a fresh allocation, so the property shares no storage with the source.
    case EBaseType::Double44: v = std::make_unique<Matrix44>(*static_cast<const Matrix44*>(source)); break;
    case EBaseType::String: CopyIn<std::string>(v, source); break;
    case EBaseType::Time: CopyIn<KTime>(v, source); break;
    case EBaseType::Blob: CopyIn<std::vector<uint8_t>>(v, source); break;
    case EBaseType::None:
    case EBaseType::Reference: break;
  }
  // Runs after the value is stored, so an override reads the new one.
  if (data_->owner) data_->owner->PropertyChanged(*this);
  return true;
}

void KFbxProperty::SetFlag(EPropertyFlag flag, bool on) {
  if (!data_) return;
  if (on) {
    data_->flags |= flag;
  } else {
    // Clears just this bit: flags 5 without flag 4 leave 1.
    data_->flags &= ~static_cast<unsigned>(flag);
  }
}

double KFbxProperty::Minimum() const {
  if (!data_) return 0.0;
  return data_->extra ? data_->extra->minimum : -std::numeric_limits<double>::infinity();
}

double KFbxProperty::Maximum() const {
  if (!data_) return 0.0;
  return data_->extra ? data_->extra->maximum : std::numeric_limits<double>::infinity();
}

void KFbxProperty::SetLimits(double minimum, double maximum) {
  if (!data_) return;
  PropertyExtra& extra = ExtraOf(*data_);
  extra.minimum = minimum;
  extra.maximum = maximum;
}

// Keeps the pointer, not the text, so the string must outlive its use here; FindOrCreateProperty
// passes an interned one.
void KFbxProperty::SetLabel(const std::string* label) {
  if (data_) ExtraOf(*data_).label = label;
}

int KFbxProperty::EnumCount() const {
  return data_ && data_->extra && data_->extra->enumTexts ? static_cast<int>(data_->extra->enumTexts->size()) : 0;
}

const char* KFbxProperty::EnumText(int index) const {
  // A count of 0 also covers a missing handle, block or list, so the dereferences below need no
  // checks of their own.
  if (index < 0 || index >= EnumCount()) return nullptr;
  return (*data_->extra->enumTexts)[static_cast<size_t>(index)].c_str();
}

void KFbxProperty::SetEnumTexts(std::shared_ptr<const std::vector<std::string>> texts) {
  if (!data_ || BaseType() != EBaseType::Enum) return;
  ExtraOf(*data_).enumTexts = std::move(texts);
}

void KFbxProperty::AddEnumText(const std::string& text) {
  if (!data_ || BaseType() != EBaseType::Enum) return;
  auto& texts = ExtraOf(*data_).enumTexts;
  // The list may be shared with other properties, so a copy is extended and swapped in: adding to
  // {"None", "Cross"} gives this property three texts while the others still see two.
  auto copy = texts ? std::make_shared<std::vector<std::string>>(*texts) : std::make_shared<std::vector<std::string>>();
  copy->push_back(text);
  texts = std::move(copy);
}

}  // namespace rigloft
