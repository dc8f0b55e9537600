/*
 * Keeps a table from object address to written name and id, filled rule by rule. Make starts it
 * afresh and must come first, because later rules build names from the node names it has just
 * stored, and AddRemaining follows the naming mode it recorded. AddRemaining then takes in objects
 * of the scene that have no entry yet, leaving the existing ones alone. The lookups work at any
 * time and fall back to the object's own name, or to id 0.
 */
#include "fbxio/WrittenNames.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "scene/GlobalCameraSettings.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNodeAttribute.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkin.h"

namespace rigloft {

namespace {

// Rule 1: the names standing objects hold. A new standing name is one more
// row here.
struct StandingName {
  const char* holder;
  // Appends to the list and must not clear it: all rows fill the same one.
  std::function<void(const KFbxScene&, std::vector<std::string>&)> names;
};

const StandingName kStandingNames[] = {
    {"the root node, as the connections name it",
     [](const KFbxScene&, std::vector<std::string>& out) { out.push_back("Scene"); }},
    // A model of the root's name would share the root's block in the takes,
    // and readers would animate it from the root's values.
    {"the root node, as the takes name it",
     [](const KFbxScene& scene, std::vector<std::string>& out) {
       if (const KFbxNode* root = scene.Root()) out.push_back(root->Name());
     }},
    {"the camera switcher node",
     [](const KFbxScene& scene, std::vector<std::string>& out) {
       if (const KFbxNode* switcher = scene.SwitcherNode()) out.push_back(switcher->Name());
     }},
    {"the default camera nodes",
     [](const KFbxScene& scene, std::vector<std::string>& out) {
       for (int i = 0; i < GlobalCameraSettings::kCameraCount; ++i) {
         if (const KFbxNode* camera = scene.CameraSettings().ProducerNodeAt(i)) out.push_back(camera->Name());
       }
     }},
};

// Rule U over names proposed in order.
void MakeUnique(std::vector<std::string>& names, const std::vector<std::string>& standing) {
  // taken holds the standing names and every proposed one, so a made-up name cannot steal a name
  // proposed further on; held has only those already given out. For A, A, A_1 with nothing
  // standing, the first A stays, the second finds A_1 taken and becomes A_2, and A_1 stays.
  std::unordered_set<std::string> taken(standing.begin(), standing.end());
  taken.insert(names.begin(), names.end());
  std::unordered_set<std::string> held(standing.begin(), standing.end());
  std::unordered_map<std::string, unsigned long long> nextCounter;
  for (std::string& name : names) {
    if (held.insert(name).second) continue;
    // Counted per proposed name and kept between repeats, so a long run of equal names does not
    // try the low numbers again.
    unsigned long long& counter = nextCounter[name];
    for (;;) {
      std::string candidate = name + "_" + std::to_string(++counter);
      if (taken.insert(candidate).second) {
        // Must copy the candidate before the next line moves it away.
        held.insert(candidate);
        name = std::move(candidate);
        break;
      }
    }
  }
}

std::vector<KFbxObject*> SourcesOfClass(const KFbxScene& scene, const char* className) {
  // A negative id means the class is not known, which counts as having no objects.
  const int id = KFbxSdkManager::ClassIdOf(className);
  return id < 0 ? std::vector<KFbxObject*>() : scene.SourcesOf(id);
}

}  // namespace

void WrittenNames::Add(const KFbxObject& object, std::string name) {
  auto [it, added] = entries_.try_emplace(&object);
  it->second.name = std::move(name);
  // Adding an object again replaces its name but keeps its id, and uses up no new one.
  if (added) it->second.id = nextId_++;
}

void WrittenNames::Make(const KFbxScene& scene, Naming naming) {
  entries_.clear();
  // Starts at 1 so that IdOf can return 0 for an object without an entry.
  nextId_ = 1;
  naming_ = naming;
  const bool unique = naming != Naming::kAsGiven;
  // The index rules 3 to 5 append to an object's own name.
  const auto indexed = [naming](const std::string& own, size_t i) {
    return naming == Naming::kUnique ? own + "_" + std::to_string(i) : own;
  };
  std::vector<std::string> standing;
  // These names only block others. The root and the switcher get their own names unchanged below,
  // whatever the mode.
  for (const StandingName& rule : kStandingNames) rule.names(scene, standing);
  if (const KFbxNode* root = scene.Root()) Add(*root, root->Name());
  if (const KFbxNode* switcher = scene.SwitcherNode()) Add(*switcher, switcher->Name());

  // Rule 2.
  std::vector<const KFbxObject*> objects;
  std::vector<std::string> names;
  // Finishes one batch: objects and names run in parallel, and both are emptied for the next rule.
  // Uniqueness reaches only over the batch and the standing names passed in.
  auto name = [&](const std::vector<std::string>& standingNames) {
    if (unique) MakeUnique(names, standingNames);
    for (size_t i = 0; i < objects.size(); ++i) Add(*objects[i], std::move(names[i]));
    objects.clear();
    names.clear();
  };
  for (int i = 0; i < scene.NodeCount(); ++i) {
    const KFbxNode* node = scene.NodeAt(i);
    if (node == scene.Root() || node == scene.SwitcherNode()) continue;
    objects.push_back(node);
    names.push_back(node->Name());
  }
  // In the unique modes a node called "Scene" becomes "Scene_1" here. Must run before the rules
  // below, which ask NameOf for node names.
  name(standing);

  // Rule 3: no uniqueness (an attribute is written inside its node's record).
  for (int i = 0; i < scene.NodeAttributeCount(); ++i) {
    const auto* attribute = static_cast<const KFbxNodeAttribute*>(scene.NodeAttributeAt(i));
    if (attribute->Node() && attribute->Name().empty()) {
      Add(*attribute, NameOf(*attribute->Node()));
    } else {
      // The index is the place among all attributes, unnamed ones included: "Lens" at place 1
      // becomes "Lens_1" under kUnique.
      Add(*attribute, indexed(attribute->Name(), static_cast<size_t>(i)));
    }
  }

  // Rule 4.
  const std::vector<KFbxObject*> deformers = SourcesOfClass(scene, "KFbxDeformer");
  for (size_t i = 0; i < deformers.size(); ++i) {
    const auto* deformer = static_cast<const KFbxDeformer*>(deformers[i]);
    const KFbxNode* node = deformer->GeometryNode();
    objects.push_back(deformer);
    if (node && deformer->Name().empty()) {
      const char* kind = deformer->DeformerType() == KFbxDeformer::eSkin          ? "Skin "
                         : deformer->DeformerType() == KFbxDeformer::eVertexCache ? "VertexCache "
                                                                                  : " ";
      // Two unnamed skins on a node written as "Arm" propose "Skin Arm" twice; the unique modes
      // turn the second into "Skin Arm_1". A deformer of another type gets just a leading space, "
      // Arm".
      names.push_back(kind + NameOf(*node));
    } else {
      names.push_back(indexed(deformer->Name(), i));
    }
  }
  name({});

  // Rule 5.
  const int clusterClass = KFbxCluster::StaticClassId();
  const std::vector<KFbxObject*> subDeformers = SourcesOfClass(scene, "KFbxSubDeformer");
  for (size_t j = 0; j < subDeformers.size(); ++j) {
    const KFbxObject* sub = subDeformers[j];
    // Only a cluster has a link node, so the class is checked before the cast; other sub-deformers
    // go by their own name.
    const KFbxNode* link = sub->IsA(clusterClass) ? static_cast<const KFbxCluster*>(sub)->LinkNode() : nullptr;
    objects.push_back(sub);
    names.push_back(link && sub->Name().empty() ? "Cluster " + NameOf(*link) : indexed(sub->Name(), j));
  }
  name({});

  // Rule 6.
  for (const char* kind : {"KFbxPose", "KFbxSurfaceMaterial", "KFbxTexture", "KFbxVideo"}) {
    for (const KFbxObject* object : SourcesOfClass(scene, kind)) {
      objects.push_back(object);
      names.push_back(object->Name());
    }
    // One batch per class: a material and a texture may both be "Wood", while a second texture
    // "Wood" becomes "Wood_1" in the unique modes.
    name({});
  }
}

void WrittenNames::AddRemaining(const KFbxScene& scene) {
  // In every other mode latecomers take their own names as they are, without a check for repeats.
  if (naming_ != Naming::kUniqueWhereLinked) {
    for (const KFbxObject* object : scene.SourcesOf(KFbxObject::StaticClassId())) {
      if (!entries_.count(object)) Add(*object, object->Name());
    }
    return;
  }
  // Rule U within each prefix, against the names the prefix holds already.
  std::unordered_map<std::string, std::pair<std::vector<const KFbxObject*>, std::vector<std::string>>> byPrefix;
  // The map has no fixed order, so prefixes are remembered as first met; ids then follow the
  // scene's order within each prefix.
  std::vector<std::string> order;
  for (const KFbxObject* object : scene.SourcesOf(KFbxObject::StaticClassId())) {
    if (entries_.count(object)) continue;
    const std::string prefix = ClassKindPrefix(object->ClassKind());
    auto [it, added] = byPrefix.try_emplace(prefix);
    if (added) order.push_back(prefix);
    it->second.first.push_back(object);
    it->second.second.push_back(object->Name());
  }
  if (order.empty()) return;
  std::unordered_map<std::string, std::vector<std::string>> held;
  // Reads the class kind through the stored addresses, so every object in the table must still
  // exist.
  for (const auto& [object, entry] : entries_) {
    const auto it = byPrefix.find(ClassKindPrefix(object->ClassKind()));
    if (it != byPrefix.end()) held[it->first].push_back(entry.name);
  }
  for (const std::string& prefix : order) {
    auto& [objects, names] = byPrefix[prefix];
    // A latecomer gives way to names in the table: with "Wood" held under its prefix, a new "Wood"
    // becomes "Wood_1".
    MakeUnique(names, held[prefix]);
    for (size_t i = 0; i < objects.size(); ++i) Add(*objects[i], std::move(names[i]));
  }
}

const std::string& WrittenNames::NameOf(const KFbxObject& object) const {
  const auto it = entries_.find(&object);
  return it == entries_.end() ? object.Name() : it->second.name;
}

std::string WrittenNames::PrefixedNameOf(const KFbxObject& object) const {
  return ClassKindPrefix(object.ClassKind()) + NameOf(object);
}

int64_t WrittenNames::IdOf(const KFbxObject& object) const {
  const auto it = entries_.find(&object);
  return it == entries_.end() ? 0 : it->second.id;
}

}  // namespace rigloft
