// The 7.x array values of a real export, written and compressed: what the
// choice of compression library and level costs and saves.
//
// The arrays are those a 7.4 file of the reference rig holds: the 6.1 binary
// export of the rig (host/bench/SceneGenerator.h, 1M triangles, 64 bones,
// 2 takes of 300 frames; RIGLOFT_BENCH_SMALL=1: 20k triangles) is read back
// and every value list of 16 numbers or more becomes one array (vertices,
// polygon indices, UVs and their indices, colours and their indices,
// material indices, cluster indices and weights, matrices), each take's
// keys two arrays per curve (times as int64, values as float). A 6.1 binary
// file can be given instead with RIGLOFT_BENCH_FBX=PATH.
//
//   Stream/raw                  the arrays through the field stream, 7.4 binary, stored raw
//   Stream/compressed           the same with the stream's compression (what a 7.4 export does)
//   Stream/6.1_values           the same numbers as 6.1 value lists (one call per value)
//   Compress/zlib/LEVEL[/STRATEGY], Compress/libdeflate/LEVEL
//                               every array compressed in memory, nothing written
//
// Counters: in_MB (raw array bytes), out_MB (bytes after compression),
// size (out/in). At the end the run prints every time as a ratio to
// Stream/raw and every size as a ratio to the raw bytes: both taken in this
// same run, as the machine is shared and noisy.
//
// Run: cd build && benchmarks/rigloft_bench_ArrayWrite [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef RIGLOFT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "benchmarks/BenchDirectory.h"
#include "host/bench/SceneGenerator.h"
#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "stream/FbxZlib.h"
#include "stream/KFbx.h"
#include "tools/rigloft/ExportRunner.h"

namespace {

using namespace rigloft;

// A folder of this run's own (BenchDirectory.h), removed at the end.
const std::string& WorkDirectory() { return bench::Work("arrays").Path(); }

struct Array {
  Array(std::string n, char t) : name(std::move(n)), type(t) {}
  std::string name;
  char type;  // 'i', 'l', 'f' or 'd'
  std::vector<int32_t> i;
  std::vector<int64_t> l;
  std::vector<float> f;
  std::vector<double> d;

  const void* Data() const {
    switch (type) {
      case 'i': return i.data();
      case 'l': return l.data();
      case 'f': return f.data();
      default: return d.data();
    }
  }
  size_t Bytes() const {
    switch (type) {
      case 'i': return i.size() * 4;
      case 'l': return l.size() * 8;
      case 'f': return f.size() * 4;
      default: return d.size() * 8;
    }
  }
};

// Turns the records of a 6.1 file into the arrays a 7.4 file would hold,
// value by value (a record of millions of values is never held as values).
class ArrayCollector : public FbxVisitor {
 public:
  std::vector<Array> arrays;

  void BeginRecord(const std::string& name, uint64_t) override {
    names_.push_back(name);
    Clear();
  }
  void Value(const FbxValue& value) override {
    const double number = value.IsNumber() ? value.number : static_cast<double>(value.integer);
    if (names_.back() == "Key") {
      // time, value and three more per key
      if (count_ % 5 == 0) times_.push_back(value.integer);
      if (count_ % 5 == 1) keys_.push_back(static_cast<float>(number));
    } else {
      numeric_ = numeric_ && (value.IsNumber() || value.type == 'I');
      integral_ = integral_ && value.type == 'I';
      if (numeric_) numbers_.push_back(number);
    }
    ++count_;
  }
  void EndValues(bool) override {
    if (!times_.empty()) {
      Array times{"KeyTime", 'l'}, keys{"KeyValueFloat", 'f'};
      times.l = std::move(times_);
      keys.f = std::move(keys_);
      arrays.push_back(std::move(times));
      arrays.push_back(std::move(keys));
    } else if (numeric_ && numbers_.size() >= 16) {
      Array a{names_.back(), integral_ ? 'i' : 'd'};
      if (integral_) {
        a.i.assign(numbers_.begin(), numbers_.end());
      } else {
        a.d = std::move(numbers_);
      }
      arrays.push_back(std::move(a));
    }
    Clear();
  }
  void EndRecord() override { names_.pop_back(); }

