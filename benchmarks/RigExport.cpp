// The whole export of the reference rig (host/bench/SceneGenerator.h) through
// the plug-in library's export call, its options dialog answered, exactly as
// the modeller drives it: binary keyed, binary baked and ASCII keyed, and
// FBX 7.4 binary and ASCII keyed.
//
// - RigExport/MODE/TRIANGLES/BONES: one export. Counters: the file's size,
//   output MB/s (bytes_per_second), and the export's own peak memory above
//   what the process held before it (peak_MB; malloc_trim returns the free
//   heap and /proc/self/clear_refs resets the peak before each export), also
//   as a multiple of the file. The substitute bone plug-in builds its records
//   before the timing starts, so that the figure is the plug-in's alone.
// - StreamAlone/MODE/TRIANGLES/BONES: the same records and values, read back
//   from the file the export wrote, written straight through the field stream
//   (KFbx). Export time over this time is the export's overhead above the
//   stream; both run in the same process, one after the other.
//   Its peak_MB is the write's own peak above the replay held in memory.
// Scaling: 100k, 200k, 300k and 1M triangles at 64 bones; 16, 64 and 256
// bones at 300k triangles. With RIGLOFT_BENCH_SMALL=1 only small sizes run
// (CI); RIGLOFT_BENCH_TRIANGLES=200000,1000000 runs only the triangle counts
// listed, at 64 bones (scripts/bench-compare.sh). CPU times are the whole
// process's, so that work on helper threads counts.
//
// Run: cd build && benchmarks/rigloft_bench_RigExport
// Names: RigExport/mode:M/triangles:T/bones:B, the same for StreamAlone; a
// StreamAlone reads the file of the RigExport of the same arguments, so a
// --benchmark_filter must keep both.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "benchmarks/BenchDirectory.h"
#include "host/Host.h"
#include "host/PluginDriver.h"
#include "host/bench/SceneGenerator.h"
#include "reader/FbxReader.h"
#include "stream/KFbx.h"
#include "tools/rigloft/ExportRunner.h"

namespace {

using namespace rigloft;

enum Mode { kBinaryKeyed, kBinaryBaked, kAsciiKeyed, kBinary74Keyed, kAscii74Keyed, kModeCount };
const char* const kModeNames[] = {"binary_keyed", "binary_baked", "ascii_keyed", "binary74_keyed", "ascii74_keyed"};

// A folder of this run's own (BenchDirectory.h), removed at the end.
const std::string& WorkDirectory() { return bench::Work("rig").Path(); }

std::string OutputPath(Mode mode) { return WorkDirectory() + "/" + kModeNames[mode] + ".fbx"; }

double FileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

// VmRSS / VmHWM of the process in bytes.
double StatusBytes(const char* field) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("/proc/self/status", "r"), &std::fclose);
  char line[256];
  const size_t n = std::strlen(field);
  while (f && std::fgets(line, sizeof line, f.get()))
    if (!std::strncmp(line, field, n) && line[n] == ':') return std::atof(line + n + 1) * 1024.0;
  return 0;
}

// Resets the process's peak to what it holds now (Linux 4.0 and later).
bool ResetPeak() {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("/proc/self/clear_refs", "w"), &std::fclose);
  return f && std::fputs("5", f.get()) >= 0;
}

// One loaded plug-in and one host per rig size, kept for the whole run.
struct Rig {
  std::unique_ptr<host::Host> host;
  std::string scripts[kModeCount];
};

host::PluginDriver& Driver() {
  static host::PluginDriver driver;
  if (!driver.Loaded()) {
    std::string error;
    const std::string path = tools::ExportRunner::DefaultPluginPath();
    if (path.empty() || !driver.Load(path, kMQHostVersion, error)) {
      std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
      std::exit(1);
    }
    driver.PinClock("2024-01-02 03:04:05.678");
  }
  return driver;
}

