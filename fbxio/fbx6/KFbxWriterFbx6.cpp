/*
 * Turns a scene into the sections of an FBX 6.1 document, pushed in file order through a single
 * field stream. WriteDocument drives the work and stops at the first section after which the
 * stream reports a failure. Definitions announces how many objects of each kind follow, Objects
 * holds their content, Relations lists them again as bare heads, and Connections ties them
 * together by name. Because those sections refer to objects by written name, they draw on the same
 * names_ table, and the options that drop a kind of object have to be applied alike in each of
 * them. Progress counters and the current take's text are kept in members, so that callbacks can
 * reach them while takes are written.
 */
#include "fbxio/fbx6/KFbxWriterFbx6.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fbxio/FbxFormatWriters.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/RecordValues.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "platform/Platform.h"
#include "scene/GlobalCameraSettings.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxGlobalSettings.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNodeAttribute.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkin.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"

namespace rigloft {

namespace {

// Underlines the title in the section headers and in the Version5 header, which is written
// separately.
const std::string kDashes66(66, '-');
const std::string kDashes52(52, '-');

void TimeRecord(KFbx& s, const char* name, KTime value) {
  s.BeginRecord(name);
  s.WriteTime(value);
  s.EndRecord();
}

// Puts both times into one record, start first, whereas TimeRecord holds a single value.
void TimeSpanRecord(KFbx& s, const char* name, KTime start, KTime stop) {
  s.BeginRecord(name);
  s.WriteTime(start);
  s.WriteTime(stop);
  s.EndRecord();
}

}  // namespace

// The version is fixed here and only the encoding is left to the caller, so the same document code
// serves binary and ASCII output.
KFbxWriterFbx6::KFbxWriterFbx6(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii)
    : KFbxWriterFbx(manager, frontEnd, {FbxFileVersion::kFbx61, ascii}) {}

// Ownership of the writer passes to the caller; manager and frontEnd are only handed on to the
// constructor.
std::unique_ptr<KFbxWriter> MakeFbx6Writer(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii) {
  return std::make_unique<KFbxWriterFbx6>(manager, frontEnd, ascii);
}

namespace {

// A class name the manager does not know yields a negative id. That case returns an empty list, so
// callers can loop over the result without checking first.
std::vector<KFbxObject*> SourcesOfClass(const KFbxScene& scene, const char* className) {
  const int id = KFbxSdkManager::ClassIdOf(className);
  return id < 0 ? std::vector<KFbxObject*>() : scene.SourcesOf(id);
}

}  // namespace

// ===========================================================================
// Document
// ===========================================================================

void KFbxWriterFbx6::WriteSectionComments(KFbx& stream, const char* title) {
  // The empty comments before and after set the title block apart from the records around it.
  stream.WriteComment("");
  stream.WriteComment(title);
  stream.WriteComment(kDashes66.c_str());
  stream.WriteComment("");
}

// Returns true only if every step left the stream without a failure. Each step is guarded by ok,
// so nothing more is written after an error, and the order of the steps is the order of the
// sections in the file.
bool KFbxWriterFbx6::WriteDocument(KFbx& s, KFbxScene& scene) {
  bool ok = true;
  WriteDefinitions(s, scene);
  if (Failed(s)) ok = false;
  if (ok) {
    WriteObjects(s, scene);
    if (Failed(s)) ok = false;
  }
  if (ok) {
    WriteRelations(s, scene);
    if (Failed(s)) ok = false;
  }
  if (ok) {
    WriteConnections(s, scene);
    if (Failed(s)) ok = false;
  }
  if (ok) {
    WriteTakes(s, scene);
    if (Failed(s)) ok = false;
  }
  // Version5 is the one section here that an option can leave out whole; the other options only
  // thin out the contents of sections.
  if (ok && options_->GetBool("GLOBAL SETTINGS")) {
    WriteVersion5(s, scene);
    if (Failed(s)) ok = false;
  }
  if (ok) {
    // The section end and the summary are part of the file too: a failure
    // there fails the write.
    if (!s.FinishSection() || Failed(s)) {
      // When FinishSection returns false, the condition above stops before it reaches Failed, so
      // the call is made here. Its result does not matter, since the write has already failed.
      Failed(s);
      ok = false;
    }
    // The summary opens a section of its own, so it can start only once the main section has been
    // finished. ASCII output ends without one.
    if (ok && s.IsBinary()) {
      WriteSummary(s, scene);
      if (Failed(s)) ok = false;
    }
  }
  return ok;
}

// ===========================================================================
// Definitions
// ===========================================================================

void KFbxWriterFbx6::WriteDefinitions(KFbx& s, KFbxScene& scene) {
  const KFbxStreamOptionsFbxWriter& o = *options_;
  int cameras = 0;
  for (int i = 0; i < GlobalCameraSettings::kCameraCount; ++i)
    cameras += scene.CameraSettings().ProducerNodeAt(i) ? 1 : 0;
  // The root gets no Model record, so it is taken off, but only if it is among the scene's sources
  // and was therefore counted. With 5 nodes including the root and 4 producer cameras, models is 5
  // - 1 + 4 = 8.
  const int rootInList = scene.Root() && scene.IsSource(scene.Root()) ? 1 : 0;
  const int models = scene.NodeCount() - rootInList + cameras;
  // A mesh without control points has no content in its Model record
  // (Fbx6Geometry.cpp): it is no geometry of the file, and a count that
  // included it would declare one that readers never find.
  // A mesh that several nodes show is written inside each of their records:
  // one geometry of the file each.
  int geometries = o.GetBool("MODEL") ? scene.CountOf("KFbxGeometry") : 0;
  // Starts from one per geometry object and corrects for meshes. With 3 geometries, of which one
  // mesh is empty and another is shown by three nodes, the result is 3 - 1 + 2 = 4. An empty mesh
  // is taken off once, however many nodes show it.
  if (geometries > 0) {
    for (KFbxObject* object : scene.SourcesOf(KFbxMesh::StaticClassId())) {
      const auto* mesh = static_cast<const KFbxMesh*>(object);
      if (mesh->ControlPoints().empty()) {
        --geometries;
      } else if (mesh->NodeCount() > 1) {
        geometries += mesh->NodeCount() - 1;
      }
    }
  }
  // These options gate the counts here and the records in WriteObjects and WriteRelations. A
  // change to one place has to be made in the others, or the declared counts stop matching the
  // records.
  const int materials = o.GetBool("MATERIAL") ? scene.MaterialCount() : 0;
  const int textures = o.GetBool("TEXTURE") ? scene.TextureCount() : 0;
  const int videos = o.GetBool("MEDIA") ? scene.VideoCount() : 0;
  // Deformers and sub-deformers share one total because both are written as "Deformer" records.
  const int deformers = o.GetBool("LINK") ? scene.DeformerCount() + scene.CountOf("KFbxSubDeformer") : 0;
  const int poses = scene.PoseCount();
  const int total = models + geometries + materials + textures + videos + deformers + poses;

  WriteSectionComments(s, " Object definitions");
  s.BeginRecord("Definitions");
  s.BeginBlock();
  IntRecord(s, "Version", 100);
  IntRecord(s, "Count", total);
  // A kind with nothing to declare gets no ObjectType record at all, which also covers kinds whose
  // option is off.
  auto kind = [&](const char* name, int n) {
    if (n <= 0) return;
    s.BeginRecord("ObjectType");
    s.WriteString(name);
    s.BeginBlock();
    IntRecord(s, "Count", n);
    s.EndBlock();
    s.EndRecord();
  };
  kind("Model", models);
  kind("Geometry", geometries);
  kind("Material", materials);
  kind("Texture", textures);
  kind("Video", videos);
  kind("Deformer", deformers);
  kind("Pose", poses);
  kind("GlobalSettings", 1);
  s.EndBlock();
  s.EndRecord();
}

// ===========================================================================
// Objects
// ===========================================================================

// An object record of "Objects": written name, type name, content block.
template <class Content>
void KFbxWriterFbx6::WriteObjectRecord(KFbx& s, const char* kind, const KFbxObject& object, Content content) {
  s.BeginRecord(kind);
  s.WriteString(names_.PrefixedNameOf(object));
  s.WriteString(object.TypeName());
  s.BeginBlock();
  // Runs while the object's block is open, so a content callback must close every record and block
  // it opens itself; otherwise the two End calls below would close the wrong ones.
  content();
  s.EndBlock();
  s.EndRecord();
}

// The Model record is written whatever the "MODEL" option says; the option is only passed on to
// the content writer. This agrees with WriteDefinitions, which counts models without asking for
// it.
void KFbxWriterFbx6::WriteModel(KFbx& s, KFbxNode& node) {
  const bool modelOption = options_->GetBool("MODEL");
  WriteObjectRecord(s, "Model", node, [&] { WriteModelContent(s, node, modelOption); });
}

void KFbxWriterFbx6::WriteObjects(KFbx& s, KFbxScene& scene) {
  WriteSectionComments(s, " Object properties");
  s.BeginRecord("Objects");
  s.BeginBlock();
  // WriteTakes sets these two members afresh for each take, so the values given here hold for this
  // section only.
  stepCounter_ = 0;
  stepTotal_ = scene.CountOf("KFbxGeometry") + scene.NodeCount() + 6;
  Progress("Storing models", 0.0);
  for (int i = 0; i < scene.NodeCount(); ++i) {
    KFbxNode* node = scene.NodeAt(i);
    // The root has no record of its own; WriteConnections refers to it by a fixed name instead.
    if (node == scene.Root()) continue;
    WriteModel(s, *node);
    StepProgress("Storing models");
  }
  // Producer cameras come on top of the node list, as in the model count of WriteDefinitions. A
  // slot may be empty, hence the null test.
  for (int i = 0; i < GlobalCameraSettings::kCameraCount; ++i) {
    if (KFbxNode* camera = scene.CameraSettings().ProducerNodeAt(i)) WriteModel(s, *camera);
  }
  for (int i = 0; i < scene.PoseCount(); ++i) {
    // The cast is unchecked and relies on PoseAt handing out nothing but KFbxPose objects.
    const auto& pose = static_cast<const KFbxPose&>(*scene.PoseAt(i));
    WriteObjectRecord(s, "Pose", pose, [&] { WritePoseContent(s, pose, names_); });
  }
  const bool materials = options_->GetBool("MATERIAL");
  const bool videos = options_->GetBool("MEDIA");
  const bool textures = options_->GetBool("TEXTURE");
  for (int i = 0; materials && i < scene.MaterialCount(); ++i) {
    auto* material = static_cast<KFbxSurfaceMaterial*>(scene.MaterialAt(i));
    WriteObjectRecord(s, "Material", *material, [&] { WriteMaterialContent(s, *material); });
  }
  // Skins are all written before the first cluster, so the records are grouped by class and not by
  // the skin a cluster belongs to.
  if (options_->GetBool("LINK")) {
    for (KFbxObject* skin : SourcesOfClass(scene, "KFbxSkin")) {
      WriteObjectRecord(s, "Deformer", *skin, [&] { WriteSkinContent(s, static_cast<const KFbxSkin&>(*skin)); });
    }
    for (KFbxObject* cluster : SourcesOfClass(scene, "KFbxCluster")) {
      WriteObjectRecord(s, "Deformer", *cluster,
                        [&] { WriteClusterContent(s, static_cast<const KFbxCluster&>(*cluster)); });
    }
  }
  for (int i = 0; videos && i < scene.VideoCount(); ++i) {
    auto* video = static_cast<KFbxVideo*>(scene.VideoAt(i));
    WriteObjectRecord(s, "Video", *video, [&] { WriteVideoContent(s, *video); });
  }
  for (int i = 0; textures && i < scene.TextureCount(); ++i) {
    auto* texture = static_cast<KFbxTexture*>(scene.TextureAt(i));
    WriteObjectRecord(s, "Texture", *texture, [&] { WriteTextureContent(s, *texture, names_); });
  }
  if (KFbxGlobalSettings* settings = scene.GlobalSettingsObject()) {
    // Written by hand and not through WriteObjectRecord, because this record carries neither a
    // name nor a type name.
    s.BeginRecord("GlobalSettings");
    s.BeginBlock();
    IntRecord(s, "Version", 1000);
    WritePropertiesBlock(s, *settings);
    s.EndBlock();
    s.EndRecord();
  }
  s.EndBlock();
  s.EndRecord();
}

// ===========================================================================
// Relations
// ===========================================================================

void KFbxWriterFbx6::WriteRecordHead(KFbx& s, const char* kind, const KFbxObject& object, const std::string& name) {
  // The block is opened and closed empty: a relation only identifies the object, whose content is
  // in "Objects". The name is a parameter so that the caller decides how it is built.
  s.BeginRecord(kind);
  s.WriteString(name);
  s.WriteString(object.TypeName());
  s.BeginBlock();
  s.EndBlock();
  s.EndRecord();
}

// Lists the written objects in a fixed order: nodes, producer cameras, camera switcher, materials,
// textures, videos, deformers, sub-deformers and poses. The order differs from "Objects", where
// the poses follow the cameras directly and videos precede textures.
void KFbxWriterFbx6::WriteRelations(KFbx& s, KFbxScene& scene) {
  const KFbxStreamOptionsFbxWriter& o = *options_;
  WriteSectionComments(s, " Object relations");
  s.BeginRecord("Relations");
  s.BeginBlock();
  for (int i = 0; i < scene.NodeCount(); ++i) {
    KFbxNode* node = scene.NodeAt(i);
    // The switcher is held back here and listed after the producer cameras, although WriteObjects
    // writes it at its place among the nodes.
    if (node == scene.Root() || node == scene.SwitcherNode()) continue;
    WriteRecordHead(s, "Model", *node, names_.PrefixedNameOf(*node));
  }
  for (int i = 0; i < GlobalCameraSettings::kCameraCount; ++i) {
    if (KFbxNode* camera = scene.CameraSettings().ProducerNodeAt(i)) {
      WriteRecordHead(s, "Model", *camera, names_.PrefixedNameOf(*camera));
    }
  }
  if (KFbxNode* switcher = scene.SwitcherNode()) {
    WriteRecordHead(s, "Model", *switcher, names_.PrefixedNameOf(*switcher));
  }
  if (o.GetBool("MATERIAL")) {
    for (int i = 0; i < scene.MaterialCount(); ++i) {
      WriteRecordHead(s, "Material", *scene.MaterialAt(i), names_.PrefixedNameOf(*scene.MaterialAt(i)));
    }
  }
  if (o.GetBool("TEXTURE")) {
    for (int i = 0; i < scene.TextureCount(); ++i) {
      // Joins a fixed prefix to the bare written name, so a texture named Wood is listed as
      // "Texture::Wood".
      WriteRecordHead(s, "Texture", *scene.TextureAt(i), "Texture::" + names_.NameOf(*scene.TextureAt(i)));
    }
  }
  if (o.GetBool("MEDIA")) {
    for (int i = 0; i < scene.VideoCount(); ++i) {
      WriteRecordHead(s, "Video", *scene.VideoAt(i), names_.PrefixedNameOf(*scene.VideoAt(i)));
    }
  }
  if (o.GetBool("LINK")) {
    for (int i = 0; i < scene.DeformerCount(); ++i) {
      WriteRecordHead(s, "Deformer", *scene.DeformerAt(i), names_.PrefixedNameOf(*scene.DeformerAt(i)));
    }
    for (int i = 0; i < scene.CountOf("KFbxSubDeformer"); ++i) {
      KFbxObject* sub = scene.AtOf("KFbxSubDeformer", i);
      // Sub-deformers are deformers to a reader: their kind is "Deformer",
      // as in "Objects"; the prefix tells them apart.
      WriteRecordHead(s, "Deformer", *sub, names_.PrefixedNameOf(*sub));
    }
  }
  for (int i = 0; i < scene.PoseCount(); ++i) {
    WriteRecordHead(s, "Pose", *scene.PoseAt(i), names_.PrefixedNameOf(*scene.PoseAt(i)));
  }
  s.EndBlock();
  s.EndRecord();
}

// ===========================================================================
// Connections
// ===========================================================================

void KFbxWriterFbx6::WriteConnections(KFbx& s, KFbxScene& scene) {
  WriteSectionComments(s, " Object connections");
  s.BeginRecord("Connections");
  s.BeginBlock();
  KFbxNode* root = scene.Root();
  if (root) {
    // The root node is "Model::Scene" here (a standing name, WrittenNames.h).
    const std::string rootName = "Model::Scene";
    auto nameOf = [&](const KFbxObject* o) { return o == root ? rootName : names_.PrefixedNameOf(*o); };
    const int attributeClass = KFbxNodeAttribute::StaticClassId();
    const int nodeClass = KFbxNode::StaticClassId();
    const int geometryClass = KFbxSdkManager::ClassIdOf("KFbxGeometry");
    // An attribute is written inside its node's Model: connections name the
    // node (its owner, when several nodes show it).
    auto written = [&](KFbxObject* o) -> KFbxObject* {
      // An attribute that no node shows has no Model to stand for it, so it falls through and is
      // returned as itself.
      if (o->IsA(attributeClass)) {
        if (KFbxNode* node = static_cast<KFbxNodeAttribute*>(o)->Node()) return node;
      }
      return o;
    };
    // Pre-order walk with an explicit stack (chains can be 10,000 deep). An
    // object reached again has its connections written again but is entered
    // only once: connections made in a loop (an attribute given its node as
    // a source) would otherwise never end.
    std::vector<std::pair<KFbxObject*, bool>> stack{{root, true}};
    std::unordered_set<const KFbxObject*> entered;
    while (!stack.empty()) {
      // The flag says whether the object's sources are to be visited too. The entry is copied
      // before the pop, which would leave a reference dangling.
      auto [object, deep] = stack.back();
      stack.pop_back();
      const std::vector<KFbxObject*> sources = object->SourcesOf(KFbxObject::StaticClassId());
      KFbxObject* destination = written(object);
      const bool isNode = object->IsA(nodeClass);
      for (KFbxObject* source : sources) {
        KFbxObject* from = written(source);
        // Mapping attributes to their node can make both ends the same object, for instance when
        // an attribute has its own node as a source. Such a pair would connect the node to itself.
        if (from == destination) continue;
        // A node's attributes are inside its record, shared ones too.
        if (isNode && source->IsA(attributeClass)) continue;
        // Geometries live inside their node's record; none is written apart.
        if (geometryClass >= 0 && from->IsA(geometryClass) && destination->IsA(nodeClass)) continue;
        // A source tied to properties is connected to those (below).
        if (object->IsPropertySource(source)) continue;
        // An "OO" record joins two objects, source first and destination second. If a skin is a
        // source of a mesh, the destination written is the node that owns the mesh.
        s.BeginRecord("Connect");
        s.WriteString("OO");
        s.WriteString(nameOf(from));
        s.WriteString(nameOf(destination));
        s.EndRecord();
      }
      // Property ties are written as "OP" records, which carry the property's name as a fourth
      // value. The loop above leaves these sources out, so a tie does not appear as a plain object
      // connection as well.
      for (const KFbxObject::PropertySource& tie : object->PropertySources()) {
        KFbxObject* from = written(tie.source);
        if (from == destination) continue;
        s.BeginRecord("Connect");
        s.WriteString("OP");
        s.WriteString(nameOf(from));
        s.WriteString(nameOf(destination));
        s.WriteString(*tie.property);
        s.EndRecord();
      }
      // The test order matters: a shallow visit returns before the insert and so does not mark the
      // object as entered. A bone or material first met shallowly can still be entered when a deep
      // visit reaches it later. For a node with a skinned mesh, the node, mesh and skin are
      // visited deep and the clusters shallow, so the link from bone to cluster is written but the
      // walk does not go on into the bone.
      if (!deep || !entered.insert(object).second) continue;
      // Below nodes and attributes the visit stays deep; below anything else
      // (a skin, a material) the sources get their own connections written
      // (a cluster's link to its bone) but are not entered further.
      const bool sourcesDeep = isNode || object->IsA(attributeClass);
      // Pushed in reverse because the stack hands back the last entry first; the first source is
      // then visited first and the connections follow the scene's order.
      for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        // A shared attribute's own connections (its skin) are its owner's:
        // entered from there alone, so that they are written once.
        const bool shown =
            isNode && (*it)->IsA(attributeClass) && static_cast<KFbxNodeAttribute*>(*it)->Node() != object;
        if (!shown) stack.emplace_back(*it, sourcesDeep);
      }
    }
  }
  s.EndBlock();
  s.EndRecord();
}

