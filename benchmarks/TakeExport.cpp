// The take step and the takes' writing: 64 bones, 2 animations, keyed with
// N keys per track (1,000 and 10,000) or baked over N frames (300 and 3,000)
// through the substitute bone plug-in's posing. Each iteration builds the
// bone nodes, converts the takes and writes the binary file. Linear growth
// shows as a time ratio of at most 10 between the two sizes of each kind.
//
// Every size gets a warm-up first: the large sizes touch hundreds of MB of
// fresh pages, and without a warm-up their single measured iteration pays
// the first-touch page faults the small sizes paid only once in many
// iterations. For steady figures also keep freed memory in the heap:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=2147483647
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/BenchDirectory.h"
#include "convert/NameRegistry.h"
#include "convert/TakeConversion.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "host/BonePlugin.h"
#include "host/HostDocument.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"

namespace {

using namespace rigloft;

constexpr int kBones = 64;

// A chain of 64 bones; two animations whose tracks turn each bone about Z
// (more than a full turn over the keys) and move it, keys every frame.
input::HostScene MakeScene(int keys) {
  input::HostScene s;
  for (int b = 0; b < kBones; ++b)
    s.bones.push_back({"bone" + std::to_string(b), b - 1, {0, static_cast<float>(b), 0}, {0, b + 1.0f, 0}});
  for (int a = 0; a < 2; ++a) {
    input::SceneAnimation animation;
    animation.name = a == 0 ? "Walk" : "Run";
    animation.set = a;
    for (int b = 0; b < kBones; ++b) {
      input::SceneTrack track;
      for (int k = 0; k < keys; ++k) {
        const double half = (k * 7.0 + b) * 3.14159265358979323846 / 360.0;
        track.rotation.push_back({k, 0, 0, static_cast<float>(std::sin(half)), static_cast<float>(std::cos(half))});
        track.position.push_back({k, 0.01f * k, 0, 0});
      }
      animation.tracks.push_back(std::move(track));
    }
    s.animations.push_back(std::move(animation));
  }
  return s;
}

void TakeExport(benchmark::State& state, bool bake, bool write = true) {
  const int keys = static_cast<int>(state.range(0));
  std::string error;
  input::HostScene s = MakeScene(bake ? 2 : keys);
  if (bake) {
    // The bake runs to the last rotation key of track 0: frame keys - 1.
    for (auto& a : s.animations)
      for (auto& t : a.tracks) t.rotation.back().frame = t.position.back().frame = keys - 1;
  }
  const auto document = host::HostDocument::Create(std::move(s), error);
  const std::string path = bench::Work("takes").File("takes.fbx");
  for (auto _ : state) {
    host::BonePlugin plugin(*document);
    auto send = [&](const std::string& description) { return plugin.Deliver(document->Handle(), description); };
    const bonedoc::XSDocument xs(send("CreateXSDocument"));

    KFbxSdkManager* m = KFbxSdkManager::CreateManager();
    RegisterFbxIOClasses(*m);
    KFbxScene* scene = m->CreateObject<KFbxScene>("");
    std::vector<KFbxNode*> nodes;
    KFbxNode* parent = scene->Root();
    for (int b = 0; b < kBones; ++b) {
      KFbxNode* node = m->CreateObject<KFbxNode>(("bone" + std::to_string(b)).c_str());
      KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>("");
      skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(skeleton);
      node->SetLocalTranslation({0, b == 0 ? 0.0 : 1.0, 0, 1});
      parent->AddChild(node);
      nodes.push_back(node);
      parent = node;
    }
    ExportOptions options;
    options.bake = bake;
    NameRegistry takeNames;
    ExportLog log;
    ConvertTakes(
        *scene, nodes, xs, options, [&](const std::string& d) { send(d); }, takeNames, log);

    if (write) {
      KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
      exporter->SelectFormat({});  // 6.1 binary
      exporter->Initialize(path.c_str());
      if (!exporter->ExportScene(scene)) state.SkipWithError("export failed");
      exporter->DestroyObject();
    }
    scene->DestroyObject(true);
    m->DestroyManager();
    send("DeleteXSDocument");
  }
  std::remove(path.c_str());
}

void Keyed(benchmark::State& state) { TakeExport(state, false); }
void Baked(benchmark::State& state) { TakeExport(state, true); }
// The conversion alone (bone nodes, takes, and destroying the scene).
void KeyedConvertOnly(benchmark::State& state) { TakeExport(state, false, false); }
void BakedConvertOnly(benchmark::State& state) { TakeExport(state, true, false); }

}  // namespace

BENCHMARK(Keyed)->MinWarmUpTime(1.0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Baked)->MinWarmUpTime(1.0)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyedConvertOnly)->MinWarmUpTime(1.0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BakedConvertOnly)->MinWarmUpTime(1.0)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
