// The node pass: the asset's tree, node by node.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "convert/asset/AssetPasses.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"

namespace rigloft::asset {

namespace {

// FBX's inheritance "RSrs": a node's global is its parent's global times its
// local matrix, as in glTF. The default, "RrSs", scales a child along its
// parent's axes, which differs wherever a parent's scale is not uniform.
constexpr int32_t kInheritRSrs = 1;

struct LocalParts {
  Double4 translation{0, 0, 0, 1}, rotation{0, 0, 0, 1}, scaling{1, 1, 1, 1};
};

// Whether two matrices agree to rounding (relative to their size).
bool Close(const AffineTransform& a, const AffineTransform& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const double x = a.At(r, c), y = b.At(r, c);
      if (std::fabs(x - y) > 1e-9 * std::fmax(1.0, std::fmax(std::fabs(x), std::fabs(y)))) return false;
    }
  return true;
}

AffineTransform Compose(const LocalParts& parts) {
  Matrix44 m = AffineTransform::EulerMatrix(parts.rotation[0], parts.rotation[1], parts.rotation[2]);
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 3; ++c) m[r][c] *= parts.scaling[r];
  for (size_t c = 0; c < 3; ++c) m[3][c] = parts.translation[c];
  return AffineTransform(m);
}

// The local parts of a node. A matrix the asset gave that is no
// translation x rotation x positive scale is taken apart here: a mirror is
// exact with a negative scale; a shear cannot be held, and gets the nearest
// parts the reader found, with a note.
LocalParts PartsOf(const input::AssetTransform& t, const std::string& what, std::vector<std::string>& notes) {
  LocalParts parts;
  if (t.sheared) {
    const AffineTransform m = ToAffine(t.matrix);
    parts.translation = m.TranslationPart();
    parts.rotation = m.RotationPart();
    parts.scaling = m.ScalingPart();
    if (Close(Compose(parts), m)) return parts;
    notes.push_back(what +
                    ": its matrix has a shear, which an FBX node cannot hold; written as its nearest translation, "
                    "rotation and scale");
  }
  parts.translation = {t.translation[0], t.translation[1], t.translation[2], 1};
  AffineTransform rotation;
  rotation.SetRotationQuaternion({t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]});
  parts.rotation = rotation.RotationPart();
  parts.scaling = {t.scale[0], t.scale[1], t.scale[2], 1};
  return parts;
}

void SetLocal(KFbxNode& node, const LocalParts& parts) {
  node.SetLocalTranslation(parts.translation);
  node.SetLocalRotation(parts.rotation);
  node.SetLocalScaling(parts.scaling);
  node.Property(KFbxNode::kInheritType).Set(kInheritRSrs);
}

// The names the nodes are written with: the asset's, except that a joint
// gets a name of its own where it has none or an earlier node has its name.
// Readers tie a skin's bones to nodes by name (assimp, and Godot through
// it, crash on bones without a name, and mix up bones that share one), so a
// joint's name must tell it apart; other nodes keep their names as they
// are, empty or repeated.
std::vector<std::string> WrittenNames(const std::vector<input::AssetNode>& nodes, std::vector<std::string>& notes) {
  std::vector<std::string> names(nodes.size());
  std::set<std::string> anywhere;  // every name of the asset, and every name made here
  for (const input::AssetNode& node : nodes) anywhere.insert(node.name);
  std::set<std::string> earlier;  // the names of the nodes before
  for (size_t i = 0; i < nodes.size(); ++i) {
    names[i] = nodes[i].name;
    if (nodes[i].joint && (names[i].empty() || earlier.count(names[i]))) {
      const std::string base = names[i].empty() ? "node" + std::to_string(i) : names[i];
      std::string name = base;
      for (int k = 1; anywhere.count(name); ++k) name = base + "_" + std::to_string(k);
      notes.push_back(Quoted("joint", nodes[i].name, i) + ": written as \"" + name + "\", since readers tell " +
                      (nodes[i].name.empty() ? "bones apart by their names" : "bones of one name apart by nothing"));
      names[i] = name;
      anywhere.insert(name);
    }
    earlier.insert(names[i]);
  }
  return names;
}

// A node with the attribute its kind takes: a limb node for a joint, a null
// for others, nothing for the node a mesh will be put on (the mesh pass).
KFbxNode* CreateNode(Conversion& c, const input::AssetNode& assetNode, const std::string& name) {
  KFbxSdkManager& manager = c.manager;
  KFbxNode* node = manager.CreateObject<KFbxNode>(name.c_str());
  if (!node) return nullptr;
  if (assetNode.joint) {
    if (auto* skeleton = manager.CreateObject<KFbxSkeleton>("")) {
      skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
      node->SetNodeAttribute(skeleton);
    }
  } else if (!HoldsItsMesh(c.asset, assetNode)) {
    if (auto* null = manager.CreateObject<KFbxNull>("")) node->SetNodeAttribute(null);
  }
  return node;
}

}  // namespace

void ConvertNodes(Conversion& c) {
  const std::vector<input::AssetNode>& nodes = c.asset.nodes;
  c.nodes.assign(nodes.size(), nullptr);
  c.animated.assign(nodes.size(), nullptr);
  c.worlds.assign(nodes.size(), input::kAssetIdentity);
  KFbxNode* root = c.scene.Root();
  const std::vector<std::string> names = WrittenNames(nodes, c.notes);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const input::AssetNode& assetNode = nodes[i];
    // Parents come before their children; anything else hangs at the top.
    const int parent = assetNode.parent >= 0 && static_cast<size_t>(assetNode.parent) < i ? assetNode.parent : -1;
    c.worlds[i] =
        parent >= 0 ? Multiply(c.worlds[static_cast<size_t>(parent)], assetNode.local.matrix) : assetNode.local.matrix;
    KFbxNode* node = CreateNode(c, assetNode, names[i]);
    if (!node) continue;
    c.nodes[i] = node;
    if (BecomesSkinnedMeshNode(c.asset, assetNode)) {
      // Drawn by its joints alone: at the top, where nothing moves it, and
      // its channels (which glTF ignores) are not written.
      SetLocal(*node, LocalParts{});
      if (root) root->AddChild(node);
      continue;
    }
    SetLocal(*node, PartsOf(assetNode.local, Quoted("node", assetNode.name, i), c.notes));
    c.animated[i] = node;
    KFbxNode* parentNode = parent >= 0 ? c.nodes[static_cast<size_t>(parent)] : nullptr;
    if (!(parentNode && parentNode->AddChild(node)) && root) root->AddChild(node);
  }
}

}  // namespace rigloft::asset