Rig& RigOf(size_t triangles, int bones) {
  static std::map<std::pair<size_t, int>, Rig> rigs;
  Rig& rig = rigs[{triangles, bones}];
  if (!rig.host) {
    rigs.clear();  // one rig in memory at a time
    Rig& fresh = rigs[{triangles, bones}];
    host::bench::SceneSize size;
    size.triangles = triangles;
    size.bones = bones;
    input::HostScene scene = host::bench::BuildRig(size);
    for (int mode = 0; mode < kModeCount; ++mode) {
      tools::ExportRequest options;
      options.choices.bake = mode == kBinaryBaked;
      options.choices.format.ascii = mode == kAsciiKeyed || mode == kAscii74Keyed;
      if (mode == kBinary74Keyed || mode == kAscii74Keyed) options.choices.format.version = FbxFileVersion::kFbx74;
      std::string error;
      tools::ExportRunner::DialogScript(options, scene, fresh.scripts[mode], error);
    }
    std::string error;
    fresh.host = std::make_unique<host::Host>(host::HostDocument::Create(std::move(scene), error));
    return fresh;
  }
  return rig;
}

bool Export(Rig& rig, Mode mode) {
  host::ScopedCurrentHost current(*rig.host);
  return Driver().Export(0, OutputPath(mode), rig.host->Document().Handle(), rig.scripts[mode]) == 1;
}

void BM_RigExport(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  Rig& rig = RigOf(static_cast<size_t>(state.range(1)), static_cast<int>(state.range(2)));
  Driver();
  // The chdir keeps the plug-in's log files out of the caller's directory.
  const std::string previous = std::getenv("PWD") ? std::getenv("PWD") : ".";
  if (chdir(WorkDirectory().c_str()) != 0) return state.SkipWithError("no work directory");
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The bone plug-in's records are the host's work, not the plug-in's: they
    // are built here, and the export's "CreateXSDocument" answers the same
    // document (its "DeleteXSDocument" releases them, as always).
    rig.host->Bones().Deliver(rig.host->Document().Handle(), "CreateXSDocument");
    malloc_trim(0);  // what earlier exports freed must not hide this one's need
    const bool reset = ResetPeak();
    const double before = StatusBytes("VmRSS");
    state.ResumeTiming();
    if (!Export(rig, mode)) state.SkipWithError("the export failed");
    state.PauseTiming();
    if (reset) peak = std::max(peak, StatusBytes("VmHWM") - before);
    state.ResumeTiming();
  }
  if (chdir(previous.c_str()) != 0) state.SkipWithError("cannot go back");
  const double bytes = FileBytes(OutputPath(mode));
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak/file"] = bytes > 0 ? peak / bytes : 0;
}

// ---------------------------------------------------------------------------
// The field stream alone
// ---------------------------------------------------------------------------

// A file's records and values as a compact program for the stream: runs of
// values of one type point into typed arrays. Runs of ints and doubles are
// written with the stream's bulk calls, as the document writer writes its
// long value lists, so the stream is timed at its best.
class Replay : public FbxVisitor {
 public:
  void BeginRecord(const std::string& name, uint64_t) override {
    ++depth_;
    if (depth_ == 1 && name == "FBXHeaderExtension") skipping_ = depth_;  // KFbx writes it itself
    if (skipping_) return;
    ops_.push_back({kBegin, 0, names_.size(), 0});
    names_.push_back(name);
  }
  void Value(const FbxValue& v) override {
    if (skipping_) return;
    const char type = v.type;
    size_t at;
    if (type == 'I') at = (ints_.push_back(static_cast<int32_t>(v.integer)), ints_.size() - 1);
    else if (v.IsInteger()) at = (integers_.push_back(v.integer), integers_.size() - 1);
    else if (v.IsNumber()) at = (numbers_.push_back(v.number), numbers_.size() - 1);
    else at = (texts_.push_back(v.bytes), texts_.size() - 1);
    Op& last = ops_.back();
    if (last.kind == kRun && last.type == type && type != 'S' && type != 'R') ++last.count;
    else ops_.push_back({kRun, type, at, 1});
    ++values_;
  }
  void EndValues(bool hasBlock) override {
    if (!skipping_ && hasBlock) ops_.push_back({kBlock, 0, 0, 0});
    blocks_.push_back(hasBlock);
  }
  void EndRecord() override {
    const bool block = blocks_.back();
    blocks_.pop_back();
    if (!skipping_) ops_.push_back({block ? kEndBlock : kEnd, 0, 0, 0});
    if (skipping_ == depth_) skipping_ = 0;
    --depth_;
  }