// ===========================================================================
// Takes, Version5, summary
// ===========================================================================

void KFbxWriterFbx6::WriteTakes(KFbx& s, KFbxScene& scene) {
  TakeProgress progress;
  // Called with the number of object blocks in the take, so progress starts again from zero for
  // each take and is measured against that take alone.
  progress.takeStarted = [this](const std::string& text, int objectBlocks) {
    stepCounter_ = 0;
    stepTotal_ = objectBlocks;
    // Kept in a member because objectWritten receives no text and still has to report under the
    // current take's name.
    takeText_ = text;
    Progress(text, 0.0);
  };
  progress.objectWritten = [this] { StepProgress(takeText_); };
  WriteTakesSection(s, scene, names_, progress);
}

// Writes scene-wide settings as four blocks: ambient light, fog, time and default camera. The
// values come straight from the scene's settings objects, with flags turned into 0 or 1.
void KFbxWriterFbx6::WriteVersion5(KFbx& s, KFbxScene& scene) {
  const GlobalLightSettings& light = scene.LightSettings();
  const GlobalTimeSettings& time = scene.TimeSettings();
  s.WriteComment("Version 5 settings");
  s.WriteComment(kDashes66.c_str());
  s.WriteComment("");
  s.BeginRecord("Version5");
  s.BeginBlock();

  s.BeginRecord("AmbientRenderSettings");
  s.BeginBlock();
  IntRecord(s, "Version", 101);
  s.BeginRecord("AmbientLightColor");
  for (double c : light.ambientColor) s.WriteDouble(c);
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();

  s.BeginRecord("FogOptions");
  s.BeginBlock();
  // Record names are part of the file format, so this spelling has to stay as it is.
  IntRecord(s, "FlogEnable", light.fogEnable ? 1 : 0);
  IntRecord(s, "FogMode", light.fogMode);
  DoubleRecord(s, "FogDensity", light.fogDensity);
  DoubleRecord(s, "FogStart", light.fogStart);
  DoubleRecord(s, "FogEnd", light.fogEnd);
  s.BeginRecord("FogColor");
  s.WriteDouble(light.fogColor[0]);
  s.WriteDouble(light.fogColor[1]);
  s.WriteDouble(light.fogColor[2]);
  // The record takes four components while only three are taken from the scene, so the last is a
  // constant.
  s.WriteDouble(1.0);
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();

  s.BeginRecord("Settings");
  s.BeginBlock();
  // The frame rate is stored as the mode's name, unlike the integer records next to it.
  s.WriteStringRecord("FrameRate", KTimeModeName(time.timeMode));
  IntRecord(s, "TimeFormat", time.timeFormat);
  IntRecord(s, "SnapOnFrames", time.snapOnFrames ? 1 : 0);
  IntRecord(s, "ReferenceTimeIndex", time.referenceTimeIndex);
  TimeRecord(s, "TimeLineStartTime", time.timeLineStart);
  TimeRecord(s, "TimeLineStopTime", time.timeLineStop);
  s.EndBlock();
  s.EndRecord();

  s.BeginRecord("RendererSetting");
  s.BeginBlock();
  s.WriteStringRecord("DefaultCamera", scene.CameraSettings().DefaultCameraName().c_str());
  IntRecord(s, "DefaultViewingMode", scene.CameraSettings().ViewingMode());
  s.EndBlock();
  s.EndRecord();

  s.EndBlock();
  s.EndRecord();
}

