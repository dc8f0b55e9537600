// Object and property system, scene membership, destruction, nodes,
// attributes, transforms and default cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scene/AffineTransform.h"
#include "scene/KFbxCamera.h"
#include "scene/KFbxCameraSwitcher.h"
#include "scene/KFbxGlobalSettings.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSkeleton.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"

namespace rigloft {
namespace {

// The tests build meshes, nodes, attributes, materials, cameras and whole scenes and check the
// values and links that the calls leave behind. The fixture creates a manager before a test body
// runs and destroys it afterwards, so objects a test leaves undestroyed are left to that manager,
// and no pointer may be kept from one test to the next. Objects are joined through connections,
// and the checks follow what a connection brings along: scene membership, ownership of attributes
// and the chain of transforms. After a destruction the tests ask the manager whether it still owns
// the pointer instead of following it. The AffineTransformTest cases are pure arithmetic and run
// without the fixture.
class ObjectModel : public ::testing::Test {
 protected:
  void SetUp() override { m = KFbxSdkManager::CreateManager(); }
  void TearDown() override { m->DestroyManager(); }
  KFbxNode* Node(const char* name) { return m->CreateObject<KFbxNode>(name); }
  KFbxSdkManager* m = nullptr;
};

// ---------------------------------------------------------------------------
// Data types and properties
// ---------------------------------------------------------------------------

// Polygons given whole must make the mesh that corner-by-corner building
// makes, whether the array is taken over (first polygons) or appended.
TEST_F(ObjectModel, PolygonsGivenWholeMatchCornerByCornerBuilding) {
  // Three polygons with 3, 4 and 3 corners, ten in all. The mixed sizes matter, because with equal
  // sizes a wrong polygon start could go unnoticed.
  const std::vector<std::vector<int>> polygons = {{0, 1, 2}, {2, 1, 3, 4}, {4, 3, 0}};
  KFbxMesh* byCorner = m->CreateObject<KFbxMesh>("");
  for (const auto& p : polygons) {
    byCorner->StartPolygon();
    for (int v : p) byCorner->AppendPolygonVertex(v);
  }
  KFbxMesh* whole = m->CreateObject<KFbxMesh>("");
  // Seven corners split as 3 + 4. The mesh is still empty at this call, which is what leads to the
  // array being taken over.
  ASSERT_TRUE(whole->AppendPolygons({0, 1, 2, 2, 1, 3, 4}, {3, 4}));  // taken over
  ASSERT_TRUE(whole->AppendPolygons({4, 3, 0}, {3}));                 // appended
  EXPECT_EQ(whole->PolygonVertices(), byCorner->PolygonVertices());
  ASSERT_EQ(whole->PolygonCount(), byCorner->PolygonCount());
  // The flat corner list above could agree even if the polygon borders were wrong, so sizes and
  // corners are also compared polygon by polygon.
  for (int p = 0; p < whole->PolygonCount(); ++p) {
    EXPECT_EQ(whole->PolygonSize(p), byCorner->PolygonSize(p));
    for (int c = 0; c < whole->PolygonSize(p); ++c)
      EXPECT_EQ(whole->PolygonVertex(p, c), byCorner->PolygonVertex(p, c));
  }
  // Sizes that do not add up to the corners change nothing.
  EXPECT_FALSE(whole->AppendPolygons({1, 2, 3}, {4}));
  // 5 and -2 do add up to the three corners given, so a check of the sum alone would let them
  // through. A negative size has to be refused in its own right.
  EXPECT_FALSE(whole->AppendPolygons({1, 2, 3}, {5, -2}));
  // Still the three polygons and 3 + 4 + 3 = 10 corners of the accepted calls: a refused call may
  // not leave part of its data behind.
  EXPECT_EQ(whole->PolygonCount(), 3);
  EXPECT_EQ(whole->PolygonVertices().size(), 10u);
}

// The position of a type in the list is part of the contract here. Inserting a type anywhere but
// at the end shifts the later ones and fails the index checks, and adding one at the end still
// changes the count.
TEST_F(ObjectModel, DataTypesAreRegisteredInTheirFixedOrder) {
  ASSERT_EQ(m->DataTypeCount(), 72);
  EXPECT_EQ(m->DataTypeAt(0).Name(), "Bool");
  EXPECT_EQ(m->DataTypeAt(8).Name(), "stringlist");
  EXPECT_EQ(m->DataTypeAt(8).BaseType(), EBaseType::Enum);
  EXPECT_EQ(m->DataTypeAt(60).Name(), "Camera Index");
  EXPECT_EQ(m->DataTypeAt(71).Name(), "IK Reach Rotation");
  // An unknown name gives a type value that can still be asked for its name and base type, not a
  // null pointer, so callers have to test IsValid.
  const KDataType none = m->DataTypeByName("NoSuchType");
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.BaseType(), EBaseType::None);
  EXPECT_EQ(none.Name(), "");
  EXPECT_NE(m->DataTypeByName("Color"), m->DataTypeByName("Vector"));
}

// Vector has a file name of its own, while Lcl Translation ends up as ColorRGB through the
// fallback on its base type. The order of the file names therefore decides what types without an
// entry are called, and reordering them would change the result.
TEST_F(ObjectModel, FileTypeNamesTakeExactEntryThenFirstOfSameBaseType) {
  const struct {
    const char* type;
    const char* file;
  } cases[] = {{"Number", "double"},
               {"Vector", "Vector3D"},
               {"Color", "ColorRGB"},
               {"Lcl Translation", "ColorRGB"},
               {"Real", "double"},
               {"Vector4D", "ColorRGBA"},
               {"Matrix Scaling", "matrix4x4"},
               {"Enum", "enum"},
               {"stringlist", "stringlist"},
               {"Camera Index", "int"},
               {"object", "object"},
               {"Ref", "Reference"},
               {"charptr", "charptr"},
               {"Time", "KTime"},
               {"Stream", "unknown"},
               {"event", "event"}};
  // The type name is streamed so that a failing row can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(FileTypeName(m->DataTypeByName(c.type)), c.file) << c.type;
}

TEST_F(ObjectModel, PropertyValuesNeedTheirOwnBaseType) {
  KFbxNode* node = Node("n");
  KFbxProperty index = node->FindProperty("DefaultAttributeIndex");
  const double d = 2.5;
  // The value comes with its base type, and a double offered to an integer property is refused,
  // not converted. The read below shows that the refusal left the default of -1 in place.
  EXPECT_FALSE(index.SetValue(&d, EBaseType::Double));
  int32_t v = 0;
  ASSERT_TRUE(index.Get(v));
  EXPECT_EQ(v, -1);
  // int and enum are the same kind.
  const int32_t two = 2;
  EXPECT_TRUE(node->FindProperty("RotationOrder").SetValue(&two, EBaseType::Int));
  // The other direction of the same rule: an integer property takes a value labelled as an enum.
  EXPECT_TRUE(index.SetValue(&two, EBaseType::Enum));
  float f = 0;
  EXPECT_FALSE(node->FindProperty("AxisLen").Get(f));  // a double is no float

  // Lookup minds upper and lower case unless the second argument is false, so this spelling finds
  // nothing here but finds Lcl Translation a few lines below.
  KFbxProperty invalid = node->FindProperty("lcl translation");
  EXPECT_FALSE(invalid.IsValid());
  // The handle from a failed lookup can still be used: it has an empty name, and Get and Set
  // return false.
  EXPECT_EQ(invalid.Name(), "");
  Double3 t{};
  EXPECT_FALSE(invalid.Get(t));
  EXPECT_FALSE(invalid.Set(t));
  EXPECT_EQ(node->FindProperty("lcl translation", false).Name(), "Lcl Translation");

  KFbxProperty created = node->FindOrCreateProperty("Extra", m->DataTypeByName("Number"), "label");
  // The count includes the property just created. A second creation under the same name would add
  // nothing, as the last check of this test shows.
  EXPECT_EQ(node->PropertyCount(), 69);
  EXPECT_EQ(created.Label(), "label");
  EXPECT_EQ(created.Flags(), 0u);
  // A property created without limits has an infinite minimum, so code that reads the range must
  // cope with infinities.
  EXPECT_TRUE(std::isinf(created.Minimum()) && created.Minimum() < 0);
  // The name alone decides: the existing Number property comes back although Bool was asked for,
  // so a caller that relies on the type has to check it.
  EXPECT_EQ(node->FindOrCreateProperty("Extra", m->DataTypeByName("Bool")), created);
}

TEST_F(ObjectModel, MirroredPropertiesUpdateTransformData) {
  KFbxNode* node = Node("n");
  EXPECT_EQ(node->TransformData().scalingMin, (Double3{1, 1, 1}));
  // The values are set through properties and read back from the transform data, with no update
  // call between, so setting a property must carry the value over at once.
  ASSERT_TRUE(node->FindProperty("RotationPivot").Set(Double3{1, 2, 3}));
  ASSERT_TRUE(node->FindProperty("RotationMaxY").Set(true));
  ASSERT_TRUE(node->FindProperty("RotationOrder").Set(int32_t{5}));
  EXPECT_EQ(node->TransformData().rotationPivot, (Double3{1, 2, 3}));
  // Slot 4 for the Y maximum fits three minimum axes followed by three maximum axes, 3 + 1.
  EXPECT_TRUE(node->TransformData().rotationLimitAxes[4]);
  EXPECT_EQ(node->TransformData().rotationOrder, 5);
  EXPECT_STREQ(node->FindProperty("RotationOrder").EnumText(6), "Spheric XYZ");
  // Text 6 is the last one of this enum. Asking one past it gives null, which a caller must expect
  // before using the text.
  EXPECT_EQ(node->FindProperty("RotationOrder").EnumText(7), nullptr);
}

TEST_F(ObjectModel, AnimatablePropertiesFeedDefaultTakeCurves) {
  KFbxNode* node = Node("n");
  node->SetLocalTranslation({1, 2, 3, 1});
  // The take node is fetched once and kept. The visibility change further down is seen through
  // this same pointer, so later sets must reach the existing curves.
  KFbxTakeNode* take = node->DefaultTakeNode();
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->Name(), "Default");
  EXPECT_FLOAT_EQ(take->CurveAt("Transform", "T", "Y")->DefaultValue(), 2.0f);
  // Scaling was not set in this test, so its curve has to carry the default of 1 and not zero.
  EXPECT_FLOAT_EQ(take->CurveAt("Transform", "S", "Z")->DefaultValue(), 1.0f);
  node->SetVisibility(false);
  // A curve holds floats, so the boolean false arrives as 0.
  EXPECT_FLOAT_EQ(take->CurveAt("Visibility")->DefaultValue(), 0.0f);
}

