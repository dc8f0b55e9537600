// Run: build/host/bench/rigloft_bench_host
// The complexity fits should come out O(N).
#include <benchmark/benchmark.h>

#include <string>

#include "host/Host.h"
#include "host/SceneFile.h"
#include "hostapi/BoneDocument.h"

namespace rigloft::host {
namespace {

// A grid object with `triangles` faces, a chain of `bones` bones weighting it,
// and one animation with a rotation key every `keyStep` frames for 10,000 frames.
std::string SceneText(int triangles, int bones, int keyStep) {
  const int vertices = triangles / 2 + 3;
  std::string s = R"({"format": "rigloft-scene", "version": 1, "materials": [{"name": "m"}], "objects": [{"name": "o", "vertices": [)";
  for (int v = 0; v < vertices; ++v) s += (v ? ",[" : "[") + std::to_string(v % 1000) + ",0.5," + std::to_string(v / 1000) + "]";
  s += R"(], "faces": [)";
  for (int f = 0; f < triangles; ++f) {
    const int a = f / 2;
    s += (f ? "," : "") + std::string(R"({"v": [)") + std::to_string(a) + "," + std::to_string(a + 1) + "," +
         std::to_string(a + 2) + R"(], "material": 0, "uv": [[0,0],[1,0],[1,1]]})";
  }
  s += R"(]}], "bones": [)";
  for (int b = 0; b < bones; ++b)
    s += (b ? "," : "") + std::string(R"({"name": "b)") + std::to_string(b) + R"(", "parent": )" +
         (b ? std::to_string(b - 1) : "null") + R"(, "head": [0,)" + std::to_string(b) + R"(,0], "tail": [0,1,0]})";
  s += R"(], "skins": [{"name": "o", "object": 0, "weights": [)";
  for (int v = 0; v < vertices; ++v) s += (v ? ",[[" : "[[") + std::to_string(v % bones) + ",1]]";
  s += R"(]}], "animations": [{"name": "a", "tracks": [)";
  for (int b = 0; b < bones; ++b) {
    s += b ? R"(,{"rotation": [)" : R"({"rotation": [)";
    for (int f = 0; f <= 10000; f += keyStep) s += (f ? ",[" : "[") + std::to_string(f) + ",0,0,0.3826834,0.9238795]";
    s += "]}";
  }
  return s + "]}]}";
}

void BM_ParseSceneByTriangles(benchmark::State& state) {
  const std::string text = SceneText(static_cast<int>(state.range(0)), 10, 1000);
  for (auto _ : state) {
    HostScene scene;
    std::string error;
    if (!SceneFile::Parse(text, "bench.json", scene, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(scene);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseSceneByTriangles)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Builds the bone records (CreateXSDocument) and poses every bone once.
void BM_CreateAndPoseByBones(benchmark::State& state) {
  HostScene scene;
  std::string error;
  if (!SceneFile::Parse(SceneText(1000, static_cast<int>(state.range(0)), 10), "bench.json", scene, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Host host(HostDocument::Create(std::move(scene), error));
  uint32_t product = bonedoc::kBonePluginProduct, id = bonedoc::kBonePluginId;
  const auto send = [&](const char* description) {
    void* result = nullptr;
    MQSendMessageValue values[] = {{"document", host.Document().Handle()}, {"target_product", &product},
                                   {"target_id", &id}, {"description", const_cast<char*>(description)},
                                   {"result", &result}, {nullptr, nullptr}};
    MQSendMessageInfo info{0, 0, 0, values};
    host.Bones().Receive(&info);
    return result;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(send("CreateXSDocument"));
    send("SetAnimationSet:0");
    send("FrameMove:5005");
    send("DeleteXSDocument");
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CreateAndPoseByBones)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rigloft::host

BENCHMARK_MAIN();
