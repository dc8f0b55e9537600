// WrittenNames: the name every object carries in a written file, made once
// per write before the first record, read by the record writers of every
// file format. The caller's scene is never renamed: what a writer needs
// that differs from an object's own name is held here.
//
// Readers tie children, weights and clusters to objects by their prefixed
// names, so two records of one name would mix up what belongs to which.
// The rules, in the order they are applied (later rules read the names the
// earlier ones gave):
//
// 1. Standing names (kStandingNames) are held by objects every scene has and
//    are never given to a model: "Scene" (the root node as the connections
//    name it), the root node's own name ("RootNode", as the takes name it),
//    the camera switcher's name and the names of the seven default cameras. Standing objects keep their own names; the
//    root node is written "Model::Scene" in the connections and under its own name in the takes.
// 2. Models: the scene's nodes but the root and the camera switcher, in the
//    scene's node order, are made unique (rule U) against the standing names.
// 3. Node attributes, in the scene's attribute order (index i from 0): one
//    without a name that hangs on a node takes the node's written name;
//    every other one takes its own name followed by "_" and i.
// 4. Deformers, in the scene's deformer order (index i): one without a name
//    whose geometry hangs on a node takes "Skin " (a skin), "VertexCache "
//    (a vertex cache) or " " (any other kind) followed by the node's written
//    name; every other one takes its name, "_" and i. Then rule U among the
//    deformers.
// 5. Sub-deformers, in the scene's order (index j): a cluster without a name
//    that has a link node takes "Cluster " and the link node's written name;
//    every other one takes its name, "_" and j. Then rule U among them. (The
//    conversion names a cluster "body_a": it is written "SubDeformer::body_a_0".)
// 6. Poses, materials, textures and videos of the scene: rule U within each
//    kind.
// 7. Objects that join the scene after these rules (the pre-write pass
//    brings in the materials and textures meshes use, and makes a video for
//    every texture without one, named after the texture's media name or,
//    without one, its written name) keep their own names; in the naming
//    kUniqueWhereLinked (below) each is made unique (rule U) among the
//    objects written with its prefix.
//
// Rule U: the first holder of a name keeps it; every later holder takes the
// name followed by "_1", "_2", ... , the first such name that neither an
// object of the same kind (before renaming) nor a standing name carries and
// that was not given yet. Names that are unique already never change.
//
// Those are the rules of every file the plug-in writes (Naming::kUnique).
// A scene whose names are to be kept as its objects carry them (a converted
// asset's) is written with one of two other namings:
// - kUniqueWhereLinked, for files that tie objects by name (6.1): the rules
//   above without the "_" and index that rules 3 to 5 append to a name an
//   object has: every kind is made unique by rule U alone (attributes are
//   not, being written inside their node's record).
// - kAsGiven, for files that tie objects by id (7.4): every object keeps its
//   own name, duplicates and standing names included; rules 3 to 5 still
//   name an object without a name after its node.
// Empty names are names like any other ("Model::" in every naming).
//
// Ids: every object named here gets a non-zero 64-bit id, in the order the
// rules visit them (the root node first), the same for the same scene.
//
// Cost: linear in the objects of the scene (hash lookups).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace rigloft {

class KFbxObject;
class KFbxScene;

class WrittenNames {
 public:
  enum class Naming { kUnique, kUniqueWhereLinked, kAsGiven };

  // Names the objects of the scene as it stands (rules 1 to 6, as naming
  // says). Forgets whatever an earlier call named.
  void Make(const KFbxScene& scene, Naming naming = Naming::kUnique);
  // Rule 7: every object of the scene not named yet gets its name (its own,
  // made unique in kUniqueWhereLinked) and the next id, as the last Make's
  // naming says.
  void AddRemaining(const KFbxScene& scene);

  // The written name without class prefix; the object's own name when the
  // table does not hold it.
  const std::string& NameOf(const KFbxObject& object) const;
  // The class prefix ("Model::", ...) followed by NameOf.
  std::string PrefixedNameOf(const KFbxObject& object) const;
  // 0 when the table does not hold the object.
  int64_t IdOf(const KFbxObject& object) const;
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    int64_t id;
  };
  void Add(const KFbxObject& object, std::string name);

  std::unordered_map<const KFbxObject*, Entry> entries_;
  int64_t nextId_ = 1;
  Naming naming_ = Naming::kUnique;
};

}  // namespace rigloft
