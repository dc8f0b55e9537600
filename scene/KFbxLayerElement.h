// Layer elements: per-polygon or per-corner data of a mesh (normals,
// tangents and binormals, material and texture assignments, UV sets, vertex
// colours), each with a mapping mode, a reference mode, a direct array and
// an index array.
//
// Layer elements are not scene objects (no prefix, no properties, no
// connections). The object manager creates them (CreateLayerElement), keeps
// every one it created and destroys them with itself or on request
// (DestroyLayerElement); layers only refer to them.
//
// Arrays are plain contiguous vectors of fixed-size entries so that a mesh of
// a million corners is filled and written without per-entry allocation or
// virtual calls: 16 bytes per UV, 32 per colour or direction, 4 per index
// (less in the packed forms below).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/KFbxTypes.h"

namespace rigloft {

class KFbxObject;

// Values of the mapping mode ("MappingInformationType").
enum MappingInformationType : int {
  eNoMappingInformation = 0,
  eByControlPoint = 1,
  eByPolygonVertex = 2,
  eByPolygon = 3,
  eByEdge = 4,
  eAllSame = 5,
};

// Values of the reference mode ("ReferenceInformationType").
enum ReferenceInformationType : int {
  eDirect = 0,
  eIndex = 1,
  eIndexToDirect = 2,
};

// Blend mode of a texture element.
enum BlendMode : int {
  eTranslucent = 0,
  eAdd = 1,
  eModulate = 2,
  eModulate2 = 3,
  eMaxBlend = 4,
};

// A colour built from numbers: every component clamped into [0, 1].
struct KFbxColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  KFbxColor() = default;
  KFbxColor(double r, double g, double b, double a = 1.0);
};

class LayerElement {
 public:
  // The element classes, also the manager's list numbers.
  enum EClass {
    eNormal = 0,
    eMaterial = 1,
    eTexture = 2,
    eUV = 3,
    eColor = 4,
    eTangent = 5,
    eBinormal = 6,
    eClassCount = 7
  };

  virtual ~LayerElement() = default;
  LayerElement(const LayerElement&) = delete;
  LayerElement& operator=(const LayerElement&) = delete;

  EClass ElementClass() const { return class_; }
  int Mapping() const { return mapping_; }
  int Reference() const { return reference_; }
  void SetMapping(int mode) { mapping_ = mode; }
  void SetReference(int mode) { reference_ = mode; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  BulkVector<int>& IndexArray() { return index_; }
  const BulkVector<int>& IndexArray() const { return index_; }
  // Entries of the direct array (whatever its entry type).
  virtual int DirectCount() const = 0;

 protected:
  LayerElement(EClass elementClass, std::string name) : class_(elementClass), name_(std::move(name)) {}

 private:
  EClass class_;
  int mapping_ = eNoMappingInformation;
  int reference_ = eDirect;
  std::string name_;
  BulkVector<int> index_;
};

template <class T, LayerElement::EClass C>
class LayerElementOf : public LayerElement {
 public:
  static constexpr EClass kClass = C;
  using Entry = T;
  BulkVector<T>& DirectArray() { return direct_; }
  const BulkVector<T>& DirectArray() const { return direct_; }
  int DirectCount() const override { return static_cast<int>(direct_.size()); }

 protected:
  explicit LayerElementOf(std::string name) : LayerElement(C, std::move(name)) {}

 private:
  BulkVector<T> direct_;
};

// Direct entries are directions (x, y, z, w; w is never written), held in
// either or both of two arrays: the direct array of Double4, and the packed
// array of three floats a direction (w 0), the form a converter that makes
// one per vertex or corner keeps them in: 12 bytes each instead of 32. The
// element's directions are the direct array's followed by the packed
// array's (VectorCount, VectorAt); writers widen packed ones as they write
// them. Normals, tangents and binormals are elements of this form.
template <LayerElement::EClass C>
class LayerElementDirections : public LayerElementOf<Double4, C> {
 public:
  using Packed = std::array<float, 3>;
  BulkVector<Packed>& PackedArray() { return packed_; }
  const BulkVector<Packed>& PackedArray() const { return packed_; }
  int DirectCount() const override { return static_cast<int>(VectorCount()); }

  size_t VectorCount() const { return this->DirectArray().size() + packed_.size(); }
  // i < VectorCount().
  Double4 VectorAt(size_t i) const {
    if (i < this->DirectArray().size()) return this->DirectArray()[i];
    const Packed& v = packed_[i - this->DirectArray().size()];
    return Double4{v[0], v[1], v[2], 0};
  }

 protected:
  explicit LayerElementDirections(std::string name) : LayerElementOf<Double4, C>(std::move(name)) {}