// ---------------------------------------------------------------------------
// Classes and names
// ---------------------------------------------------------------------------

TEST_F(ObjectModel, ClassChainAndPrefixes) {
  // A null name is accepted and becomes an empty one. The prefix is still put in front of it,
  // which gives the bare "Geometry::" below.
  KFbxSkeleton* skeleton = m->CreateObject<KFbxSkeleton>(nullptr);
  EXPECT_EQ(skeleton->Name(), "");
  EXPECT_TRUE(skeleton->IsA(KFbxNodeAttribute::StaticClassId()));
  EXPECT_TRUE(skeleton->IsA(KFbxObject::StaticClassId()));
  EXPECT_FALSE(skeleton->IsA(KFbxNode::StaticClassId()));
  EXPECT_EQ(skeleton->PrefixedName(), "Geometry::");
  KFbxNode* node = Node("Model::x");
  // The prefix is added without looking for one already in the name, so a name that brings its own
  // prefix carries it twice.
  EXPECT_EQ(node->PrefixedName(), "Model::Model::x");
  node->SetName("y");
  // Renaming changes the current name and the prefixed form, while the initial name stays as given
  // at creation.
  EXPECT_EQ(node->InitialName(), "Model::x");
  EXPECT_EQ(node->PrefixedName(), "Model::y");
  EXPECT_TRUE(node->IsA(KFbxSdkManager::ClassIdOf("KFbxTakeNodeContainer")));
  EXPECT_EQ(m->CreateObject(KFbxSdkManager::ClassIdOf("KFbxSceneInfo"), "m"), nullptr);  // no factory here
  // ClassIdOf answers -1 for an unknown class, and creating from -1 gives null, so the two calls
  // can be chained with one null check at the end.
  EXPECT_EQ(m->CreateObject(-1, "m"), nullptr);
  EXPECT_EQ(KFbxSdkManager::ClassIdOf("NoSuchClass"), -1);
}

