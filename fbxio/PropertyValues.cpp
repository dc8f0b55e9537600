/*
 * Turns one property into the flags text and the value part of its row. The base type picks one
 * branch, which fetches the value into a local of that type and writes it to the stream; a user
 * enum then adds its texts as one more value. Neither function begins or ends a record, so the
 * caller must have one open.
 */
#include "fbxio/PropertyValues.h"

#include <string>

#include "scene/KFbxProperty.h"
#include "stream/KFbx.h"

namespace rigloft {

std::string PropertyFlagsText(const KFbxProperty& p) {
  std::string flags;
  if (p.HasFlag(FlagAnimatable)) {
    flags += 'A';
    // Plus counts only beside animatable: all three flags give "A+U", plus and user alone give
    // "U".
    if (p.HasFlag(FlagPlus)) flags += '+';
  }
  if (p.HasFlag(FlagUser)) flags += 'U';
  return flags;
}

void WritePropertyValue(KFbx& s, const KFbxProperty& p) {
  const EBaseType base = p.BaseType();
  switch (base) {
    case EBaseType::Bool: {
      // An int 0 or 1: the type readers check bool rows for.
      bool v = false;
      p.Get(v);
      s.WriteInt(v ? 1 : 0);
      break;
    }
    case EBaseType::Int:
    case EBaseType::Enum: {
      int32_t v = 0;
      p.Get(v);
      s.WriteInt(v);
      break;
    }
    case EBaseType::Float: {
      float v = 0;
      p.Get(v);
      // 7.x rows hold every number as a double, the only floating type their
      // readers take there; 6.1 rows keep the float.
      if (s.IsVersion7()) {
        s.WriteDouble(v);
      } else {
        s.WriteFloat(v);
      }
      break;
    }
    case EBaseType::Double: {
      double v = 0;
      p.Get(v);
      s.WriteDouble(v);
      break;
    }
    case EBaseType::Double3: {
      Double3 v{};
      p.Get(v);
      // The components go out as separate values in order, with no count before them.
      for (double c : v) s.WriteDouble(c);
      break;
    }
    case EBaseType::Double4: {
      Double4 v{};
      p.Get(v);
      for (double c : v) s.WriteDouble(c);
      break;
    }
    case EBaseType::Double44: {
      Matrix44 m{};
      p.Get(m);
      for (const auto& row : m) {
        for (double c : row) s.WriteDouble(c);
      }
      break;
    }
    case EBaseType::String: {
      std::string v;
      p.Get(v);
      s.WriteString(v);
      break;
    }
    case EBaseType::Time: {
      KTime v;
      p.Get(v);
      s.WriteTime(v);
      break;
    }
    case EBaseType::None:
    case EBaseType::Reference:
    case EBaseType::Blob: break;
  }
  // Follows the int written above. Texts Red and Green give "Red~Green"; a user enum without texts
  // still writes an empty string.
  if (base == EBaseType::Enum && p.HasFlag(FlagUser)) {
    std::string joined;
    for (int i = 0; i < p.EnumCount(); ++i) {
      if (i > 0) joined += '~';
      joined += p.EnumText(i);
    }
    s.WriteString(joined);
  }
}

}  // namespace rigloft