 private:
  BulkVector<Packed> packed_;
};

// Normals: the form above, under the names the converters fill them by.
class LayerElementNormal : public LayerElementDirections<LayerElement::eNormal> {
 public:
  using PackedNormal = Packed;
  explicit LayerElementNormal(std::string name = {}) : LayerElementDirections(std::move(name)) {}
  size_t NormalCount() const { return VectorCount(); }
  Double4 NormalAt(size_t i) const { return VectorAt(i); }
};

// Tangents and binormals (the surface's u and v directions, which normal
// maps are drawn in): the form above.
class LayerElementTangent : public LayerElementDirections<LayerElement::eTangent> {
 public:
  explicit LayerElementTangent(std::string name = {}) : LayerElementDirections(std::move(name)) {}
};
class LayerElementBinormal : public LayerElementDirections<LayerElement::eBinormal> {
 public:
  explicit LayerElementBinormal(std::string name = {}) : LayerElementDirections(std::move(name)) {}
};

// Direct entries are material objects (not owned).
class LayerElementMaterial : public LayerElementOf<KFbxObject*, LayerElement::eMaterial> {
 public:
  explicit LayerElementMaterial(std::string name = {}) : LayerElementOf(std::move(name)) {}
};

// Direct entries are texture objects (not owned). Reference IndexToDirect by
// default; the channel is the one of the texture slot it was last put into
// (3, the diffuse channel, until then).
class LayerElementTexture : public LayerElementOf<KFbxObject*, LayerElement::eTexture> {
 public:
  explicit LayerElementTexture(std::string name = {});
  int Blend() const { return blend_; }
  void SetBlend(int mode) { blend_ = mode; }
  double Alpha() const { return alpha_; }
  void SetAlpha(double alpha) { alpha_ = alpha; }
  int Channel() const { return channel_; }
  void SetChannel(int channel) { channel_ = channel; }

 private:
  int blend_ = eTranslucent;
  double alpha_ = 1.0;
  int channel_ = 3;
};

// Direct entries are (u, v) pairs, held in either or both of two arrays:
// the direct array of Double2, and the packed array, as the modeller keeps
// UVs: two floats a corner with v measured down from the top of the image,
// the entry standing for (u, 1 - v) computed in double. Packed, a
// million-corner mesh holds 8 bytes a UV instead of 16. The element's UVs
// are the direct array's followed by the packed array's (UVCount, UVAt);
// index arrays count in that order. Writers widen packed UVs as they write
// them, so the file is the same whichever form a converter chose.
class LayerElementUV : public LayerElementOf<Double2, LayerElement::eUV> {
 public:
  using PackedUV = std::array<float, 2>;
  explicit LayerElementUV(std::string name = {}) : LayerElementOf(std::move(name)) {}

  BulkVector<PackedUV>& PackedArray() { return packed_; }
  const BulkVector<PackedUV>& PackedArray() const { return packed_; }
  int DirectCount() const override { return static_cast<int>(UVCount()); }

  size_t UVCount() const { return DirectArray().size() + packed_.size(); }
  // i < UVCount().
  Double2 UVAt(size_t i) const {
    return i < DirectArray().size() ? DirectArray()[i] : Widened(packed_[i - DirectArray().size()]);
  }
  static Double2 Widened(const PackedUV& uv) { return Double2{uv[0], 1.0 - static_cast<double>(uv[1])}; }

 private:
  BulkVector<PackedUV> packed_;
};

// Direct entries are colours, held in either or both of two arrays: the
// direct array of KFbxColor, and the packed array, as the modeller keeps
// colours: 8 bits a component (byte 0 red, 1 green, 2 blue, 3 alpha), the
// byte c standing for c / 255.0. Packed, a million-corner mesh holds 4 bytes
// a colour instead of 32. The element's colours are the direct array's
// followed by the packed array's (ColorCount, ColorAt); index arrays count in
// that order. Writers widen packed colours as they write them, so the file is
// the same whichever form a converter chose.
class LayerElementColor : public LayerElementOf<KFbxColor, LayerElement::eColor> {
 public:
  explicit LayerElementColor(std::string name = {}) : LayerElementOf(std::move(name)) {}

  BulkVector<uint32_t>& PackedArray() { return packed_; }
  const BulkVector<uint32_t>& PackedArray() const { return packed_; }
  int DirectCount() const override { return static_cast<int>(ColorCount()); }

  size_t ColorCount() const { return DirectArray().size() + packed_.size(); }
  // i < ColorCount().
  KFbxColor ColorAt(size_t i) const;
  // The value of byte `component` (0 red .. 3 alpha) of a packed colour.
  static double PackedComponent(uint32_t rgba, int component) { return kByteValues[(rgba >> (8 * component)) & 0xFF]; }

 private:
  // c / 255.0 for every byte c: a load instead of a division per component.
  static const std::array<double, 256> kByteValues;
  BulkVector<uint32_t> packed_;
};

// The manager's store: every element it created, one list per class.
class LayerElementStore {
 public:
  template <class T>
  T* Create(const std::string& name) {
    auto element = std::make_unique<T>(name);
    T* raw = element.get();
    lists_[T::kClass].emplace(raw, std::move(element));
    return raw;
  }
  // False when the element is not in this store (nothing is freed).
  bool Destroy(LayerElement* element);
  int Count(LayerElement::EClass elementClass) const;
  void Clear();

 private:
  std::unordered_map<const LayerElement*, std::unique_ptr<LayerElement>> lists_[LayerElement::eClassCount];
};

}  // namespace rigloft
