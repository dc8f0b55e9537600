#include "host/BonePlugin.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/BonePose.h"
#include "hostapi/BoneDocument.h"
#include "platform/Platform.h"

namespace rigloft::host {

namespace layout = bonedoc::layout;

namespace {

// A runaway value list (no terminating null name) must not walk off forever.
constexpr int kMaxValuePairs = 64;

// T decides how many bytes are written, so callers name it explicitly to match the field. Copying
// bytes also works at offsets that are not aligned for T.
template <typename T>
void Put(unsigned char* base, size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof value);
}

// Pointer fields are 4 bytes wide whatever the pointer size of this build, which is why pointer
// tables are sized and indexed in steps of 4.
void PutPointer(unsigned char* base, size_t offset, const void* target) {
  Put<uint32_t>(base, offset, LowArena::Address32(target));
}

// The records hold code page 932 text. A name that cannot be converted is written as empty text
// instead of failing the whole build.
void PutText(unsigned char* base, size_t offset, size_t capacity, const std::string& utf8) {
  std::string text;
  if (!utf8.empty() && !platform::Utf8ToCodePage(platform::kCodePage932, utf8, text)) text.clear();
  CopyText932(text, reinterpret_cast<char*>(base + offset), static_cast<int>(capacity));
}

// Strict decimal integer: optional sign and digits only, within 32 bits.
bool ParseInt32(const std::string& text, int& value) {
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and does not clear it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || parsed < INT_MIN || parsed > INT_MAX) return false;
  // strtoll skips leading white space, which the end check cannot notice: " 7" is rejected here,
  // "7x" already above, and "+7" gives 7.
  if (text.find_first_not_of("+-0123456789") != std::string::npos) return false;
  value = static_cast<int>(parsed);
  return true;
}

// On a match rest receives what follows the prefix, so "FrameMove:12" gives "12"; otherwise rest
// is left alone.
bool StartsWith(const std::string& text, const char* prefix, std::string& rest) {
  const size_t n = std::strlen(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  rest = text.substr(n);
  return true;
}

}  // namespace

// Only a reference is kept, so the host document must outlive the plug-in.
BonePlugin::BonePlugin(const HostDocument& document) : host_(document) {}

BonePlugin::~BonePlugin() = default;