 private:
  void Clear() {
    numbers_ = std::vector<double>();
    times_ = std::vector<int64_t>();
    keys_ = std::vector<float>();
    numeric_ = integral_ = true;
    count_ = 0;
  }
  std::vector<std::string> names_;
  std::vector<double> numbers_;
  std::vector<int64_t> times_;
  std::vector<float> keys_;
  bool numeric_ = true, integral_ = true;
  size_t count_ = 0;
};

std::vector<Array>& Arrays() {
  static std::vector<Array> arrays;
  if (!arrays.empty()) return arrays;
  std::string source = std::getenv("RIGLOFT_BENCH_FBX") ? std::getenv("RIGLOFT_BENCH_FBX") : "";
  if (source.empty()) {
    host::bench::SceneSize size;
    if (std::getenv("RIGLOFT_BENCH_SMALL")) size.triangles = 20000;
    source = WorkDirectory() + "/rig61.fbx";
    tools::ExportRequest options;
    options.clock = "2024-01-02 03:04:05.678";
    std::ostringstream out, err;
    // The plug-in writes its log into the current directory.
    char cwd[4096];
    const std::string previous = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(WorkDirectory().c_str()) != 0 ||
        tools::ExportRunner::Run(host::bench::BuildRig(size), source, options, out, err) != 0) {
      std::fprintf(stderr, "the reference rig's export failed: %s\n", err.str().c_str());
      std::exit(1);
    }
    if (chdir(previous.c_str()) != 0) std::fprintf(stderr, "cannot return to %s\n", previous.c_str());
  }
  ArrayCollector collector;
  FbxReader reader;
  if (!reader.Read(source, collector)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), reader.Error().c_str());
    std::exit(1);
  }
  arrays = std::move(collector.arrays);
  return arrays;
}

uint64_t RawBytes() {
  uint64_t total = 0;
  for (const Array& a : Arrays()) total += a.Bytes();
  return total;
}

const std::string& OutputPath() {
  static const std::string path = WorkDirectory() + "/arrays.fbx";
  return path;
}

double FileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

void SetCounters(benchmark::State& state, double out) {
  const double in = static_cast<double>(RawBytes());
  state.counters["in_MB"] = in / 1e6;
  state.counters["out_MB"] = out / 1e6;
  state.counters["size"] = out / in;
  state.SetBytesProcessed(static_cast<int64_t>(in) * static_cast<int64_t>(state.iterations()));
}

enum class StreamMode { kRaw, kCompressed, kValues61 };

void BM_Stream(benchmark::State& state, StreamMode mode) {
  const std::vector<Array>& arrays = Arrays();
  for (auto _ : state) {
    KFbx fbx;
    fbx.SetArrayCompression(mode == StreamMode::kCompressed);
    KFbxHeaderData header;
    header.version = mode == StreamMode::kValues61 ? 6100 : 7400;
    if (!fbx.OpenForWriting(OutputPath(), true, false, &header)) return state.SkipWithError("open failed");
    fbx.BeginRecord("Objects");
    fbx.BeginBlock();
    for (const Array& a : arrays) {
      fbx.BeginRecord(a.name.c_str());
      if (mode != StreamMode::kValues61) {
        switch (a.type) {
          case 'i': fbx.WriteIntArray(a.i); break;
          case 'l': fbx.WriteInt64Array(a.l); break;
          case 'f': fbx.WriteFloatArray(a.f); break;
          default: fbx.WriteDoubleArray(a.d); break;
        }
      } else {
        for (int32_t v : a.i) fbx.WriteInt(v);
        for (int64_t v : a.l) fbx.WriteInt64(v);
        for (float v : a.f) fbx.WriteFloat(v);
        for (double v : a.d) fbx.WriteDouble(v);
      }
      fbx.EndRecord();
    }
    fbx.EndBlock();
    fbx.EndRecord();
    if (!fbx.CloseFile()) return state.SkipWithError(fbx.LastErrorText().c_str());
  }
  SetCounters(state, FileBytes(OutputPath()));
}

