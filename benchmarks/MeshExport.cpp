// Mesh export cost: a grid of N triangles in one mesh, with the layer
// elements the export run gives every mesh (material and texture by polygon,
// UV per corner), exported in binary.
//
// - MeshExport/N: building the scene and writing it; 100k and 1M triangles
//   (linear growth is a ratio near 10).
// - MeshBuild/N: building and destroying the scene alone.
// - MeshWrite/N: the write alone, beside StreamSameValues/N, which writes the
//   same records and values straight through the field stream: the ratio of
//   their times is the mesh writer's share of the stream's own throughput.
// Counters: values written, file size and the process's peak resident size
// (read after the 1M case runs, it is that case's peak).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "benchmarks/BenchDirectory.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "platform/Platform.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "stream/KFbx.h"

namespace {

using namespace rigloft;

const std::string& Path() {
  static const std::string path = bench::Work("mesh").File("mesh.fbx");
  return path;
}

struct Grid {
  int side;  // quads per side; 2 * side * side triangles
  int Points() const { return (side + 1) * (side + 1); }
  int Triangles() const { return 2 * side * side; }
};

Grid GridFor(int64_t triangles) {
  int side = 1;
  while (2LL * side * side < triangles) ++side;
  return {side};
}

void BuildScene(KFbxSdkManager& m, KFbxScene& scene, const Grid& g) {
  KFbxNode* node = m.CreateObject<KFbxNode>("grid");
  KFbxMesh* mesh = m.CreateObject<KFbxMesh>("");
  node->SetNodeAttribute(mesh);
  scene.Root()->AddChild(node);
  mesh->ResizeControlPoints(g.Points());
  BulkVector<Double4>& points = mesh->ControlPoints();
  for (int y = 0, i = 0; y <= g.side; ++y)
    for (int x = 0; x <= g.side; ++x, ++i) points[static_cast<size_t>(i)] = {x * 0.01, y * 0.01, 0, 1};
  auto* material = m.CreateObject<KFbxSurfacePhong>("m");
  auto* materials = m.CreateLayerElement<LayerElementMaterial>("");
  auto* uvs = m.CreateLayerElement<LayerElementUV>("map1");
  materials->SetMapping(eByPolygon);
  materials->SetReference(eIndexToDirect);
  materials->DirectArray().push_back(material);
  uvs->SetMapping(eByPolygonVertex);
  uvs->SetReference(eIndexToDirect);
  const size_t corners = 3 * static_cast<size_t>(g.Triangles());
  mesh->ReservePolygons(g.Triangles(), static_cast<int>(corners));
  materials->IndexArray().reserve(static_cast<size_t>(g.Triangles()));
  uvs->DirectArray().reserve(corners);
  uvs->IndexArray().reserve(corners);
  const int w = g.side + 1;
  for (int y = 0; y < g.side; ++y) {
    for (int x = 0; x < g.side; ++x) {
      const int a = y * w + x, b = a + 1, c = a + w + 1, d = a + w;
      const int triangles[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& t : triangles) {
        mesh->StartPolygon(-1, -1, 0, true);
        materials->IndexArray().push_back(0);
        for (int v : t) {
          mesh->AppendPolygonVertex(v, -1);
          uvs->DirectArray().push_back({(v % w) * 0.001, (v / w) * 0.001});
          uvs->IndexArray().push_back(static_cast<int>(uvs->DirectArray().size()) - 1);
        }
      }
    }
  }
  mesh->LayerAt(0)->SetElementOf(eKindMaterials, materials);
  mesh->LayerAt(0)->SetElementOf(eKindDiffuse, uvs, ChannelSlot::UV);
}

bool WriteScene(KFbxSdkManager& m, KFbxScene& scene) {
  KFbxExporter* exporter = m.CreateObject<KFbxExporter>("");
  exporter->SelectFormat({});  // 6.1 binary
  exporter->Initialize(Path().c_str());
  const bool ok = exporter->ExportScene(&scene);
  exporter->DestroyObject();
  return ok;
}

// Doubles and ints the mesh content holds for a grid.
int64_t ValuesOf(const Grid& g) {
  const int64_t corners = 3LL * g.Triangles();
  return 3LL * g.Points() + corners + 2 * corners + corners + g.Triangles();
}

double FileMegabytes() {
  std::FILE* f = std::fopen(Path().c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const double size = static_cast<double>(std::ftell(f));
  std::fclose(f);
  return size / (1024.0 * 1024.0);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(benchmark::State& state, const Grid& g) {
  state.counters["triangles"] = g.Triangles();
  state.counters["values/s"] = benchmark::Counter(
      static_cast<double>(ValuesOf(g)) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = FileMegabytes();
  state.counters["peak_RSS_MB"] = PeakMegabytes();
}

void BM_MeshExport(benchmark::State& state) {
  const Grid g = GridFor(state.range(0));
  for (auto _ : state) {
    KFbxSdkManager* m = KFbxSdkManager::CreateManager();
    RegisterFbxIOClasses(*m);
    KFbxScene* scene = m->CreateObject<KFbxScene>("");
    BuildScene(*m, *scene, g);
    if (!WriteScene(*m, *scene)) state.SkipWithError("export failed");
    scene->DestroyObject(true);
    m->DestroyManager();
  }
  Report(state, g);
}

// Building and destroying the scene alone (no file).
void BM_MeshBuild(benchmark::State& state) {
  const Grid g = GridFor(state.range(0));
  for (auto _ : state) {
    KFbxSdkManager* m = KFbxSdkManager::CreateManager();
    KFbxScene* scene = m->CreateObject<KFbxScene>("");
    BuildScene(*m, *scene, g);
    scene->DestroyObject(true);
    m->DestroyManager();
  }
  state.counters["triangles"] = g.Triangles();
}

void BM_MeshWrite(benchmark::State& state) {
  const Grid g = GridFor(state.range(0));
  KFbxSdkManager* m = KFbxSdkManager::CreateManager();
  RegisterFbxIOClasses(*m);
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  BuildScene(*m, *scene, g);
  for (auto _ : state) {
    if (!WriteScene(*m, *scene)) state.SkipWithError("export failed");
  }
  Report(state, g);
  scene->DestroyObject(true);
  m->DestroyManager();
}

// The same records and values, written straight through the field stream.
void BM_StreamSameValues(benchmark::State& state) {
  const Grid g = GridFor(state.range(0));
  const int w = g.side + 1;
  for (auto _ : state) {
    KFbx fbx;
    fbx.OpenForWriting(Path(), true);
    fbx.BeginRecord("Objects");
    fbx.BeginBlock();
    fbx.BeginRecord("Vertices");
    for (int i = 0; i < g.Points(); ++i) {
      fbx.WriteDouble((i % w) * 0.01);
      fbx.WriteDouble((i / w) * 0.01);
      fbx.WriteDouble(0);
    }
    fbx.EndRecord();
    fbx.BeginRecord("PolygonVertexIndex");
    for (int i = 0; i < 3 * g.Triangles(); ++i) fbx.WriteInt(i % 3 == 2 ? ~i : i);
    fbx.EndRecord();
    fbx.BeginRecord("UV");
    for (int i = 0; i < 3 * g.Triangles(); ++i) {
      fbx.WriteDouble((i % w) * 0.001);
      fbx.WriteDouble((i / w) * 0.001);
    }
    fbx.EndRecord();
    fbx.BeginRecord("UVIndex");
    for (int i = 0; i < 3 * g.Triangles(); ++i) fbx.WriteInt(i);
    fbx.EndRecord();
    fbx.BeginRecord("Materials");
    for (int i = 0; i < g.Triangles(); ++i) fbx.WriteInt(0);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
    if (!fbx.CloseFile()) state.SkipWithError("write failed");
  }
  Report(state, g);
}

BENCHMARK(BM_MeshExport)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshWrite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamSameValues)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
