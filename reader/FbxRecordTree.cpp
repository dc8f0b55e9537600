#include "reader/FbxRecordTree.h"

namespace rigloft {

std::string FbxValue::Text() const {
  if (type != 'S') return bytes;
  const size_t mark = bytes.find(std::string("\0\1", 2));
  if (mark == std::string::npos) return bytes;
  return bytes.substr(mark + 2) + "::" + bytes.substr(0, mark);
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
