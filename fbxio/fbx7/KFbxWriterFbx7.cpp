#include "fbxio/fbx7/KFbxWriterFbx7.h"

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fbxio/FbxFormatWriters.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/RecordValues.h"
#include "fbxio/TakeSpans.h"
#include "fbxio/fbx7/Fbx7Records.h"
#include "scene/GlobalCameraSettings.h"
#include "scene/KFbxCamera.h"
#include "scene/KFbxCameraSwitcher.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxGlobalSettings.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSkin.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"

namespace rigloft {

namespace {

// The 7.x time mode of a scene's mode: the same numbers up to 24 fps, then
// 23.976 ("film full") and custom, which the 7.x list numbers differently.
int TimeMode7(int mode) {
  if (mode >= kTimeMode120 && mode <= kTimeMode24) return mode;
  if (mode == kTimeMode23976) return 13;
  if (mode == kTimeModeCustom) return 14;
  return 0;
}

}  // namespace

// The new objects whose property values are the templates, one per class
// written with properties. Made in the scene's manager for one write; a
// failure to destroy one (out of memory) leaves it to the manager, which
// destroys it with itself: it is connected to nothing.
class Fbx7TemplateSet {
 public:
  explicit Fbx7TemplateSet(KFbxSdkManager& manager) : manager_(manager) {}
  ~Fbx7TemplateSet() {
    for (auto& entry : entries_) {
      try {
        if (entry.object) entry.object->DestroyObject();
      } catch (...) {
      }
    }
  }
  Fbx7TemplateSet(const Fbx7TemplateSet&) = delete;
  Fbx7TemplateSet& operator=(const Fbx7TemplateSet&) = delete;

  // The template of the object's class, made on first use; null for a class
  // without one or one the manager could not make (then never tried again:
  // a template made after "Definitions" would be one readers never see).
  const KFbxObject* For(const KFbxObject& object) {
    const int classId = object.GetClassId();
    for (const auto& entry : entries_) {
      if (entry.classId == classId) return entry.object;
    }
    const char* name = TemplateNameOf(classId);
    KFbxObject* made = name ? manager_.CreateObject(classId, "") : nullptr;
    try {
      entries_.push_back({classId, name, made});
    } catch (...) {
      if (made) made->DestroyObject();
      throw;
    }
    return made;
  }

  // Writes the templates made for objects of any of the classes.
  void WriteTemplatesOf(KFbx& s, std::initializer_list<int> classIds) const {
    for (const auto& entry : entries_) {
      for (int id : classIds) {
        if (entry.classId == id && entry.object) WritePropertyTemplate(s, entry.name, *entry.object);
      }
    }
  }

 private:
  static const char* TemplateNameOf(int classId) {
    if (classId == KFbxNode::StaticClassId()) return "FbxNode";
    if (classId == KFbxSkeleton::StaticClassId()) return "FbxSkeleton";
    if (classId == KFbxNull::StaticClassId()) return "FbxNull";
    if (classId == KFbxMesh::StaticClassId()) return "FbxMesh";
    if (classId == KFbxSurfacePhong::StaticClassId()) return "FbxSurfacePhong";
    if (classId == KFbxSurfaceLambert::StaticClassId()) return "FbxSurfaceLambert";
    if (classId == KFbxTexture::StaticClassId()) return "FbxFileTexture";
    return nullptr;
  }