// ---------------------------------------------------------------------------
// Connections and scene membership
// ---------------------------------------------------------------------------

TEST_F(ObjectModel, ConnectionsKeepOrderAndFilterByClass) {
  KFbxNode* parent = Node("p");
  KFbxNode* a = Node("a");
  // The attribute is connected between the two child nodes, so an index among all sources differs
  // from an index among the nodes.
  KFbxNull* attribute = m->CreateObject<KFbxNull>("null");
  KFbxNode* b = Node("b");
  ASSERT_TRUE(parent->AddChild(a));
  ASSERT_TRUE(parent->AddSource(attribute));
  ASSERT_TRUE(parent->AddChild(b));
  EXPECT_EQ(parent->SourceCount(), 3);
  EXPECT_EQ(parent->SourceCount<KFbxNode>(), 2);
  // The index counts matching sources only: b is third in the whole list but second among nodes,
  // hence 1. Index 2 is then past the end and gives null.
  EXPECT_EQ(parent->SourceAt<KFbxNode>(1), b);
  EXPECT_EQ(parent->SourceAt<KFbxNode>(2), nullptr);
  // The filter accepts derived classes, so the KFbxNull is found when asking for the attribute
  // base class.
  EXPECT_EQ(parent->SourceAt(KFbxNodeAttribute::StaticClassId(), 0), attribute);
  EXPECT_EQ(a->DestinationAt(0), parent);
  EXPECT_TRUE(parent->IsSource(b));
  EXPECT_FALSE(b->IsSource(parent));
  EXPECT_FALSE(parent->AddSource(nullptr));
  EXPECT_FALSE(parent->AddSource(parent));
  ASSERT_TRUE(parent->RemoveSource(a));
  // Removing a closes the gap, so b moves from node index 1 to 0. A loop that removes sources by
  // rising index would skip entries.
  EXPECT_EQ(parent->SourceAt<KFbxNode>(0), b);
  EXPECT_EQ(a->Parent(), nullptr);
  // The connection is already gone, and removing it again reports false.
  EXPECT_FALSE(parent->RemoveSource(a));
}

