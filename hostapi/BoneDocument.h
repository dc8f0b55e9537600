// The bone plug-in's document, read in place.
//
// The bone plug-in (product 0xBD1224DB, plug-in 44) answers "CreateXSDocument"
// with a pointer to its own records and keeps them alive until
// "DeleteXSDocument". Rigloft never owns or writes them; these views read
// fields at fixed byte offsets. The host is a 32-bit program, so every pointer
// field inside the records is 32 bits wide: on a 64-bit build the records (and
// everything they point to) must live below 4 GiB, which the substitute bone
// plug-in guarantees by allocating them from a low arena (host/LowArena.h).
//
// Views are cheap value types holding one address. The counts are trusted to
// match their arrays, as the bone plug-in promises (nothing here could check
// it). A null pointer is checked wherever one is read: a view of a null
// record is false and answers neutral values (empty name, zeros, no keys, no
// weights, no parent), and an array the document left null counts as empty,
// so that a broken document cannot crash the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rigloft::bonedoc {

constexpr uint32_t kBonePluginProduct = 0xBD1224DB;
constexpr uint32_t kBonePluginId = 44;
constexpr uint16_t kSupportedVersion = 512;

// Byte layout of each record. Sizes are the least a record must span to hold
// every field read here; the bone plug-in's records may be larger.
namespace layout {
struct XSDocument {
  static constexpr size_t version = 4, skinCount = 8, boneCount = 12, animationCount = 20, skins = 28, bones = 32,
                          animations = 40, size = 44;
};
struct BoneRecord {
  static constexpr size_t name = 4, head = 516, tail = 528, currentTransform = 616, hasChild = 684, parent = 688,
                          size = 692, nameCapacity = head - name;
};
struct SkinRecord {
  static constexpr size_t name = 4, object = 268, vertices = 284, weights = 292, size = 296,
                          nameCapacity = object - name, vertexStride = 44;
};
struct VertexWeights {
  static constexpr size_t weights = 0, indices = 16, count = 32, size = 80;
};
struct AnimationRecord {
  static constexpr size_t name = 4, setNumber = 260, trackCount = 268, tracks = 276, size = 280,
                          nameCapacity = setNumber - name;
};
struct TrackRecord {
  static constexpr size_t positionKeyCount = 260, rotationKeyCount = 264, positionKeys = 268, rotationKeys = 272,
                          size = 276;
};
struct PositionKey {
  static constexpr size_t frame = 0, x = 4, y = 8, z = 12, size = 16;
};
struct RotationKey {
  static constexpr size_t frame = 0, x = 4, y = 8, z = 12, w = 16, size = 20;
};
}  // namespace layout

// ---------------------------------------------------------------------------
// Field access
// ---------------------------------------------------------------------------

template <typename T>
inline T ReadField(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
  return value;
}

// A 32-bit pointer field widened to a native address.
inline const unsigned char* ReadPointer(const void* base, size_t offset) {
  return reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(ReadField<uint32_t>(base, offset)));
}

// The i-th entry of a 32-bit pointer array; null for a null array.
inline const unsigned char* ReadPointerAt(const unsigned char* array, int index) {
  return array ? ReadPointer(array, static_cast<size_t>(index) * 4) : nullptr;
}

// base + offset, or null when base is.
inline const unsigned char* Offset(const unsigned char* base, size_t offset) { return base ? base + offset : nullptr; }

struct Vec3f {
  float x, y, z;
};

inline Vec3f ReadVec3(const void* base, size_t offset) {
  return {ReadField<float>(base, offset), ReadField<float>(base, offset + 4), ReadField<float>(base, offset + 8)};
}

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

struct PositionKey {
  int frame;
  float x, y, z;
};

struct RotationKey {
  int frame;
  float x, y, z, w;  // unit quaternion
};

class VertexWeights {
 public:
  explicit VertexWeights(const unsigned char* p) : p_(p) {}
  float Weight(int entry) const { return p_ ? ReadField<float>(p_, layout::VertexWeights::weights + 4 * entry) : 0; }
  int BoneIndex(int entry) const {
    return p_ ? ReadField<int32_t>(p_, layout::VertexWeights::indices + 4 * entry) : -1;
  }
  int Count() const { return p_ ? ReadField<int32_t>(p_, layout::VertexWeights::count) : 0; }

 private:
  const unsigned char* p_;
};

class BoneRecord {
 public:
  explicit BoneRecord(const unsigned char* p) : p_(p) {}
  explicit operator bool() const { return p_ != nullptr; }
  const unsigned char* Address() const { return p_; }
  const char* Name() const { return p_ ? reinterpret_cast<const char*>(p_ + layout::BoneRecord::name) : ""; }
  Vec3f Head() const { return p_ ? ReadVec3(p_, layout::BoneRecord::head) : Vec3f{0, 0, 0}; }
  Vec3f Tail() const { return p_ ? ReadVec3(p_, layout::BoneRecord::tail) : Vec3f{0, 0, 0}; }
  // Element (row, column) of the current transform; row 3 is the translation.
  float Transform(int row, int column) const {
    if (!p_) return row == column ? 1.0f : 0.0f;
    return ReadField<float>(p_, layout::BoneRecord::currentTransform + 4 * (4 * row + column));
  }
  bool HasChild() const { return p_ && ReadField<int32_t>(p_, layout::BoneRecord::hasChild) != 0; }
  // The parent bone's record, null for a root.
  const unsigned char* Parent() const { return p_ ? ReadPointer(p_, layout::BoneRecord::parent) : nullptr; }

