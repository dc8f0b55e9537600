/*
 * Stores layer elements in per-kind slots and lets callers find layers by number or by filled
 * slot. A kind is first matched against the five fixed slots; other values go through the channel
 * table, whose positions index both the texture and the UV array. Reading, writing and visiting
 * channels therefore share one order, and changing the table changes all three.
 */
#include "scene/KFbxLayerContainer.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

namespace {

// The channels in the order writers visit them.
const int kChannelValues[kTextureChannelCount] = {3, 10, 11, 12, 13, 14, 15, 17, 18, 19, 16, 20, 21, 22, 23};

}  // namespace

// No range check: order must lie in 0 .. kTextureChannelCount - 1.
int TextureChannelValueAt(int order) { return kChannelValues[order]; }

int TextureChannelOrder(int value) {
  for (int i = 0; i < kTextureChannelCount; ++i) {
    // The position, not the value, is returned: channel 17 gives 7 and channel 16 gives 10,
    // because 16 stands after 19.
    if (kChannelValues[i] == value) return i;
  }
  return -1;
}

// ===========================================================================
// KFbxLayer
// ===========================================================================

LayerElement* KFbxLayer::ElementOf(int kind, ChannelSlot slot) const {
  switch (kind) {
    case eKindNormals: return normals_;
    case eKindTangents: return tangents_;
    case eKindBinormals: return binormals_;
    case eKindMaterials: return materials_;
    case eKindVertexColors: return colors_;
    default: break;
  }
  // Only texture channels get this far, so slot has no effect on the five kinds above.
  const int order = TextureChannelOrder(kind);
  if (order < 0) return nullptr;
  return slot == ChannelSlot::UV ? uvs_[order] : textures_[order];
}

bool KFbxLayer::SetElementOf(int kind, LayerElement* element, ChannelSlot slot) {
  // Null fits any slot, which is how a slot is emptied; otherwise the element's class must match.
  // Each branch tests this before assigning, so a refused call leaves the old reference in place.
  auto fits = [element](LayerElement::EClass c) { return !element || element->ElementClass() == c; };
  switch (kind) {
    case eKindNormals:
      if (!fits(LayerElement::eNormal)) return false;
      normals_ = element;
      return true;
    case eKindTangents:
      if (!fits(LayerElement::eTangent)) return false;
      tangents_ = element;
      return true;
    case eKindBinormals:
      if (!fits(LayerElement::eBinormal)) return false;
      binormals_ = element;
      return true;
    case eKindMaterials:
      if (!fits(LayerElement::eMaterial)) return false;
      materials_ = element;
      return true;
    case eKindVertexColors:
      if (!fits(LayerElement::eColor)) return false;
      colors_ = element;
      return true;
    default: break;
  }
  const int order = TextureChannelOrder(kind);
  if (order < 0) return false;
  if (slot == ChannelSlot::UV) {
    if (!fits(LayerElement::eUV)) return false;
    uvs_[order] = element;
    return true;
  }
  if (!fits(LayerElement::eTexture)) return false;
  textures_[order] = element;
  // The class test above makes this cast valid. The element keeps a single channel, so putting it
  // into a second channel's slot overwrites the first; UV elements return earlier and record none.
  if (element) static_cast<LayerElementTexture*>(element)->SetChannel(kind);
  return true;
}

bool KFbxLayer::IsEmpty() const {
  if (normals_ || tangents_ || binormals_ || materials_ || colors_) return false;
  for (int i = 0; i < kTextureChannelCount; ++i) {
    if (textures_[i] || uvs_[i]) return false;
  }
  return true;
}

// ===========================================================================
// KFbxLayerContainer
// ===========================================================================

int KFbxLayerContainer::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxLayerContainer");
  return id;
}

KFbxLayerContainer::KFbxLayerContainer(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxNodeAttribute(manager, classId, name) {}

int KFbxLayerContainer::AddLayer() {
  // Layers are held by pointer, so a KFbxLayer* handed out earlier stays valid when the vector
  // grows.
  layers_.push_back(std::make_unique<KFbxLayer>());
  return static_cast<int>(layers_.size()) - 1;
}

KFbxLayer* KFbxLayerContainer::LayerAt(int number) const {
  if (number < 0 || number >= LayerCount()) return nullptr;
  return layers_[static_cast<size_t>(number)].get();
}

int KFbxLayerContainer::LayerCountOf(int kind, ChannelSlot slot) const {
  int n = 0;
  for (const auto& layer : layers_) n += layer->ElementOf(kind, slot) ? 1 : 0;
  return n;
}

KFbxLayer* KFbxLayerContainer::NthLayerOf(int k, int kind, ChannelSlot slot) const {
  for (const auto& layer : layers_) {
    // k counts down only on layers whose slot is filled, since && skips the decrement otherwise.
    // With layers 0 and 2 filled, k = 1 passes layer 0 and returns layer 2.
    if (layer->ElementOf(kind, slot) && k-- == 0) return layer.get();
  }
  return nullptr;
}

}  // namespace rigloft
