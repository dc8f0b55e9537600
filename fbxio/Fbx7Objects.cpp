// Object records of the FBX 7.4 document: models, node attributes,
// geometries with their layers, materials, textures, videos, skins,
// clusters and poses.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fbxio/ClusterMatrices.h"
#include "fbxio/Fbx7Records.h"
#include "fbxio/LayerNames.h"
#include "fbxio/MaterialProperties.h"
#include "fbxio/MeshLayers.h"
#include "fbxio/RecordValues.h"
#include "fbxio/RelativePath.h"
#include "fbxio/WrittenNames.h"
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

static_assert(sizeof(int) == sizeof(int32_t), "index arrays are written as they are held");
static_assert(sizeof(KFbxColor) == 4 * sizeof(double) && sizeof(Double2) == 2 * sizeof(double),
              "colours and UVs are written as they are held");

// Arrays come as the scene holds them (BulkVector) or as computed here.
template <class Ints>
void IntArrayRecord(KFbx& s, const char* name, const Ints& values) {
  s.BeginRecord(name);
  s.WriteIntArray(values.data(), values.size());
  s.EndRecord();
}

template <class Doubles>
void DoubleArrayRecord(KFbx& s, const char* name, const Doubles& values) {
  s.BeginRecord(name);
  s.WriteDoubleArray(values.data(), values.size());
  s.EndRecord();
}

// Values first .. first + n - 1 of an array of elements of Width doubles
// each, from element(k, values), which gives element k's Width values: each
// element is made once, however the range cuts it.
template <size_t Width, class Element>
void FillElements(size_t first, size_t n, double* out, const Element& element) {
  double values[Width];
  // Example with Width 3, first 4 and n 4: i = 4 makes element 1 and copies its values 1 and 2,
  // then i = 6 makes element 2 and copies its values 0 and 1, and i = 8 ends the loop. A range may
  // thus start and stop inside an element.
  for (size_t i = first, end = first + n; i < end;) {
    element(i / Width, values);
    for (size_t c = i % Width; c < Width && i < end; ++c, ++i) *out++ = values[c];
  }
}

// The values go row by row, which puts the translation, row 3 of the matrix, at positions 12 to
// 14.
void MatrixRecord(KFbx& s, const char* name, const AffineTransform& m) {
  double values[16];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) values[row * 4 + col] = m.At(row, col);
  }
  s.BeginRecord(name);
  s.WriteDoubleArray(values, 16);
  s.EndRecord();
}

// The head every object record shares: id, name, subclass.
void BeginObject(KFbx& s, const char* record, int64_t id, const std::string& name, const char* className,
                 const std::string& subclass) {
  // Leaves both the record and its block open, so that the caller can add the contents; each call
  // needs a matching EndObject.
  s.BeginRecord(record);
  s.WriteInt64(id);
  s.WriteString(Fbx7ObjectName(s, name, className));
  s.WriteString(subclass);
  s.BeginBlock();
}

// Also closes the layer elements in WriteGeometry7, because BeginLayerElement leaves the same pair
// of record and block open.
void EndObject(KFbx& s) {
  s.EndBlock();
  s.EndRecord();
}

}  // namespace

// ===========================================================================
// Models and node attributes
// ===========================================================================