 private:
  const unsigned char* p_;
};

class SkinRecord {
 public:
  explicit SkinRecord(const unsigned char* p) : p_(p) {}
  explicit operator bool() const { return p_ != nullptr; }
  const char* Name() const { return p_ ? reinterpret_cast<const char*>(p_ + layout::SkinRecord::name) : ""; }
  // The host object handle (a 32-bit field).
  uint32_t ObjectHandle() const { return p_ ? ReadField<uint32_t>(p_, layout::SkinRecord::object) : 0; }
  // Whether the vertex and weight arrays are there (a skin without its
  // vertex array cannot be written; without weights it has none).
  bool HasVertices() const { return p_ && ReadPointer(p_, layout::SkinRecord::vertices); }
  bool HasWeights() const { return p_ && ReadPointer(p_, layout::SkinRecord::weights); }
  Vec3f VertexPosition(int vertex) const {
    const unsigned char* array = p_ ? ReadPointer(p_, layout::SkinRecord::vertices) : nullptr;
    return array ? ReadVec3(array, static_cast<size_t>(vertex) * layout::SkinRecord::vertexStride) : Vec3f{0, 0, 0};
  }
  VertexWeights Weights(int vertex) const {
    return VertexWeights(Offset(p_ ? ReadPointer(p_, layout::SkinRecord::weights) : nullptr,
                                static_cast<size_t>(vertex) * layout::VertexWeights::size));
  }

 private:
  const unsigned char* p_;
};

class TrackRecord {
 public:
  explicit TrackRecord(const unsigned char* p) : p_(p) {}
  explicit operator bool() const { return p_ != nullptr; }
  // 0 for a null track or key array.
  int PositionKeyCount() const {
    return p_ && ReadPointer(p_, layout::TrackRecord::positionKeys)
               ? ReadField<int32_t>(p_, layout::TrackRecord::positionKeyCount)
               : 0;
  }
  int RotationKeyCount() const {
    return p_ && ReadPointer(p_, layout::TrackRecord::rotationKeys)
               ? ReadField<int32_t>(p_, layout::TrackRecord::rotationKeyCount)
               : 0;
  }
  // Whether a count promises keys that the array (null) does not hold.
  bool HasNullKeyArray() const {
    return p_ && ((!ReadPointer(p_, layout::TrackRecord::positionKeys) &&
                   ReadField<int32_t>(p_, layout::TrackRecord::positionKeyCount) > 0) ||
                  (!ReadPointer(p_, layout::TrackRecord::rotationKeys) &&
                   ReadField<int32_t>(p_, layout::TrackRecord::rotationKeyCount) > 0));
  }
  // Only below the counts above.
  PositionKey PositionKeyAt(int i) const {
    const unsigned char* k =
        ReadPointer(p_, layout::TrackRecord::positionKeys) + static_cast<size_t>(i) * layout::PositionKey::size;
    return {ReadField<int32_t>(k, 0), ReadField<float>(k, 4), ReadField<float>(k, 8), ReadField<float>(k, 12)};
  }
  RotationKey RotationKeyAt(int i) const {
    const unsigned char* k =
        ReadPointer(p_, layout::TrackRecord::rotationKeys) + static_cast<size_t>(i) * layout::RotationKey::size;
    return {ReadField<int32_t>(k, 0), ReadField<float>(k, 4), ReadField<float>(k, 8), ReadField<float>(k, 12),
            ReadField<float>(k, 16)};
  }

 private:
  const unsigned char* p_;
};

class AnimationRecord {
 public:
  explicit AnimationRecord(const unsigned char* p) : p_(p) {}
  explicit operator bool() const { return p_ != nullptr; }
  const char* Name() const { return p_ ? reinterpret_cast<const char*>(p_ + layout::AnimationRecord::name) : ""; }
  int SetNumber() const { return p_ ? ReadField<int32_t>(p_, layout::AnimationRecord::setNumber) : 0; }
  int TrackCount() const { return p_ ? ReadField<int32_t>(p_, layout::AnimationRecord::trackCount) : 0; }
  TrackRecord Track(int k) const {
    return TrackRecord(p_ ? ReadPointerAt(ReadPointer(p_, layout::AnimationRecord::tracks), k) : nullptr);
  }

 private:
  const unsigned char* p_;
};

class XSDocument {
 public:
  explicit XSDocument(const void* p) : p_(static_cast<const unsigned char*>(p)) {}
  // Only this 16-bit field is compared with kSupportedVersion; the two bytes
  // after it belong to the bone plug-in and may hold anything.
  uint16_t Version() const { return ReadField<uint16_t>(p_, layout::XSDocument::version); }
  int SkinCount() const { return ReadField<int32_t>(p_, layout::XSDocument::skinCount); }
  int BoneCount() const { return ReadField<int32_t>(p_, layout::XSDocument::boneCount); }
  int AnimationCount() const { return ReadField<int32_t>(p_, layout::XSDocument::animationCount); }
  SkinRecord Skin(int i) const { return SkinRecord(ReadPointerAt(ReadPointer(p_, layout::XSDocument::skins), i)); }
  BoneRecord Bone(int i) const { return BoneRecord(ReadPointerAt(ReadPointer(p_, layout::XSDocument::bones), i)); }
  AnimationRecord Animation(int i) const {
    return AnimationRecord(ReadPointerAt(ReadPointer(p_, layout::XSDocument::animations), i));
  }

 private:
  const unsigned char* p_;
};

}  // namespace rigloft::bonedoc
