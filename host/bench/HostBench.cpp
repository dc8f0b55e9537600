// Run: build/host/bench/rigloft_bench_host
// The complexity fits should come out O(N).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "host/Host.h"
#include "host/bench/SceneGenerator.h"
#include "hostapi/BoneDocument.h"
#include "input/SceneFile.h"

namespace rigloft::host {
namespace {

// A grid object with `triangles` faces, a chain of `bones` bones weighting it,
// and one animation with a rotation key every `keyStep` frames for 10,000 frames.
std::string SceneText(int triangles, int bones, int keyStep) {
  const int vertices = triangles / 2 + 3;
  std::string s =
      R"({"format": "rigloft-scene", "version": 1, "materials": [{"name": "m"}], "objects": [{"name": "o", "vertices": [)";
  for (int v = 0; v < vertices; ++v)
    s += (v ? ",[" : "[") + std::to_string(v % 1000) + ",0.5," + std::to_string(v / 1000) + "]";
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
    input::HostScene scene;
    std::string error;
    if (!input::SceneFile::Parse(text, "bench.json", scene, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(scene);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseSceneByTriangles)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The load of a scene file from disk against a plain read of the same file,
// in the same run: "bytes_per_second" of the two gives the parser's cost over
// the read. The file (triangles by argument, 64 bones, 2 animations of 300
// frames) is written once per size into the temporary directory.
const std::string& BenchFile(size_t triangles) {
  static std::map<size_t, std::string> files;
  std::string& path = files[triangles];
  if (path.empty()) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/rigloft-bench-" + std::to_string(triangles) + ".json";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    bench::SceneSize size;
    size.triangles = triangles;
    if (!out || !bench::WriteScene(size, out.get())) path.clear();
  }
  return path;
}

int64_t FileBytes(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return 0;
  return std::ftell(file.get());
}

void BM_ReadSceneFileBytes(benchmark::State& state) {
  const std::string& path = BenchFile(static_cast<size_t>(state.range(0)));
  if (path.empty()) return state.SkipWithError("cannot write the scene file");
  for (auto _ : state) {
    // The least a loader must do: one read into memory of the file's size.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    const size_t size = static_cast<size_t>(FileBytes(path));
    std::unique_ptr<char[]> text(new char[size + 1]);
    benchmark::DoNotOptimize(std::fread(text.get(), 1, size + 1, file.get()));
    benchmark::DoNotOptimize(text.get());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_ReadSceneFileBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LoadSceneFile(benchmark::State& state) {
  const std::string& path = BenchFile(static_cast<size_t>(state.range(0)));
  if (path.empty()) return state.SkipWithError("cannot write the scene file");
  for (auto _ : state) {
    input::HostScene scene;
    std::string error;
    if (!input::SceneFile::Load(path, scene, error)) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(scene);
  }
  const int64_t bytes = FileBytes(path);
  state.SetBytesProcessed(state.iterations() * bytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Peak of the whole process so far (Linux: kilobytes), as a multiple of the file.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadSceneFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Builds the bone records (CreateXSDocument) and poses every bone once.
void BM_CreateAndPoseByBones(benchmark::State& state) {
  input::HostScene scene;
  std::string error;
  if (!input::SceneFile::Parse(SceneText(1000, static_cast<int>(state.range(0)), 10), "bench.json", scene, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Host host(HostDocument::Create(std::move(scene), error));
  uint32_t product = bonedoc::kBonePluginProduct, id = bonedoc::kBonePluginId;
  const auto send = [&](const char* description) {
    void* result = nullptr;
    MQSendMessageValue values[] = {
        {"document", host.Document().Handle()},          {"target_product", &product}, {"target_id", &id},
        {"description", const_cast<char*>(description)}, {"result", &result},          {nullptr, nullptr}};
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
BENCHMARK(BM_CreateAndPoseByBones)
    ->RangeMultiplier(4)
    ->Range(16, 1024)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rigloft::host

BENCHMARK_MAIN();