TEST_F(ObjectModel, NodeTreeRefusesCyclesAndSecondParents) {
  KFbxNode* a = Node("a");
  KFbxNode* b = Node("b");
  KFbxNode* c = Node("c");
  ASSERT_TRUE(a->AddChild(b));
  ASSERT_TRUE(b->AddChild(c));
  EXPECT_FALSE(c->AddChild(a));  // would close a cycle
  EXPECT_FALSE(b->AddChild(b));
  EXPECT_FALSE(a->AddChild(nullptr));
  // AddSource and AddChild differ for a node that has a parent: the plain connection is refused,
  // while AddChild first takes the node away from its old parent.
  EXPECT_FALSE(a->AddSource(c));  // c already has a parent
  ASSERT_TRUE(a->AddChild(c));    // AddChild moves it
  EXPECT_EQ(c->Parent(), a);
  EXPECT_EQ(b->ChildCount(), 0);
  // With true the count covers all levels below a. Both b and c are direct children by now; a
  // count of 3 would mean that c was still listed under b as well.
  EXPECT_EQ(a->ChildCount(true), 2);
}

TEST_F(ObjectModel, FreshSceneHoldsItsStandingObjects) {
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  // The root and the camera switcher node exist from the start and take indices 0 and 1, so nodes
  // added by a caller begin at index 2.
  ASSERT_EQ(scene->NodeCount(), 2);
  EXPECT_EQ(scene->NodeAt(0), scene->Root());
  EXPECT_EQ(scene->Root()->Name(), "RootNode");
  KFbxNode* switcher = scene->SwitcherNode();
  EXPECT_EQ(scene->NodeAt(1), switcher);
  EXPECT_EQ(switcher->Name(), "Camera Switcher");
  EXPECT_EQ(switcher->VisibilityValue(), 0.0);
  EXPECT_EQ(switcher->ShadingMode(), 1);
  ASSERT_TRUE(switcher->CurrentAttribute()->IsA(KFbxCameraSwitcher::StaticClassId()));
  // This one attribute is the switcher's. The attributes of the default cameras are not counted,
  // because those cameras stay outside the scene.
  EXPECT_EQ(scene->NodeAttributeCount(), 1);
  EXPECT_EQ(scene->GlobalSettingsObject()->Name(), "GlobalSettings");
  EXPECT_TRUE(scene->IsSource(scene->GlobalSettingsObject()));
  EXPECT_EQ(scene->TakeNodeContainerCount(), 2);
  EXPECT_FLOAT_EQ(switcher->DefaultTakeNode()->CurveAt("Camera Index")->DefaultValue(), 1.0f);
  // The default cameras are held by the camera settings, not the scene.
  KFbxNode* top = scene->CameraSettings().ProducerNodeAt(1);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Name(), "Producer Top");
  EXPECT_EQ(top->Scene(), nullptr);
  EXPECT_EQ(scene->TimeSettings().timeLineStop.Ticks(), 46186158000LL);
  EXPECT_EQ(scene->LightSettings().fogDensity, 0.002);
}

TEST_F(ObjectModel, MembershipSpreadsToSourcesAndSceneRefusesDuplicates) {
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  KFbxNode* parent = Node("parent");
  KFbxNode* child = Node("child");
  KFbxSkeleton* bone = m->CreateObject<KFbxSkeleton>("");
  child->SetNodeAttribute(bone);
  // The small tree is built before it touches the scene, so its nodes have no scene yet.
  // Connecting the topmost node has to bring in the child and the child's attribute as well.
  parent->AddChild(child);
  EXPECT_EQ(child->Scene(), nullptr);
  ASSERT_TRUE(scene->Root()->AddChild(parent));
  EXPECT_EQ(parent->Scene(), scene);
  EXPECT_EQ(child->Scene(), scene);
  EXPECT_EQ(bone->Scene(), scene);
  // Depth first, sources in order.
  EXPECT_EQ(scene->NodeAt(2), parent);
  EXPECT_EQ(scene->NodeAt(3), child);
  // The child already belongs to the scene through its parent. A second, direct connection is
  // refused with an error code, and the node count stays at root, switcher, parent and child.
  EXPECT_FALSE(scene->AddSource(child));
  EXPECT_EQ(scene->Error().Code(), ErrorCode::kObjectAlreadyOwned);
  EXPECT_EQ(scene->NodeCount(), 4);

  KFbxScene* other = m->CreateObject<KFbxScene>("other");
  child->AttachToScene(other);  // belongs to another scene: unchanged
  EXPECT_EQ(child->Scene(), scene);
  EXPECT_FALSE(other->AddSource(child));
  // Passing null is the way out of a scene: it clears the membership and also removes the scene's
  // connection to the node.
  child->AttachToScene(nullptr);
  EXPECT_EQ(child->Scene(), nullptr);
  EXPECT_FALSE(scene->IsSource(child));
}

// ---------------------------------------------------------------------------
// Destruction
// ---------------------------------------------------------------------------

