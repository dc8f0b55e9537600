// The glTF reader's conversion of a checked document (GltfDocument.h) into
// the host scene, as GltfFile.h describes it. Internal to the reader; its
// parts live in one file per section:
//   GltfConvert.cpp     names, the node tree, the run and its last checks
//   GltfMeshes.cpp      meshes and skins
//   GltfAnimations.cpp  animations, sampled to bone keys
//   GltfMaterials.cpp   materials and images
// It shares with the asset reader (GltfAsset.h) the accessors
// (GltfAccessors.h), the matrices (GltfMatrices.h) and the primitives'
// attributes, indices and Draco decoding (GltfPrimitives.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/GltfAccessors.h"
#include "input/GltfDocument.h"
#include "input/GltfMatrices.h"
#include "input/GltfPrimitives.h"
#include "input/Rotation.h"
#include "input/SceneImport.h"

namespace rigloft::input::gltf {

// The UTF-8 text made to fit the host: each character code page 932 lacks
// becomes "_", and the text is cut at a character boundary to capacity bytes
// of code page 932. Notes when the text changed.
std::string FitHostText(const std::string& utf8, size_t capacity, const std::string& what,
                        std::vector<std::string>& notes);

// The influences of a primitive's vertices, from its JOINTS_n/WEIGHTS_n sets.
struct GatheredWeights {
  std::vector<std::vector<SceneInfluence>> influences;  // one list a vertex, in vertex order
  bool reduced = false;                                 // a vertex had more than 4 bones
};
// Fills set `set`'s joints and weights, 4 of each a vertex.
using WeightSetReader = std::function<void(size_t set, std::vector<uint32_t>& joints, std::vector<float>& weights)>;
// Gathers vertexCount vertices' influences from `sets` sets, read one at a
// time (so that only one set's values are held at once). A joint becomes the
// bone boneOfJoint names; every joint that carries a positive weight must be
// one of boneOfJoint's (the reader checks that). Weights that are not
// positive are dropped, a bone named twice for one vertex adds its weights
// up, a vertex of more than 4 bones keeps its 4 largest (the earlier of
// equal ones) and sets reduced, and each list is scaled to sum 1. Without
// sets every vertex gets an empty list.
GatheredWeights GatherWeights(size_t vertexCount, size_t sets, const std::vector<int>& boneOfJoint,
                              const WeightSetReader& readSet);

class Converter {
 public:
  Converter(const Document& doc, const std::string& baseDir, const std::string& outputUtf8, SceneImport& out)
      : m_(doc), accessors_(doc), baseDir_(baseDir), output_(outputUtf8), out_(out) {}

  void Run();

  // Keys an animation may hold in all (frames x bones), so that a short file
  // cannot ask for gigabytes of keys: the plug-in's own bound on a bake.
  static constexpr size_t kMaxAnimationKeys = 16000000;
  static constexpr size_t kMaxFrames = 10000000;
  static constexpr int kFramesPerSecond = 60;

 private:
  std::string NodeName(size_t n) const { return Object("nodes", n, m_.nodes[n].name); }

  void Nodes();
  void InputFiles();
  void Materials();
  std::string TexturePath(const Material& material, size_t index, const std::string& hostName);
  std::string ExternalImagePath(const std::string& uri) const;
  void Bones();
  void FoldStaticScale();
  void Tails();
  // The diagonal of the box around the vertices and bone heads (1 when empty).
  double ModelSize() const;
  void Meshes();
  // One skinned mesh node as one host object with its skin: each primitive
  // in turn (PrimitiveOf), then the object's shading.
  struct MeshBuild;
  void MeshOf(size_t nodeIndex);
  void PrimitiveOf(MeshBuild& build, size_t primitive);
  static void ShadeObject(SceneObject& object, bool everyNormal);
  void Animations();
  // One animation sampled to bone keys: its channels read and checked, the
  // frames they span bounded, then at each frame the nodes posed and every
  // bone keyed; still tracks thinned, changing scale noted.
  struct AnimationBuild;
  void AnimationOf(size_t index);
  void ReadChannels(const Animation& anim, AnimationBuild& build);
  void FrameSpan(AnimationBuild& build) const;
  void StartPose(AnimationBuild& build) const;
  void PoseNodes(AnimationBuild& build, int frame) const;
  void KeyBone(AnimationBuild& build, size_t bone, int frame) const;
  // How far the bone's vertices, exported with rotation and translation
  // only, land from where the asset puts them; the worst is kept.
  void MeasureDisplacement(AnimationBuild& build, size_t bone, int frame, const Vec3d& translation,
                           const Quaternion& q) const;
  void NoteChangingScale(const AnimationBuild& build);
  void CheckFinite() const;

  const Document& m_;
  Accessors accessors_;
  std::string baseDir_, output_;
  SceneImport& out_;
  std::vector<int> parent_, order_;
  std::vector<Vec3d> restT_, restS_;
  std::vector<Quaternion> restR_;
  std::vector<Mat4> restLocal_;
  std::vector<Mat4> inverseBind_;     // per node (joints only)
  std::vector<Mat4> skinCorrection_;  // per skin
  std::vector<int> boneOfNode_, boneNode_;
  std::vector<int> objectNode_;    // per host object: its mesh node
  std::vector<double> boneScale_;  // per bone: the static scale folded into the positions
  std::vector<double> boneReach_;  // per bone: the farthest vertex it moves, from its head
  std::vector<double> bindY_;      // per bone: the bind Y axis
  std::set<std::string> imageFiles_;
};

}  // namespace rigloft::input::gltf