  struct Entry {
    int classId;
    const char* name;
    KFbxObject* object;
  };
  KFbxSdkManager& manager_;
  std::vector<Entry> entries_;
};

KFbxWriterFbx7::KFbxWriterFbx7(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii)
    : KFbxWriterFbx(manager, frontEnd, {FbxFileVersion::kFbx74, ascii}) {}

std::unique_ptr<KFbxWriter> MakeFbx7Writer(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii) {
  return std::make_unique<KFbxWriterFbx7>(manager, frontEnd, ascii);
}

// ===========================================================================
// Plan
// ===========================================================================

void KFbxWriterFbx7::MakePlan(KFbxScene& scene, Fbx7Plan& plan) {
  const KFbxStreamOptionsFbxWriter& o = *options_;
  const bool modelOption = o.GetBool("MODEL");
  KFbxNode* root = scene.Root();
  int64_t nextId = static_cast<int64_t>(names_.Count()) + 1;
  auto idOf = [&](const KFbxObject* object) -> int64_t { return object == root ? 0 : names_.IdOf(*object); };

  std::unordered_set<const KFbxObject*> written;
  std::unordered_map<const KFbxNodeAttribute*, const KFbxNode*> writtenWith;
  for (int i = 0; i < scene.NodeCount(); ++i) {
    KFbxNode* node = scene.NodeAt(i);
    if (node == root || node == scene.SwitcherNode()) continue;
    Fbx7ModelPlan model{node, idOf(node), "Null", nullptr, nullptr};
    const KFbxNodeAttribute* attribute = node->CurrentAttribute();
    // A shared attribute is written with the first model that shows it.
    model.ownsAttribute = !attribute || writtenWith.emplace(attribute, node).second;
    if (attribute && attribute->IsA(KFbxMesh::StaticClassId())) {
      if (modelOption) {
        model.type = "Mesh";
        model.mesh = static_cast<const KFbxMesh*>(attribute);
      }
    } else if (attribute && attribute->IsA(KFbxSkeleton::StaticClassId())) {
      const auto* skeleton = static_cast<const KFbxSkeleton*>(attribute);
      model.type = skeleton->SkeletonType() == KFbxSkeleton::eLimb       ? "Limb"
                   : skeleton->SkeletonType() == KFbxSkeleton::eLimbNode ? "LimbNode"
                                                                         : "Root";
      model.attribute = attribute;
    } else if (attribute && attribute->IsA(KFbxNull::StaticClassId())) {
      model.attribute = attribute;
    }
    plan.models.push_back(model);
    written.insert(node);
  }

  if (o.GetBool("MATERIAL")) {
    for (int i = 0; i < scene.MaterialCount(); ++i) {
      plan.materials.push_back(static_cast<KFbxSurfaceMaterial*>(scene.MaterialAt(i)));
      written.insert(scene.MaterialAt(i));
    }
  }
  if (o.GetBool("TEXTURE")) {
    for (int i = 0; i < scene.TextureCount(); ++i) {
      plan.textures.push_back(static_cast<KFbxTexture*>(scene.TextureAt(i)));
      written.insert(scene.TextureAt(i));
    }
  }
  if (o.GetBool("MEDIA")) {
    for (int i = 0; i < scene.VideoCount(); ++i) {
      plan.videos.push_back(static_cast<KFbxVideo*>(scene.VideoAt(i)));
      written.insert(scene.VideoAt(i));
    }
  }

  // Models: the tree, attributes, geometries, materials in the order the
  // geometry's material indices count them, textures to the materials their
  // polygons share them with.
  const int materialClass = KFbxSdkManager::ClassIdOf("KFbxSurfaceMaterial");
  // Each object-property connection once, whether a mesh's channel or the
  // scene's own tie made it.
  std::set<std::tuple<int64_t, int64_t, std::string>> propertyConnections;
  auto connectToProperty = [&](const KFbxObject* child, const KFbxObject* parent, const std::string& property) {
    if (!written.count(child) || !written.count(parent)) return;
    std::tuple<int64_t, int64_t, std::string> key{idOf(child), idOf(parent), property};
    if (propertyConnections.insert(key).second) plan.connections.push_back({idOf(child), idOf(parent), property});
  };
  auto connectTies = [&](const KFbxObject& parent) {
    for (const KFbxObject::PropertySource& tie : parent.PropertySources())
      connectToProperty(tie.source, &parent, *tie.property);
  };
  for (const Fbx7ModelPlan& model : plan.models) {
    KFbxNode* parent = model.node->Parent();
    plan.connections.push_back({model.id, parent && written.count(parent) ? idOf(parent) : 0, {}});
    if (model.attribute) {
      plan.attributeCount += model.ownsAttribute ? 1 : 0;
      plan.connections.push_back({names_.IdOf(*model.attribute), model.id, {}});
    }
    if (model.mesh) {
      plan.geometryCount += model.ownsAttribute ? 1 : 0;
      written.insert(model.mesh);
      plan.connections.push_back({names_.IdOf(*model.mesh), model.id, {}});
      for (const Fbx7TextureUse& use : TexturedMaterialsOf(*model.mesh))
        connectToProperty(use.texture, use.material, use.property);
    }
    if (materialClass >= 0) {
      // A geometry's material indices count the materials of the model it
      // is written with: every model showing it lists those, in that order.
      const KFbxNode* materialsOf = model.mesh ? writtenWith.at(model.mesh) : model.node;
      for (KFbxObject* material : materialsOf->SourcesOf(materialClass)) {
        if (written.count(material)) plan.connections.push_back({idOf(material), model.id, {}});
      }
    }
  }
  for (KFbxTexture* texture : plan.textures) {
    const KFbxVideo* video = texture->Video();
    if (video && written.count(video)) plan.connections.push_back({idOf(video), idOf(texture), {}});
  }
  // The scene's own ties of sources to properties (a material's maps).
  for (const Fbx7ModelPlan& model : plan.models) connectTies(*model.node);
  for (const KFbxSurfaceMaterial* material : plan.materials) connectTies(*material);
  for (const KFbxTexture* texture : plan.textures) connectTies(*texture);

  if (o.GetBool("LINK")) {
    const int geometryClass = KFbxSdkManager::ClassIdOf("KFbxGeometry");
    const int skinClass = KFbxSkin::StaticClassId();
    for (KFbxObject* object : scene.SourcesOf(skinClass)) {
      const auto* skin = static_cast<const KFbxSkin*>(object);
      plan.skins.push_back(skin);
      written.insert(skin);
      const KFbxObject* geometry = geometryClass >= 0 ? skin->DestinationAt(geometryClass, 0) : nullptr;
      if (geometry && written.count(geometry)) plan.connections.push_back({idOf(skin), idOf(geometry), {}});
    }
    for (KFbxObject* object : scene.SourcesOf(KFbxCluster::StaticClassId())) {
      const auto* cluster = static_cast<const KFbxCluster*>(object);
      if (cluster->ControlPointCount() == 0) continue;
      plan.clusters.push_back(cluster);
      const KFbxObject* skin = cluster->DestinationAt(skinClass, 0);
      if (skin && written.count(skin)) plan.connections.push_back({idOf(cluster), idOf(skin), {}});
      const KFbxNode* link = cluster->LinkNode();
      if (link && written.count(link)) plan.connections.push_back({idOf(link), idOf(cluster), {}});
    }
  }
  for (int i = 0; i < scene.PoseCount(); ++i) plan.poses.push_back(static_cast<const KFbxPose*>(scene.PoseAt(i)));

  PlanTakes(scene, names_, nextId, plan);
  plan.documentId = nextId++;
}

// ===========================================================================
// Document
// ===========================================================================

bool KFbxWriterFbx7::WriteDocument(KFbx& s, KFbxScene& scene) {
  Fbx7Plan plan;
  MakePlan(scene, plan);
  Fbx7TemplateSet templates(*manager_);
  // Templates first: Definitions needs them all before the first object.
  for (const Fbx7ModelPlan& model : plan.models) {
    templates.For(*model.node);
    if (model.attribute) templates.For(*model.attribute);
    if (model.mesh) templates.For(*model.mesh);
  }
  for (KFbxSurfaceMaterial* material : plan.materials) templates.For(*material);
  for (KFbxTexture* texture : plan.textures) templates.For(*texture);

  WriteGlobalSettings(s, scene);
  if (Failed(s)) return false;
  WriteDocuments(s, scene, plan);
  WriteDefinitions(s, plan, templates);
  if (Failed(s)) return false;
  if (!WriteObjects(s, plan, templates)) return false;
  WriteConnections(s, plan);
  WriteTakes(s, scene, plan);
  if (Failed(s)) return false;
  // The file's end is part of the file too: a failure there fails the write.
  if (!s.FinishSection() || Failed(s)) {
    Failed(s);
    return false;
  }
  return true;
}

// GlobalSettings: the scene's axes and unit (the settings object's
// properties, and the axes and unit it was made in), what the scene's time
// and light settings say, the default camera.
void KFbxWriterFbx7::WriteGlobalSettings(KFbx& s, const KFbxScene& scene) {
  const GlobalTimeSettings& time = scene.TimeSettings();
  s.BeginRecord("GlobalSettings");
  s.BeginBlock();
  IntRecord(s, "Version", 1000);
  s.BeginRecord("Properties70");
  s.BeginBlock();
  const KFbxGlobalSettings* settings = scene.GlobalSettingsObject();
  if (settings) {
    for (int i = 0; i < settings->PropertyCount(); ++i) {
      const KFbxProperty p = settings->PropertyAt(i);
      int32_t value = 0;
      double number = 0;
      if (p.BaseType() == EBaseType::Int && p.Get(value)) P70Int(s, p.Name().c_str(), "int", "Integer", value);
      if (p.BaseType() == EBaseType::Double && p.Get(number))
        P70Double(s, p.Name().c_str(), "double", "Number", "", number);
    }
  }
  // The axes and unit the scene was made in: the settings' own "Original"
  // values when they hold them (written above), else the ones the file
  // declares, as nothing was converted.
  const auto held = [settings](const char* name) { return settings && settings->FindProperty(name).IsValid(); };
  const auto intOf = [settings](const char* name, int32_t fallback) {
    int32_t v = fallback;
    if (settings) settings->FindProperty(name).Get(v);
    return v;
  };
  double unit = 1.0;
  if (settings) settings->FindProperty("UnitScaleFactor").Get(unit);
  if (!held("OriginalUpAxis")) P70Int(s, "OriginalUpAxis", "int", "Integer", intOf("UpAxis", 1));
  if (!held("OriginalUpAxisSign")) P70Int(s, "OriginalUpAxisSign", "int", "Integer", intOf("UpAxisSign", 1));
  if (!held("OriginalUnitScaleFactor")) P70Double(s, "OriginalUnitScaleFactor", "double", "Number", "", unit);
  const Double4& ambient = scene.LightSettings().ambientColor;
  P70Double3(s, "AmbientColor", "ColorRGB", "Color", "", ambient[0], ambient[1], ambient[2]);
  P70String(s, "DefaultCamera", scene.CameraSettings().DefaultCameraName());
  P70Int(s, "TimeMode", "enum", "", TimeMode7(time.timeMode));
  P70Time(s, "TimeSpanStart", time.timeLineStart);
  P70Time(s, "TimeSpanStop", time.timeLineStop);
  P70Double(s, "CustomFrameRate", "double", "Number", "", KTimeModeFrameRate(time.timeMode));
  s.EndBlock();
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();
}

// "Documents" (the one scene, its root and its current stack) and the empty
// "References".
void KFbxWriterFbx7::WriteDocuments(KFbx& s, const KFbxScene& scene, const Fbx7Plan& plan) {
  s.BeginRecord("Documents");
  s.BeginBlock();
  IntRecord(s, "Count", 1);
  s.BeginRecord("Document");
  s.WriteInt64(plan.documentId);
  s.WriteString("Scene");
  s.WriteString("Scene");
  s.BeginBlock();
  s.BeginRecord("Properties70");
  s.BeginBlock();
  s.BeginRecord("P");
  for (const char* text : {"SourceObject", "object", "", ""}) s.WriteString(text);
  s.EndRecord();
  P70String(s, "ActiveAnimStackName", plan.takes.empty() ? std::string() : scene.CurrentTakeName());
  s.EndBlock();
  s.EndRecord();
  s.BeginRecord("RootNode");
  s.WriteInt64(0);
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();
  s.BeginRecord("References");
  s.BeginBlock();
  s.EndBlock();
  s.EndRecord();
}

// "Definitions": the count of every object kind, with the property
// templates of the kinds that have them.
void KFbxWriterFbx7::WriteDefinitions(KFbx& s, const Fbx7Plan& plan, const Fbx7TemplateSet& templates) {
  const int deformers = static_cast<int>(plan.skins.size() + plan.clusters.size());
  const int takes = static_cast<int>(plan.takes.size());
  const int models = static_cast<int>(plan.models.size());
  const int materials = static_cast<int>(plan.materials.size());
  const int textures = static_cast<int>(plan.textures.size());
  const int videos = static_cast<int>(plan.videos.size());
  const int poses = static_cast<int>(plan.poses.size());
  const int total = 1 + models + plan.attributeCount + plan.geometryCount + materials + textures + videos + deformers +
                    poses + 2 * takes + plan.curveNodeCount + plan.curveCount;
  s.BeginRecord("Definitions");
  s.BeginBlock();
  IntRecord(s, "Version", 100);
  IntRecord(s, "Count", total);
  auto kind = [&](const char* name, int count, std::initializer_list<int> templateClasses) {
    if (count <= 0) return;
    s.BeginRecord("ObjectType");
    s.WriteString(name);
    s.BeginBlock();
    IntRecord(s, "Count", count);
    templates.WriteTemplatesOf(s, templateClasses);
    s.EndBlock();
    s.EndRecord();
  };
  kind("GlobalSettings", 1, {});
  kind("Model", models, {KFbxNode::StaticClassId()});
  kind("NodeAttribute", plan.attributeCount, {KFbxSkeleton::StaticClassId(), KFbxNull::StaticClassId()});
  kind("Geometry", plan.geometryCount, {KFbxMesh::StaticClassId()});
  kind("Material", materials, {KFbxSurfacePhong::StaticClassId(), KFbxSurfaceLambert::StaticClassId()});
  kind("Texture", textures, {KFbxTexture::StaticClassId()});
  kind("Video", videos, {});
  kind("Deformer", deformers, {});
  kind("Pose", poses, {});
  kind("AnimationStack", takes, {});
  kind("AnimationLayer", takes, {});
  kind("AnimationCurveNode", plan.curveNodeCount, {});
  kind("AnimationCurve", plan.curveCount, {});
  s.EndBlock();
  s.EndRecord();
}

// "Objects": every planned object, models with their attributes and
// geometries first (a progress step each), animation last. False when the
// stream failed.
bool KFbxWriterFbx7::WriteObjects(KFbx& s, const Fbx7Plan& plan, Fbx7TemplateSet& templates) {
  s.BeginRecord("Objects");
  s.BeginBlock();
  stepCounter_ = 0;
  stepTotal_ = static_cast<int>(plan.models.size()) + 1;
  Progress("Storing models", 0.0);
  for (const Fbx7ModelPlan& model : plan.models) {
    if (model.attribute && model.ownsAttribute)
      WriteNodeAttribute7(s, *model.attribute, names_, templates.For(*model.attribute));
    if (model.mesh && model.ownsAttribute)
      WriteGeometry7(s, *model.mesh, *model.node, names_, templates.For(*model.mesh));
    WriteModel7(s, model, names_, templates.For(*model.node));
    StepProgress("Storing models");
    if (Failed(s)) return false;
  }
  for (const KFbxPose* pose : plan.poses) WritePose7(s, *pose, names_);
  for (KFbxSurfaceMaterial* material : plan.materials) WriteMaterial7(s, *material, names_, templates.For(*material));
  for (const KFbxSkin* skin : plan.skins) WriteSkin7(s, *skin, names_);
  for (const KFbxCluster* cluster : plan.clusters) WriteCluster7(s, *cluster, names_);
  for (KFbxVideo* video : plan.videos) WriteVideo7(s, *video, names_);
  for (KFbxTexture* texture : plan.textures) WriteTexture7(s, *texture, names_, templates.For(*texture));
  if (Failed(s)) return false;
  WriteAnimationObjects7(s, plan, [this](const std::string& take) { Progress("Storing take " + take, 0.0); });
  s.EndBlock();
  s.EndRecord();
  return !Failed(s);
}

// "Connections": the plan's, in plan order.
void KFbxWriterFbx7::WriteConnections(KFbx& s, const Fbx7Plan& plan) {
  s.BeginRecord("Connections");
  s.BeginBlock();
  for (const Fbx7Connection& c : plan.connections) {
    s.BeginRecord("C");
    s.WriteString(c.property.empty() ? "OO" : "OP");
    s.WriteInt64(c.child);
    s.WriteInt64(c.parent);
    if (!c.property.empty()) s.WriteString(c.property);
    s.EndRecord();
  }
  s.EndBlock();
  s.EndRecord();
}

// "Takes": the current take and each take's file name and spans.
void KFbxWriterFbx7::WriteTakes(KFbx& s, const KFbxScene& scene, const Fbx7Plan& plan) {
  s.BeginRecord("Takes");
  s.BeginBlock();
  s.WriteStringRecord("Current", plan.takes.empty() ? "" : scene.CurrentTakeName().c_str());
  for (const Fbx7TakePlan& take : plan.takes) {
    s.BeginRecord("Take");
    s.WriteString(take.name);
    s.BeginBlock();
    s.WriteStringRecord("FileName", TakeFileName(take.name).c_str());
    s.BeginRecord("LocalTime");
    s.WriteInt64(take.localStart.Ticks());
    s.WriteInt64(take.localStop.Ticks());
    s.EndRecord();
    s.BeginRecord("ReferenceTime");
    s.WriteInt64(take.referenceStart.Ticks());
    s.WriteInt64(take.referenceStop.Ticks());
    s.EndRecord();
    s.EndBlock();
    s.EndRecord();
  }
  s.EndBlock();
  s.EndRecord();
}

}  // namespace rigloft
