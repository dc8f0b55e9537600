// Object names and "Properties70" blocks of the FBX 7.4 document.
#include <cstring>
#include <string>

#include "fbxio/PropertyValues.h"
#include "fbxio/fbx7/Fbx7Records.h"
#include "scene/KFbxObject.h"
#include "scene/KFbxProperty.h"
#include "stream/KFbx.h"

namespace rigloft {

std::string Fbx7ObjectName(const KFbx& stream, const std::string& name, const char* className) {
  if (!stream.IsBinary()) return std::string(className) + "::" + name;
  std::string out = name;
  out += '\0';
  out += '\1';
  out += className;
  return out;
}

namespace {

// The type and label a 7.4 row carries. Readers check these pairs: a number
// is ("double", "Number") or ("Number", ""), an integer ("int", "Integer"),
// a colour ("ColorRGB", "Color") or ("Color", ""), a vector ("Vector3D",
// "Vector") or ("Vector", ""), a time ("KTime", "Time").
struct RowType {
  std::string type;
  const char* label;
};

RowType RowTypeOf(const KFbxProperty& p) {
  const KDataType dataType = p.DataType();
  if (p.HasFlag(FlagAnimatable)) {
    // Animatable rows keep their data type's own name (the name animation
    // curve nodes are matched by), except the integer and enum kinds,
    // whose rows readers know only by the 7.x names.
    if (dataType.BaseType() == EBaseType::Int) return {"int", "Integer"};
    if (dataType.BaseType() == EBaseType::Enum) return {"enum", ""};
    return {dataType.Name(), ""};
  }
  const std::string file = FileTypeName(dataType);
  if (file == "int") return {file, "Integer"};
  if (file == "double") return {file, "Number"};
  if (file == "ColorRGB") return {file, "Color"};
  if (file == "Vector3D") return {file, "Vector"};
  if (file == "KTime") return {file, "Time"};
  return {file, ""};
}

bool HasValue(EBaseType base) {
  return base != EBaseType::None && base != EBaseType::Reference && base != EBaseType::Blob;
}

void WriteRow(KFbx& s, const KFbxProperty& p) {
  if (!HasValue(p.BaseType())) return;
  const RowType rowType = RowTypeOf(p);
  s.BeginRecord("P");
  s.WriteString(p.Name());
  s.WriteString(rowType.type);
  s.WriteString(std::string(rowType.label));
  s.WriteString(PropertyFlagsText(p));
  WritePropertyValue(s, p);
  s.EndRecord();
}

// Numbers are the same only bit for bit: a -0 left to a template's 0 would
// read back as 0.
template <class T>
bool SameAs(const KFbxProperty& a, const KFbxProperty& b, EBaseType base) {
  T x{}, y{};
  return a.GetValue(&x, base) && b.GetValue(&y, base) && std::memcmp(&x, &y, sizeof x) == 0;
}

bool SameText(const KFbxProperty& a, const KFbxProperty& b) {
  std::string x, y;
  return a.Get(x) && b.Get(y) && x == y;
}

bool SameValue(const KFbxProperty& a, const KFbxProperty& b) {
  const EBaseType base = a.BaseType();
  if (b.BaseType() != base || a.DataType().Name() != b.DataType().Name()) return false;
  switch (base) {
    case EBaseType::Bool: return SameAs<bool>(a, b, base);
    case EBaseType::Int:
    case EBaseType::Enum: return SameAs<int32_t>(a, b, EBaseType::Int);
    case EBaseType::Float: return SameAs<float>(a, b, base);
    case EBaseType::Double: return SameAs<double>(a, b, base);
    case EBaseType::Double3: return SameAs<Double3>(a, b, base);
    case EBaseType::Double4: return SameAs<Double4>(a, b, base);
    case EBaseType::Double44: return SameAs<Matrix44>(a, b, base);
    case EBaseType::String: return SameText(a, b);
    case EBaseType::Time: return SameAs<KTime>(a, b, base);
    default: return true;
  }
}

}  // namespace

void WriteProperties70(KFbx& s, const KFbxObject& object, const KFbxObject* templ) {
  s.BeginRecord("Properties70");
  s.BeginBlock();
  const int templateCount = templ ? templ->PropertyCount() : 0;
  for (int i = 0; i < object.PropertyCount(); ++i) {
    const KFbxProperty p = object.PropertyAt(i);
    if (templ && !p.HasFlag(FlagUser)) {
      // Objects of one class list their properties in the template's order:
      // the same index is the usual match, a search the exception.
      KFbxProperty t = i < templateCount ? templ->PropertyAt(i) : KFbxProperty();
      if (!t.IsValid() || t.Name() != p.Name()) t = templ->FindProperty(p.Name());
      if (t.IsValid() && SameValue(p, t)) continue;
    }
    WriteRow(s, p);
  }
  s.EndBlock();
  s.EndRecord();
}

void WritePropertyTemplate(KFbx& s, const char* templateName, const KFbxObject& templ) {
  s.BeginRecord("PropertyTemplate");
  s.WriteString(templateName);
  s.BeginBlock();
  WriteProperties70(s, templ, nullptr);
  s.EndBlock();
  s.EndRecord();
}

void P70Int(KFbx& s, const char* name, const char* type, const char* label, int32_t value) {
  s.BeginRecord("P");
  s.WriteString(name);
  s.WriteString(type);
  s.WriteString(label);
  s.WriteString("");
  s.WriteInt(value);
  s.EndRecord();
}

void P70Double(KFbx& s, const char* name, const char* type, const char* label, const char* flags, double value) {
  s.BeginRecord("P");
  s.WriteString(name);
  s.WriteString(type);
  s.WriteString(label);
  s.WriteString(flags);
  s.WriteDouble(value);
  s.EndRecord();
}

void P70Double3(KFbx& s, const char* name, const char* type, const char* label, const char* flags, double x, double y,
                double z) {
  s.BeginRecord("P");
  s.WriteString(name);
  s.WriteString(type);
  s.WriteString(label);
  s.WriteString(flags);
  s.WriteDouble(x);
  s.WriteDouble(y);
  s.WriteDouble(z);
  s.EndRecord();
}

void P70String(KFbx& s, const char* name, const std::string& value) {
  s.BeginRecord("P");
  s.WriteString(name);
  s.WriteString("KString");
  s.WriteString("");
  s.WriteString("");
  s.WriteString(value);
  s.EndRecord();
}

void P70Time(KFbx& s, const char* name, KTime value) {
  s.BeginRecord("P");
  s.WriteString(name);
  s.WriteString("KTime");
  s.WriteString("Time");
  s.WriteString("");
  s.WriteInt64(value.Ticks());
  s.EndRecord();
}

}  // namespace rigloft
