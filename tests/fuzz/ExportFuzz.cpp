// libFuzzer target: a whole export from a host document and a bone plug-in
// document both made of fuzz bytes. The host document may hold faces of any
// corner count, corners and materials outside their lists and any float; the
// bone document, once the substitute bone plug-in has laid it out, has its
// fields overwritten within the record layouts: counts shrunk or negative,
// arrays and records nulled, parents pointing anywhere (cycles too), weights
// with any count, bone index and value, keys with any frame and quaternion.
// (Counts never grow past their arrays: a reader of raw records cannot tell,
// and the bone plug-in promises they match.) The export runs through the
// plug-in's own entry, binary or ASCII, FBX 6.1 or 7.4, keyed or baked, into a file in a
// private temporary directory.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "convert/TakeConversion.h"
#include "host/Host.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/HostFunctions.h"
#include "platform/Platform.h"
#include "plugin/ExportBoneFBX.h"
#include "tests/support/DialogScript.h"
#include "ui/headless/HeadlessDialog.h"

namespace {

using namespace rigloft;
namespace layout = bonedoc::layout;

float AnyFloat(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -1e30f;
    default: return in.ConsumeFloatingPointInRange<float>(-100.0f, 100.0f);
  }
}

input::HostScene MakeScene(FuzzedDataProvider& in) {
  input::HostScene scene;
  const int materials = in.ConsumeIntegralInRange<int>(0, 3);
  for (int m = 0; m < materials; ++m) {
    input::SceneMaterial material;
    material.name = "m" + std::to_string(m);
    material.vertexColor = in.ConsumeBool();
    if (in.ConsumeBool()) material.texture = "t/" + std::to_string(m) + ".png";
    scene.materials.push_back(material);
  }
  const int objects = in.ConsumeIntegralInRange<int>(1, 3);
  for (int o = 0; o < objects; ++o) {
    input::SceneObject object;
    object.name = in.ConsumeBool() ? "o" : "o" + std::to_string(o);  // names may repeat
    const int vertices = in.ConsumeIntegralInRange<int>(0, 4096);
    for (int v = 0; v < vertices; ++v) object.vertices.push_back({AnyFloat(in), AnyFloat(in), AnyFloat(in)});
    const int faces = in.ConsumeIntegralInRange<int>(0, 4096);
    for (int f = 0; f < faces; ++f) {
      const size_t corners = in.ConsumeIntegralInRange<size_t>(0, 6);
      std::vector<int> vertex(corners);
      for (int& v : vertex) v = in.ConsumeIntegralInRange<int>(-2, vertices + 1);
      object.AddFace(vertex.data(), corners, in.ConsumeIntegralInRange<int>(-3, materials + 1));
    }
    // Served as the modeller would never: angles outside 0 to 180 and NaN.
    object.shading = in.ConsumeBool() ? input::Shading::kFlat : input::Shading::kSmooth;
    object.smoothAngle = in.ConsumeBool() ? AnyFloat(in) * 2 : in.ConsumeFloatingPointInRange<float>(0, 180);
    scene.objects.push_back(std::move(object));
  }
  const int bones = in.ConsumeIntegralInRange<int>(0, 256);
  for (int b = 0; b < bones; ++b) {
    input::SceneBone bone;
    bone.name = in.ConsumeBool() ? "b" : "b" + std::to_string(b);
    bone.parent = b > 0 && in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, b - 1) : -1;
    bone.head = {AnyFloat(in), AnyFloat(in), AnyFloat(in)};
    bone.tail = {AnyFloat(in), AnyFloat(in), AnyFloat(in)};
    scene.bones.push_back(bone);
  }
  const int skins = in.ConsumeIntegralInRange<int>(0, objects);
  for (int s = 0; s < skins; ++s) {
    input::SceneSkin skin;
    skin.name = "s" + std::to_string(s);
    skin.object = s;
    const size_t vertices = scene.objects[static_cast<size_t>(s)].vertices.size();
    if (bones > 0 && in.ConsumeBool()) {
      skin.weights.resize(vertices);
      for (auto& influences : skin.weights) {
        const int count = in.ConsumeIntegralInRange<int>(0, 4);
        for (int e = 0; e < count; ++e)
          influences.push_back({in.ConsumeIntegralInRange<int>(0, bones - 1), AnyFloat(in)});
      }
    }
    scene.skins.push_back(std::move(skin));
  }
  const int animations = in.ConsumeIntegralInRange<int>(0, 2);
  for (int a = 0; a < animations; ++a) {
    input::SceneAnimation animation;
    animation.name = "a";
    animation.set = a;
    const int tracks = in.ConsumeIntegralInRange<int>(0, bones);
    for (int t = 0; t < tracks; ++t) {
      input::SceneTrack track;
      int frame = in.ConsumeIntegralInRange<int>(-5, 5);
      for (int k = in.ConsumeIntegralInRange<int>(0, 64); k > 0; --k) {
        track.position.push_back({frame, AnyFloat(in), AnyFloat(in), AnyFloat(in)});
        frame += in.ConsumeIntegralInRange<int>(1, 40);
      }
      frame = in.ConsumeIntegralInRange<int>(-5, 5);
      for (int k = in.ConsumeIntegralInRange<int>(0, 64); k > 0; --k) {
        track.rotation.push_back({frame, 0, 0, 0, 1});
        frame += in.ConsumeIntegralInRange<int>(1, 40);
      }
      animation.tracks.push_back(std::move(track));
    }
    scene.animations.push_back(std::move(animation));
  }
  return scene;
}

