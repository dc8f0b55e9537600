// The scene's take operations and the "Takes" section writer (KFbxScene).
#include <string>
#include <unordered_set>
#include <vector>

#include "stream/KFbx.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxTakeNodeContainer.h"

namespace rigloft {

namespace {

const std::string kDefaultTake = "Default";
const std::string kDashes52(52, '-');

void TimeSpanRecord(KFbx& s, const char* name, KTime start, KTime stop) {
  s.BeginRecord(name);
  s.WriteTime(start);
  s.WriteTime(stop);
  s.EndRecord();
}

// The take's file name: spaces and tabs would split the name in the tools
// that read these files, so they become underscores.
std::string TakeFileName(const std::string& name) {
  std::string file = name + ".tak";
  for (char& c : file) {
    if (c == ' ' || c == '\t') c = '_';
  }
  return file;
}

void Comments(KFbx& s, std::initializer_list<const char*> lines) {
  for (const char* line : lines) s.WriteComment(line);
}

// Materials and textures are listed as plain objects; those of this build
// are all take node containers.
KFbxTakeNodeContainer* TakeContainerOf(KFbxObject* object) {
  if (!object || !object->IsA(KFbxTakeNodeContainer::StaticClassId())) return nullptr;
  return static_cast<KFbxTakeNodeContainer*>(object);
}

}  // namespace

bool KFbxScene::CreateTake(const std::string& name) {
  bool ok = true;
  for (int i = 0; i < TakeNodeContainerCount(); ++i) {
    if (!TakeNodeContainerAt(i)->CreateTakeNode(name)) ok = false;
  }
  if (!ok) error_.SetError(0, "At least one node, texture or material already has a take called " + name);
  return ok;
}

bool KFbxScene::SetCurrentTake(const std::string& name) {
  currentTakeName_ = name;
  bool ok = true;
  for (int i = 0; i < TakeNodeContainerCount(); ++i) {
    if (!TakeNodeContainerAt(i)->SetCurrentTakeNode(name)) ok = false;
  }
  if (!ok) error_.SetError(0, "Not all nodes have a take node called " + name);
  return ok;
}

std::vector<std::string> KFbxScene::TakeNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (int i = 0; i < TakeNodeContainerCount(); ++i) {
    const KFbxTakeNodeContainer* container = TakeNodeContainerAt(i);
    for (int t = 0; t < container->TakeNodeCount(); ++t) {
      const std::string& name = container->TakeNodeAt(t)->Name();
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
  if (KFbxTakeInfo* existing = TakeInfoOf(info.name)) {
    *existing = info;
  } else {
    takeInfos_.push_back(info);
  }
  return true;
}

void KFbxScene::WriteTakes(KFbx& s, const KFbxTakeProgress& progress) {
  // Computing spans switches the current take; the name is put back at the
  // end so that the summary section names the same current take as this one.
  const std::string current = currentTakeName_;
  Comments(s, {"Takes and animation section", kDashes52.c_str(), ""});
  s.BeginRecord("Takes");
  s.BeginBlock();
  s.WriteStringRecord("Current", currentTakeName_.c_str());

  const int objectBlocks = (root_ ? root_->ChildCount(true) : 0) + TextureCount() + MaterialCount();
  for (const std::string& name : TakeNames()) {
    if (name == kDefaultTake) continue;
    // Infos are addressed by index: storing one may move the others.
    size_t infoIndex = takeInfos_.size();
    for (size_t i = 0; i < takeInfos_.size(); ++i) {
      if (takeInfos_[i].name == name) {
        infoIndex = i;
        break;
      }
    }
    if (infoIndex == takeInfos_.size()) {
      KFbxTakeInfo fresh;
      fresh.name = name;
      takeInfos_.push_back(fresh);  // name comes from TakeNames(): always known
    }
    KFbxTakeInfo& info = takeInfos_[infoIndex];
    if (!info.selected) continue;
    if (progress.takeStarted) progress.takeStarted("Storing take " + name, objectBlocks);

    s.BeginRecord("Take");
    s.WriteString(name);
    s.BeginBlock();
    s.WriteStringRecord("FileName", TakeFileName(name).c_str());

    const bool localEmpty = info.localStart == KTime(0) && info.localStop == KTime(0);
    const bool referenceEmpty = info.referenceStart == KTime(0) && info.referenceStop == KTime(0);
    if (localEmpty || referenceEmpty) {
      SetCurrentTake(name);  // containers without the take fall back to "Default"
      KTime start = KTime::Infinite(), stop = KTime::MinusInfinite();
      auto widen = [&](KFbxNode* node) {
        if (KFbxTakeNode* take = node->CurrentTakeNode()) take->Root().AnimationSpan(start, stop);
      };
      if (switcherNode_) widen(switcherNode_);
      std::vector<KFbxNode*> stack;
      if (root_) stack.push_back(root_);
      while (!stack.empty()) {
        KFbxNode* node = stack.back();
        stack.pop_back();
        widen(node);
        for (int c = node->ChildCount() - 1; c >= 0; --c) stack.push_back(node->ChildAt(c));
      }
      if (start > stop) {
        start = KTime(0);
        stop = KTime(KTime::kTicksPerSecond);
      }
      if (localEmpty) info.localStart = start, info.localStop = stop;
      if (referenceEmpty) info.referenceStart = start, info.referenceStop = stop;
    }
    TimeSpanRecord(s, "LocalTime", info.localStart, info.localStop);
    TimeSpanRecord(s, "ReferenceTime", info.referenceStart, info.referenceStop);
    if (!info.comment.empty()) s.WriteStringRecord("Comments", info.comment.c_str());

    auto objectTake = [&](KFbxTakeNodeContainer* container, const char* recordName) {
      container->WriteObjectTake(s, name, recordName);
      if (progress.objectWritten) progress.objectWritten();
    };
    Comments(s, {"", "Models animation", kDashes52.c_str()});
    if (switcherNode_) switcherNode_->WriteObjectTake(s, name, "Model");
    for (int i = 0; i < NodeCount(); ++i) objectTake(NodeAt(i), "Model");
    Comments(s, {"", "Generic nodes animation", kDashes52.c_str()});
    Comments(s, {"", "Textures animation", kDashes52.c_str()});
    for (int i = 0; i < TextureCount(); ++i) {
      if (auto* texture = TakeContainerOf(TextureAt(i))) objectTake(texture, "Texture");
    }
    Comments(s, {"", "Materials animation", kDashes52.c_str(), ""});
    for (int i = 0; i < MaterialCount(); ++i) {
      if (auto* material = TakeContainerOf(MaterialAt(i))) objectTake(material, "Material");
    }
    Comments(s, {"", "Constraints animation", kDashes52.c_str()});
    s.EndBlock();
    s.EndRecord();
  }
  s.EndBlock();
  s.EndRecord();
  currentTakeName_ = current;
}

}  // namespace rigloft
