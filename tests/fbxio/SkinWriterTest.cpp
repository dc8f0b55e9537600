// Skins, clusters and poses as a reader sees them: written, read back with
// our own record reader, and compared with the scene that was written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "fbxio/fbx6/KFbxWriterFbx6.h"
#include "reader/FbxReader.h"
#include "scene/KFbxCluster.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxPose.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSkin.h"
#include "tests/fbxio/SceneExportTest.h"

namespace rigloft {
namespace {

using Values16 = std::vector<double>;

// The matrices here carry translation in the last row, so x, y and z sit at [3][0] to [3][2],
// which the pose test relies on when it nudges [3][1].
Matrix44 Translation(double x, double y, double z) {
  AffineTransform m;
  m.SetTranslation({x, y, z, 1});
  return m.Matrix();
}

// Lays the rows end to end, so element [r][c] lands at 4 * r + c and the translation at 12 to 14,
// the order in which the expected tables below are typed.
Values16 Flat(const Matrix44& m) {
  Values16 out;
  for (const auto& row : m) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// A missing record gives an empty list instead of a crash, so it shows up as a size mismatch in
// the comparison. Integers and doubles both come back as double; a test that cares about the
// stored type has to check it separately.
std::vector<double> Numbers(const FbxRecord* r) {
  std::vector<double> out;
  if (!r) return out;
  for (const FbxValue& v : r->values) out.push_back(v.IsInteger() ? static_cast<double>(v.integer) : v.number);
  return out;
}

// The size assertion protects the indexing, but it only leaves this helper: the calling test goes
// on after a mismatch. A tolerance of 0 demands exact equality.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// The matrix product of two flat row-major 4x4 matrices.
Values16 Multiply(const Values16& a, const Values16& b) {
  // The loops accumulate into the result, so it has to start at zero.
  Values16 out(16, 0.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k)
        out[static_cast<size_t>(4 * r + c)] += a[static_cast<size_t>(4 * r + k)] * b[static_cast<size_t>(4 * k + c)];
  return out;
}

// Fixture for building a small skinned scene and reading it back. Bones and skins are created
// through the manager and joined to the scene, ReadBack exports that scene to the fixture's path
// and parses the file strictly, and Object then finds a single record in the parsed tree.
class SkinWriter : public SceneExportTest {
 protected:
  SkinWriter() : SceneExportTest({2026, 12, 13, 10, 20, 30, 400}) {}

  // Makes a limb node and hangs it under the given parent, or under the scene root when there is
  // none. Node and skeleton share the name.
  KFbxNode* AddBone(const char* name, KFbxNode* parent = nullptr) {
    KFbxNode* node = m->CreateObject<KFbxNode>(name);
    auto* skeleton = m->CreateObject<KFbxSkeleton>(name);
    skeleton->SetSkeletonType(KFbxSkeleton::eLimbNode);
    node->SetNodeAttribute(skeleton);
    (parent ? parent : scene->Root())->AddChild(node);
    return node;
  }
  // A skin with one cluster per bone, joined to the scene on its own.
  KFbxSkin* AddSkin(const char* name, const std::vector<KFbxNode*>& bones) {
    auto* skin = m->CreateObject<KFbxSkin>(name);
    for (KFbxNode* bone : bones) {
      // Joins skin and bone name, so skin "body_skin" and bone "A" give "body_skin_A". The writer
      // adds its own index after that, which makes the record "SubDeformer::body_skin_A_0".
      auto* cluster = m->CreateObject<KFbxCluster>((std::string(name) + "_" + bone->Name()).c_str());
      cluster->SetLinkNode(bone);
      cluster->SetLinkModeCode(KFbxCluster::eTotal1);
      // The bind matrix is the bone's global transform at the time of this call, so bones have to
      // be placed before the skin is added.
      cluster->SetTransformLink(bone->GlobalTransform());
      skin->AttachCluster(cluster);
    }
    scene->AddSource(skin);
    return skin;
  }
  // Uses EXPECT because ASSERT cannot leave a function that returns a value. After a failed export
  // or read the caller still gets a tree, possibly an empty one, which is why the tests check the
  // records they look up for null.
  FbxRecord ReadBack(const FbxFileFormat& format = kBinary61) {
    EXPECT_TRUE(Export(format, path));
    FbxReader reader;
    FbxRecord root;
    EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
    return root;
  }
  // Looks only at the direct children of "Objects" and returns the first whose record name and
  // first value both match. The pointer leads into the given tree, so the caller must keep that
  // tree in a local for as long as it uses the result.
  static const FbxRecord* Object(const FbxRecord& root, const std::string& kind, const std::string& name) {
    const FbxRecord* objects = root.Find("Objects");
    if (!objects) return nullptr;
    for (const FbxRecord& r : objects->children)
      if (r.name == kind && !r.values.empty() && r.values[0].Text() == name) return &r;
    return nullptr;
  }
  static std::vector<std::string> Connections(const FbxRecord& root) {
    std::vector<std::string> out;
    if (const FbxRecord* c = root.Find("Connections")) {
      for (const FbxRecord& r : c->children) {
        std::string line;
        for (const FbxValue& v : r.values) line += (line.empty() ? "" : " ") + v.Text();
        out.push_back(line);
      }
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// Cluster records
// ---------------------------------------------------------------------------

TEST_F(SkinWriter, ClusterMatricesAreTheRecomposedBindMatrices) {
  // Mirrored and rotated: x axis flipped, then 30 degrees about z.
  AffineTransform mirrored;
  mirrored.SetRotation({0, 0, 30, 1});
  // The negative x scale gives the matrix a negative determinant. The case expects the flip to
  // survive recomposition, so the written link has to equal this matrix.
  mirrored.SetScaling({-1, 1, 1, 1});
  mirrored.SetTranslation({1, -2, 0.5, 1});
  Matrix44 scaled = Translation(5, 0, 0);
  // Doubles the x axis of a link that is also moved by 5. The inverse halves x and moves by -5 *
  // 0.5 = -2.5, the two numbers typed into the "scaled" row below.
  scaled[0][0] = 2;
  Matrix44 sheared = Translation(0, 0, 0);
  sheared[1][0] = 0.5;  // y axis leaning into x: the shear goes, the axis lengths stay

  // The written Transform is the mesh matrix relative to the link, that is, transform times the
  // inverse of link. In "mesh moved", (0, 0, 4) minus (1, 2, 3) gives (-1, -2, 1). The written
  // TransformLink is the link matrix itself, unless it holds shear.
  const struct {
    const char* name;
    Matrix44 transform, link;
    Values16 writtenTransform, writtenLink;  // empty: checked by the identity below
  } cases[] = {
      {"identity", Translation(0, 0, 0), Translation(0, 0, 0), Flat(Translation(0, 0, 0)), Flat(Translation(0, 0, 0))},
      {"translated", Translation(0, 0, 0), Translation(1, 2, 3), Flat(Translation(-1, -2, -3)),
       Flat(Translation(1, 2, 3))},
      {"scaled", Translation(0, 0, 0), scaled, {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2.5, 0, 0, 1}, Flat(scaled)},
      {"mesh moved", Translation(0, 0, 4), Translation(1, 2, 3), Flat(Translation(-1, -2, 1)),
       Flat(Translation(1, 2, 3))},
      {"mirrored", Translation(0, 0, 0), mirrored.Matrix(), {}, Flat(mirrored.Matrix())},
      {"sheared", Translation(0, 0, 0), sheared, {}, {}},
  };
  // All six clusters share this one bone; their differing names tell the records apart.
  KFbxNode* bone = AddBone("B");
  auto* skin = m->CreateObject<KFbxSkin>("S");
  for (const auto& c : cases) {
    auto* cluster = m->CreateObject<KFbxCluster>(c.name);
    cluster->SetLinkNode(bone);
    cluster->SetTransform(AffineTransform(c.transform));
    cluster->SetTransformLink(AffineTransform(c.link));
    skin->AttachCluster(cluster);
  }
  scene->AddSource(skin);
  const FbxRecord root = ReadBack();
  // Each cluster's record name ends in its running index, so this loop must visit the cases in the
  // order they were attached: "identity_0" first, "sheared_5" last.
  int j = 0;
  for (const auto& c : cases) {
    const FbxRecord* record =
        Object(root, "Deformer", "SubDeformer::" + std::string(c.name) + "_" + std::to_string(j++));
    ASSERT_NE(record, nullptr) << c.name;
    const Values16 transform = Numbers(record->Find("Transform"));
    const Values16 link = Numbers(record->Find("TransformLink"));
    // An empty table entry means that no literal is given for that matrix, so it is checked only
    // through the product below or the axis checks at the end.
    if (!c.writtenTransform.empty())
      ExpectNear(transform, c.writtenTransform, 1e-12, std::string(c.name) + " Transform");
    if (!c.writtenLink.empty()) ExpectNear(link, c.writtenLink, 1e-12, std::string(c.name) + " TransformLink");
    // With the mesh at the origin, Transform undoes TransformLink.
    if (std::string(c.name) != "mesh moved")
      ExpectNear(Multiply(link, transform), Flat(Translation(0, 0, 0)), 1e-12, std::string(c.name) + " inverse");
  }
  // The sheared link keeps its axis lengths, loses the shear (orthogonal rows).
  const Values16 link = Numbers(Object(root, "Deformer", "SubDeformer::sheared_5")->Find("TransformLink"));
  // The dot product of the x and y rows. It is 0.5 for the matrix that was set and has to be 0
  // once the shear is gone.
  EXPECT_NEAR(link[0] * link[4] + link[1] * link[5] + link[2] * link[6], 0.0, 1e-12);
  // The y row was set to (0.5, 1, 0), so its length is the square root of 1.25, about 1.118, and
  // must stay so after the row has been turned upright.
  EXPECT_NEAR(std::hypot(link[4], link[5], link[6]), std::hypot(0.5, 1.0), 1e-12);
}

// Writes one skin whose clusters differ only in name and link mode, then checks the child records
// of both kinds by name and order. The same points go into every cluster, so the expected arrays
// are the same for all four.
TEST_F(SkinWriter, ClusterAndSkinRecordsInOrderWithModeByLinkMode) {
  KFbxNode* bone = AddBone("B");
  auto* skin = m->CreateObject<KFbxSkin>("S");
  // Only modes 1 and 2 have a written word. Mode 0 and a code outside the known ones, here 7, must
  // leave the record out altogether rather than write an empty one.
  const struct {
    int mode;
    const char* written;  // null: no Mode record
  } modes[] = {{0, nullptr}, {1, "Additive"}, {2, "Total1"}, {7, nullptr}};
  for (const auto& c : modes) {
    auto* cluster = m->CreateObject<KFbxCluster>(("C" + std::to_string(c.mode)).c_str());
    cluster->SetLinkNode(bone);
    cluster->SetLinkModeCode(c.mode);
    // Of the four calls three take effect: the negative index is dropped together with its weight.
    // That leaves indexes 3, 0, 3 beside weights 0.25, 1.0, 0.125, in the order of the calls,
    // neither sorted nor merged.
    cluster->AddWeightedPoint(3, 0.25);
    cluster->AddWeightedPoint(-1, 0.5);  // ignored: the arrays stay parallel
    cluster->AddWeightedPoint(0, 1.0);
    cluster->AddWeightedPoint(3, 0.125);  // repeats are kept
    skin->AttachCluster(cluster);
  }
  scene->AddSource(skin);
  const FbxRecord root = ReadBack();

  // The skin is joined to the scene and to no geometry, so its record name carries the skin's
  // index, 0.
  const FbxRecord* skinRecord = Object(root, "Deformer", "Deformer::S_0");
  ASSERT_NE(skinRecord, nullptr);
  EXPECT_EQ(skinRecord->values.at(1).Text(), "Skin");
  EXPECT_EQ(skinRecord->ChildNames(),
            (std::vector<std::string>{"Version", "MultiLayer", "Type", "Properties60", "Link_DeformAcuracy"}));
  EXPECT_EQ(Numbers(skinRecord->Find("Version")), std::vector<double>{100});
  EXPECT_EQ(Numbers(skinRecord->Find("MultiLayer")), std::vector<double>{0});
  EXPECT_EQ(skinRecord->Find("Type")->values.at(0).Text(), "Skin");
  EXPECT_TRUE(skinRecord->Find("Properties60")->children.empty());
  EXPECT_EQ(Numbers(skinRecord->Find("Link_DeformAcuracy")), std::vector<double>{50});

  // Clusters are numbered apart from skins and start at 0 again, so the names run C0_0, C1_1, C2_2
  // and C7_3 although the skin already holds index 0.
  int j = 0;
  for (const auto& c : modes) {
    const FbxRecord* r =
        Object(root, "Deformer", "SubDeformer::C" + std::to_string(c.mode) + "_" + std::to_string(j++));
    ASSERT_NE(r, nullptr) << c.mode;
    EXPECT_EQ(r->values.at(1).Text(), "Cluster");
    // Mode, when present, belongs between Properties60 and UserData. The list is put together in
    // that order because the comparison is exact.
    std::vector<std::string> names = {"Version", "MultiLayer", "Type", "Properties60"};
    if (c.written) names.push_back("Mode");
    for (const char* n : {"UserData", "Indexes", "Weights", "Transform", "TransformLink"}) names.push_back(n);
    EXPECT_EQ(r->ChildNames(), names) << c.mode;
    if (c.written) {
      EXPECT_EQ(r->Find("Mode")->values.at(0).Text(), c.written);
    }
    EXPECT_EQ(r->Find("Type")->values.at(0).Text(), "Cluster");
    const FbxRecord* props = r->Find("Properties60");
    ASSERT_EQ(props->children.size(), 2u);
    // Both properties are written with an empty value, even though each cluster has a link node.
    for (size_t p = 0; p < 2; ++p) {
      const FbxRecord& property = props->children[p];
      ASSERT_EQ(property.values.size(), 3u);
      EXPECT_EQ(property.values[0].Text(), p == 0 ? "SrcModel" : "SrcModelReference");
      EXPECT_EQ(property.values[1].Text(), "object");
      EXPECT_EQ(property.values[2].Text(), "");
    }
    const FbxRecord* userData = r->Find("UserData");
    ASSERT_EQ(userData->values.size(), 2u);
    EXPECT_EQ(Numbers(r->Find("Indexes")), (std::vector<double>{3, 0, 3}));
    EXPECT_EQ(Numbers(r->Find("Weights")), (std::vector<double>{0.25, 1.0, 0.125}));
    // The comparisons above turned everything into doubles, so the stored types are checked here:
    // 32-bit integers for the indexes and doubles for the weights.
    EXPECT_EQ(r->Find("Indexes")->values.at(0).type, 'I');
    EXPECT_EQ(r->Find("Weights")->values.at(0).type, 'D');
  }
}

// The two optional matrices are set here, which adds a TransformParent record at the end of the
// cluster and an AssociateModel record with children of its own. The second half resets the
// cluster in memory, after the file has been read.
TEST_F(SkinWriter, TransformParentAndAssociateModelOnlyWhenSet) {
  KFbxNode* bone = AddBone("B");
  KFbxNode* other = AddBone("Other");
  auto* cluster = m->CreateObject<KFbxCluster>("C");
  cluster->SetLinkNode(bone);
  cluster->SetTransformLink(AffineTransform(Translation(1, 0, 0)));
  cluster->SetTransformParent(AffineTransform(Translation(0, 7, 0)));
  cluster->SetTransformAssociateModel(AffineTransform(Translation(0, 0, 2)));
  cluster->SetAssociateModel(other);
  auto* skin = m->CreateObject<KFbxSkin>("S");
  skin->AttachCluster(cluster);
  scene->AddSource(skin);
  const FbxRecord root = ReadBack();
  const FbxRecord* r = Object(root, "Deformer", "SubDeformer::C_0");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ChildNames().back(), "TransformParent");
  // The tolerance of 0 holds the parent matrix to the exact values that were set; unlike the mesh
  // transform it is not made relative to the link.
  ExpectNear(Numbers(r->Find("TransformParent")), Flat(Translation(0, 7, 0)), 0, "TransformParent");
  const FbxRecord* associate = r->Find("AssociateModel");
  ASSERT_NE(associate, nullptr);
  // The associate matrix is written relative to the link, like Transform: (0, 0, 2) minus (1, 0,
  // 0) gives (-1, 0, 2).
  ExpectNear(Numbers(associate->Find("Transform")), Flat(Translation(-1, 0, 2)), 1e-15, "AssociateModel");

  // Reset: back to a new cluster, the link node disconnected.
  cluster->AddWeightedPoint(1, 1);
  // The scene changes but the tree read earlier does not. Each line below covers one thing set
  // above: link node, points, mode, parent matrix, associate model and bind matrix.
  cluster->ResetCluster();
  EXPECT_EQ(cluster->LinkNode(), nullptr);
  EXPECT_EQ(cluster->ControlPointCount(), 0);
  EXPECT_EQ(cluster->LinkModeCode(), KFbxCluster::eAdditive);
  EXPECT_FALSE(cluster->HasTransformParent());
  EXPECT_EQ(cluster->AssociateModel(), nullptr);
  EXPECT_EQ(Flat(cluster->TransformLink().Matrix()), Flat(Translation(0, 0, 0)));
}

// ---------------------------------------------------------------------------
// Poses
// ---------------------------------------------------------------------------

TEST_F(SkinWriter, PoseEntriesMatchWithinTheTolerance) {
  KFbxNode* a = AddBone("A");
  KFbxNode* b = AddBone("B");
  auto* pose = m->CreateObject<KFbxPose>("P");
  pose->MarkBindPose(true);
  scene->AddSource(pose);
  Matrix44 near = Translation(1, 2, 3);
  // The two offsets lie on either side of the matching tolerance: 1e-7 must count as the same
  // matrix and 1e-5 must not. The limit itself is not pinned down any closer.
  near[3][1] += 1e-7;
  Matrix44 far = Translation(1, 2, 3);
  far[3][1] += 1e-5;
  // A null node is refused with -1 and takes no slot, so the next entry still gets index 0.
  EXPECT_EQ(pose->AddPoseEntry(nullptr, Translation(0, 0, 0), false), -1);
  EXPECT_EQ(pose->AddPoseEntry(a, Translation(1, 2, 3), false), 0);
  EXPECT_EQ(pose->AddPoseEntry(b, Translation(0, 0, 0), false), 1);
  // Adding a node again with a matching matrix returns the index it already has. With a differing
  // matrix, as in the next call, it returns -1 and the pose stays as it was.
  EXPECT_EQ(pose->AddPoseEntry(a, near, false), 0);
  EXPECT_EQ(pose->AddPoseEntry(a, far, false), -1);
  // Five calls leave two entries, one for each bone.
  EXPECT_EQ(pose->PoseEntryCount(), 2);

  // Another bind pose of the scene may not disagree about a node; a rest
  // pose may.
  auto* second = m->CreateObject<KFbxPose>("Q");
  second->MarkBindPose(true);
  // The pose has to be marked and joined to the scene before entries are added, because the check
  // against the scene's other bind poses happens inside AddPoseEntry and shows in its return
  // value.
  scene->AddSource(second);
  EXPECT_EQ(second->AddPoseEntry(a, far, false), -1);
  EXPECT_EQ(second->AddPoseEntry(a, near, false), 0);
  // Not marked as a bind pose, so the matrix refused twice above is accepted here.
  auto* rest = m->CreateObject<KFbxPose>("R");
  scene->AddSource(rest);
  EXPECT_EQ(rest->AddPoseEntry(a, far, true), 0);

  // Indexes outside the entries are answered with neutral values: an identity matrix, a null node
  // and false. Both ends are tried, with -1 as well as numbers past the count.
  EXPECT_EQ(Flat(pose->PoseEntryMatrix(5)), Flat(Translation(0, 0, 0)));
  EXPECT_EQ(pose->PoseEntryNode(-1), nullptr);
  EXPECT_FALSE(pose->PoseEntryIsLocal(9));
  EXPECT_TRUE(rest->PoseEntryIsLocal(0));
}

// Writes one pose of each kind in ASCII and compares their records. The bind pose covers the whole
// chain of bones; the rest pose holds one local and one global entry, and not in hierarchy order.
TEST_F(SkinWriter, BindPoseAndRestPoseRecords) {
  KFbxNode* a = AddBone("A");
  KFbxNode* b = AddBone("B", a);
  KFbxNode* c = AddBone("C", b);
  auto* bind = m->CreateObject<KFbxPose>("Bind Pose");
  bind->MarkBindPose(true);
  Matrix44 general = Translation(4, 5, 6);
  general[0][1] = 0.25;  // stored exactly, not recomposed
  // Only B gets the general matrix. It is the second entry, so its record is the second PoseNode.
  for (KFbxNode* n : {a, b, c}) bind->AddPoseEntry(n, n == b ? general : Translation(0, 1, 0), false);
  scene->AddSource(bind);
  auto* rest = m->CreateObject<KFbxPose>("Rest");
  rest->AddPoseEntry(c, Translation(0, 0, 1), true);
  rest->AddPoseEntry(a, Translation(0, 0, 0), false);
  scene->AddSource(rest);
  const FbxRecord root = ReadBack(kAscii61);

  const FbxRecord* r = Object(root, "Pose", "Pose::Bind Pose");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->values.at(1).Text(), "BindPose");
  EXPECT_EQ(r->ChildNames(), (std::vector<std::string>{"Type", "Version", "Properties60", "NbPoseNodes", "PoseNode",
                                                       "PoseNode", "PoseNode"}));
  EXPECT_EQ(r->Find("Type")->values.at(0).Text(), "BindPose");
  EXPECT_EQ(Numbers(r->Find("NbPoseNodes")), std::vector<double>{3});
  // Type, Version, Properties60 and NbPoseNodes come first, so the entries start at child 4. Those
  // of a bind pose have no Local record.
  EXPECT_EQ(r->children[4].ChildNames(), (std::vector<std::string>{"Node", "Matrix"}));
  EXPECT_EQ(r->children[5].Find("Node")->values.at(0).Text(), "Model::B");
  ExpectNear(Numbers(r->children[5].Find("Matrix")), Flat(general), 0, "bind B");

  const FbxRecord* restRecord = Object(root, "Pose", "Pose::Rest");
  ASSERT_NE(restRecord, nullptr);
  EXPECT_EQ(restRecord->values.at(1).Text(), "RestPose");
  // Entries of a rest pose carry Local in either case, as 1 or 0, so a global entry is written as
  // 0 and not left out.
  EXPECT_EQ(restRecord->children[4].ChildNames(), (std::vector<std::string>{"Node", "Matrix", "Local"}));
  EXPECT_EQ(Numbers(restRecord->children[4].Find("Local")), std::vector<double>{1});
  EXPECT_EQ(Numbers(restRecord->children[5].Find("Local")), std::vector<double>{0});

  const FbxRecord* definitions = root.Find("Definitions");
  // The scene contributes eight models besides the bones, the test adds three bones and two poses,
  // and the total is 13.
  EXPECT_EQ(Numbers(definitions->Find("Count")), std::vector<double>{8 + 3 + 2});
}

TEST_F(SkinWriter, PoseLeavesOutEntriesOfDestroyedNodes) {
  KFbxNode* a = AddBone("A");
  KFbxNode* b = AddBone("B");
  auto* pose = m->CreateObject<KFbxPose>("P");
  pose->MarkBindPose(true);
  pose->AddPoseEntry(a, Translation(0, 0, 0), false);
  pose->AddPoseEntry(b, Translation(0, 0, 0), false);
  scene->AddSource(pose);
  // Destroyed after the pose has taken it as an entry, so the writer meets an entry whose node is
  // gone.
  a->DestroyObject();
  const FbxRecord root = ReadBack();
  const FbxRecord* r = Object(root, "Pose", "Pose::P");
  ASSERT_NE(r, nullptr);
  // The count has to agree with the PoseNode records that follow, so it is taken after the dead
  // entry has been left out: one, for B.
  EXPECT_EQ(Numbers(r->Find("NbPoseNodes")), std::vector<double>{1});
  EXPECT_EQ(r->Find("PoseNode")->Find("Node")->values.at(0).Text(), "Model::B");
}

// ---------------------------------------------------------------------------
// Document frame: counts, relations, names
// ---------------------------------------------------------------------------

TEST_F(SkinWriter, DefinitionsCountSkinsWithClustersAndRelationsListClustersAsDeformers) {
  KFbxNode* a = AddBone("A");
  KFbxNode* b = AddBone("B", a);
  AddSkin("body_skin", {a, b});
  AddSkin("head_skin", {a, b});
  const FbxRecord root = ReadBack();
  const FbxRecord* definitions = root.Find("Definitions");
  std::vector<std::string> kinds;
  for (const FbxRecord& r : definitions->children)
    if (r.name == "ObjectType")
      kinds.push_back(r.values.at(0).Text() + "=" + std::to_string(static_cast<int>(Numbers(r.Find("Count")).at(0))));
  // Ten models are the scene's own eight and two bones. Six deformers are two skins and four
  // clusters, counted together under one type.
  EXPECT_EQ(kinds, (std::vector<std::string>{"Model=10", "Deformer=6", "GlobalSettings=1"}));
  // The total is 10 + 6. The GlobalSettings entry is listed above but not added in.
  EXPECT_EQ(Numbers(definitions->Find("Count")), std::vector<double>{16});

  std::vector<std::string> relations;
  for (const FbxRecord& r : root.Find("Relations")->children)
    if (r.name != "Model") relations.push_back(r.name + " " + r.values.at(0).Text() + " " + r.values.at(1).Text());
  EXPECT_EQ(relations,
            (std::vector<std::string>{
                "Deformer Deformer::body_skin_0 Skin", "Deformer Deformer::head_skin_1 Skin",
                "Deformer SubDeformer::body_skin_A_0 Cluster", "Deformer SubDeformer::body_skin_B_1 Cluster",
                "Deformer SubDeformer::head_skin_A_2 Cluster", "Deformer SubDeformer::head_skin_B_3 Cluster"}));
  // "Objects": all skins, then all clusters.
  std::vector<std::string> deformers;
  for (const FbxRecord& r : root.Find("Objects")->children)
    if (r.name == "Deformer") deformers.push_back(r.values.at(0).Text());
  // The cluster index runs on from one skin to the next, 0 to 3, instead of starting again at
  // head_skin. Relations and Objects have to use the same names in the same order.
  EXPECT_EQ(deformers, (std::vector<std::string>{"Deformer::body_skin_0", "Deformer::head_skin_1",
                                                 "SubDeformer::body_skin_A_0", "SubDeformer::body_skin_B_1",
                                                 "SubDeformer::head_skin_A_2", "SubDeformer::head_skin_B_3"}));
}

// Exports the same kind of scene with the "LINK" option off and checks that no section mentions a
// deformer. The exporter is set up by hand because the options object has to be passed to
// ExportScene.
TEST_F(SkinWriter, WithoutTheLinkOptionDeformersAreLeftOut) {
  KFbxNode* a = AddBone("A");
  AddSkin("s", {a});
  KFbxExporter* exporter = m->CreateObject<KFbxExporter>("");
  exporter->SelectFormat({});  // 6.1 binary
  exporter->Initialize(path.c_str());
  auto* writer = m->CreateObject<KFbxStreamOptionsFbxWriter>("");
  ASSERT_NE(writer, nullptr);
  writer->SetBool("LINK", false);
  EXPECT_TRUE(exporter->ExportScene(scene, writer));
  exporter->DestroyObject();
  writer->DestroyObject();
  FbxReader reader;
  FbxRecord root;
  ASSERT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
  // The sections name a deformer in different places: Objects and Relations by the record name,
  // Definitions by the first value of an ObjectType record. Testing both covers all three; the
  // empty check comes first because some records have no values.
  for (const char* section : {"Definitions", "Objects", "Relations"})
    for (const FbxRecord& r : root.Find(section)->children)
      EXPECT_TRUE(r.name != "Deformer" && (r.values.empty() || r.values[0].Text() != "Deformer")) << section;
}

// With empty names the writer has to make some up: a cluster becomes "Cluster" and its link node's
// name, and an index is added when that name is taken or there is no link node to name it after.
TEST_F(SkinWriter, UnnamedSkinsAndClustersAreNamedAfterTheirNodes) {
  KFbxNode* a = AddBone("Arm");
  auto* skin = m->CreateObject<KFbxSkin>("");
  auto* unnamed = m->CreateObject<KFbxCluster>("");
  unnamed->SetLinkNode(a);
  auto* twin = m->CreateObject<KFbxCluster>("");  // same link node, same name
  twin->SetLinkNode(a);
  auto* loose = m->CreateObject<KFbxCluster>("");  // no link node
  // The attach order decides who gets which name. The first keeps the plain "Cluster Arm", the
  // twin at index 1 becomes "Cluster Arm_1", and the loose one at index 2 has only its index,
  // "_2".
  for (KFbxCluster* c : {unnamed, twin, loose}) skin->AttachCluster(c);
  scene->AddSource(skin);
  const FbxRecord root = ReadBack();
  EXPECT_NE(Object(root, "Deformer", "Deformer::_0"), nullptr);  // deforms no geometry: index appended
  EXPECT_NE(Object(root, "Deformer", "SubDeformer::Cluster Arm"), nullptr);
  EXPECT_NE(Object(root, "Deformer", "SubDeformer::Cluster Arm_1"), nullptr);  // the later one yields
  EXPECT_NE(Object(root, "Deformer", "SubDeformer::_2"), nullptr);
  // The names are the file's: the scene keeps its own.
  for (KFbxObject* o : std::initializer_list<KFbxObject*>{skin, unnamed, twin, loose}) EXPECT_EQ(o->Name(), "");
}

}  // namespace
}  // namespace rigloft
