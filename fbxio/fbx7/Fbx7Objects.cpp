// Object records of the FBX 7.4 document: models, node attributes,
// geometries with their layers, materials, textures, videos, skins,
// clusters and poses.
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fbxio/ClusterRecords.h"
#include "fbxio/LayerNames.h"
#include "fbxio/MaterialProperties.h"
#include "fbxio/MeshLayers.h"
#include "fbxio/RecordValues.h"
#include "fbxio/RelativePath.h"
#include "fbxio/WrittenNames.h"
#include "fbxio/fbx7/Fbx7Records.h"
#include "platform/Platform.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkin.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"
#include "stream/KFbx.h"

namespace rigloft {

namespace {

// The head every object record shares: id, name, subclass.
void BeginObject(KFbx& s, const char* record, int64_t id, const std::string& name, const char* className,
                 const std::string& subclass) {
  // The id, name and subclass are values of the record itself, so they go in before the block
  // opens. The block is left open: the caller adds its child records and must finish with
  // EndObject.
  s.BeginRecord(record);
  s.WriteInt64(id);
  s.WriteString(Fbx7ObjectName(s, name, className));
  s.WriteString(subclass);
  s.BeginBlock();
}

// Closes what BeginObject opened, innermost first: the block, then the record that holds it.
void EndObject(KFbx& s) {
  s.EndBlock();
  s.EndRecord();
}

}  // namespace

// ===========================================================================
// Models and node attributes
// ===========================================================================

void WriteModel7(KFbx& s, const Fbx7ModelPlan& model, const WrittenNames& names, const KFbxObject* templ) {
  const KFbxNode& node = *model.node;
  // The id comes from the plan, so it is the one the plan's connections refer to. The type is the
  // plan's as well: a mesh node stays "Null" when the "MODEL" option is off.
  BeginObject(s, "Model", model.id, names.NameOf(node), "Model", model.type);
  IntRecord(s, "Version", 232);
  // Values equal to the template's are left out, so templ must be the object whose values went
  // into "Definitions"; with another one, readers would fill the gaps with wrong values.
  WriteProperties70(s, node, templ);
  IntRecord(s, "MultiLayer", node.MultiLayer() ? 1 : 0);
  IntRecord(s, "MultiTake", node.MultiTake());
  static const char kShading[] = {'W', 'F', 'Y', 'T', 'U'};
  const int shading = node.ShadingMode();
  // Modes count from 1: mode 1 gives 'W', mode 3 gives 'Y', mode 5 gives 'U'. Any other mode
  // writes no "Shading" record, and the test also keeps the array index in range.
  if (shading >= 1 && shading <= 5) {
    s.BeginRecord("Shading");
    s.WriteChar(kShading[shading - 1]);
    s.EndRecord();
  }
  const int culling = node.CullingMode();
  // Unlike "Shading", this record is always written: any mode but 1 and 2 becomes "CullingOff".
  s.WriteStringRecord("Culling", culling == 1 ? "CullingOnCCW" : culling == 2 ? "CullingOnCW" : "CullingOff");
  EndObject(s);
}

void WriteNodeAttribute7(KFbx& s, const KFbxNodeAttribute& attribute, const WrittenNames& names,
                         const KFbxObject* templ) {
  BeginObject(s, "NodeAttribute", names.IdOf(attribute), names.NameOf(attribute), "NodeAttribute",
              attribute.TypeName());
  WriteProperties70(s, attribute, templ);
  // The record is written even when there are no flags; it then holds no values.
  s.BeginRecord("TypeFlags");
  for (const std::string& flag : attribute.TypeFlags()) s.WriteString(flag);
  s.EndRecord();
  EndObject(s);
}

// ===========================================================================
// Geometry
// ===========================================================================

void WriteGeometry7(KFbx& s, const KFbxMesh& mesh, const KFbxNode& node, const WrittenNames& names,
                    const KFbxObject* templ) {
  BeginObject(s, "Geometry", names.IdOf(mesh), names.NameOf(mesh), "Geometry", "Mesh");
  WriteProperties70(s, mesh, templ);
  IntRecord(s, "GeometryVersion", 124);

  WriteVerticesRecord(s, mesh);
  WritePolygonVertexIndexRecord(s, mesh);
  WriteEdgesRecord(s, mesh);
  // The layers need the node because their material and texture indices count its connected
  // objects. MakePlan connects the materials of this same node to every model showing the mesh, so
  // one set of indices fits them all.
  WriteLayers(s, mesh, &node);
  EndObject(s);
}

namespace {

// The object a polygon uses through a material or texture element mapped by
// polygon or for all polygons alike; null for any other mapping or a bad
// index.
template <class Element>
const KFbxObject* ObjectOfPolygon(const Element& e, size_t polygon) {
  const int mapping = e.Mapping();
  if (mapping != eByPolygon && mapping != eAllSame) return nullptr;
  // With eAllSame every polygon reads slot 0; otherwise polygon 7 reads slot 7.
  const size_t slot = mapping == eAllSame ? 0 : polygon;
  int index = static_cast<int>(slot);
  // An indexed element takes one more step: with an index array of {2, 0}, polygon 0 gets entry 2
  // of the direct array. With eDirect the slot is the entry itself.
  if (e.Reference() != eDirect) {
    if (slot >= e.IndexArray().size()) return nullptr;
    index = e.IndexArray()[slot];
  }
  // The sign is tested before the cast, since -1 as size_t would be a huge number. An index equal
  // to the array's size is also out of range.
  if (index < 0 || static_cast<size_t>(index) >= e.DirectArray().size()) return nullptr;
  return e.DirectArray()[static_cast<size_t>(index)];
}

}  // namespace

std::vector<Fbx7TextureUse> TexturedMaterialsOf(const KFbxMesh& mesh) {
  std::vector<Fbx7TextureUse> uses;
  // The first layer with materials serves the layers that have none of their own. If no layer has
  // any, there is nothing to tie textures to and the result is empty.
  const KFbxLayer* materialLayer = mesh.NthLayerOf(0, eKindMaterials);
  if (!materialLayer) return uses;
  // The channel is part of the key, so one texture used with one material in two channels gives
  // two uses. The set only filters: it sorts by pointer, which can change from run to run, while
  // the vector keeps first-use order.
  std::set<std::tuple<const KFbxObject*, const KFbxObject*, int>> seen;
  for (int c = 0; c < kTextureChannelCount; ++c) {
    for (int l = 0; l < mesh.LayerCount(); ++l) {
      const KFbxLayer& layer = *mesh.LayerAt(l);
      auto* textures = static_cast<const LayerElementTexture*>(layer.ElementOf(TextureChannelValueAt(c)));
      if (!textures) continue;
      const LayerElement* own = layer.ElementOf(eKindMaterials);
      auto* materials = static_cast<const LayerElementMaterial*>(own ? own : materialLayer->ElementOf(eKindMaterials));
      for (size_t p = 0; p < mesh.Polygons().size(); ++p) {
        const KFbxObject* texture = ObjectOfPolygon(*textures, p);
        const KFbxObject* material = ObjectOfPolygon(*materials, p);
        // A polygon lacking either object adds nothing, but the ones after it still count.
        if (!texture || !material) continue;
        // In one channel, polygons using (T1, M1), (T1, M1) and (T2, M1) give two uses, T1 first.
        if (seen.insert({texture, material, c}).second)
          uses.push_back({texture, material, TextureChannelPropertyName(c)});
      }
    }
  }
  return uses;
}

// ===========================================================================
// Materials, videos, textures
// ===========================================================================

void WriteMaterial7(KFbx& s, KFbxSurfaceMaterial& material, const WrittenNames& names, const KFbxObject* templ) {
  BeginObject(s, "Material", names.IdOf(material), names.NameOf(material), "Material", "");
  WriteMaterialHead(s, material);
  {
    // The derived values live on the material only while its block is written.
    const DerivedMaterialProperties derived(material);
    WriteProperties70(s, material, templ);
  }
  EndObject(s);
}

void WriteVideo7(KFbx& s, KFbxVideo& video, const WrittenNames& names) {
  BeginObject(s, "Video", names.IdOf(video), names.NameOf(video), "Video", "Clip");
  s.WriteStringRecord("Type", "Clip");
  const std::string relative = RelativePathOf(video.FilePath(), s.FullPath(), platform::CurrentDirectory());
  // This changes the scene's video, and the new path stays on it after the write.
  video.SetRelativeFilePath(relative);
  // The block is made by hand because Fbx7TemplateSet has no template for videos: without one,
  // WriteProperties70 would write every property that has a value.
  s.BeginRecord("Properties70");
  s.BeginBlock();
  // Readers find the image by "Path" first.
  P70String(s, "Path", video.FilePath());
  s.EndBlock();
  s.EndRecord();
  IntRecord(s, "UseMipMap", video.UseMipMap() ? 1 : 0);
  s.WriteStringRecord("Filename", video.FilePath().c_str());
  s.WriteStringRecord("RelativeFilename", relative.c_str());
  if (!video.Content().empty()) {
    s.BeginRecord("Content");
    s.WriteRaw(video.Content().data(), video.Content().size());
    s.EndRecord();
  }
  EndObject(s);
}

void WriteTexture7(KFbx& s, const KFbxTexture& texture, const WrittenNames& names, const KFbxObject* templ) {
  BeginObject(s, "Texture", names.IdOf(texture), names.NameOf(texture), "Texture", "");
  s.WriteStringRecord("Type", texture.TypeName().c_str());
  IntRecord(s, "Version", 202);
  s.BeginRecord("TextureName");
  s.WriteString(Fbx7ObjectName(s, names.NameOf(texture), "Texture"));
  s.EndRecord();
  WriteProperties70(s, texture, templ);
  s.BeginRecord("Media");
  // The media name takes the form of a Video record's own name: "wood" becomes "Video::wood" in
  // ASCII files.
  s.WriteString(Fbx7ObjectName(s, texture.MediaName(), "Video"));
  s.EndRecord();
  WriteTextureFileRecords(s, texture);
  EndObject(s);
}

// ===========================================================================
// Deformers and poses
// ===========================================================================

void WriteSkin7(KFbx& s, const KFbxSkin& skin, const WrittenNames& names) {
  BeginObject(s, "Deformer", names.IdOf(skin), names.NameOf(skin), "Deformer", "Skin");
  IntRecord(s, "Version", 101);
  // The key must keep this spelling, which is the one FBX files use.
  DoubleRecord(s, "Link_DeformAcuracy", skin.DeformAccuracy());
  EndObject(s);
}

void WriteCluster7(KFbx& s, const KFbxCluster& cluster, const WrittenNames& names) {
  // Clusters share the "Deformer" record with skins, and "Definitions" counts both together; the
  // class in the name and the subclass tell them apart. MakePlan plans only clusters with control
  // points and ties them to skin and link node through connections.
  BeginObject(s, "Deformer", names.IdOf(cluster), names.NameOf(cluster), "SubDeformer", "Cluster");
  IntRecord(s, "Version", 100);
  WriteClusterBody(s, cluster);
  EndObject(s);
}

void WritePose7(KFbx& s, const KFbxPose& pose, const WrittenNames& names) {
  BeginObject(s, "Pose", names.IdOf(pose), names.NameOf(pose), "Pose", pose.TypeName());
  s.WriteStringRecord("Type", pose.TypeName().c_str());
  IntRecord(s, "Version", 100);
  int live = 0;
  // The count is written ahead of the entries, so it takes a pass of its own. Both loops must skip
  // the same entries: five with one null node give 4 here and four "PoseNode" records below.
  for (int i = 0; i < pose.PoseEntryCount(); ++i) live += pose.PoseEntryNode(i) ? 1 : 0;
  IntRecord(s, "NbPoseNodes", live);
  for (int i = 0; i < pose.PoseEntryCount(); ++i) {
    const KFbxNode* node = pose.PoseEntryNode(i);
    if (!node) continue;
    s.BeginRecord("PoseNode");
    s.BeginBlock();
    s.BeginRecord("Node");
    const KFbxScene* scene = node->Scene();
    // The root is written as 0, the id the plan's connections give it; no Model record is written
    // for it.
    s.WriteInt64(scene && node == scene->Root() ? 0 : names.IdOf(*node));
    s.EndRecord();
    double values[16];
    const Matrix44 m = pose.PoseEntryMatrix(i);
    for (int r = 0; r < 4; ++r) {
      // The matrix is flattened row by row: m[3][0] lands in values[12].
      for (int c = 0; c < 4; ++c) values[r * 4 + c] = m[r][c];
    }
    s.BeginRecord("Matrix");
    s.WriteDoubleArray(values, 16);
    s.EndRecord();
    // Only poses other than bind poses say whether an entry's matrix is local.
    if (!pose.IsBindPose()) IntRecord(s, "Local", pose.PoseEntryIsLocal(i) ? 1 : 0);
    s.EndBlock();
    s.EndRecord();
  }
  EndObject(s);
}

}  // namespace rigloft
