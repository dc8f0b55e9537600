/*
 * Builds, searches and copies trees of animation channels, and wraps such a tree as a named take.
 * Each node owns its curve and children through unique pointers, so lookups hand out borrowed
 * pointers that last until the node or curve is removed or replaced. Name searches look at direct
 * children only and return the first match; a take reaches deeper by chaining them from its
 * unnamed root.
 */
#include "anim/KFCurveNode.h"

#include <algorithm>
#include <vector>

namespace rigloft {

KFCurveNode::KFCurveNode(std::string name, DataType type, int layerType, int layerId)
    : name_(std::move(name)), type_(type), layerType_(layerType), layerId_(layerId) {}

// The returned pointer survives later additions, because growing the vector moves the owning
// pointers and not the nodes. The channel must not be null, as searches dereference every child.
KFCurveNode* KFCurveNode::AddChannel(std::unique_ptr<KFCurveNode> channel) {
  children_.push_back(std::move(channel));
  return children_.back().get();
}

KFCurveNode* KFCurveNode::ChannelAt(int index) const {
  if (index < 0 || index >= ChannelCount()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

KFCurveNode* KFCurveNode::FindChannel(const std::string& name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

KFCurveNode* KFCurveNode::FindOrAddChannel(const std::string& name, bool withCurve) {
  KFCurveNode* channel = FindChannel(name);
  if (!channel) channel = AddChannel(std::make_unique<KFCurveNode>(name));
  // A channel that was already there also gains a curve if it lacks one; an existing curve keeps
  // its keys.
  if (withCurve && !channel->curve_) channel->curve_ = std::make_unique<KFCurve>();
  return channel;
}

bool KFCurveNode::RemoveChannel(const std::string& name) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if ((*it)->name_ == name) {
      // Destroys the whole subtree, so pointers to its channels and curves dangle afterwards.
      children_.erase(it);
      return true;
    }
  }
  return false;
}

std::unique_ptr<KFCurveNode> KFCurveNode::Clone() const {
  auto copy = std::make_unique<KFCurveNode>(name_, type_, layerType_, layerId_);
  if (curve_) {
    // Listeners belong to the original's owner; the copy starts without.
    auto curve = std::make_unique<KFCurve>();
    // The new curve has no binding yet, so this sets the number without writing to a property.
    curve->SetDefaultValue(curve_->DefaultValue());
    const float* color = curve_->Color();
    curve->SetColor(color[0], color[1], color[2]);
    curve->SetPreExtrapolation(curve_->PreExtrapolation());
    curve->SetPreExtrapolationCount(curve_->PreExtrapolationCount());
    curve->SetPostExtrapolation(curve_->PostExtrapolation());
    curve->SetPostExtrapolationCount(curve_->PostExtrapolationCount());
    for (int i = 0; i < curve_->KeyCount(); ++i) {
      const int at = curve->AddKey(curve_->KeyAt(i).time);
      // Overwrites the cubic auto key that AddKey made, bringing over the interpolation, slopes,
      // weights and other fields. The time is the same, so the order holds.
      curve->KeyAt(at) = curve_->KeyAt(i);
    }
    copy->curve_ = std::move(curve);
  }
  for (const auto& child : children_) copy->children_.push_back(child->Clone());
  return copy;
}

bool KFCurveNode::AnimationSpan(KTime& start, KTime& stop) const {
  bool found = false;
  // The caller's range takes part in the result: 0 to 10 with keys from 5 to 20 becomes 0 to 20.
  // To get the keys' span alone, pass a start later and a stop earlier than any key.
  KTime lo = start, hi = stop;
  std::vector<const KFCurveNode*> stack{this};
  while (!stack.empty()) {
    const KFCurveNode* node = stack.back();
    stack.pop_back();
    if (node->curve_ && node->curve_->KeyCount() > 0) {
      const KTime first = node->curve_->KeyAt(0).time;
      // First and last keys suffice because keys are sorted by time.
      const KTime last = node->curve_->KeyAt(node->curve_->KeyCount() - 1).time;
      lo = std::min(lo, first);
      hi = std::max(hi, last);
      found = true;
    }
    for (const auto& child : node->children_) stack.push_back(child.get());
  }
  if (found) {
    start = lo;
    stop = hi;
  }
  return found;
}

KFbxTakeNode::KFbxTakeNode(std::string name)
    : name_(std::move(name)), root_(std::make_unique<KFCurveNode>(std::string())) {}

KFCurve* KFbxTakeNode::CurveAt(const char* a, const char* b, const char* c) const {
  const KFCurveNode* node = root_.get();
  for (const char* part : {a, b, c}) {
    // The first null name ends the path, so two names stop at the second level. A null first name
    // leaves the root, which yields null below.
    if (!part) break;
    node = node->FindChannel(part);
    if (!node) return nullptr;
  }
  return node == root_.get() ? nullptr : node->Curve();
}

std::unique_ptr<KFbxTakeNode> KFbxTakeNode::Clone(std::string newName) const {
  auto copy = std::make_unique<KFbxTakeNode>(std::move(newName));
  // Replaces the empty root made by the constructor with a deep copy, leaving the two takes
  // independent.
  copy->root_ = root_->Clone();
  return copy;
}

}  // namespace rigloft
