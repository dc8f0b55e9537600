// KFCurveNode: one animation channel ("Transform", "T", "X"...), a tree node
// that owns its optional curve and its child channels.
//
// KFbxTakeNode: a named take of one object: a root channel (never written
// itself) whose children are the take node's channels.
//
// Both own everything below them; copies are deep (Clone).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anim/KFCurve.h"

namespace rigloft {

class KFCurveNode {
 public:
  enum DataType { kNone = 0, kTranslation, kRotation, kScaling, kVisibility };

  KFCurveNode(std::string name, DataType type = kNone, int layerType = 0, int layerId = 0);

  const std::string& Name() const { return name_; }
  DataType Type() const { return type_; }
  int LayerType() const { return layerType_; }
  int LayerId() const { return layerId_; }

  KFCurve* Curve() const { return curve_.get(); }
  void SetCurve(std::unique_ptr<KFCurve> curve) { curve_ = std::move(curve); }

  KFCurveNode* AddChannel(std::unique_ptr<KFCurveNode> channel);
  int ChannelCount() const { return static_cast<int>(children_.size()); }
  KFCurveNode* ChannelAt(int index) const;
  KFCurveNode* FindChannel(const std::string& name) const;
  // The child of that name, appended (no data type, layer type 0) when absent;
  // withCurve gives it a curve when it has none.
  KFCurveNode* FindOrAddChannel(const std::string& name, bool withCurve);
  // Removes (and destroys) the first child of that name; false when absent.
  bool RemoveChannel(const std::string& name);

  std::unique_ptr<KFCurveNode> Clone() const;

  // Widens [start, stop] by the first and last keys of every curve at and
  // below this channel; false (unchanged) when no curve has a key.
  bool AnimationSpan(KTime& start, KTime& stop) const;

 private:
  std::string name_;
  DataType type_;
  int layerType_;
  int layerId_;
  std::unique_ptr<KFCurve> curve_;
  std::vector<std::unique_ptr<KFCurveNode>> children_;
};

class KFbxTakeNode {
 public:
  explicit KFbxTakeNode(std::string name);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  KFCurveNode& Root() { return *root_; }
  const KFCurveNode& Root() const { return *root_; }

  // Follows up to three channel names from the root; null when any is absent
  // or the channel has no curve.
  KFCurve* CurveAt(const char* a, const char* b = nullptr, const char* c = nullptr) const;

  std::unique_ptr<KFbxTakeNode> Clone(std::string newName) const;

 private:
  std::string name_;
  std::unique_ptr<KFCurveNode> root_;
};

}  // namespace rigloft