  bool Write(const std::string& path, bool binary) const {
    KFbx fbx;
    if (!fbx.OpenForWriting(path, binary)) return false;
    for (const Op& op : ops_) {
      switch (op.kind) {
        case kBegin: fbx.BeginRecord(names_[op.at].c_str()); break;
        case kBlock: fbx.BeginBlock(); break;
        case kEndBlock:
          fbx.EndBlock();
          fbx.EndRecord();
          break;
        case kEnd: fbx.EndRecord(); break;
        case kRun:
          if (op.type == 'I') {
            fbx.WriteInts(&ints_[op.at], op.count);
            break;
          }
          if (op.type == 'D') {
            fbx.WriteDoubles(&numbers_[op.at], op.count);
            break;
          }
          for (size_t i = op.at; i < op.at + op.count; ++i) {
            switch (op.type) {
              case 'C': fbx.WriteChar(static_cast<char>(integers_[i])); break;
              case 'L': fbx.WriteInt64(integers_[i]); break;
              case 'F': fbx.WriteFloat(static_cast<float>(numbers_[i])); break;
              case 'D': fbx.WriteDouble(numbers_[i]); break;
              case 'R': fbx.WriteRaw(texts_[i].data(), texts_[i].size()); break;
              default: fbx.WriteString(texts_[i]); break;
            }
          }
          break;
      }
    }
    return fbx.CloseFile();
  }
  size_t Values() const { return values_; }

 private:
  enum Kind : char { kBegin, kBlock, kEndBlock, kEnd, kRun };
  struct Op {
    Kind kind;
    char type;
    size_t at, count;
  };
  std::vector<Op> ops_;
  std::vector<std::string> names_, texts_;
  std::vector<int64_t> integers_;
  std::vector<int32_t> ints_;
  std::vector<double> numbers_;
  std::vector<bool> blocks_;
  size_t values_ = 0;
  int depth_ = 0, skipping_ = 0;
};

void BM_StreamAlone(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  const std::string path = OutputPath(mode);
  Replay replay;
  {
    // The file of the export of the same arguments (which runs first).
    FbxReader reader;
    if (!reader.Read(path, replay)) return state.SkipWithError(("cannot read " + path).c_str());
  }
  const std::string copy = WorkDirectory() + "/stream_" + kModeNames[mode] + ".fbx";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const bool reset = ResetPeak();
    const double before = StatusBytes("VmRSS");
    state.ResumeTiming();
    if (!replay.Write(copy, mode != kAsciiKeyed)) state.SkipWithError("the stream failed");
    state.PauseTiming();
    if (reset) peak = std::max(peak, StatusBytes("VmHWM") - before);
    state.ResumeTiming();
  }
  const double bytes = FileBytes(copy);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["values"] = static_cast<double>(replay.Values());
}

}  // namespace

int main(int argc, char** argv) {
  const char* small = std::getenv("RIGLOFT_BENCH_SMALL");
  const bool isSmall = small && *small && std::strcmp(small, "0") != 0;
  std::vector<std::pair<int64_t, int64_t>> shapes =
      isSmall ? std::vector<std::pair<int64_t, int64_t>>{{3000, 16}, {30000, 16}}
              : std::vector<std::pair<int64_t, int64_t>>{{100000, 64},  {200000, 64}, {300000, 64},
                                                         {1000000, 64}, {300000, 16}, {300000, 256}};
  if (const char* listed = std::getenv("RIGLOFT_BENCH_TRIANGLES"); listed && *listed) {
    shapes.clear();
    for (const char* at = listed; *at;) {
      char* end = nullptr;
      const long long triangles = std::strtoll(at, &end, 10);
      if (end == at || triangles < 1 || (*end && *end != ',')) {
        std::fprintf(stderr, "RIGLOFT_BENCH_TRIANGLES: not a list of counts: %s\n", listed);
        return 2;
      }
      shapes.push_back({triangles, 64});
      at = *end ? end + 1 : end;
    }
  }
  // Per size, the export and then the stream writing the values of its file.
  for (int64_t mode = 0; mode < kModeCount; ++mode) {
    for (const auto& [triangles, bones] : shapes) {
      benchmark::RegisterBenchmark("RigExport", BM_RigExport)
          ->Args({mode, triangles, bones})
          ->ArgNames({"mode", "triangles", "bones"})
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
      // The replay writes scalar values only: the 7.4 files' arrays are not
      // replayed (their export is compared with the 6.1 export instead).
      if (mode >= kBinary74Keyed) continue;
      benchmark::RegisterBenchmark("StreamAlone", BM_StreamAlone)
          ->Args({mode, triangles, bones})
          ->ArgNames({"mode", "triangles", "bones"})
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
