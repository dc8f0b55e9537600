#include "convert/FBXConverter.h"

#include <algorithm>
#include <unordered_set>

#include "convert/ExportProgress.h"
#include "convert/HostText.h"
#include "convert/InputWarnings.h"
#include "convert/SkeletonConversion.h"
#include "convert/TakeConversion.h"
#include "fbxio/FbxIORegistration.h"

#include "convert/MaterialConversion.h"
#include "convert/ObjectMesh.h"
#include "fbxio/KFbxExporter.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "stream/KTime.h"

#include <vector>

namespace rigloft {

bool HostFileNameToUtf8(const char* hostFileName, std::string& utf8) {
  using namespace platform;
  if (!hostFileName) return false;
  const int wideLength = MultiByteToWide(kCodePageOem, kPrecomposed, hostFileName, -1, nullptr, 0);
  if (wideLength < 1) return false;
  std::vector<char16_t> wide(static_cast<size_t>(wideLength));
  if (MultiByteToWide(kCodePageOem, kPrecomposed, hostFileName, -1, wide.data(), wideLength) < 1) return false;
  const int utf8Length = WideToMultiByte(kCodePageUtf8, wide.data(), -1, nullptr, 0);
  if (utf8Length < 1) return false;
  std::vector<char> narrow(static_cast<size_t>(utf8Length));
  if (WideToMultiByte(kCodePageUtf8, wide.data(), -1, narrow.data(), utf8Length) < 1) return false;
  utf8.assign(narrow.data());  // the terminator was converted too
  return true;
}

namespace {

// Null records and arrays, noted once per export. Everything that reads the
// document skips them (its views answer neutral values for a null record).
void NoteNullRecords(const bonedoc::XSDocument& bones, InputWarnings& warnings) {
  for (int i = 0; i < bones.SkinCount(); ++i) {
    const bonedoc::SkinRecord skin = bones.Skin(i);
    if (!skin || !skin.HasVertices() || !skin.HasWeights() || skin.ObjectHandle() == 0)
      warnings.Note(BadInput::kNullRecord, "skin " + std::to_string(i));
  }
  for (int i = 0; i < bones.BoneCount(); ++i) {
    if (!bones.Bone(i)) warnings.Note(BadInput::kNullRecord, "bone " + std::to_string(i));
  }
  for (int i = 0; i < bones.AnimationCount(); ++i) {
    const bonedoc::AnimationRecord animation = bones.Animation(i);
    if (!animation) {
      warnings.Note(BadInput::kNullRecord, "animation " + std::to_string(i));
      continue;
    }
    const int tracks = std::min(animation.TrackCount(), std::max(0, bones.BoneCount()));
    for (int k = 0; k < tracks; ++k) {
      const bonedoc::TrackRecord track = animation.Track(k);
      if (!track || track.HasNullKeyArray())
        warnings.Note(BadInput::kNullRecord, "animation " + std::to_string(i) + " track " + std::to_string(k));
    }
  }
}

// The visible host objects no skin names, as mesh nodes under meshRoot
// after the skinned ones, in the host's object order.
void AddStaticMeshNodes(KFbxNode& meshRoot, const std::unordered_set<uint64_t>& skinObjects,
                        const ExportOptions& options, KFbxSdkManager& manager, MQDocument document,
                        const std::vector<KFbxSurfaceMaterial*>& materials, const std::vector<KFbxTexture*>& textures,
                        ExportLog& log, InputWarnings& warnings) {
  for (MQObject object : StaticObjects(document, skinObjects)) {
    KFbxNode* node = CreateStaticMeshNode(object, options.vertexColors, options.WritesNormals(), manager, document,
                                          materials, textures, log, &warnings);
    if (node) meshRoot.AddChild(node);  // else logged or noted
  }
}

}  // namespace

FBXConverter::FBXConverter(MQDocument document, const void* boneDocument, ExportLog& log)
    : document_(document), boneDocument_(boneDocument), log_(log) {}

bool FBXConverter::RunExport(const char* fileName, const OptionsPrompt& prompt) {
  ExportLog& log = log_;
  log.BeginStep(texts::kStepInit);
  KFbxSdkManager* manager = KFbxSdkManager::CreateManager();
  if (!manager) {
    log.AddError(texts::kManagerFailed);
    failed_ = true;
    return false;
  }
  KFbxScene* scene = nullptr;
  KFbxExporter* exporter = nullptr;
  // The exporter first (it may still refer to the scene), then the scene with
  // everything attached to it, then the manager with whatever is left; also
  // when a pass throws (out of memory), so that nothing outlives the run.
  // Releasing never throws: an object that cannot be taken apart for want of
  // memory stays with the manager, which destroys everything it still holds.
  auto release = [&] {
    try {
      if (exporter) exporter->DestroyObject(false);
      if (scene) scene->DestroyObject(true);
    } catch (...) {
    }
    manager->DestroyManager();
  };
  bool result = false;
  try {
    RegisterFbxIOClasses(*manager);
    scene = manager->CreateObject<KFbxScene>("");
    exporter = manager->CreateObject<KFbxExporter>("");
    if (scene && exporter) {
      result = ExportBoneScene(fileName, prompt, *manager, *exporter, *scene);
    } else {
      log.AddError(texts::kManagerFailed);
      failed_ = true;
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  return result;
}

bool FBXConverter::ExportBoneScene(const char* fileName, const OptionsPrompt& prompt, KFbxSdkManager& manager,
                                   KFbxExporter& exporter, KFbxScene& scene) {
  if (!boneDocument_) {
    failed_ = true;
    return false;
  }
  const bonedoc::XSDocument bones(boneDocument_);

  // Options: asked with the animations in the bone document's order.
  InputWarnings warnings(log_);
  NoteNullRecords(bones, warnings);
  // A null animation keeps its entry (empty) so that entries stay animation
  // indices.
  std::vector<std::string> animationNames;
  for (int i = 0; i < bones.AnimationCount(); ++i) animationNames.push_back(bones.Animation(i).Name());
  ExportOptions options;
  if (!prompt || !prompt(animationNames, options)) return false;

  // Materials (one per host material, then the default one) and textures
  // (one per host material, null without a texture path).
  std::vector<KFbxSurfaceMaterial*> materials;
  std::vector<KFbxTexture*> textures;
  ConvertMaterials(materials, materialNames_, manager, document_);
  ConvertTextures(textures, materialNames_, manager, document_);

  // Bones: one limb node per bone (skeleton.BoneNodes(), in bone order, is
  // what the skins, the bind pose and the takes address bones by).
  SkeletonConversion skeleton(manager, scene, bones, log_);
  skeleton.ConvertBones(options.endNodes);

  // The node "Mesh" holds one mesh node per skin, then, when asked, one per
  // visible object no skin names. An object a skin names is that skin's,
  // also when its record cannot be used.
  KFbxNode* meshRoot = manager.CreateObject<KFbxNode>("Mesh");
  if (meshRoot && scene.Root()) scene.Root()->AddChild(meshRoot);
  std::unordered_set<uint64_t> skinObjects;
  for (int i = 0; meshRoot && i < bones.SkinCount(); ++i) {
    const bonedoc::SkinRecord skin = bones.Skin(i);
    if (skin.ObjectHandle() != 0) skinObjects.insert(skin.ObjectHandle());
    if (!skin || !skin.HasVertices() || skin.ObjectHandle() == 0) continue;  // noted above
    KFbxNode* meshNode = CreateSkinMeshNode(skin, options.vertexColors, options.WritesNormals(), manager, document_,
                                            materials, textures, log_, &warnings);
    // Logged; that skin gets no mesh node, skin deformer or weights.
    if (!meshNode) continue;
    meshRoot->AddChild(meshNode);
    skeleton.AddSkin(skin, *meshNode);
  }
  if (meshRoot && options.staticMeshes)
    AddStaticMeshNodes(*meshRoot, skinObjects, options, manager, document_, materials, textures, log_, warnings);

  skeleton.AddBindPose();
  warnings.Flush();

  // Takes: one per checked animation, keyed or baked; "001" when none.
  NameRegistry takeNames;
  if (ConvertTakes(scene, skeleton.BoneNodes(), bones, options, BonePluginSender(document_), takeNames, log_) ==
      kTakesRefused) {
    failed_ = true;
    return false;
  }

  if (options.format.version == FbxFileVersion::kFbx74) {
    // Every key lies on a frame of the bone plug-in's 60 per second. 7.x
    // readers that sample a take at the file's frame rate (Godot 3.6) lose
    // every other frame at the scene's default 30, and Blender puts the keys
    // on half frames. 6.1 files keep the rate their readers have always seen.
    scene.TimeSettings().timeMode = kTimeMode60;
  }
  exporter.SelectFormat(options.format);

  // The file name goes from the host's code page to UTF-8 once; the scene
  // library works with UTF-8 paths only.
  std::string utf8FileName;
  if (!HostFileNameToUtf8(fileName, utf8FileName)) {
    log_.AddError(texts::kBadFileName);
    failed_ = true;
    return false;
  }

  if (const ExportProgressCallback progress = CurrentExportProgressCallback())
    exporter.SetProgressHook([progress](const std::string& step, double percent) { progress(step.c_str(), percent); });
  if (!exporter.Initialize(utf8FileName.c_str()) || !exporter.ExportScene(&scene)) {
    // Where an ErrorCode meets the host: whatever the code (a full disk, a
    // failed write, an output not created...), the export failed, which the
    // plug-in answers with 0 (Failed()), and the log tells why. The fixed
    // entry stays first; the second is the exporter's text for the code, with
    // the path, in the log's code page.
    log_.AddError(texts::kExportFailed);
    const std::string& reason = exporter.LastErrorText();
    log_.AddError(Utf8ToHostText(utf8FileName + (reason.empty() ? std::string() : ": " + reason)));
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace rigloft