// Little-endian field writes into the bone plug-in's records.
template <typename T>
void Put(unsigned char* base, size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof value);
}
unsigned char* PointerAt(const unsigned char* base, size_t offset) {
  return const_cast<unsigned char*>(bonedoc::ReadPointer(base, offset));
}
void PutPointer(unsigned char* base, size_t offset, const void* p) {
  Put<uint32_t>(base, offset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}
// A count kept or shrunk (never grown) or made negative.
void BreakCount(FuzzedDataProvider& in, unsigned char* base, size_t offset) {
  const int32_t count = bonedoc::ReadField<int32_t>(base, offset);
  if (!in.ConsumeBool()) return;
  Put<int32_t>(base, offset,
               in.ConsumeBool() ? -in.ConsumeIntegralInRange<int32_t>(1, 1 << 30)
                                : in.ConsumeIntegralInRange<int32_t>(0, std::max(0, count)));
}

// skinVertices: the length of each skin's vertex and weight arrays, which
// nothing in the records tells (writes stay inside them).
void BreakDocument(FuzzedDataProvider& in, unsigned char* doc, const std::vector<size_t>& skinVertices) {
  const bonedoc::XSDocument view(doc);
  const int bones = view.BoneCount(), skins = view.SkinCount(), animations = view.AnimationCount();
  unsigned char* boneArray = PointerAt(doc, layout::XSDocument::bones);
  for (int b = 0; b < bones && in.remaining_bytes() > 0; ++b) {
    unsigned char* bone = const_cast<unsigned char*>(view.Bone(b).Address());
    if (!bone) continue;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:  // parent: any bone, itself included, or none
        PutPointer(bone, layout::BoneRecord::parent,
                   in.ConsumeBool() ? nullptr : view.Bone(in.ConsumeIntegralInRange<int>(0, bones - 1)).Address());
        break;
      case 1: Put<float>(bone, layout::BoneRecord::head, AnyFloat(in)); break;
      case 2: Put<int32_t>(bone, layout::BoneRecord::hasChild, in.ConsumeIntegral<int32_t>()); break;
      case 3:
        std::memset(bone + layout::BoneRecord::name, 'x', layout::BoneRecord::nameCapacity);
        break;  // unterminated
      case 4:
        if (in.ConsumeBool()) PutPointer(boneArray, 4 * static_cast<size_t>(b), nullptr);
        break;
      default: break;
    }
  }
  for (int s = 0; s < skins && in.remaining_bytes() > 0; ++s) {
    unsigned char* skin =
        const_cast<unsigned char*>(bonedoc::ReadPointerAt(PointerAt(doc, layout::XSDocument::skins), s));
    if (!skin) continue;
    unsigned char* weights = PointerAt(skin, layout::SkinRecord::weights);
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: PutPointer(skin, layout::SkinRecord::weights, nullptr); break;
      case 1: PutPointer(skin, layout::SkinRecord::vertices, nullptr); break;
      case 2: Put<uint32_t>(skin, layout::SkinRecord::object, 0); break;
      case 3: PutPointer(PointerAt(doc, layout::XSDocument::skins), 4 * static_cast<size_t>(s), nullptr); break;
      default:
        // Weights of the first vertices: any count, bone index and value.
        const size_t length = static_cast<size_t>(s) < skinVertices.size() ? skinVertices[static_cast<size_t>(s)] : 0;
        for (size_t v = 0; weights && v < std::min<size_t>(4, length) && in.remaining_bytes() > 0; ++v) {
          unsigned char* w = weights + layout::VertexWeights::size * v;
          Put<int32_t>(w, layout::VertexWeights::count, in.ConsumeIntegralInRange<int32_t>(-3, 9));
          Put<int32_t>(w, layout::VertexWeights::indices, in.ConsumeIntegralInRange<int32_t>(-3, bones + 3));
          Put<float>(w, layout::VertexWeights::weights, AnyFloat(in));
        }
        break;
    }
  }
  for (int a = 0; a < animations && in.remaining_bytes() > 0; ++a) {
    unsigned char* record =
        const_cast<unsigned char*>(bonedoc::ReadPointerAt(PointerAt(doc, layout::XSDocument::animations), a));
    if (!record) continue;
    const bonedoc::AnimationRecord anim(record);
    BreakCount(in, record, layout::AnimationRecord::trackCount);
    for (int k = 0; k < anim.TrackCount() && in.remaining_bytes() > 0; ++k) {
      unsigned char* track = const_cast<unsigned char*>(
          bonedoc::ReadPointerAt(bonedoc::ReadPointer(record, layout::AnimationRecord::tracks), k));
      if (!track) continue;
      switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: PutPointer(track, layout::TrackRecord::positionKeys, nullptr); break;
        case 1: BreakCount(in, track, layout::TrackRecord::rotationKeyCount); break;
        case 2: {
          unsigned char* keys = PointerAt(track, layout::TrackRecord::rotationKeys);
          if (keys && bonedoc::ReadField<int32_t>(track, layout::TrackRecord::rotationKeyCount) > 0) {
            // Any order and any size, except bakes the product would take on
            // yet the fuzzer's 2 GB could not hold: up to frame 5,000, or
            // past the most any bake may pose (refused at once).
            const int32_t frame =
                in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(INT32_MIN, 5000)
                                 : in.ConsumeIntegralInRange<int32_t>(static_cast<int32_t>(kMaxBakedPoses), INT32_MAX);
            Put<int32_t>(keys, layout::RotationKey::frame, frame);
            Put<float>(keys, layout::RotationKey::w, AnyFloat(in));  // not a unit quaternion
          }
          break;
        }
        case 3:
          PutPointer(PointerAt(record, layout::AnimationRecord::tracks), 4 * static_cast<size_t>(k), nullptr);
          break;
        default: break;
      }
    }
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
      PutPointer(PointerAt(doc, layout::XSDocument::animations), 4 * static_cast<size_t>(a), nullptr);
  }
  // Counts of the document itself, and now and then a whole array nulled.
  BreakCount(in, doc, layout::XSDocument::boneCount);
  BreakCount(in, doc, layout::XSDocument::skinCount);
  BreakCount(in, doc, layout::XSDocument::animationCount);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) PutPointer(doc, layout::XSDocument::bones, nullptr);
}

