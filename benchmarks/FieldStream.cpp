// Field stream throughput: one record of 10 million doubles and 1 million
// records of 3 values, binary and ASCII, beside plain buffered writes of the
// same number of bytes (in 64 KiB blocks, and one fwrite per value).
//
// Run: rigloft_bench_FieldStream [--benchmark_min_time=...]; files go to a
// folder of the run's own under $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/BenchDirectory.h"
#include "stream/KFbx.h"

namespace {

using rigloft::KFbx;

const std::string& OutputPath() {
  static const std::string path = rigloft::bench::Work("stream").File("field_stream.fbx");
  return path;
}

void ManyDoubles(KFbx& fbx) {
  fbx.BeginRecord("Vertices");
  for (int i = 0; i < 10000000; ++i) fbx.WriteDouble(i * 0.001 - 3.25);
  fbx.EndRecord();
}

void SmallRecords(KFbx& fbx) {
  for (int i = 0; i < 1000000; ++i) {
    fbx.BeginRecord("Key");
    fbx.WriteInt(i);
    fbx.WriteDouble(i * 0.5);
    fbx.WriteChar('U');
    fbx.EndRecord();
  }
}

int64_t WriteFile(bool binary, void (*body)(KFbx&)) {
  KFbx fbx;
  if (!fbx.OpenForWriting(OutputPath(), binary)) return -1;
  body(fbx);
  if (!fbx.CloseFile()) return -1;
  std::FILE* f = std::fopen(OutputPath().c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const int64_t size = std::ftell(f);
  std::fclose(f);
  return size;
}

void BM_Stream(benchmark::State& state, bool binary, void (*body)(KFbx&)) {
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = WriteFile(binary, body);
    if (bytes < 0) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(bytes * state.iterations());
}

// The same number of bytes through stdio: 64 KiB at a time, or `piece`
// bytes per call.
void BM_PlainWrite(benchmark::State& state, int64_t bytes, size_t piece) {
  std::vector<char> block(65536, 'x');
  for (auto _ : state) {
    std::FILE* f = std::fopen(OutputPath().c_str(), "wb");
    int64_t left = bytes;
    while (left > 0) {
      const size_t n = static_cast<size_t>(left < static_cast<int64_t>(piece) ? left : static_cast<int64_t>(piece));
      std::fwrite(block.data(), 1, n, f);
      left -= static_cast<int64_t>(n);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(bytes * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const struct {
    const char* name;
    bool binary;
    void (*body)(KFbx&);
    size_t valueBytes;  // bytes per value in the file, for the per-value plain write
  } cases[] = {
      {"Binary/10M_doubles_one_record", true, ManyDoubles, 9},
      {"Binary/1M_records_3_values", true, SmallRecords, 9},
      {"Ascii/10M_doubles_one_record", false, ManyDoubles, 9},
      {"Ascii/1M_records_3_values", false, SmallRecords, 9},
  };
  for (const auto& c : cases) {
    const int64_t bytes = WriteFile(c.binary, c.body);
    benchmark::RegisterBenchmark(c.name, BM_Stream, c.binary, c.body)->Unit(benchmark::kMillisecond)->UseRealTime();
    const std::string plain = std::string(c.name) + "/plain_fwrite_64KiB_blocks/" + std::to_string(bytes);
    benchmark::RegisterBenchmark(plain.c_str(), BM_PlainWrite, bytes, size_t{65536})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const std::string perValue = std::string(c.name) + "/plain_fwrite_per_value/" + std::to_string(bytes);
    benchmark::RegisterBenchmark(perValue.c_str(), BM_PlainWrite, bytes, c.valueBytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
