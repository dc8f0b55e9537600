/*
 * Settles which takes are written, their time spans and their file names. WrittenTakeInfo fills in
 * missing spans from the animation of the scene's nodes and stores them in the scene's take info,
 * so a later call finds them there. That walk makes the take current and leaves it so; a caller
 * that needs the earlier take must set it again.
 */
#include "fbxio/TakeSpans.h"

#include <vector>

#include "anim/KFCurveNode.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"

namespace rigloft {

namespace {

void ComputeTakeSpan(KFbxScene& scene, const std::string& name, KTime& start, KTime& stop) {
  scene.SetCurrentTake(name);
  // Starting inside out lets the first span found replace both ends. If start is still after stop
  // at the end, nothing was found and the span becomes zero to one second.
  start = KTime::Infinite();
  stop = KTime::MinusInfinite();
  auto widen = [&](KFbxNode* node) {
    if (KFbxTakeNode* take = node->CurrentTakeNode()) take->Root().AnimationSpan(start, stop);
  };
  if (KFbxNode* switcher = scene.SwitcherNode()) widen(switcher);
  // An explicit stack: bone chains can be 10,000 deep.
  std::vector<KFbxNode*> stack;
  if (KFbxNode* root = scene.Root()) stack.push_back(root);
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
}

}  // namespace

KFbxTakeInfo* WrittenTakeInfo(KFbxScene& scene, const std::string& name) {
  if (name == "Default") return nullptr;
  // This adds an entry for a name that had none, even if null is returned below.
  KFbxTakeInfo& info = scene.FindOrAddTakeInfo(name);
  if (!info.selected) return nullptr;
  // Both ends at zero count as not set. The two spans are judged and filled separately, so one
  // that was set is kept.
  const bool localEmpty = info.localStart == KTime(0) && info.localStop == KTime(0);
  const bool referenceEmpty = info.referenceStart == KTime(0) && info.referenceStop == KTime(0);
  if (localEmpty || referenceEmpty) {
    KTime start, stop;
    ComputeTakeSpan(scene, name, start, stop);
    if (localEmpty) info.localStart = start, info.localStop = stop;
    if (referenceEmpty) info.referenceStart = start, info.referenceStop = stop;
  }
  return &info;
}

std::string TakeFileName(const std::string& name) {
  // "Walk 01" gives "Walk_01.tak".
  std::string file = name + ".tak";
  for (char& c : file) {
    if (c == ' ' || c == '\t') c = '_';
  }
  return file;
}

}  // namespace rigloft