TEST_F(ObjectModel, DestroyShallowKeepsChildrenDeepTakesThem) {
  // Both passes build the same family, so the fate of the child is the one expected difference.
  // Whatever survives a pass is left to the manager.
  for (bool deep : {false, true}) {
    KFbxNode* node = Node("n");
    KFbxNode* child = Node("c");
    KFbxSkeleton* bone = m->CreateObject<KFbxSkeleton>("");
    KFbxNode* parent = Node("p");
    parent->AddChild(node);
    node->AddChild(child);
    node->SetNodeAttribute(bone);
    node->DestroyObject(deep);
    EXPECT_FALSE(m->Owns(node));
    // The attribute goes with its node even in the shallow case, because no other node shows it.
    EXPECT_FALSE(m->Owns(bone));
    EXPECT_EQ(m->Owns(child), !deep);
    EXPECT_EQ(parent->ChildCount(), 0);
    // The child may be followed only after the shallow pass; after the deep one it no longer
    // exists.
    if (!deep) {
      EXPECT_EQ(child->Parent(), nullptr);
    }
  }
}

TEST_F(ObjectModel, DestroyingTheSceneTakesEverythingWithIt) {
  // Counted before the scene is created, since a scene brings objects of its own, such as the
  // root, the switcher and the default cameras. These have to vanish too.
  const int before = m->ObjectCount();
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  KFbxNode* node = Node("n");
  scene->Root()->AddChild(node);
  node->SetNodeAttribute(m->CreateObject<KFbxSkeleton>(""));
  KFbxNode* outside = Node("outside");
  scene->DestroyObject(true);
  // The one object more than before is the node that was not connected to the scene.
  EXPECT_EQ(m->ObjectCount(), before + 1);
  EXPECT_TRUE(m->Owns(outside));
}

// A texture tied to a material's property is a source of the material with
// the property's name beside it: it joins the material's scene, the tie is
// made once, and it goes with the connection (removed or either end
// destroyed) without taking the other end along.
TEST_F(ObjectModel, PropertySourcesAreTiesOfTheConnectionAndGoWithIt) {
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  auto* material = m->CreateObject<KFbxSurfacePhong>("m");
  auto* normals = m->CreateObject<KFbxTexture>("n");
  auto* occlusion = m->CreateObject<KFbxTexture>("o");
  KFbxNode* node = Node("node");
  scene->Root()->AddChild(node);
  node->AddSource(material);
  // A tie needs a source, which may not be the material itself, and a property name that is not
  // empty.
  EXPECT_FALSE(material->AddPropertySource("NormalMap", nullptr));
  EXPECT_FALSE(material->AddPropertySource("NormalMap", material));
  EXPECT_FALSE(material->AddPropertySource("", normals));
  ASSERT_TRUE(material->AddPropertySource("NormalMap", normals));
  ASSERT_TRUE(material->AddPropertySource("NormalMap", normals));  // made already: nothing added
  ASSERT_TRUE(material->AddPropertySource("Bump", normals));
  ASSERT_TRUE(material->AddPropertySource("AmbientOcclusion", occlusion));
  EXPECT_EQ(material->SourceCount(), 2);  // one connection a source, however many ties
  // The textures were not added to the scene directly. They got there through the material, which
  // is a source of a node below the root.
  EXPECT_EQ(normals->Scene(), scene);
  EXPECT_EQ(occlusion->Scene(), scene);
  // Turns the ties into "property texture" strings so that their order can be compared in one go.
  // The material is read anew at the call, so this may not be called once the material is
  // destroyed.
  auto ties = [&] {
    std::vector<std::string> out;
    for (const auto& tie : material->PropertySources()) out.push_back(*tie.property + " " + tie.source->Name());
    return out;
  };
  EXPECT_EQ(ties(), (std::vector<std::string>{"NormalMap n", "Bump n", "AmbientOcclusion o"}));
  EXPECT_TRUE(material->IsPropertySource(normals));

  // One removal ends both ties of this texture, NormalMap and Bump, because they hang on the same
  // connection.
  ASSERT_TRUE(material->RemoveSource(normals));
  EXPECT_EQ(ties(), (std::vector<std::string>{"AmbientOcclusion o"}));
  EXPECT_FALSE(material->IsPropertySource(normals));
  // Here the texture itself goes. The material must drop the tie, or its list would point to a
  // destroyed object.
  occlusion->DestroyObject();
  EXPECT_TRUE(material->PropertySources().empty());

  // A source that was a source before keeps its one connection; destroying
  // the material leaves the texture to the manager.
  ASSERT_TRUE(material->AddSource(normals));
  ASSERT_TRUE(material->AddPropertySource("DiffuseColor", normals));
  EXPECT_EQ(material->SourceCount(), 1);
  material->DestroyObject();
  EXPECT_TRUE(m->Owns(normals));
  // Scene membership is a connection of its own, so it outlives the material through which the
  // texture came in.
  ASSERT_EQ(normals->DestinationCount(), 1);  // the scene alone
  EXPECT_EQ(normals->DestinationAt(0), scene);
  scene->DestroyObject(true);
}

