/*
 * Gives typed access to the stored bytes of FBX values and builds a record tree from visitor
 * calls. Array elements stay as little-endian bytes and are decoded one at a time, with
 * ArrayElementSize fixing both the stride and which type letters count as arrays. The builder
 * keeps a stack of the open records, so calls must arrive properly nested: values and the block
 * flag go to the innermost open record.
 */
#include "reader/FbxRecordTree.h"

#include <cstring>

namespace rigloft {

std::string FbxValue::Text() const {
  if (type != 'S') return bytes;
  // The length is given because a plain C string would end at the zero byte. For "X\0\1Model" the
  // mark is at 1, so the text from 3 on, "Model", goes in front of "X".
  const size_t mark = bytes.find(std::string("\0\1", 2));
  if (mark == std::string::npos) return bytes;
  return bytes.substr(mark + 2) + "::" + bytes.substr(0, mark);
}

size_t FbxValue::ArrayElementSize(char arrayType) {
  switch (arrayType) {
    case 'b': return 1;
    case 'i':
    case 'f': return 4;
    case 'l':
    case 'd': return 8;
    default: return 0;
  }
}

namespace {

uint64_t LittleEndianAt(const std::string& bytes, size_t offset, size_t size) {
  uint64_t v = 0;
  // Goes from the highest byte down, so that each shift makes room for the next lower one: 01 02
  // gives 2, then 2 * 256 + 1 = 513.
  for (size_t b = size; b-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[offset + b]);
  return v;
}

}  // namespace

double FbxValue::NumberAt(size_t i) const {
  const size_t size = ArrayElementSize(type);
  const uint64_t bits = LittleEndianAt(bytes, i * size, size);
  switch (type) {
    case 'b': return static_cast<double>(bits);
    // Narrowed to 32 bits before the sign is applied: FF FF FF FF becomes -1, not 4294967295.
    case 'i': return static_cast<int32_t>(static_cast<uint32_t>(bits));
    case 'l': return static_cast<double>(static_cast<int64_t>(bits));
    case 'f': {
      const uint32_t narrow = static_cast<uint32_t>(bits);
      float f;
      std::memcpy(&f, &narrow, 4);
      return f;
    }
    case 'd': {
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    default: return 0;
  }
}

int64_t FbxValue::IntegerAt(size_t i) const {
  const size_t size = ArrayElementSize(type);
  const uint64_t bits = LittleEndianAt(bytes, i * size, size);
  switch (type) {
    case 'b': return static_cast<int64_t>(bits);
    case 'i': return static_cast<int32_t>(static_cast<uint32_t>(bits));
    case 'l': return static_cast<int64_t>(bits);
    default: {
      const double d = NumberAt(i);
      // The limits lie just inside the int64_t range, since casting a double beyond it is
      // undefined. NaN fails both comparisons and gives 0; -2.7 gives -2.
      return d > -9.2e18 && d < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
  }
}

std::vector<int64_t> FbxValue::Integers() const {
  std::vector<int64_t> out(ArraySize());
  for (size_t i = 0; i < out.size(); ++i) out[i] = IntegerAt(i);
  return out;
}

std::vector<double> FbxValue::Numbers() const {
  std::vector<double> out(ArraySize());
  for (size_t i = 0; i < out.size(); ++i) out[i] = NumberAt(i);
  return out;
}

const FbxRecord* FbxRecord::Find(const std::string& childName) const {
  for (const FbxRecord& child : children) {
    if (child.name == childName) return &child;
  }
  return nullptr;
}

std::vector<std::string> FbxRecord::ChildNames() const {
  std::vector<std::string> names;
  names.reserve(children.size());
  for (const FbxRecord& child : children) names.push_back(child.name);
  return names;
}

void FbxTreeBuilder::BeginRecord(const std::string& name, uint64_t position) {
  FbxRecord& parent = open_.empty() ? root : *open_.back();
  parent.children.emplace_back();
  FbxRecord& record = parent.children.back();
  record.name = name;
  record.position = position;
  // This pointer into the parent's children stays valid while the record is open, because a
  // sibling is added only after EndRecord has popped it. Adding to any other record's children in
  // between could leave it dangling.
  open_.push_back(&record);
}

void FbxTreeBuilder::Value(const FbxValue& value) {
  if (!open_.empty()) open_.back()->values.push_back(value);
}

void FbxTreeBuilder::EndValues(bool hasBlock) {
  if (!open_.empty()) open_.back()->hasBlock = hasBlock;
}

void FbxTreeBuilder::EndRecord() {
  if (!open_.empty()) open_.pop_back();
}

}  // namespace rigloft
