// The record writers of the FBX 7.4 document and the plan they share.
//
// A 7.4 file names objects by int64 ids and ties them together in one
// "Connections" section, and "Definitions" counts every object kind before
// the first object: so the writer first makes a plan (Fbx7Plan) of every
// object it will write, with its id, then writes the sections from it. The
// plan holds pointers into the scene; the scene must not change while a
// plan is in use.
//
// Ids: the written-names table's ids for scene objects (the root node is 0,
// as readers expect of the scene's root), then the objects only 7.4 files
// have (animation stacks, layers, curve nodes and curves, the document), in
// plan order after the table's last id: the same for the same scene.
//
// Names: in binary files an object's name value is "Name\x00\x01Class", in
// ASCII "Class::Name" (Fbx7ObjectName).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stream/KTime.h"

namespace rigloft {

class KFbx;
class KFCurve;
class KFbxCluster;
class KFbxMesh;
class KFbxNode;
class KFbxNodeAttribute;
class KFbxObject;
class KFbxPose;
class KFbxScene;
class KFbxSkin;
class KFbxSurfaceMaterial;
class KFbxTexture;
class KFbxVideo;
class WrittenNames;

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

struct Fbx7Connection {
  int64_t child;
  int64_t parent;
  std::string property;  // empty: an object-object connection ("OO"), else "OP"
};

struct Fbx7CurvePlan {
  int64_t id;
  const KFCurve* curve;
  std::string component;  // the curve node's property it drives: "d|X"
};

struct Fbx7CurveNodePlan {
  int64_t id;
  std::string name;                                      // "T", "R", "S" or the channel's name
  std::string property;                                  // the animated property: "Lcl Translation"...
  int64_t target;                                        // the animated object
  std::vector<std::pair<std::string, double>> defaults;  // "d|X" and the channel's value
  std::vector<Fbx7CurvePlan> curves;                     // keyed components only
};

struct Fbx7TakePlan {
  std::string name;
  KTime localStart, localStop, referenceStart, referenceStop;
  int64_t stackId;
  int64_t layerId;
  std::vector<Fbx7CurveNodePlan> curveNodes;
};

struct Fbx7ModelPlan {
  KFbxNode* node;
  int64_t id;
  const char* type;                    // "Mesh", "LimbNode", "Null"...
  const KFbxNodeAttribute* attribute;  // written as a NodeAttribute (skeletons, nulls), or null
  const KFbxMesh* mesh;                // written as a Geometry, or null
  // Whether this model writes its attribute or mesh: false for one an
  // earlier model shows too (a shared mesh), which is written once, with
  // that model, and connected to this one as well.
  bool ownsAttribute = true;
};

struct Fbx7Plan {
  std::vector<Fbx7ModelPlan> models;
  std::vector<KFbxSurfaceMaterial*> materials;
  std::vector<KFbxTexture*> textures;
  std::vector<KFbxVideo*> videos;
  std::vector<const KFbxSkin*> skins;
  std::vector<const KFbxCluster*> clusters;  // clusters holding at least one weight
  std::vector<const KFbxPose*> poses;
  std::vector<Fbx7TakePlan> takes;
  std::vector<Fbx7Connection> connections;
  int64_t documentId = 0;
  int attributeCount = 0, geometryCount = 0, curveNodeCount = 0, curveCount = 0;
};

// ---------------------------------------------------------------------------
// Names and properties (Fbx7Properties.cpp)
// ---------------------------------------------------------------------------

// "Name\x00\x01Class" in binary files, "Class::Name" in ASCII.
std::string Fbx7ObjectName(const KFbx& stream, const std::string& name, const char* className);

// The "Properties70" block of an object: a "P" row for each property whose
// value differs, bit for bit, from the template's property of the same name
// (every property when there is no template). Properties without a value
// (references, blobs) are left out.
void WriteProperties70(KFbx& stream, const KFbxObject& object, const KFbxObject* templateObject);
// A "PropertyTemplate" record named templateName holding every property of
// the template object.
void WritePropertyTemplate(KFbx& stream, const char* templateName, const KFbxObject& templateObject);

// Single rows of hand-made "Properties70" blocks.
void P70Int(KFbx& stream, const char* name, const char* type, const char* label, int32_t value);
void P70Double(KFbx& stream, const char* name, const char* type, const char* label, const char* flags, double value);
void P70Double3(KFbx& stream, const char* name, const char* type, const char* label, const char* flags, double x,
                double y, double z);
void P70String(KFbx& stream, const char* name, const std::string& value);
void P70Time(KFbx& stream, const char* name, KTime value);

// ---------------------------------------------------------------------------
// Objects (Fbx7Objects.cpp)
// ---------------------------------------------------------------------------

void WriteModel7(KFbx& stream, const Fbx7ModelPlan& model, const WrittenNames& names, const KFbxObject* templ);
void WriteNodeAttribute7(KFbx& stream, const KFbxNodeAttribute& attribute, const WrittenNames& names,
                         const KFbxObject* templ);
// Material and texture indices count the objects connected to node, the
// node whose model the geometry is written with.
void WriteGeometry7(KFbx& stream, const KFbxMesh& mesh, const KFbxNode& node, const WrittenNames& names,
                    const KFbxObject* templ);
// With the derived values of MaterialProperties.h, as in 6.1 files.
void WriteMaterial7(KFbx& stream, KFbxSurfaceMaterial& material, const WrittenNames& names, const KFbxObject* templ);
// The video's relative path is recomputed against the folder of the
// document and set on the video, which passes it on to its texture: videos
// are written before textures. A video holding its image's bytes writes
// them as "Content" (raw bytes; base64 text in ASCII files) after its paths.
void WriteVideo7(KFbx& stream, KFbxVideo& video, const WrittenNames& names);
void WriteTexture7(KFbx& stream, const KFbxTexture& texture, const WrittenNames& names, const KFbxObject* templ);
void WriteSkin7(KFbx& stream, const KFbxSkin& skin, const WrittenNames& names);
void WriteCluster7(KFbx& stream, const KFbxCluster& cluster, const WrittenNames& names);
void WritePose7(KFbx& stream, const KFbxPose& pose, const WrittenNames& names);

// A texture that polygons use with a material through one of the mesh's
// texture channels: what 7.4 readers expect as a connection of the texture
// to the material's property of that channel (LayerNames.h:
// TextureChannelPropertyName), "DiffuseColor" for the diffuse channel.
struct Fbx7TextureUse {
  const KFbxObject* texture;
  const KFbxObject* material;
  const char* property;
};
// Every texture use of a mesh, each once: channel by channel in the
// channels' visiting order, layer by layer, in first-use order of the
// polygons. A texture element is read with the material element of its
// own layer, or of the first layer that has one.
std::vector<Fbx7TextureUse> TexturedMaterialsOf(const KFbxMesh& mesh);

// ---------------------------------------------------------------------------
// Animation (Fbx7Animation.cpp)
// ---------------------------------------------------------------------------

// Plans every written take (TakeSpans.h) as a stack with one layer, and in
// it one curve node per keyed channel of the scene's nodes and of the
// plan's materials and textures (planned before), with one curve per keyed
// component. Ids come from nextId. The
// scene's current take name is the same before and after.
void PlanTakes(KFbxScene& scene, const WrittenNames& names, int64_t& nextId, Fbx7Plan& plan);
// takeStarted, when set, hears each take's name before its objects.
void WriteAnimationObjects7(KFbx& stream, const Fbx7Plan& plan,
                            const std::function<void(const std::string&)>& takeStarted = {});

}  // namespace rigloft
