// Lookups in a record tree read back by FbxReader, shared by the tests that
// compare written files with their input: numbers as either encoding gives
// them back, children by name and first value, and the keys of a Model take
// block's transform curves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/FbxRecordTree.h"

namespace rigloft::test {

// A number as either encoding gives it back (ASCII integers read as 'I').
inline double Number(const FbxValue& v) { return v.IsNumber() ? v.number : static_cast<double>(v.integer); }

// A record's numbers: its array's elements, or else its values (empty when
// there is no record).
inline std::vector<double> NumbersOf(const FbxRecord* r) {
  std::vector<double> out;
  if (!r) return out;
  if (!r->values.empty() && r->values[0].IsArray()) return r->values[0].Numbers();
  for (const FbxValue& v : r->values) out.push_back(Number(v));
  return out;
}

// The first child named recordName whose first value is the text firstValue;
// null when there is none (or no parent).
inline const FbxRecord* Child(const FbxRecord* parent, const std::string& recordName, const std::string& firstValue) {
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
  char interpolation;  // 'C' constant, 'L' linear, 'U' cubic
};

// The keys of a 6.1 "Key" record. Each key is its time and value, then the
// interpolation letter and what that kind of key carries: constant keys one
// letter, linear keys nothing, cubic keys a tangent letter with its slopes,
// weights or TCB values. Empty when the record does not parse as keys.
inline std::vector<CurveKey> KeysOf(const FbxRecord& record) {
  const std::vector<FbxValue>& v = record.values;
  std::vector<CurveKey> keys;
  size_t i = 0;
  bool ok = true;
  auto letter = [&]() -> char {
    if (i >= v.size() || !v[i].IsInteger()) return ok = false, '\0';
    return static_cast<char>(v[i++].integer);
  };
  auto skip = [&](size_t numbers) {
    if (i + numbers > v.size()) ok = false;
    i = std::min(v.size(), i + numbers);
  };
  auto weights = [&]() {
    const char w = letter();
    skip(w == 'a' ? 2 : w == 'r' || w == 'l' ? 1 : 0);
  };
  while (ok && i + 2 < v.size()) {
    CurveKey key{v[i].integer, Number(v[i + 1]), 0};
    i += 2;
    key.interpolation = letter();
    if (key.interpolation == 'C') {
      letter();  // 's' standard, 'n' next
    } else if (key.interpolation == 'U') {
      const char tangent = letter();
      if (tangent == 'a') {
        letter();  // clamp
      } else if (tangent == 'p' || tangent == 'q') {
        skip(2);
        weights();
        letter();  // clamp
      } else if (tangent == 't') {
        skip(3);
      } else if (tangent == 's' || tangent == 'b') {
        skip(2);
        weights();
      }
    } else if (key.interpolation != 'L') {
      ok = false;
    }
    if (ok) keys.push_back(key);
  }
  if (!ok || i != v.size()) keys.clear();
  return keys;
}

// The keys of one transform curve of a Model take block: part "T", "R" or
// "S", axis 0..2.
inline std::vector<CurveKey> TransformCurve(const FbxRecord* model, const char* part, int axis) {
  static const char* const kAxes[] = {"X", "Y", "Z"};
  const FbxRecord* curve = Child(Child(Child(model, "Channel", "Transform"), "Channel", part), "Channel", kAxes[axis]);
  const FbxRecord* key = curve ? curve->Find("Key") : nullptr;
  return key ? KeysOf(*key) : std::vector<CurveKey>{};
}

}  // namespace rigloft::test