TEST_F(ObjectModel, StandingObjectDestroyedFromOutsideIsForgotten) {
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  // The scene and the camera settings hold pointers to objects that others can destroy. The
  // getters must return null afterwards, so callers have to check them.
  scene->SwitcherNode()->DestroyObject(false);
  scene->CameraSettings().ProducerNodeAt(3)->DestroyObject(false);
  EXPECT_EQ(scene->SwitcherNode(), nullptr);
  EXPECT_EQ(scene->CameraSettings().ProducerNodeAt(3), nullptr);
  scene->DestroyObject(true);  // must not touch the destroyed ones again
}

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

TEST_F(ObjectModel, SetNodeAttributeReplacesWithoutDestroyingTheCurrentOne) {
  KFbxNode* node = Node("n");
  KFbxSkeleton* first = m->CreateObject<KFbxSkeleton>("first");
  KFbxNull* second = m->CreateObject<KFbxNull>("second");
  EXPECT_EQ(node->CurrentAttribute(), nullptr);
  EXPECT_EQ(node->TypeName(), "Null");
  // The return value is the attribute that was replaced and is now the caller's to look after; it
  // is null when nothing was given up.
  EXPECT_EQ(node->SetNodeAttribute(first), nullptr);
  EXPECT_EQ(first->Node(), node);
  EXPECT_EQ(node->SetNodeAttribute(first), nullptr);  // already there: index only
  EXPECT_EQ(node->NodeAttributeCount(), 1);
  EXPECT_EQ(node->SetNodeAttribute(second), first);
  EXPECT_TRUE(m->Owns(first));
  EXPECT_EQ(first->Node(), nullptr);
  EXPECT_EQ(node->NodeAttributeCount(), 1);
  EXPECT_EQ(node->CurrentAttribute(), second);
  // Starts at -2, which is neither the default of -1 nor the expected 0, so a failed read cannot
  // pass as a result.
  int32_t index = -2;
  node->FindProperty("DefaultAttributeIndex").Get(index);
  EXPECT_EQ(index, 0);
  // The replaced attribute was handed back by the node, so the test destroys it itself.
  first->DestroyObject();
}

// One mesh shown by several nodes belongs to the first: destroying another
// node leaves it, destroying the owner takes it (the others lose it), and an
// owner that lets go of it passes it on to the earliest node still showing
// it, without handing it to the caller.
TEST_F(ObjectModel, SharedAttributeBelongsToTheFirstNodeThatTookIt) {
  KFbxNode* owner = Node("owner");
  KFbxNode* copy = Node("copy");
  KFbxNode* third = Node("third");
  KFbxMesh* mesh = m->CreateObject<KFbxMesh>("");
  EXPECT_EQ(owner->SetNodeAttribute(mesh), nullptr);
  EXPECT_EQ(copy->SetNodeAttribute(mesh), nullptr);
  EXPECT_EQ(third->SetNodeAttribute(mesh), nullptr);
  EXPECT_EQ(mesh->Node(), owner);
  ASSERT_EQ(mesh->NodeCount(), 3);
  EXPECT_EQ(mesh->NodeAt(1), copy);
  // An index past the last node gives null.
  EXPECT_EQ(mesh->NodeAt(3), nullptr);
  EXPECT_EQ(copy->CurrentAttribute(), mesh);
  // This node shows the mesh but does not own it, so the mesh survives and just loses one entry
  // from its node list.
  third->DestroyObject();
  EXPECT_TRUE(m->Owns(mesh));
  EXPECT_EQ(mesh->NodeCount(), 2);

  KFbxNull* null = m->CreateObject<KFbxNull>("");
  EXPECT_EQ(owner->SetNodeAttribute(null), nullptr);  // still shown by copy: not the caller's
  EXPECT_TRUE(m->Owns(mesh));
  // Ownership passed to copy, the earliest node still showing the mesh. Taking it back below puts
  // owner at the end of the line, not at the front.
  EXPECT_EQ(mesh->Node(), copy);
  EXPECT_EQ(owner->CurrentAttribute(), null);
  EXPECT_EQ(owner->SetNodeAttribute(mesh), null);  // shown again, copy's still; the null is the caller's
  EXPECT_EQ(mesh->Node(), copy);
  null->DestroyObject();
  // The copy owns the mesh by now, so destroying it destroys the mesh, and the first node is left
  // without an attribute although it still exists.
  copy->DestroyObject();
  EXPECT_FALSE(m->Owns(mesh));
  EXPECT_EQ(owner->CurrentAttribute(), nullptr);
  owner->DestroyObject();
}

TEST_F(ObjectModel, SkeletonTypesNamesAndGuardedSetters) {
  KFbxSkeleton* s = m->CreateObject<KFbxSkeleton>("");
  EXPECT_EQ(s->TypeName(), "Root");
  EXPECT_EQ(s->TypeFlags(), (std::vector<std::string>{"Null", "Skeleton", "Root"}));
  // The setters depend on the skeleton type: a root takes neither length nor colour, a limb node
  // takes a colour but no length, and a limb takes a length. The type must therefore be set first.
  EXPECT_FALSE(s->SetLimbLength(5));
  EXPECT_FALSE(s->SetLimbColor({1, 0, 0}));
  s->SetSkeletonType(KFbxSkeleton::eLimbNode);
  EXPECT_EQ(s->TypeName(), "LimbNode");
  EXPECT_EQ(s->TypeFlags(), (std::vector<std::string>{"Skeleton"}));
  EXPECT_FALSE(s->SetLimbLength(5));
  EXPECT_TRUE(s->SetLimbColor({1, 0, 0}));
  s->SetSkeletonType(KFbxSkeleton::eLimb);
  EXPECT_TRUE(s->SetLimbLength(5));
  // Read through the property to show that the setter stores its value there and not in a separate
  // field.
  double length = 0;
  s->FindProperty("LimbLength").Get(length);
  EXPECT_EQ(length, 5);
}

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