void BM_Zlib(benchmark::State& state, int level, FbxDeflateStrategy strategy) {
  const std::vector<Array>& arrays = Arrays();
  std::vector<unsigned char> piece(64 * 1024);
  double out = 0;
  FbxDeflater deflater(level, strategy);
  for (auto _ : state) {
    out = 0;
    for (const Array& a : arrays) {
      if (!deflater.Begin(a.Data(), a.Bytes())) return state.SkipWithError("zlib failed");
      for (size_t n; (n = deflater.Next(piece.data(), piece.size())) > 0;) out += static_cast<double>(n);
    }
  }
  SetCounters(state, out);
}

#ifdef RIGLOFT_HAVE_LIBDEFLATE
void BM_Libdeflate(benchmark::State& state, int level) {
  const std::vector<Array>& arrays = Arrays();
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::vector<unsigned char> buffer;
  double out = 0;
  for (auto _ : state) {
    out = 0;
    for (const Array& a : arrays) {
      // One call per array: libdeflate needs the whole output at once.
      buffer.resize(libdeflate_zlib_compress_bound(compressor, a.Bytes()));
      const size_t n = libdeflate_zlib_compress(compressor, a.Data(), a.Bytes(), buffer.data(), buffer.size());
      if (n == 0) return state.SkipWithError("libdeflate failed");
      out += static_cast<double>(n);
    }
  }
  libdeflate_free_compressor(compressor);
  SetCounters(state, out);
}
#endif

// Collects each benchmark's time per iteration and size, to print them as
// ratios to Stream/raw at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Row {
    std::string name;
    double seconds;
    double size;
  };
  std::vector<Row> rows;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const auto size = run.counters.find("size");
      rows.push_back({run.benchmark_name(), run.GetAdjustedRealTime() / 1e3,
                      size == run.counters.end() ? 0.0 : static_cast<double>(size->second)});
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // With repetitions only the medians are compared.
  void PrintRatios() const {
    bool medians = false;
    for (const Row& row : rows) medians = medians || IsMedian(row);
    double raw = 0;
    for (const Row& row : rows)
      if (row.name.rfind("Stream/raw", 0) == 0 && (!medians || IsMedian(row)) && raw == 0) raw = row.seconds;
    if (raw <= 0) return;
    std::printf("\nThe same run as ratios (%.1f MB of arrays; Stream/raw took %.1f ms):\n",
                static_cast<double>(RawBytes()) / 1e6, raw * 1e3);
    std::printf("%-44s %12s %10s\n", "", "time / raw", "size / raw");
    for (const Row& row : rows)
      if (!medians || IsMedian(row))
        std::printf("%-44s %12.2f %10.3f\n", row.name.c_str(), row.seconds / raw, row.size);
  }

 private:
  static bool IsMedian(const Row& row) {
    return row.name.size() > 7 && row.name.compare(row.name.size() - 7, 7, "_median") == 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto start = std::chrono::steady_clock::now();
  const size_t count = Arrays().size();
  std::fprintf(stderr, "%zu arrays, %.1f MB, collected in %.1f s\n", count, static_cast<double>(RawBytes()) / 1e6,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const auto unit = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("Stream/raw", BM_Stream, StreamMode::kRaw)->Unit(unit)->UseRealTime();
  benchmark::RegisterBenchmark("Stream/compressed", BM_Stream, StreamMode::kCompressed)->Unit(unit)->UseRealTime();
  benchmark::RegisterBenchmark("Stream/6.1_values", BM_Stream, StreamMode::kValues61)->Unit(unit)->UseRealTime();
  for (int level : {1, 2, 3, 4, 6, 9}) {
    benchmark::RegisterBenchmark(("Compress/zlib/" + std::to_string(level)).c_str(), BM_Zlib, level,
                                 FbxDeflateStrategy::kDefault)
        ->Unit(unit)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Compress/zlib/1/rle", BM_Zlib, 1, FbxDeflateStrategy::kRle)->Unit(unit)->UseRealTime();
  benchmark::RegisterBenchmark("Compress/zlib/1/huffman_only", BM_Zlib, 1, FbxDeflateStrategy::kHuffmanOnly)
      ->Unit(unit)
      ->UseRealTime();
#ifdef RIGLOFT_HAVE_LIBDEFLATE
  for (int level : {1, 3, 6, 9}) {
    benchmark::RegisterBenchmark(("Compress/libdeflate/" + std::to_string(level)).c_str(), BM_Libdeflate, level)
        ->Unit(unit)
        ->UseRealTime();
  }
#endif
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
