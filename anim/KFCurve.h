// KFCurve: a function curve, a default value plus time-ordered keys.
//
// Values are held as 32-bit floats (written as doubles, fbxio/Fbx6Takes.cpp). Keys are kept in a
// vector sorted by time; adding keys in increasing time (the usual case) is
// amortised constant time, a key in the middle costs a move of the tail.
//
// Change notices: every key edit records a KFCurveChange. Outside a key edit
// (edit depth 0) it is delivered to the listeners at once; between
// BeginKeyEdit and the matching EndKeyEdit notices are collected and
// delivered together when the depth returns to 0. Changes made while the
// curve has no listener are not kept.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/BulkAllocator.h"

#include "stream/KTime.h"

namespace rigloft {

// One key. Codes are those written to files (fbxio/Fbx6Takes.cpp).
struct KFCurveKey {
  enum Interpolation : int { kConstant = 2, kLinear = 4, kCubic = 8 };
  enum TangentMode : int {
    kTangentAuto = 0x100,
    kTangentTCB = 0x200,
    kTangentUser = 0x400,
    kTangentAutoBreak = 0x900,  // auto with broken tangents
    kTangentBreak = 0xC00,      // user with broken tangents
  };
  static constexpr int kClampFlag = 0x1000;  // stored apart, see clamp
  enum WeightedMode : int {
    kWeightedNone = 0,
    kWeightedRight = 0x1000000,
    kWeightedNextLeft = 0x2000000,
    kWeightedAll = 0x3000000,
  };
  // Fixed point of the weights and velocities: stored / kWeightDivisor.
  static constexpr int kWeightDivisor = 9999;
  static constexpr int16_t kDefaultWeight = 3333;  // 1/3

  KTime time;
  float value = 0.0f;
  int interpolation = kCubic;
  bool constantNext = false;  // constant keys: hold the next key's value
  int tangentMode = kTangentAuto;
  bool clamp = false;
  int weightedMode = kWeightedNone;
  float rightSlope = 0.0f;
  float nextLeftSlope = 0.0f;
  int16_t rightWeight = kDefaultWeight;
  int16_t nextLeftWeight = kDefaultWeight;
  int16_t velocity[2] = {0, 0};                          // kept, never written
  float tension = 0.0f, continuity = 0.0f, bias = 0.0f;  // TCB keys only

  double RightWeight() const { return rightWeight / static_cast<double>(kWeightDivisor); }
  double NextLeftWeight() const { return nextLeftWeight / static_cast<double>(kWeightDivisor); }
  // Rounds a weight to the fixed point (clamped to the int16 range).
  static int16_t WeightToFixed(double weight);
};

struct KFCurveChange {
  enum Kind { kKeyAdded, kKeyValueChanged, kKeyReplaced };
  Kind kind;
  int index;
};

class KFCurve {
 public:
  enum Extrapolation : int { kConstant = 1, kRepetition = 2, kMirrorRepetition = 3, kKeepSlope = 4 };
  using Listener = std::function<void(const std::vector<KFCurveChange>&)>;

  // A curve of an object's "Default" take node mirrors a property component:
  // SetDefaultValue writes through the binding into the property, and the
  // property comes back with SyncDefaultValue, which does not echo.
  using DefaultBinding = std::function<void(float)>;
  float DefaultValue() const { return defaultValue_; }
  void SetDefaultValue(float value) {
    defaultValue_ = value;
    if (binding_) binding_(value);
  }
  void SyncDefaultValue(float value) { defaultValue_ = value; }
  void BindDefaultValue(DefaultBinding binding) { binding_ = std::move(binding); }
  bool HasDefaultBinding() const { return static_cast<bool>(binding_); }

  int KeyCount() const { return static_cast<int>(keys_.size()); }
  // index must be in [0, KeyCount()).
  const KFCurveKey& KeyAt(int index) const { return keys_[static_cast<size_t>(index)]; }
  KFCurveKey& KeyAt(int index) { return keys_[static_cast<size_t>(index)]; }

  void BeginKeyEdit() { ++editDepth_; }
  void EndKeyEdit();
  int EditDepth() const { return editDepth_; }

  // Room for count keys in all, so that a long run of AddKey never moves
  // the keys it already holds.
  void ReserveKeys(int count) {
    if (count > 0) keys_.reserve(static_cast<size_t>(count));
  }
  // Adds a cubic auto key at the time, valued as the curve there; a key at
  // exactly that time is replaced. Returns the key's index.
  int AddKey(KTime time);
  // Out-of-range indices are ignored.
  void SetKeyValue(int index, float value);

  // The curve's value at a time: the default value without keys, the first
  // or last key's value outside the keys, else the left key's interpolation
  // (constant, linear, or a cubic Hermite segment over the stored slopes).
  float Evaluate(KTime time) const;

  void SetColor(float red, float green, float blue);
  const float* Color() const { return color_; }

  void SetPreExtrapolation(int mode) { preMode_ = mode; }
  void SetPreExtrapolationCount(int count) { preCount_ = count; }
  void SetPostExtrapolation(int mode) { postMode_ = mode; }
  void SetPostExtrapolationCount(int count) { postCount_ = count; }
  int PreExtrapolation() const { return preMode_; }
  int PreExtrapolationCount() const { return preCount_; }
  int PostExtrapolation() const { return postMode_; }
  int PostExtrapolationCount() const { return postCount_; }

  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  void Notify(KFCurveChange::Kind kind, int index);

  float defaultValue_ = 0.0f;
  float color_[3] = {1.0f, 1.0f, 1.0f};
  // Bulk memory: a take holds hundreds of thousands of keys.
  platform::BulkVector<KFCurveKey> keys_;
  int preMode_ = kConstant, preCount_ = 0;
  int postMode_ = kConstant, postCount_ = 0;
  int editDepth_ = 0;
  std::vector<KFCurveChange> pending_;
  std::vector<Listener> listeners_;
  DefaultBinding binding_;
};

}  // namespace rigloft