void ExpectNear4(const Double4& a, const Double4& b) {
  // The fourth component is compared too, so expected values must include the 1 that the
  // transforms put there. The index is printed to tell which component failed.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << i;
}

TEST(AffineTransformTest, DecomposesAndRebuilds) {
  AffineTransform t;
  t.SetRotationQuaternion({0, 0, 0, 1});
  ExpectNear4(t.RotationPart(), {0, 0, 0, 1});
  // The three parts are set one after another, and all are read back at the end, so setting one
  // part must leave the others as they were.
  t.SetRotation({10, 20, 30, 1});
  t.SetScaling({2, 3, 4, 1});
  t.SetTranslation({5, 6, 7, 1});
  ExpectNear4(t.RotationPart(), {10, 20, 30, 1});
  ExpectNear4(t.ScalingPart(), {2, 3, 4, 1});
  ExpectNear4(t.TranslationPart(), {5, 6, 7, 1});
  // Uneven scaling makes this a real test of the inverse: a plain transpose, enough for a pure
  // rotation, would fail here.
  const AffineTransform identity = t * t.Inverse();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(identity.At(r, c), r == c ? 1 : 0, 1e-12);
  }
  // 90 degrees about Z from a quaternion.
  const double h = std::sqrt(0.5);
  t.SetIdentity();
  // The quaternion is given as x, y, z, w and uses half the angle. For 90 degrees about Z, both
  // sin 45 and cos 45 are the square root of 0.5.
  t.SetRotationQuaternion({0, 0, h, h});
  ExpectNear4(t.RotationPart(), {0, 0, 90, 1});
}

TEST(AffineTransformTest, GimbalCaseAndNegativeDeterminant) {
  Matrix44 m{};
  // A pure rotation with Y at a right angle. X and Z then turn about the same axis and cannot be
  // told apart, so Z is fixed at 0 and X takes the whole remaining angle, here atan2(0, 1) = 0.
  m[0][2] = 1;
  m[1][1] = 1;
  m[2][0] = -1;
  m[3][3] = 1;
  const Double4 r = AffineTransform(m).RotationPart();
  EXPECT_NEAR(r[0], std::atan2(0.0, 1.0) * AffineTransform::kRadToDeg, 1e-12);
  EXPECT_EQ(r[1], -90);
  EXPECT_EQ(r[2], 0);
  AffineTransform mirror;
  mirror.At(0, 0) = -2;
  // The matrix holds -2, 1, 1 on its diagonal. A negative determinant does not tell which axis was
  // mirrored, so the sign goes to all three factors: the lengths 2, 1, 1 come back as -2, -1, -1.
  ExpectNear4(mirror.ScalingPart(), {-2, -1, -1, 1});
}

TEST_F(ObjectModel, GlobalTransformComposesDownTheTree) {
  KFbxNode* parent = Node("p");
  KFbxNode* child = Node("c");
  parent->AddChild(child);
  parent->SetLocalTranslation({0, 2, 0, 1});
  child->SetLocalTranslation({1, 0, 0, 1});
  // This first read also fills the cache, which the parent's changes below have to invalidate for
  // the child.
  ExpectNear4(child->GlobalTransform().TranslationPart(), {1, 2, 0, 1});
  // The cache follows later changes.
  parent->SetLocalRotation({0, 0, 90, 1});
  parent->SetLocalScaling({2, 2, 2, 1});
  // The child's offset (1, 0, 0) is scaled to (2, 0, 0), turned by 90 degrees to (0, 2, 0) and
  // moved by the parent's (0, 2, 0), which gives (0, 4, 0).
  ExpectNear4(child->GlobalTransform().TranslationPart(), {0, 4, 0, 1});
  ExpectNear4(child->GlobalTransform().ScalingPart(), {2, 2, 2, 1});
}

TEST_F(ObjectModel, TenThousandDeepChainIsWalkedWithoutRecursion) {
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  KFbxNode* parent = scene->Root();
  std::vector<KFbxNode*> chain;
  for (int i = 0; i < 10000; ++i) {
    // The nodes form one chain, with one attribute and a shift of 1 along X apiece. At this depth,
    // a walk that calls itself for the next level risks exhausting the stack.
    KFbxNode* node = Node("bone");
    node->SetNodeAttribute(m->CreateObject<KFbxSkeleton>(""));
    node->SetLocalTranslation({1, 0, 0, 1});
    parent->AddChild(node);
    parent = node;
  }
  // The 10000 chain nodes plus the root and the switcher.
  EXPECT_EQ(scene->NodeCount(), 10002);
  EXPECT_EQ(scene->Root()->ChildCount(true), 10000);
  // The last node adds up 10000 shifts of 1. The transform has to go through all its ancestors, so
  // this covers the walk upwards as well.
  EXPECT_NEAR(parent->GlobalTransform().TranslationPart()[0], 10000, 1e-6);
  scene->DestroyObject(true);
}

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

