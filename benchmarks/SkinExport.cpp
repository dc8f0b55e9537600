// Export time of a skinned mesh: 64 limb nodes, one mesh of N control points,
// a skin with one cluster per bone and four weights per vertex blended over
// neighbouring bones, written to a file. Skin and weight export must grow
// linearly with vertices x bones: compare the 100,000 and 1,000,000 vertex
// times (linear is a ratio near 10).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/BenchDirectory.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSkin.h"

namespace {

using namespace rigloft;

// One cluster is made per bone. Each vertex uses four consecutive bones and the first is scaled by
// kBones - 3, so this must be at least 4.
constexpr int kBones = 64;

// Each iteration builds a fresh manager and scene, writes the file and destroys everything, so the
// measured time covers all of that and not the write alone.
void ExportSkin(benchmark::State& state, bool ascii) {
  const int vertices = static_cast<int>(state.range(0));
  const char* target = std::getenv("RIGLOFT_BENCH_OUT");
  // A path given in the environment is where the file stays after the run; the default one in the
  // work folder is removed at the end.
  const std::string path = target ? target : bench::Work("skin").File("skin.fbx");
  for (auto _ : state) {
    KFbxSdkManager* m = KFbxSdkManager::CreateManager();
    RegisterFbxIOClasses(*m);
    KFbxScene* scene = m->CreateObject<KFbxScene>("");
    std::vector<KFbxNode*> bones;
    KFbxNode* parent = scene->Root();
    for (int i = 0; i < kBones; ++i) {
      KFbxNode* node = m->CreateObject<KFbxNode>(("bone" + std::to_string(i)).c_str());
      auto* skeleton = m->CreateObject<KFbxSkeleton>(("bone" + std::to_string(i)).c_str());
      skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(skeleton);
      node->SetLocalTranslation({0, 1, 0, 1});
      parent->AddChild(node);
      parent = node;
      bones.push_back(node);
    }
    KFbxNode* meshNode = m->CreateObject<KFbxNode>("body");
    auto* mesh = m->CreateObject<KFbxMesh>("body");
    mesh->ResizeControlPoints(vertices);
    for (int v = 0; v < vertices; ++v) mesh->ControlPoints()[static_cast<size_t>(v)] = {0, v * 1e-4, 0, 1};
    meshNode->SetNodeAttribute(mesh);
    scene->Root()->AddChild(meshNode);

    auto* skin = m->CreateObject<KFbxSkin>("body_skin");
    std::vector<KFbxCluster*> clusters;
    for (KFbxNode* bone : bones) {
      auto* cluster = m->CreateObject<KFbxCluster>(("body_" + bone->Name()).c_str());
      cluster->SetLinkNode(bone);
      cluster->SetLinkModeCode(KFbxCluster::eTotal1);
      // The transforms are read once both the mesh node and the bones hang under the root, so
      // parent transforms can count in them.
      cluster->SetTransform(meshNode->GlobalTransform());
      cluster->SetTransformLink(bone->GlobalTransform());
      skin->AttachCluster(cluster);
      clusters.push_back(cluster);
    }
    // As the conversion does: counted first, each cluster allocated once.
    auto firstBone = [&](int v) { return static_cast<int>(static_cast<long long>(v) * (kBones - 3) / vertices); };
    // firstBone runs from 0 to 60, so adding e up to 3 stays within 63. With 100,000 vertices,
    // vertex 50,000 gives 50,000 * 61 / 100,000 = 30 and uses bones 30 to 33.
    std::vector<size_t> perBone(kBones, 0);
    for (int v = 0; v < vertices; ++v)
      for (int e = 0; e < 4; ++e) ++perBone[static_cast<size_t>(firstBone(v) + e)];
    for (int i = 0; i < kBones; ++i)
      clusters[static_cast<size_t>(i)]->ReserveWeightedPoints(perBone[static_cast<size_t>(i)]);
    // This must pick bones exactly as the counting loop did, or the reserved sizes no longer fit.
    // Four weights of 0.25 add up to 1 for every vertex.
    for (int v = 0; v < vertices; ++v) {
      for (int e = 0; e < 4; ++e) clusters[static_cast<size_t>(firstBone(v) + e)]->AddWeightedPoint(v, 0.25);
    }
    mesh->AttachDeformer(skin);
    auto* pose = m->CreateObject<KFbxPose>("Bind Pose");
    pose->MarkBindPose(true);
    for (KFbxNode* bone : bones) pose->AddPoseEntry(bone, bone->GlobalTransform().Matrix(), false);
    // The pose is not a node in the tree, so it is connected to the scene directly.
    scene->AddSource(pose);

    KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
    exporter->SelectFormat({FbxFileVersion::kFbx61, ascii});
    exporter->Initialize(path.c_str());
    // SkipWithError does not leave the loop body, so the cleanup below still runs after a failed
    // export.
    if (!exporter->ExportScene(scene)) state.SkipWithError("export failed");
    exporter->DestroyObject();
    scene->DestroyObject(true);
    m->DestroyManager();
  }
  // Counting vertices as items makes linear growth show as a steady items-per-second rate across
  // the two sizes.
  state.SetItemsProcessed(state.iterations() * vertices);
  if (!target) std::remove(path.c_str());
}

void BM_SkinExportBinary(benchmark::State& state) { ExportSkin(state, false); }
void BM_SkinExportAscii(benchmark::State& state) { ExportSkin(state, true); }

BENCHMARK(BM_SkinExportBinary)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinExportAscii)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
