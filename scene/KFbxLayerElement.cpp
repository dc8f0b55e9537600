/*
 * Clamps colours built from numbers, widens packed ones to doubles, and keeps the store of layer
 * elements, one map per class. Widening reads each byte through a table of 256 doubles computed at
 * compile time.
 */
#include "scene/KFbxLayerElement.h"

#include <algorithm>

namespace rigloft {

namespace {

double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

}  // namespace

KFbxColor::KFbxColor(double r, double g, double b, double a)
    : red(Clamp01(r)), green(Clamp01(g)), blue(Clamp01(b)), alpha(Clamp01(a)) {}

namespace {
constexpr std::array<double, 256> ByteValues() {
  std::array<double, 256> values{};
  for (int c = 0; c < 256; ++c) values[static_cast<size_t>(c)] = c / 255.0;
  return values;
}
}  // namespace

constexpr std::array<double, 256> LayerElementColor::kByteValues = ByteValues();

KFbxColor LayerElementColor::ColorAt(size_t i) const {
  const BulkVector<KFbxColor>& direct = DirectArray();
  if (i < direct.size()) return direct[i];
  // Indices run on from the direct array into the packed one: with 3 direct colours, i = 4 reads
  // packed entry 1.
  const uint32_t rgba = packed_[i - direct.size()];
  KFbxColor color;
  color.red = PackedComponent(rgba, 0);
  color.green = PackedComponent(rgba, 1);
  color.blue = PackedComponent(rgba, 2);
  color.alpha = PackedComponent(rgba, 3);
  return color;
}

LayerElementTexture::LayerElementTexture(std::string name) : LayerElementOf(std::move(name)) {
  SetReference(eIndexToDirect);
}

bool LayerElementStore::Destroy(LayerElement* element) {
  // Looked up in every list rather than through the element, which may be a
  // stranger's or already freed.
  for (auto& list : lists_) {
    // The pointer serves purely as a key here; on a match, erasing the entry destroys the element
    // through its unique_ptr.
    if (list.erase(element) != 0) return true;
  }
  return false;
}

int LayerElementStore::Count(LayerElement::EClass elementClass) const {
  return static_cast<int>(lists_[elementClass].size());
}

void LayerElementStore::Clear() {
  for (auto& list : lists_) list.clear();
}

}  // namespace rigloft
