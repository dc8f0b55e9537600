// What the 6.1 "Properties60" and the 7.4 "Properties70" rows write alike
// of a property: its flags text and its value. The rows around them (the
// record name, the type names, 6.1's limits) are each format's own.
#pragma once

#include <string>

namespace rigloft {

class KFbx;
class KFbxProperty;

// "A" for animatable ("A+" with the plus flag), then "U" for a user
// property; empty for neither.
std::string PropertyFlagsText(const KFbxProperty& property);

// The property's value as the row's values: a bool as the int 0 or 1, an
// enum as its int, numbers, vectors and matrices as doubles, a time as its
// ticks; then, for a user enum, its texts joined by '~'. A property without
// a value (none, a reference, a blob) writes nothing.
void WritePropertyValue(KFbx& stream, const KFbxProperty& property);

}  // namespace rigloft
