// Binary FBX records built byte by byte (32-bit record headers, as below
// 7500), for files the writer cannot make: other writers' layouts, hostile
// sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/FbxTestUtil.h"

namespace rigloft::test {

// One record: its values already encoded, how many, and its children (a
// block, closed by a null record, when there are any or block is set).
struct BinaryRecord {
  std::string name;
  std::string values;
  uint32_t count = 0;
  std::vector<BinaryRecord> children;
  bool block = false;
};

// The record as it stands at byte offset start of the file. closeBlocks
// false leaves out the null record that closes a block which holds records
// (some writers do; the end offset says where the block ends).
inline std::string EncodeRecord(const BinaryRecord& r, uint64_t start, bool closeBlocks = true) {
  std::string body = r.name + r.values;
  uint64_t at = start + 13 + body.size();
  for (const BinaryRecord& child : r.children) {
    const std::string bytes = EncodeRecord(child, at, closeBlocks);
    body += bytes;
    at += bytes.size();
  }
  if (r.block || !r.children.empty()) {
    if (closeBlocks || r.children.empty()) body += std::string(13, '\0');
  }
  const uint64_t end = start + 13 + body.size();
  return LE32(static_cast<uint32_t>(end)) + LE32(r.count) + LE32(static_cast<uint32_t>(r.values.size())) +
         std::string(1, static_cast<char>(r.name.size())) + body;
}

inline std::string IntValue(int32_t v) { return "I" + LE32(static_cast<uint32_t>(v)); }
inline std::string LongValue(int64_t v) { return "L" + LE64(static_cast<uint64_t>(v)); }
inline std::string TextValue(const std::string& text) { return "S" + LE32(static_cast<uint32_t>(text.size())) + text; }
inline std::string RawValue(const std::string& bytes) {
  return "R" + LE32(static_cast<uint32_t>(bytes.size())) + bytes;
}

inline BinaryRecord Leaf(const std::string& name, const std::string& values, uint32_t count) {
  return BinaryRecord{name, values, count, {}, false};
}
inline BinaryRecord Node(const std::string& name, std::vector<BinaryRecord> children) {
  return BinaryRecord{name, "", 0, std::move(children), true};
}

// The 27 bytes before the first record.
inline std::string BinaryHeader(uint32_t version) {
  return "Kaydara FBX Binary  " + std::string("\x00\x1A\x00", 3) + LE32(version);
}

}  // namespace rigloft::test
