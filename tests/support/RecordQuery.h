// Lookups in a record tree read back by FbxReader, shared by the tests that
// compare written files with their input: numbers as either encoding gives
// them back, children by name and first value, and the keys of a Model take
// block's transform curves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/FbxRecordTree.h"

namespace rigloft::test {

// A number as either encoding gives it back (ASCII integers read as 'I').
inline double Number(const FbxValue& v) { return v.IsNumber() ? v.number : static_cast<double>(v.integer); }

// The first child named recordName whose first value is the text firstValue;
// null when there is none (or no parent).
inline const FbxRecord* Child(const FbxRecord* parent, const std::string& recordName,
                              const std::string& firstValue) {
  if (!parent) return nullptr;
  for (const FbxRecord& r : parent->children)
    if (r.name == recordName && !r.values.empty() && r.values[0].Text() == firstValue) return &r;
  return nullptr;
}
inline const FbxRecord* Child(const FbxRecord& parent, const std::string& recordName, const std::string& firstValue) {
  return Child(&parent, recordName, firstValue);
}

struct CurveKey {
  int64_t time;
  double value;
};

// The keys of one transform curve of a Model take block: part "T", "R" or
// "S", axis 0..2. Each key is written as time, value and three more values.
inline std::vector<CurveKey> TransformCurve(const FbxRecord* model, const char* part, int axis) {
  static const char* const kAxes[] = {"X", "Y", "Z"};
  const FbxRecord* curve = Child(Child(Child(model, "Channel", "Transform"), "Channel", part), "Channel", kAxes[axis]);
  std::vector<CurveKey> keys;
  const FbxRecord* key = curve ? curve->Find("Key") : nullptr;
  if (!key) return keys;
  for (size_t i = 0; i + 4 < key->values.size(); i += 5)
    keys.push_back({key->values[i].integer, Number(key->values[i + 1])});
  return keys;
}

}  // namespace rigloft::test
