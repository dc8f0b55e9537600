// The record writers of the FBX 6.1 document: what each object's record
// holds, one source file per family of records. KFbxWriterFbx6 (the
// document frame) calls them in the document's order, after the written
// names are made (WrittenNames) and the pre-write pass has run.
//
// Every writer writes through the field stream only, so the same calls give
// the binary and the ASCII file. Writers that name other objects in their
// records (poses, textures, takes) take the names from the written-names
// table, never from the objects: the scene is not renamed for writing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rigloft {

class KFbx;
class KFCurve;
class KFCurveNode;
class KFbxCluster;
class KFbxMesh;
class KFbxNode;
class KFbxObject;
class KFbxPose;
class KFbxScene;
class KFbxSkin;
class KFbxSurfaceMaterial;
class KFbxTakeNodeContainer;
class KFbxTexture;
class KFbxVideo;
class WrittenNames;

// ---------------------------------------------------------------------------
// Models and properties (Fbx6Models.cpp)
// ---------------------------------------------------------------------------

// The "Properties60" block: the object's properties in order, then those of
// its first node attribute source (a node's attribute). Animatable user
// numbers without limits get the value as both limits (kept on the
// property).
void WritePropertiesBlock(KFbx& stream, const KFbxObject& object);
// "TypeFlags" with one text per flag.
void WriteTypeFlags(KFbx& stream, const std::vector<std::string>& flags);
// The content of a node's "Model" record: "Version" 232, the properties,
// "MultiLayer", "MultiTake", "Hidden", "Shading", "Culling", then the current
// attribute's part (mesh content, camera, camera switcher, type flags).
// modelOption is the writer's "MODEL" option.
void WriteModelContent(KFbx& stream, const KFbxNode& node, bool modelOption);

// ---------------------------------------------------------------------------
// Geometry and layers (Fbx6Geometry.cpp)
// ---------------------------------------------------------------------------

// "Vertices" to the "Layer" blocks; nothing for a mesh without control
// points. Material and texture indices are written as positions among the
// objects connected to node, the node whose Model record holds the content
// (a mesh several nodes show is written inside each of their records).
void WriteMeshContent(KFbx& stream, const KFbxMesh& mesh, const KFbxNode& node);

// ---------------------------------------------------------------------------
// Materials, textures and videos (Fbx6Materials.cpp)
// ---------------------------------------------------------------------------

// "Version" to the properties block, which carries the derived "Emissive",
// "Ambient", "Diffuse" (Phong: "Specular", "Shininess"), "Opacity" (Phong:
// "Reflectivity"); they are added to the material for the block and removed
// again.
void WriteMaterialContent(KFbx& stream, KFbxSurfaceMaterial& material);
// "Type" to "Cropping"; "TextureName" is the texture's written name.
void WriteTextureContent(KFbx& stream, const KFbxTexture& texture, const WrittenNames& names);
// "Type" to "RelativeFilename". The relative path is recomputed against the
// folder of the document being written and set on the video, which passes it
// on to its texture (written after the videos). The image bytes a video may
// hold are not written: 6.1 readers find the image by its paths.
void WriteVideoContent(KFbx& stream, KFbxVideo& video);

// ---------------------------------------------------------------------------
// Deformers and poses (Fbx6Deformers.cpp)
// ---------------------------------------------------------------------------

void WriteSkinContent(KFbx& stream, const KFbxSkin& skin);
// The deformer head, then WriteClusterBody (ClusterRecords.h).
void WriteClusterContent(KFbx& stream, const KFbxCluster& cluster);
// Entries of destroyed nodes are left out (and not counted); each node is
// named by its written name.
void WritePoseContent(KFbx& stream, const KFbxPose& pose, const WrittenNames& names);

// ---------------------------------------------------------------------------
// Takes and curves (Fbx6Takes.cpp)
// ---------------------------------------------------------------------------

// What the take section reports while it writes: a text when a take starts
// ("Storing take Walk") with the number of object blocks a take has, and one
// step per object block written (nodes, textures, materials).
struct TakeProgress {
  std::function<void(const std::string& text, int objectBlocks)> takeStarted;
  std::function<void()> objectWritten;
};

// The "Takes" section: "Current", then one "Take" record per take name of
// the scene other than "Default" whose take info is selected (a take without
// info gets a default one, stored in the scene). The spans of takes whose
// info holds none are computed from the keys and stored; computing them
// switches the containers' current take nodes. The scene's current take name
// is the same before and after.
void WriteTakesSection(KFbx& stream, KFbxScene& scene, const WrittenNames& names, const TakeProgress& progress = {});
// One object's block in a "Take" record: recordName ("Model", "Texture",
// "Material") with the written name, "Version" 1.1 and, unless the take node
// is the "Default" one, its channels. Makes that take node current; writes
// nothing (false) when the object has no take node of that name.
bool WriteObjectTake(KFbx& stream, KFbxTakeNodeContainer& container, const std::string& prefixedName,
                     const std::string& takeName, const char* recordName);
// The "Channel" record of a channel and its children. With short names,
// translation, rotation and scaling channels are named "T", "R", "S".
void StoreChannel(KFbx& stream, const KFCurveNode& channel, bool shortNames, const char* recordName);
// The records of a curve inside its "Channel" block: "Default", and unless
// defaultsOnly, "KeyVer", "KeyCount", "Key" and the extrapolations when it
// has keys, then "Color" when writeColor.
void StoreCurve(KFbx& stream, const KFCurve& curve, bool defaultsOnly, bool writeColor);

}  // namespace rigloft