void WriteModel7(KFbx& s, const Fbx7ModelPlan& model, const WrittenNames& names, const KFbxObject* templ) {
  // The id and the subclass come from the plan, not from names or the node, so whatever refers to
  // this model must use the plan's id. The plan's node must be set, as it is dereferenced at once.
  const KFbxNode& node = *model.node;
  BeginObject(s, "Model", model.id, names.NameOf(node), "Model", model.type);
  IntRecord(s, "Version", 232);
  WriteProperties70(s, node, templ);
  IntRecord(s, "MultiLayer", node.MultiLayer() ? 1 : 0);
  IntRecord(s, "MultiTake", node.MultiTake());
  static const char kShading[] = {'W', 'F', 'Y', 'T', 'U'};
  const int shading = node.ShadingMode();
  // Modes 1 to 5 pick a letter, 1 giving 'W' and 5 giving 'U'. For any other mode the record is
  // left out, which also keeps the table from being read outside its bounds.
  if (shading >= 1 && shading <= 5) {
    s.BeginRecord("Shading");
    s.WriteChar(kShading[shading - 1]);
    s.EndRecord();
  }
  const int culling = node.CullingMode();
  // Unlike the shading, this record is always written: any value other than 1 or 2 counts as no
  // culling.
  s.WriteStringRecord("Culling", culling == 1 ? "CullingOnCCW" : culling == 2 ? "CullingOnCW" : "CullingOff");
  EndObject(s);
}

void WriteNodeAttribute7(KFbx& s, const KFbxNodeAttribute& attribute, const WrittenNames& names,
                         const KFbxObject* templ) {
  BeginObject(s, "NodeAttribute", names.IdOf(attribute), names.NameOf(attribute), "NodeAttribute",
              attribute.TypeName());
  WriteProperties70(s, attribute, templ);
  // The flags are the values of a single record, which is written, without values, even when the
  // attribute has none.
  s.BeginRecord("TypeFlags");
  for (const std::string& flag : attribute.TypeFlags()) s.WriteString(flag);
  s.EndRecord();
  EndObject(s);
}

// ===========================================================================
// Geometry
// ===========================================================================

