// Export time of scenes of N limb nodes, as a deep chain and as a flat fan
// under the root, to show that building, writing and destroying a scene grow
// linearly with its size (compare the 1,000 and 10,000 node times: linear is
// a ratio near 10).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchmarks/BenchDirectory.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"

namespace {

using namespace rigloft;

void ExportScene(benchmark::State& state, bool chain, bool ascii) {
  const int count = static_cast<int>(state.range(0));
  const std::string path = bench::Work("scene").File("scene.fbx");
  for (auto _ : state) {
    KFbxSdkManager* m = KFbxSdkManager::CreateManager();
    RegisterFbxIOClasses(*m);
    KFbxScene* scene = m->CreateObject<KFbxScene>("");
    KFbxNode* parent = scene->Root();
    for (int i = 0; i < count; ++i) {
      KFbxNode* node = m->CreateObject<KFbxNode>(("bone" + std::to_string(i)).c_str());
      KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>("");
      skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(skeleton);
      node->SetLocalTranslation({1, 0, 0, 1});
      parent->AddChild(node);
      if (chain) parent = node;
    }
    KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
    exporter->SelectFormat({FbxFileVersion::kFbx61, ascii});
    exporter->Initialize(path.c_str());
    if (!exporter->ExportScene(scene)) state.SkipWithError("export failed");
    exporter->DestroyObject();
    scene->DestroyObject(true);
    m->DestroyManager();
  }
  state.SetItemsProcessed(state.iterations() * count);
  std::remove(path.c_str());
}

void BM_ExportChainBinary(benchmark::State& state) { ExportScene(state, true, false); }
void BM_ExportFanBinary(benchmark::State& state) { ExportScene(state, false, false); }
void BM_ExportChainAscii(benchmark::State& state) { ExportScene(state, true, true); }

BENCHMARK(BM_ExportChainBinary)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFanBinary)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportChainAscii)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
