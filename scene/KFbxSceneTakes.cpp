// The scene's take operations (KFbxScene); the "Takes" section is written by
// fbxio/Fbx6Takes.cpp.
#include <string>
#include <unordered_set>
#include <vector>

#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

// Nothing is rolled back on failure. With three containers of which the second refuses "Walk", the
// first and third keep their new take node and the result is false.
bool KFbxScene::CreateTake(const std::string& name) {
  bool ok = true;
  for (int i = 0; i < TakeNodeContainerCount(); ++i) {
    if (!TakeNodeContainerAt(i)->CreateTakeNode(name)) ok = false;
  }
  if (!ok)
    error_.SetError(ErrorCode::kTakeError, "At least one node, texture or material already has a take called " + name);
  return ok;
}

bool KFbxScene::SetCurrentTake(const std::string& name) {
  // Stored before any container is asked, so the name stays current even when the result is false.
  currentTakeName_ = name;
  bool ok = true;
  for (int i = 0; i < TakeNodeContainerCount(); ++i) {
    if (!TakeNodeContainerAt(i)->SetCurrentTakeNode(name)) ok = false;
  }
  if (!ok) error_.SetError(ErrorCode::kTakeError, "Not all nodes have a take node called " + name);
  return ok;
}

std::vector<std::string> KFbxScene::TakeNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (int i = 0; i < TakeNodeContainerCount(); ++i) {
    const KFbxTakeNodeContainer* container = TakeNodeContainerAt(i);
    for (int t = 0; t < container->TakeNodeCount(); ++t) {
      const std::string& name = container->TakeNodeAt(t)->Name();
      // The set filters duplicates while the vector keeps the order: containers holding Default,
      // Walk and Default, Run give Default, Walk, Run.
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  return names;
}

KFbxTakeInfo* KFbxScene::TakeInfoOf(const std::string& name) {
  for (KFbxTakeInfo& info : takeInfos_) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

bool KFbxScene::SetTakeInfo(const KFbxTakeInfo& info) {
  const std::vector<std::string> names = TakeNames();
  bool known = false;
  for (const std::string& n : names) known = known || n == info.name;
  if (!known) return false;
  // Overwriting in place keeps the entry's position and stops a second one of the same name from
  // hiding behind the first.
  if (KFbxTakeInfo* existing = TakeInfoOf(info.name)) {
    *existing = info;
  } else {
    takeInfos_.push_back(info);
  }
  return true;
}

KFbxTakeInfo& KFbxScene::FindOrAddTakeInfo(const std::string& name) {
  if (KFbxTakeInfo* info = TakeInfoOf(name)) return *info;
  KFbxTakeInfo fresh;
  // The name is copied before the vector grows, so the argument may even refer to text inside
  // takeInfos_. Without it the next lookup would miss this entry and add another.
  fresh.name = name;
  takeInfos_.push_back(fresh);
  return takeInfos_.back();
}

}  // namespace rigloft