void WriteGeometry7(KFbx& s, const KFbxMesh& mesh, const WrittenNames& names, const KFbxObject* templ) {
  // Positions and polygons come first, then the layer elements kind by kind, and last the layers,
  // which refer to the elements by the indices collected in typed on the way.
  BeginObject(s, "Geometry", names.IdOf(mesh), names.NameOf(mesh), "Geometry", "Mesh");
  WriteProperties70(s, mesh, templ);
  IntRecord(s, "GeometryVersion", 124);

  // Arrays the file stores in another form than the scene holds them are
  // made a piece at a time while written (KFbx's made arrays), never whole:
  // at a million triangles the copies took more memory than the mesh.
  const BulkVector<Double4>& points = mesh.ControlPoints();
  const Matrix44& m = mesh.Pivot();
  s.BeginRecord("Vertices");
  // The length is announced first and the values are made range by range. A range can begin in the
  // middle of a point, so the function must give the same value for the same position however the
  // array is cut; FillElements takes care of that.
  s.WriteDoubleArray(points.size() * 3, [&points, &m](size_t first, size_t n, double* out) {
    FillElements<3>(first, n, out, [&](size_t k, double* v) {
      const Double4& p = points[k];
      // The pivot is applied here, so the written positions already contain it; p is a row vector
      // and m[3] the translation.
      for (int c = 0; c < 3; ++c) v[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    });
  });
  s.EndRecord();
  {
    // The last corner of each polygon is stored as -(index + 1).
    const BulkVector<KFbxPolygon>& polygons = mesh.Polygons();
    const BulkVector<int>& corners = mesh.PolygonVertices();
    s.BeginRecord("PolygonVertexIndex");
    // Each piece finds its own place with a binary search and carries nothing over from the piece
    // before, so the result does not depend on where the pieces are cut. The search relies on the
    // polygons being sorted by their first corner.
    s.WriteIntArray(corners.size(), [&polygons, &corners](size_t first, size_t n, int32_t* out) {
      // The polygon the first corner is in: the last one starting at or
      // before it (polygons start in order).
      size_t p = static_cast<size_t>(
          std::upper_bound(polygons.begin(), polygons.end(), first,
                           [](size_t corner, const KFbxPolygon& polygon) { return corner < static_cast<size_t>(polygon.first); }) -
          polygons.begin());
      // With polygons starting at 0 and 3 and a piece starting at corner 2, the search gives p =
      // 1, the polygon after the corner's own. Its start is 3 = 2 + 1, so corner 2 is marked. At
      // corner 3 p moves to 2, past the end, and the next mark falls on the last corner of the
      // list.
      for (size_t i = first; i < first + n; ++i) {
        while (p < polygons.size() && static_cast<size_t>(polygons[p].first) <= i) ++p;
        // p is now the polygon after corner i's: i ends its polygon when
        // the next one starts right after it, or it is the last corner.
        const size_t next = p < polygons.size() ? static_cast<size_t>(polygons[p].first) : corners.size();
        // p > 0 means that some polygon has started at or before this corner. Without it, a mesh
        // with corners but no polygons would get its last corner marked as the end of one.
        const bool ends = p > 0 && i + 1 == next;
        *out++ = ends ? ~corners[i] : corners[i];
      }
    });
    s.EndRecord();
  }
  if (!mesh.Edges().empty()) IntArrayRecord(s, "Edges", mesh.Edges());

  // Each element is recorded with the index its record is written under, and WriteLayerBlocks
  // looks the indices up at the end. The two must stay in step: an index changed in one place only
  // would make a layer point at another element.
  TypedIndexTable typed;
  const KFbxNode* node = mesh.Node();
  const int layers = mesh.LayerCount();

  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementNormal*>(mesh.LayerAt(l)->ElementOf(eKindNormals));
    if (!e) continue;
    // Counts the elements found, not those written, so one left out as empty leaves a gap: with
    // the first of two empty, the other is still number 1.
    const int index = ordinal++;
    if (LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementNormal", index, *e);
    s.BeginRecord("Normals");
    // NormalAt is asked for one normal at a time by position, so this code need not know in which
    // form the element holds them. The length must match what the function can deliver: three
    // values for each of NormalCount normals.
    s.WriteDoubleArray(e->NormalCount() * 3, [e](size_t first, size_t n, double* out) {
      FillElements<3>(first, n, out, [e](size_t k, double* v) {
        const Double4 normal = e->NormalAt(k);
        for (int c = 0; c < 3; ++c) v[c] = normal[static_cast<size_t>(c)];
      });
    });
    s.EndRecord();
    EndObject(s);
  }
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementColor*>(mesh.LayerAt(l)->ElementOf(eKindVertexColors));
    if (!e) continue;
    const int index = ordinal++;
    // An element with eIndex references is left out, though its number stays used. Of the other
    // two kinds, the index-to-direct one gets its index array after the values.
    if (e->Reference() == eIndex || LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementColor", index, *e);
    // Colours and UVs held as doubles are written from where they are;
    // packed ones are widened while written.
    s.BeginRecord("Colors");
    if (e->PackedArray().empty()) {
      // An empty array is passed as null with length 0, because calling front() on it would be
      // undefined. With values, the run starts at the first colour's red and takes four doubles
      // per colour.
      s.WriteDoubleArray(e->DirectArray().empty() ? nullptr : &e->DirectArray().front().red,
                         e->DirectArray().size() * 4);
    } else {
      s.WriteDoubleArray(e->ColorCount() * 4, [e](size_t first, size_t n, double* out) {
        FillElements<4>(first, n, out, [e](size_t k, double* v) {
          const KFbxColor c = e->ColorAt(k);
          v[0] = c.red;
          v[1] = c.green;
          v[2] = c.blue;
          v[3] = c.alpha;
        });
      });
    }
    s.EndRecord();
    if (e->Reference() == eIndexToDirect) IntArrayRecord(s, "ColorIndex", e->IndexArray());
    EndObject(s);
  }
  for (int c = 0; c < kTextureChannelCount; ++c) {
    const int channel = TextureChannelValueAt(c);
    // Starts again at 0 for each channel and grows only when a set is written. Two channels with
    // one written set each both use index 0, told apart by the record name from UVRecordName.
    int written = 0;
    for (int l = 0; l < layers; ++l) {
      auto* e = static_cast<const LayerElementUV*>(mesh.LayerAt(l)->ElementOf(channel, ChannelSlot::UV));
      if (!e || e->Reference() == eIndex || LeftOutAsEmpty(*e)) continue;
      const int index = written++;
      typed.Record(e, index);
      BeginLayerElement(s, UVRecordName(c), index, *e);
      s.BeginRecord("UV");
      if (e->PackedArray().empty()) {
        s.WriteDoubleArray(e->DirectArray().empty() ? nullptr : e->DirectArray().front().data(),
                           e->DirectArray().size() * 2);
      } else {
        // Packed sets take this path: UVAt gives one pair of doubles at a time, so no widened copy
        // of the whole set is made.
        s.WriteDoubleArray(e->UVCount() * 2, [e](size_t first, size_t n, double* out) {
          FillElements<2>(first, n, out, [e](size_t k, double* v) {
            const Double2 uv = e->UVAt(k);
            v[0] = uv[0];
            v[1] = uv[1];
          });
        });
      }
      s.EndRecord();
      if (e->Reference() == eIndexToDirect) IntArrayRecord(s, "UVIndex", e->IndexArray());
      EndObject(s);
    }
  }
  const int materialClass = KFbxSdkManager::ClassIdOf("KFbxSurfaceMaterial");
  for (int l = 0, ordinal = 0; l < layers; ++l) {
    auto* e = static_cast<const LayerElementMaterial*>(mesh.LayerAt(l)->ElementOf(eKindMaterials));
    if (!e) continue;
    const int index = ordinal++;
    // Materials and textures are written as indices, so here it is the elements with direct
    // references that are left out, the reverse of colours and UVs.
    if (e->Reference() == eDirect || LeftOutAsEmpty(*e)) continue;
    typed.Record(e, index);
    BeginLayerElement(s, "LayerElementMaterial", index, *e);
    IntArrayRecord(s, "Materials",
                   WrittenObjectIndices(*e, e->DirectArray(), node, materialClass, e->Mapping() == eAllSame));
    EndObject(s);
  }
  const int textureClass = KFbxSdkManager::ClassIdOf("KFbxTexture");
  for (int c = 0; c < kTextureChannelCount; ++c) {
    const int channel = TextureChannelValueAt(c);
    for (int l = 0, ordinal = 0; l < layers; ++l) {
      auto* e = static_cast<const LayerElementTexture*>(mesh.LayerAt(l)->ElementOf(channel));
      if (!e) continue;
      const int index = ordinal++;
      if (e->Reference() == eDirect || LeftOutAsEmpty(*e)) continue;
      typed.Record(e, index);
      BeginLayerElement(s, TextureRecordName(c), index, *e);
      s.WriteStringRecord("BlendMode", BlendModeName(e->Blend()));
      DoubleRecord(s, "TextureAlpha", e->Alpha());
      // The last argument tells WrittenObjectIndices whether the element is mapped eAllSame, as
      // for the materials above.
      IntArrayRecord(s, "TextureId",
                     WrittenObjectIndices(*e, e->DirectArray(), node, textureClass, e->Mapping() == eAllSame));
      EndObject(s);
    }
  }

  // Must stay after the last element loop, because it reads the indices those loops recorded.
  WriteLayerBlocks(s, mesh, typed);
  EndObject(s);
}

// Lists the texture and material pairs that polygons use together, texture first, each pair once.
// Looks only at layer 0 and its diffuse textures; if the layer or either element is missing, the
// list is empty.
std::vector<std::pair<const KFbxObject*, const KFbxObject*>> TexturedMaterialsOf(const KFbxMesh& mesh) {
  std::vector<std::pair<const KFbxObject*, const KFbxObject*>> pairs;
  const KFbxLayer* layer = mesh.LayerAt(0);
  if (!layer) return pairs;
  auto* materials = static_cast<const LayerElementMaterial*>(layer->ElementOf(eKindMaterials));
  auto* textures = static_cast<const LayerElementTexture*>(layer->ElementOf(eKindDiffuse));
  if (!materials || !textures) return pairs;
  // The object a polygon uses through an element mapped by polygon or for
  // all polygons alike; null for any other mapping or a bad index.
  auto objectAt = [](const auto& e, size_t polygon) -> const KFbxObject* {
    const int mapping = e.Mapping();
    if (mapping != eByPolygon && mapping != eAllSame) return nullptr;
    // With eAllSame every polygon reads slot 0, otherwise polygon p reads slot p. For example,
    // polygon 2 with the index array {1, 0, 1} gets index 1 and so the second object of the direct
    // array; with direct references it would get index 2 itself.
    const size_t slot = mapping == eAllSame ? 0 : polygon;
    int index = static_cast<int>(slot);
    if (e.Reference() != eDirect) {
      if (slot >= e.IndexArray().size()) return nullptr;
      index = e.IndexArray()[slot];
    }
    // A negative index, such as -1 for a polygon without an object, or one beyond the array gives
    // null, and the loop below skips that polygon.
    if (index < 0 || static_cast<size_t>(index) >= e.DirectArray().size()) return nullptr;
    return e.DirectArray()[static_cast<size_t>(index)];
  };
  std::set<std::pair<const KFbxObject*, const KFbxObject*>> seen;
  for (size_t p = 0; p < mesh.Polygons().size(); ++p) {
    const KFbxObject* texture = objectAt(*textures, p);
    const KFbxObject* material = objectAt(*materials, p);
    if (!texture || !material) continue;
    // The set serves only to detect repeats. The vector keeps the order of first use by the
    // polygons, so the result does not change with the addresses the set is sorted by.
    if (seen.insert({texture, material}).second) pairs.emplace_back(texture, material);
  }
  return pairs;
}

// ===========================================================================
// Materials, videos, textures
// ===========================================================================

void WriteMaterial7(KFbx& s, KFbxSurfaceMaterial& material, const WrittenNames& names, const KFbxObject* templ) {
  // The material is not const because its block is written with derived values placed on it for a
  // moment, so nothing else should read the same material during this call.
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
  // The relative path is worked out from the file being written, so the same video gets a
  // different one when the scene is written to another folder.
  const std::string relative = RelativePathOf(video.FilePath(), s.FullPath(), platform::CurrentDirectory());
  // Stored on the video too, which is why the parameter is not const: writing changes the scene,
  // and a later write replaces the value.
  video.SetRelativeFilePath(relative);
  s.BeginRecord("Properties70");
  s.BeginBlock();
  // Readers find the image by "Path" first.
  P70String(s, "Path", video.FilePath());
  s.EndBlock();
  s.EndRecord();
  IntRecord(s, "UseMipMap", video.UseMipMap() ? 1 : 0);
  s.WriteStringRecord("Filename", video.FilePath().c_str());
  s.WriteStringRecord("RelativeFilename", relative.c_str());
  EndObject(s);
}

void WriteTexture7(KFbx& s, const KFbxTexture& texture, const WrittenNames& names, const KFbxObject* templ) {
  BeginObject(s, "Texture", names.IdOf(texture), names.NameOf(texture), "Texture", "");
  s.WriteStringRecord("Type", texture.TypeName().c_str());
  IntRecord(s, "Version", 202);
  s.BeginRecord("TextureName");
  // Repeats the name from the record's head, so both must be built from the same names.NameOf
  // result.
  s.WriteString(Fbx7ObjectName(s, names.NameOf(texture), "Texture"));
  s.EndRecord();
  WriteProperties70(s, texture, templ);
  s.BeginRecord("Media");
  // Built in the same form as the name in a Video object's head, but from the texture's own
  // MediaName rather than from names.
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
  // The spelling of this record name is the format's own. Correcting it would write a record that
  // readers do not look for.
  DoubleRecord(s, "Link_DeformAcuracy", skin.DeformAccuracy());
  EndObject(s);
}

void WriteCluster7(KFbx& s, const KFbxCluster& cluster, const WrittenNames& names) {
  // Skins and clusters share the record name "Deformer"; the class name "SubDeformer" and the
  // subclass "Cluster" tell this one apart.
  BeginObject(s, "Deformer", names.IdOf(cluster), names.NameOf(cluster), "SubDeformer", "Cluster");
  IntRecord(s, "Version", 100);
  // Any link mode other than these two writes no Mode record.
  if (cluster.LinkModeCode() == KFbxCluster::eAdditive) s.WriteStringRecord("Mode", "Additive");
  if (cluster.LinkModeCode() == KFbxCluster::eTotal1) s.WriteStringRecord("Mode", "Total1");
  s.BeginRecord("UserData");
  s.WriteString(cluster.UserDataId());
  s.WriteString(cluster.UserData());
  s.EndRecord();
  // The two arrays are parallel: weight i belongs to control point index i, so neither may be
  // filtered or reordered alone.
  IntArrayRecord(s, "Indexes", cluster.ControlPointIndices());
  DoubleArrayRecord(s, "Weights", cluster.ControlPointWeights());
  // The associate model's and the parent's matrices are computed in any case; the conditions below
  // decide only whether they are written.
  const ClusterMatrices matrices = ClusterMatricesOf(cluster);
  MatrixRecord(s, "Transform", matrices.transform);
  MatrixRecord(s, "TransformLink", matrices.transformLink);
  if (cluster.AssociateModel()) MatrixRecord(s, "TransformAssociateModel", matrices.associateModel);
  if (cluster.HasTransformParent()) MatrixRecord(s, "TransformParent", matrices.transformParent);
  EndObject(s);
}

void WritePose7(KFbx& s, const KFbxPose& pose, const WrittenNames& names) {
  BeginObject(s, "Pose", names.IdOf(pose), names.NameOf(pose), "Pose", pose.TypeName());
  s.WriteStringRecord("Type", pose.TypeName().c_str());
  IntRecord(s, "Version", 100);
  int live = 0;
  // The count precedes the entries in the file, so the live ones are counted first. The loop below
  // must skip by the same test, a null node, or NbPoseNodes would disagree with the entries that
  // follow.
  for (int i = 0; i < pose.PoseEntryCount(); ++i) live += pose.PoseEntryNode(i) ? 1 : 0;
  IntRecord(s, "NbPoseNodes", live);
  for (int i = 0; i < pose.PoseEntryCount(); ++i) {
    const KFbxNode* node = pose.PoseEntryNode(i);
    if (!node) continue;
    s.BeginRecord("PoseNode");
    s.BeginBlock();
    s.BeginRecord("Node");
    const KFbxScene* scene = node->Scene();
    // The scene's root is written as id 0 and not looked up in names. A node without a scene
    // cannot be compared with a root and takes its id from names.
    s.WriteInt64(scene && node == scene->Root() ? 0 : names.IdOf(*node));
    s.EndRecord();
    double values[16];
    // Pose matrices are written as the pose holds them, without the RecomposeTrs step that cluster
    // matrices go through, so a joint whose bind matrix has shear keeps it here but not in its
    // cluster.
    const Matrix44 m = pose.PoseEntryMatrix(i);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) values[r * 4 + c] = m[r][c];
    }
    s.BeginRecord("Matrix");
    s.WriteDoubleArray(values, 16);
    s.EndRecord();
    // A bind pose gets no Local record; other poses state for each entry whether its matrix is
    // local.
    if (!pose.IsBindPose()) IntRecord(s, "Local", pose.PoseEntryIsLocal(i) ? 1 : 0);
    s.EndBlock();
    s.EndRecord();
  }
  EndObject(s);
}

}  // namespace rigloft