TEST_F(ObjectModel, CameraSettersClamp) {
  KFbxCamera* c = m->CreateObject<KFbxCamera>("");
  EXPECT_EQ(c->Number("FocalLength"), 0);  // first reset: film values still zero
  // The angle is kept within 1 to 179 degrees: a value outside is moved to the nearer end, not
  // refused.
  c->SetFieldOfView(0.5);
  EXPECT_EQ(c->Number("FieldOfView"), 1);
  c->SetFieldOfView(200);
  EXPECT_EQ(c->Number("FieldOfView"), 179);
  c->SetNearPlane(0);
  EXPECT_EQ(c->Number("NearPlane"), 0.001);
  c->SetFarPlane(1000000);
  EXPECT_EQ(c->Number("FarPlane"), 600000);
  c->SetNearPlane(10);
  c->SetFarPlane(4000);
  // The planes push each other so that near does not pass far. Moving near to 5000 lifts far from
  // 4000 to 5000, and below, moving far to 5 pulls near down from 10 to 5.
  c->SetNearPlane(5000);
  EXPECT_EQ(c->Number("FarPlane"), 5000);
  c->SetNearPlane(10);
  c->SetFarPlane(5);
  EXPECT_EQ(c->Number("NearPlane"), 5);
  // A zero angle would mean dividing by the tangent of zero, so the answer is defined as 0.
  EXPECT_EQ(c->ComputeFocalLength(0), 0);
  // The number equals 25.4 * (0.612 / 2) / tan(20 degrees), where 0.612 is also the divisor in the
  // aspect ratio check below.
  EXPECT_NEAR(c->ComputeFocalLength(40), 21.3544934949691, 1e-12);
  c->SetPosition({1, 2, 3, 1});
  // This camera sits on no node, and its position still reads as zero after the call. The default
  // cameras, which do sit on nodes, report theirs in the next test.
  EXPECT_EQ(c->Position(), (Double3{0, 0, 0}));
  for (int format : {0, 12}) {
    // The width is set again in both passes to show that neither format number replaces it, while
    // the ratio agrees with the new width.
    c->FindProperty("FilmWidth").Set(1.0);
    c->SetApertureFormat(format);
    EXPECT_EQ(c->Integer("FilmFormatIndex"), 0);
    EXPECT_EQ(c->Number("FilmWidth"), 1.0);
    EXPECT_EQ(c->Number("FilmAspectRatio"), 1.0 / 0.612);
  }
  c->SetApertureFormat(7);
  EXPECT_EQ(c->Number("FilmSqueezeRatio"), 2);
  EXPECT_EQ(c->PropertyCount(), 67);
}

TEST_F(ObjectModel, ProducerCamerasAreResetFromTheirTable) {
  KFbxScene* scene = m->CreateObject<KFbxScene>("");
  const GlobalCameraSettings& cams = scene->CameraSettings();
  EXPECT_EQ(cams.DefaultCameraName(), "Producer Perspective");
  // The index picks the camera: 0 is the perspective one, 6 the left one. Reordering the table
  // would break these checks and any caller that uses the numbers.
  KFbxCamera* perspective = cams.ProducerCameraAt(0);
  KFbxCamera* left = cams.ProducerCameraAt(6);
  EXPECT_EQ(perspective->Position(), (Double3{0, 71.3, 287.5}));
  EXPECT_EQ(left->Position(), (Double3{-4000, 0, 0}));
  EXPECT_EQ(cams.ProducerCameraAt(2)->UpVector(), (Double4{0, 0, -1, 1}));
  EXPECT_EQ(left->Integer("CameraProjectionType"), 1);
  EXPECT_EQ(left->Number("NearPlane"), 1);
  EXPECT_EQ(left->Number("FarPlane"), 30000);
  // The same value that ComputeFocalLength gives for 40 degrees, so the film size must be in place
  // before the focal length is derived.
  EXPECT_NEAR(left->Number("FocalLength"), 21.3544934949691, 1e-12);
  EXPECT_EQ(cams.ProducerNodeAt(6)->MultiTake(), 0);
  EXPECT_FLOAT_EQ(cams.ProducerNodeAt(0)->DefaultTakeNode()->CurveAt("FieldOfView")->DefaultValue(), 40.0f);
  // The third component of a colour is addressed as Z, like that of a vector.
  EXPECT_NE(cams.ProducerNodeAt(0)->DefaultTakeNode()->CurveAt("BackgroundColor", "Z"), nullptr);
}

}  // namespace
}  // namespace rigloft