std::vector<std::string> BonePlugin::Descriptions() const {
  std::vector<std::string> out;
  for (const ReceivedMessage& m : messages_)
    if (m.forBonePlugin) out.push_back(m.description);
  return out;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void* BonePlugin::Deliver(MQDocument document, const std::string& description) {
  uint32_t product = bonedoc::kBonePluginProduct, id = bonedoc::kBonePluginId;
  void* result = nullptr;
  MQSendMessageValue values[] = {{"document", document}, {"target_product", &product},
                                 {"target_id", &id},     {"description", const_cast<char*>(description.c_str())},
                                 {"message", nullptr},   {"result", &result},
                                 {nullptr, nullptr}};
  MQSendMessageInfo info{0xB8F86F5E, 0x72D1048, 0, values};
  Receive(&info);
  return result;
}

bool BonePlugin::Receive(const MQSendMessageInfo* info) {
  if (!info || !info->values) return false;
  ReceivedMessage received;
  MQDocument document = nullptr;
  void** result = nullptr;
  bool hasProduct = false, hasId = false;
  for (int i = 0; i < kMaxValuePairs && info->values[i].name; ++i) {
    const std::string name = info->values[i].name;
    void* value = info->values[i].value;
    if (name == "document") {
      document = static_cast<MQDocument>(value);
    } else if (name == "target_product" && value) {
      std::memcpy(&received.targetProduct, value, sizeof(uint32_t));
      hasProduct = true;
    } else if (name == "target_id" && value) {
      std::memcpy(&received.targetId, value, sizeof(uint32_t));
      hasId = true;
    } else if (name == "description" && value) {
      received.description = static_cast<const char*>(value);
    } else if (name == "result") {
      result = static_cast<void**>(value);
    }
  }
  received.forBonePlugin = hasProduct && hasId && received.targetProduct == bonedoc::kBonePluginProduct &&
                           received.targetId == bonedoc::kBonePluginId;
  received.knownDocument = document && document == host_.Handle();
  messages_.push_back(received);
  if (!received.forBonePlugin) return false;

  const std::string& d = received.description;
  std::string rest;
  int number = 0;
  if (d == "CreateXSDocument") {
    if (!result) return true;
    *result = nullptr;
    lastAnswer_ = Answer::kRefused;
    lastFailure_.clear();
    if (!received.knownDocument || refuseDocument_) return true;
    if (!document_) {
      try {
        Build();
      } catch (const std::bad_alloc&) {
        lastAnswer_ = Answer::kOutOfMemory;
      } catch (const platform::ConverterUnavailable& e) {
        lastAnswer_ = Answer::kNoConverter;
        try {
          lastFailure_ = e.what();
        } catch (...) {
        }
      }
      if (!document_) {
        arena_.reset();
        boneRecords_.clear();
        return true;
      }
    }
    lastAnswer_ = Answer::kDocument;
    *result = document_;
  } else if (d == "DeleteXSDocument") {
    if (received.knownDocument) {
      arena_.reset();
      document_ = nullptr;
      boneRecords_.clear();
      currentAnimation_ = -1;
    }
  } else if (StartsWith(d, "SetAnimationSet:", rest)) {
    if (received.knownDocument && ParseInt32(rest, number)) SetAnimationSet(number);
  } else if (StartsWith(d, "FrameMove:", rest)) {
    if (received.knownDocument && ParseInt32(rest, number)) FrameMove(number);
  }
  return true;
}

void BonePlugin::SetAnimationSet(int set) {
  const auto& animations = host_.Scene().animations;
  // Stores a position in the list, not the set number: with sets 5, 2, 2 a request for 2 selects
  // index 1. Clearing first makes an unknown set mean none. The bones keep their pose until the
  // next FrameMove.
  currentAnimation_ = -1;
  for (size_t i = 0; i < animations.size(); ++i) {
    if (animations[i].set == set) {
      currentAnimation_ = static_cast<int>(i);
      break;
    }
  }
}

void BonePlugin::FrameMove(double frame) {
  if (!document_) return;
  const input::HostScene& scene = host_.Scene();
  const input::SceneAnimation* animation =
      currentAnimation_ >= 0 ? &scene.animations[static_cast<size_t>(currentAnimation_)] : nullptr;
  for (size_t i = 0; i < scene.bones.size(); ++i) {
    const input::SceneBone& bone = scene.bones[i];
    const input::Vec3 parentHead =
        bone.parent >= 0 ? scene.bones[static_cast<size_t>(bone.parent)].head : input::Vec3{0, 0, 0};
    input::Quaternion rotation;
    input::Vec3 offset{0, 0, 0};
    if (animation && i < animation->tracks.size()) {
      rotation = BonePose::SampleRotation(animation->tracks[i].rotation, frame);
      offset = BonePose::SampleOffset(animation->tracks[i].position, frame);
    }
    input::Vec3 translation;
    for (size_t c = 0; c < 3; ++c)
      translation[c] = static_cast<float>(static_cast<double>(bone.head[c]) - parentHead[c] + offset[c]);
    const std::array<float, 16> m = BonePose::Matrix(rotation, translation);
    std::memcpy(boneRecords_[i] + layout::BoneRecord::currentTransform, m.data(), sizeof(float) * 16);
  }
}

// ---------------------------------------------------------------------------
// Building the records
// ---------------------------------------------------------------------------

void BonePlugin::Build() {
  const input::HostScene& scene = host_.Scene();
  auto arena = std::make_unique<LowArena>();
  const auto alloc = [&arena](size_t size) { return static_cast<unsigned char*>(arena->Allocate(size, 8)); };
  const auto count32 = [](size_t n) { return static_cast<int32_t>(n); };

  unsigned char* doc = alloc(64);
  Put<uint16_t>(doc, layout::XSDocument::version, documentVersion_);
  Put<int32_t>(doc, layout::XSDocument::skinCount, count32(scene.skins.size()));
  Put<int32_t>(doc, layout::XSDocument::boneCount, count32(scene.bones.size()));
  Put<int32_t>(doc, layout::XSDocument::animationCount, count32(scene.animations.size()));

  // Bones: records first, then parent links and the derived child flags.
  unsigned char* bones = alloc(4 * scene.bones.size());
  PutPointer(doc, layout::XSDocument::bones, bones);
  std::vector<unsigned char*> records(scene.bones.size());
  for (size_t i = 0; i < scene.bones.size(); ++i) {
    const input::SceneBone& b = scene.bones[i];
    unsigned char* r = records[i] = alloc(layout::BoneRecord::size);
    PutPointer(bones, 4 * i, r);
    PutText(r, layout::BoneRecord::name, layout::BoneRecord::nameCapacity, b.name);
    for (size_t c = 0; c < 3; ++c) {
      Put<float>(r, layout::BoneRecord::head + 4 * c, b.head[c]);
      Put<float>(r, layout::BoneRecord::tail + 4 * c, b.tail[c]);
    }
  }
  for (size_t i = 0; i < scene.bones.size(); ++i) {
    const int parent = scene.bones[i].parent;
    if (parent < 0) continue;
    PutPointer(records[i], layout::BoneRecord::parent, records[static_cast<size_t>(parent)]);
    Put<int32_t>(records[static_cast<size_t>(parent)], layout::BoneRecord::hasChild, 1);
  }

  unsigned char* skins = alloc(4 * scene.skins.size());
  PutPointer(doc, layout::XSDocument::skins, skins);
  for (size_t i = 0; i < scene.skins.size(); ++i) {
    const input::SceneSkin& s = scene.skins[i];
    const input::SceneObject& object = scene.objects[static_cast<size_t>(s.object)];
    const std::vector<input::Vec3>& positions = s.vertices.empty() ? object.vertices : s.vertices;
    unsigned char* r = alloc(layout::SkinRecord::size);
    PutPointer(skins, 4 * i, r);
    PutText(r, layout::SkinRecord::name, layout::SkinRecord::nameCapacity, s.name);
    PutPointer(r, layout::SkinRecord::object, host_.ObjectHandle(s.object));
    unsigned char* vertices = alloc(layout::SkinRecord::vertexStride * positions.size());
    PutPointer(r, layout::SkinRecord::vertices, vertices);
    for (size_t v = 0; v < positions.size(); ++v)
      for (size_t c = 0; c < 3; ++c)
        Put<float>(vertices, layout::SkinRecord::vertexStride * v + 4 * c, positions[v][c]);
    unsigned char* weights = alloc(layout::VertexWeights::size * positions.size());
    PutPointer(r, layout::SkinRecord::weights, weights);
    for (size_t v = 0; v < s.weights.size(); ++v) {
      unsigned char* w = weights + layout::VertexWeights::size * v;
      const auto& influences = s.weights[v];
      for (size_t e = 0; e < influences.size(); ++e) {
        Put<float>(w, layout::VertexWeights::weights + 4 * e, influences[e].weight);
        Put<int32_t>(w, layout::VertexWeights::indices + 4 * e, influences[e].bone);
      }
      Put<int32_t>(w, layout::VertexWeights::count, count32(influences.size()));
    }
  }

  unsigned char* animations = alloc(4 * scene.animations.size());
  PutPointer(doc, layout::XSDocument::animations, animations);
  for (size_t i = 0; i < scene.animations.size(); ++i) {
    const input::SceneAnimation& a = scene.animations[i];
    unsigned char* r = alloc(layout::AnimationRecord::size);
    PutPointer(animations, 4 * i, r);
    PutText(r, layout::AnimationRecord::name, layout::AnimationRecord::nameCapacity, a.name);
    Put<int32_t>(r, layout::AnimationRecord::setNumber, a.set);
    Put<int32_t>(r, layout::AnimationRecord::trackCount, count32(a.tracks.size()));
    unsigned char* tracks = alloc(4 * a.tracks.size());
    PutPointer(r, layout::AnimationRecord::tracks, tracks);
    for (size_t k = 0; k < a.tracks.size(); ++k) {
      const input::SceneTrack& t = a.tracks[k];
      unsigned char* tr = alloc(layout::TrackRecord::size);
      PutPointer(tracks, 4 * k, tr);
      Put<int32_t>(tr, layout::TrackRecord::positionKeyCount, count32(t.position.size()));
      Put<int32_t>(tr, layout::TrackRecord::rotationKeyCount, count32(t.rotation.size()));
      unsigned char* pk = alloc(layout::PositionKey::size * t.position.size());
      PutPointer(tr, layout::TrackRecord::positionKeys, pk);
      for (size_t j = 0; j < t.position.size(); ++j) {
        unsigned char* key = pk + layout::PositionKey::size * j;
        Put<int32_t>(key, layout::PositionKey::frame, t.position[j].frame);
        Put<float>(key, layout::PositionKey::x, t.position[j].x);
        Put<float>(key, layout::PositionKey::y, t.position[j].y);
        Put<float>(key, layout::PositionKey::z, t.position[j].z);
      }
      unsigned char* rk = alloc(layout::RotationKey::size * t.rotation.size());
      PutPointer(tr, layout::TrackRecord::rotationKeys, rk);
      for (size_t j = 0; j < t.rotation.size(); ++j) {
        unsigned char* key = rk + layout::RotationKey::size * j;
        Put<int32_t>(key, layout::RotationKey::frame, t.rotation[j].frame);
        Put<float>(key, layout::RotationKey::x, t.rotation[j].x);
        Put<float>(key, layout::RotationKey::y, t.rotation[j].y);
        Put<float>(key, layout::RotationKey::z, t.rotation[j].z);
        Put<float>(key, layout::RotationKey::w, t.rotation[j].w);
      }
    }
  }

  arena_ = std::move(arena);
  document_ = doc;
  boneRecords_ = std::move(records);
  // The current transforms start at the rest pose.
  const int current = currentAnimation_;
  currentAnimation_ = -1;
  FrameMove(0);
  currentAnimation_ = current;
}

}  // namespace rigloft::host