// Writes the closing section of binary files: template and password flags, content counts and the
// list of takes. It has to run after the main section is finished, and it also changes the options
// by setting "TEMPLATE".
void KFbxWriterFbx6::WriteSummary(KFbx& s, KFbxScene& scene) {
  // Nothing is written if the section cannot be opened; WriteDocument tests the stream right after
  // this call.
  if (!s.BeginSection()) return;
  bool isTemplate = false;
  for (int i = 0; i < scene.NodeCount() && !isTemplate; ++i) {
    // Only the part after the last colon is compared, so a namespace does not hide the marker:
    // "rig:~fbxexport~" is cut to "~fbxexport~" and matches. A name without a colon is compared
    // whole. The loop ends at the first match.
    const std::string& name = names_.NameOf(*scene.NodeAt(i));
    const size_t colon = name.find_last_of(':');
    isTemplate = (colon == std::string::npos ? name : name.substr(colon + 1)) == "~fbxexport~";
  }
  options_->SetBool("TEMPLATE", isTemplate);
  // The protection flag needs both the option and a non-empty password; enabling the option alone
  // leaves it at 0.
  const bool password = options_->GetBool("PASSWORD ENABLE") && !options_->GetString("PASSWORD").empty();

  s.BeginRecord("Summary");
  s.BeginBlock();
  IntRecord(s, "Version", 101);
  IntRecord(s, "Template", isTemplate ? 1 : 0);
  IntRecord(s, "PasswordProtection", password ? 1 : 0);
  s.BeginRecord("ContentCount");
  s.BeginBlock();
  // This version is written as a string, while the other versions in the summary are integers.
  s.WriteStringRecord("Version", "100");
  // The count is taken from the root's children, so a scene without a root reports 0 models.
  IntRecord(s, "Model", scene.Root() ? scene.Root()->ChildCount(true) : 0);
  IntRecord(s, "Device", 0);
  IntRecord(s, "Character", 0);
  IntRecord(s, "Actor", 0);
  IntRecord(s, "Constraint", 0);
  IntRecord(s, "Media", 0);
  s.EndBlock();
  s.EndRecord();
  s.BeginRecord("Takes");
  s.BeginBlock();
  IntRecord(s, "Version", 101);
  s.WriteStringRecord("Current", scene.CurrentTakeName().c_str());
  for (const std::string& name : scene.TakeNames()) {
    // "Default" is left out of the list, as are takes without info or not selected, so a take can
    // be named as "Current" above and still have no entry here.
    if (name == "Default") continue;
    const KFbxTakeInfo* info = scene.TakeInfoOf(name);
    if (!info || !info->selected) continue;
    s.BeginRecord("Take");
    s.WriteString(name);
    s.BeginBlock();
    // The record is left out for an empty comment, so its absence means that the take has none.
    if (!info->comment.empty()) s.WriteStringRecord("Comments", info->comment.c_str());
    TimeSpanRecord(s, "LocalTime", info->localStart, info->localStop);
    TimeSpanRecord(s, "ReferenceTime", info->referenceStart, info->referenceStop);
    s.EndBlock();
    s.EndRecord();
  }
  s.EndBlock();
  s.EndRecord();
  s.EndBlock();
  s.EndRecord();
  s.FinishSection();
}

}  // namespace rigloft
