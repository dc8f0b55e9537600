// KFbxLayer and KFbxLayerContainer: the numbered layers of a geometry, each
// with one slot per element kind, and the node attribute that owns them.
//
// A slot holds a non-owning reference to a layer element of the matching
// class (the manager owns the elements). Texture channels have two slots, a
// texture slot and a UV slot; callers say which one they mean.
#pragma once

#include <memory>
#include <vector>

#include "scene/KFbxLayerElement.h"
#include "scene/KFbxNodeAttribute.h"

namespace rigloft {

// Slot kinds (LayerElementKind); 3 and 10 to 23 are texture channels.
enum LayerElementKind : int {
  eKindNormals = 1,
  eKindMaterials = 2,
  eKindDiffuse = 3,
  eKindVertexColors = 6,
  eKindTangents = 24,
  eKindBinormals = 25,
};

// Which of a texture channel's two slots is meant.
enum class ChannelSlot { Texture, UV };

// The texture channels (TextureChannel) in the writers' visiting order: 3,
// then 10 to 23 with 16 after 19.
constexpr int kTextureChannelCount = 15;
int TextureChannelValueAt(int order);  // order 0 .. 14
// The visiting position of a channel value, -1 for a value that is no channel.
int TextureChannelOrder(int value);

class KFbxLayer {
 public:
  // The element in a slot, null when empty or for an unknown kind.
  LayerElement* ElementOf(int kind, ChannelSlot slot = ChannelSlot::Texture) const;
  // Puts a reference into a slot (null empties it). False, nothing changed,
  // for an unknown kind or an element of the wrong class for that slot. A
  // texture element put into a channel's texture slot learns its channel.
  bool SetElementOf(int kind, LayerElement* element, ChannelSlot slot = ChannelSlot::Texture);
  bool IsEmpty() const;

 private:
  LayerElement* normals_ = nullptr;
  LayerElement* tangents_ = nullptr;
  LayerElement* binormals_ = nullptr;
  LayerElement* materials_ = nullptr;
  LayerElement* colors_ = nullptr;
  LayerElement* textures_[kTextureChannelCount] = {};
  LayerElement* uvs_[kTextureChannelCount] = {};
};

class KFbxLayerContainer : public KFbxNodeAttribute {
 public:
  static int StaticClassId();
  KFbxLayerContainer(KFbxSdkManager& manager, int classId, const char* name);

  // Appends an empty layer; returns its number.
  int AddLayer();
  KFbxLayer* LayerAt(int number) const;  // null out of range
  int LayerCount() const { return static_cast<int>(layers_.size()); }
  // Layers whose slot of that kind is filled; the k-th of them (null when
  // there are fewer).
  int LayerCountOf(int kind, ChannelSlot slot = ChannelSlot::Texture) const;
  KFbxLayer* NthLayerOf(int k, int kind, ChannelSlot slot = ChannelSlot::Texture) const;

 private:
  std::vector<std::unique_ptr<KFbxLayer>> layers_;
};

}  // namespace rigloft
