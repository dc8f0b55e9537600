// The scene chosen, its node tree with each node's transform, and the skins
// its nodes use.
#include <algorithm>
#include <cmath>
#include <set>

#include "input/GltfAssetReader.h"
#include "input/GltfMatrices.h"

namespace rigloft::input::gltf {

namespace {

AssetMatrix ToAsset(const Mat4& m) {
  AssetMatrix out;
  std::copy(std::begin(m.m), std::end(m.m), out.begin());
  return out;
}

double Largest(const Mat4& m) {
  double largest = 1;
  for (double v : m.m) largest = std::max(largest, std::fabs(v));
  return largest;
}

// Whether the 3x3 block turns space inside out (a mirror).
bool Mirrors(const Mat4& a) {
  const double det = a.at(0, 0) * (a.at(1, 1) * a.at(2, 2) - a.at(1, 2) * a.at(2, 1)) -
                     a.at(0, 1) * (a.at(1, 0) * a.at(2, 2) - a.at(1, 2) * a.at(2, 0)) +
                     a.at(0, 2) * (a.at(1, 0) * a.at(2, 1) - a.at(1, 1) * a.at(2, 0));
  return det < 0;
}

// The parts of a matrix: exact when it is a translation times a rotation
// times a positive scale (within the precision a matrix of 32-bit floats,
// as exporters write them, holds); otherwise the nearest such parts, a
// mirror taken as a negative scale along X.
AssetTransform Decomposed(const Mat4& m) {
  AssetTransform out;
  const bool mirror = Mirrors(m);
  Mat4 proper = m;
  if (mirror)
    for (int row = 0; row < 3; ++row) proper.at(row, 0) = -proper.at(row, 0);
  Vec3d t, s;
  Quaternion q;
  bool exact;
  Decompose(proper, t, q, s, exact);
  if (mirror) s[0] = -s[0];
  const bool positive = s[0] > 0 && s[1] > 0 && s[2] > 0;
  out.translation = t;
  out.rotation = {q.x, q.y, q.z, q.w};
  out.scale = s;
  out.matrix = ToAsset(m);
  out.sheared = !(exact && positive && NearlyEqual(Compose(t, q, s), m, 1e-5 * Largest(m)));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The scene
// ---------------------------------------------------------------------------

// The nodes the scene starts from: the requested scene's, the default
// one's, the first one's, or, in an asset without scenes, every node that
// has no parent.
void AssetReader::ChooseScene() {
  CheckParents();
  const size_t scenes = doc_.scenes.size();
  int chosen = sceneOption_;
  if (chosen >= 0 && static_cast<size_t>(chosen) >= scenes)
    Fail("scene " + std::to_string(chosen) + " does not exist (the asset has " + std::to_string(scenes) +
         (scenes == 1 ? " scene)" : " scenes)"));
  if (chosen < 0 && doc_.scene >= 0) {
    if (static_cast<size_t>(doc_.scene) >= scenes)
      Fail("scene: scene " + std::to_string(doc_.scene) + " does not exist (" + std::to_string(scenes) +
           (scenes == 1 ? " scene)" : " scenes)"));
    chosen = doc_.scene;
  }
  if (chosen < 0 && scenes > 0) chosen = 0;
  if (chosen < 0) {
    for (size_t n = 0; n < doc_.nodes.size(); ++n)
      if (parent_[n] < 0) roots_.push_back(static_cast<int>(n));
    return;
  }
  const Scene& scene = doc_.scenes[static_cast<size_t>(chosen)];
  sceneName_ = Object("scenes", static_cast<size_t>(chosen), scene.name);
  std::vector<char> listed(doc_.nodes.size(), 0);
  for (size_t i = 0; i < scene.nodes.size(); ++i) {
    const int n = scene.nodes[i];
    const std::string where = sceneName_ + ".nodes[" + std::to_string(i) + "]";
    if (static_cast<size_t>(n) >= doc_.nodes.size())
      Fail(where + ": node " + std::to_string(n) + " does not exist (" + std::to_string(doc_.nodes.size()) + " nodes)");
    const size_t node = static_cast<size_t>(n);
    if (parent_[node] >= 0)
      Fail(where + ": " + NodeName(node) + " is no root: it is a child of " +
           NodeName(static_cast<size_t>(parent_[node])));
    if (listed[node]) Fail(where + ": " + NodeName(node) + " is listed twice");
    listed[node] = 1;
    roots_.push_back(n);
  }
}

// Every node has at most one parent and no node is its own ancestor, in the
// whole asset: a broken tree is no asset's, whichever scene is read.
void AssetReader::CheckParents() {
  const size_t count = doc_.nodes.size();
  parent_.assign(count, -1);
  for (size_t n = 0; n < count; ++n)
    for (int child : doc_.nodes[n].children) {
      if (static_cast<size_t>(child) >= count)
        Fail(NodeName(n) + ".children: node " + std::to_string(child) + " does not exist (" + std::to_string(count) +
             " nodes)");
      const size_t c = static_cast<size_t>(child);
      if (parent_[c] >= 0)
        Fail(NodeName(c) + ": is a child of both " + NodeName(static_cast<size_t>(parent_[c])) + " and " + NodeName(n));
      parent_[c] = static_cast<int>(n);
    }
  // Each node walks up until a root or a node already known to reach one;
  // a walk that meets itself is a cycle. Linear: every node is settled once.
  std::vector<char> state(count, 0);  // 0 unknown, 1 on the current walk, 2 reaches a root
  std::vector<size_t> walk;
  for (size_t start = 0; start < count; ++start) {
    for (size_t n = start;;) {
      if (state[n] == 1) Fail(NodeName(n) + ": its parents form a cycle");
      if (state[n] == 2) break;
      state[n] = 1;
      walk.push_back(n);
      if (parent_[n] < 0) break;
      n = static_cast<size_t>(parent_[n]);
    }
    for (size_t w : walk) state[w] = 2;
    walk.clear();
  }
}

// ---------------------------------------------------------------------------
// The node tree
// ---------------------------------------------------------------------------

// The scene's nodes, depth first from its roots in the asset's order, so
// that parents come before their children.
void AssetReader::NodeTree() {
  sceneNode_.assign(doc_.nodes.size(), -1);
  std::vector<int> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    const size_t n = static_cast<size_t>(stack.back());
    stack.pop_back();
    sceneNode_[n] = static_cast<int>(assetNode_.size());
    assetNode_.push_back(static_cast<int>(n));
    const auto& children = doc_.nodes[n].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  out_.nodes.reserve(assetNode_.size());
  for (const int a : assetNode_) {
    const size_t n = static_cast<size_t>(a);
    CheckNodeReferences(n);
    const Node& node = doc_.nodes[n];
    AssetNode out;
    out.name = node.name;
    out.parent = parent_[n] >= 0 ? sceneNode_[static_cast<size_t>(parent_[n])] : -1;
    for (int child : node.children) out.children.push_back(sceneNode_[static_cast<size_t>(child)]);
    out.local = TransformOf(n);
    out.camera = node.camera;
    out_.nodes.push_back(std::move(out));
  }
  for (const int r : roots_) out_.roots.push_back(sceneNode_[static_cast<size_t>(r)]);
  NoteSheared();
}

void AssetReader::CheckNodeReferences(size_t n) const {
  const Node& node = doc_.nodes[n];
  const auto check = [&](int index, size_t count, const char* key, const char* what) {
    if (index >= 0 && static_cast<size_t>(index) >= count)
      Fail(NodeName(n) + "." + key + ": " + what + " " + std::to_string(index) + " does not exist (" +
           std::to_string(count) + " " + what + (count == 1 ? "" : "s") + ")");
  };
  check(node.mesh, doc_.meshes.size(), "mesh", "mesh");
  check(node.skin, doc_.skins.size(), "skin", "skin");
  check(node.camera, doc_.cameras, "camera", "camera");
}

// A node's transform: its translation, rotation and scale as given (the
// rotation made unit length), or its matrix, split into those parts where
// it is made of them and kept whole where it is not.
AssetTransform AssetReader::TransformOf(size_t n) {
  const Node& node = doc_.nodes[n];
  if (node.matrix.size() == 16) {
    Mat4 m;
    std::copy(node.matrix.begin(), node.matrix.end(), std::begin(m.m));
    if (!IsAffine(m)) Fail(NodeName(n) + ".matrix: not an affine transform");
    AssetTransform out = Decomposed(m);
    if (out.sheared) sheared_.push_back(n);
    return out;
  }
  AssetTransform out;
  if (node.translation.size() == 3)
    std::copy(node.translation.begin(), node.translation.end(), out.translation.begin());
  if (node.scale.size() == 3) std::copy(node.scale.begin(), node.scale.end(), out.scale.begin());
  if (node.rotation.size() == 4) {
    const std::vector<double>& r = node.rotation;
    const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (!std::isfinite(length) || length < 1e-6) Fail(NodeName(n) + ".rotation: not a rotation quaternion");
    for (size_t c = 0; c < 4; ++c) out.rotation[c] = r[c] / length;
  }
  const Quaternion q{out.rotation[0], out.rotation[1], out.rotation[2], out.rotation[3]};
  out.matrix = ToAsset(Compose(out.translation, q, out.scale));
  return out;
}

void AssetReader::NoteSheared() {
  if (sheared_.empty()) return;
  std::string names;
  for (size_t i = 0; i < sheared_.size() && i < 3; ++i) names += (i ? ", " : "") + NodeName(sheared_[i]);
  if (sheared_.size() > 3) names += " and " + std::to_string(sheared_.size() - 3) + " more";
  out_.notes.push_back(names + ": " + (sheared_.size() == 1 ? "its matrix is" : "their matrices are") +
                       " no translation, rotation and positive scale (a shear or a mirror), kept as " +
                       (sheared_.size() == 1 ? "a matrix" : "matrices"));
}

// ---------------------------------------------------------------------------
// Skins
// ---------------------------------------------------------------------------

// The skins the scene's nodes use, in the asset's order: their joints
// (which must be nodes of the scene, each once), inverse bind matrices and
// skeleton root. Their joints are flagged, and each node skinning a mesh
// that was read is given its skin.
void AssetReader::Skins() {
  skinIndex_.assign(doc_.skins.size(), -1);
  std::vector<char> used(doc_.skins.size(), 0);
  for (const int a : assetNode_)
    if (doc_.nodes[static_cast<size_t>(a)].skin >= 0)
      used[static_cast<size_t>(doc_.nodes[static_cast<size_t>(a)].skin)] = 1;
  for (size_t k = 0; k < doc_.skins.size(); ++k) {
    if (!used[k]) continue;
    const Skin& skin = doc_.skins[k];
    const std::string what = Object("skins", k, skin.name);
    AssetSkin out;
    out.name = skin.name;
    std::set<int> seen;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      const size_t joint = static_cast<size_t>(skin.joints[j]);
      const std::string where = what + ".joints[" + std::to_string(j) + "]";
      if (joint >= doc_.nodes.size())
        Fail(where + ": node " + std::to_string(joint) + " does not exist (" + std::to_string(doc_.nodes.size()) +
             " nodes)");
      if (sceneNode_[joint] < 0)
        Fail(where + ": " + NodeName(joint) + " is not in the scene read" +
             (sceneName_.empty() ? "" : " (" + sceneName_ + ")"));
      const int node = sceneNode_[joint];
      if (!seen.insert(node).second) Fail(where + ": " + NodeName(joint) + " is listed twice");
      out.joints.push_back(node);
      out_.nodes[static_cast<size_t>(node)].joint = true;
    }
    out.inverseBind.assign(skin.joints.size(), kAssetIdentity);
    if (skin.inverseBindMatrices >= 0) {
      const std::string where = what + ".inverseBindMatrices";
      budget_.Charge(accessors_.Get(skin.inverseBindMatrices, where).count, 64,
                     accessors_.Named(skin.inverseBindMatrices, where));
      std::vector<float> values;
      const size_t count = accessors_.Floats(skin.inverseBindMatrices, {kMat4}, false, values, where);
      if (count < skin.joints.size())
        Fail(where + ": " + std::to_string(count) + " matrices for " + std::to_string(skin.joints.size()) + " joints");
      for (size_t j = 0; j < skin.joints.size(); ++j) {
        Mat4 m;
        for (size_t e = 0; e < 16; ++e) m.m[e] = values[j * 16 + e];
        if (!IsAffine(m)) Fail(where + "[" + std::to_string(j) + "]: not an affine transform");
        out.inverseBind[j] = ToAsset(m);
      }
    }
    if (skin.skeleton >= 0) {
      if (static_cast<size_t>(skin.skeleton) >= doc_.nodes.size())
        Fail(what + ".skeleton: node " + std::to_string(skin.skeleton) + " does not exist (" +
             std::to_string(doc_.nodes.size()) + " nodes)");
      out.skeleton = sceneNode_[static_cast<size_t>(skin.skeleton)];
    }
    skinIndex_[k] = static_cast<int>(out_.skins.size());
    out_.skins.push_back(std::move(out));
  }
  for (size_t i = 0; i < assetNode_.size(); ++i) {
    const Node& node = doc_.nodes[static_cast<size_t>(assetNode_[i])];
    if (node.skin >= 0 && out_.nodes[i].mesh >= 0) out_.nodes[i].skin = skinIndex_[static_cast<size_t>(node.skin)];
  }
}

}  // namespace rigloft::input::gltf