struct Setup {
  Setup() {
    // Files and logs go to a private directory; the clock is pinned.
    const auto dir = std::filesystem::temp_directory_path() / ("rigloft-export-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    platform::ChangeDirectory(dir.string());
    platform::LocalTime t{2026, 12, 14, 1, 2, 3, 4};
    platform::PinClock(&t);
    // Thousands of exports a second: the disk's own pace would set the rate.
    platform::SkipDeviceSyncForTesting(true);
    platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
    if (!hostfn::ResolveHostFunctions(platform::ExecutablePath().c_str())) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  FuzzedDataProvider in(data, size);
  using test::Click;
  static const std::string scripts[] = {"ok",
                                        Click(ui::kIdAscii) + "ok",
                                        Click(ui::kIdBake) + "ok",
                                        Click(ui::kIdEndNodes) + Click(ui::kIdNoVertexColors) + "ok",
                                        Click(ui::kIdAllPolygons) + Click(ui::kIdAscii) + Click(ui::kIdBake) + "ok",
                                        Click(ui::kIdFbx74) + "ok",
                                        Click(ui::kIdFbx74) + Click(ui::kIdAscii) + Click(ui::kIdBake) + "ok",
                                        Click(ui::kIdNormals) + "ok",
                                        Click(ui::kIdNormals) + Click(ui::kIdAscii) + "ok",
                                        Click(ui::kIdStaticMeshes) + "ok",
                                        Click(ui::kIdStaticMeshes) + Click(ui::kIdFbx74) + "ok"};
  const std::string script = scripts[in.ConsumeIntegralInRange<size_t>(0, std::size(scripts) - 1)];
  std::string error;
  input::HostScene scene = MakeScene(in);
  std::vector<size_t> skinVertices;
  for (const input::SceneSkin& skin : scene.skins)
    skinVertices.push_back(skin.vertices.empty() ? scene.objects[static_cast<size_t>(skin.object)].vertices.size()
                                                 : skin.vertices.size());
  auto document = host::HostDocument::Create(std::move(scene), error);
  if (!document) return 0;
  host::Host host(std::move(document));
  host::ScopedCurrentHost current(host);
  MQDocument doc = host.Document().Handle();
  auto* records = static_cast<unsigned char*>(host.Bones().Deliver(doc, "CreateXSDocument"));
  if (records) BreakDocument(in, records, skinVertices);
  ui::SetHeadlessDialogScript(script);
  ExportLog::Instance().ResetForTesting();
  ExportBoneFBX::Instance().ExportFile(0, in.ConsumeBool() ? "out.fbx" : "out", doc);
  return 0;
}
