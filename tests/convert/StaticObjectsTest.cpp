// Which host objects become static meshes: the document's objects as the
// fake host functions below answer them (visibility, faces, an object tree,
// null slots), against the rule users expect of the modeller's own export:
// what the modeller shows, minus what the skins hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "convert/ObjectMesh.h"
#include "hostapi/HostFunctions.h"

namespace rigloft {
namespace {

struct FakeObject {
  bool visible = true;
  int parent = -1;  // index, -1 at the top
  int faces = 1;
  bool null = false;  // the slot answers no object
};
std::vector<FakeObject> gObjects;
int gCountOverride = -2;  // answered instead of the size unless -2
int64_t gParentCalls = 0;

// Handles are indices + 1; 0 is no object.
MQObject HandleOf(int index) { return reinterpret_cast<MQObject>(static_cast<uintptr_t>(index + 1)); }
int IndexOf(MQObject o) { return static_cast<int>(reinterpret_cast<uintptr_t>(o)) - 1; }

int MQ_CALL ObjectCount(MQDocument) {
  return gCountOverride != -2 ? gCountOverride : static_cast<int>(gObjects.size());
}
MQObject MQ_CALL Object(MQDocument, int index) {
  if (index < 0 || static_cast<size_t>(index) >= gObjects.size() || gObjects[static_cast<size_t>(index)].null)
    return nullptr;
  return HandleOf(index);
}
MQObject MQ_CALL Parent(MQDocument, MQObject o) {
  ++gParentCalls;
  const int parent = gObjects.at(static_cast<size_t>(IndexOf(o))).parent;
  return parent < 0 ? nullptr : HandleOf(parent);
}
uint32_t MQ_CALL Visible(MQObject o) { return gObjects.at(static_cast<size_t>(IndexOf(o))).visible ? 1 : 0; }
int MQ_CALL FaceCount(MQObject o) { return gObjects.at(static_cast<size_t>(IndexOf(o))).faces; }

class StaticObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostfn::MQDoc_GetObjectCount = ObjectCount;
    hostfn::MQDoc_GetObject = Object;
    hostfn::MQDoc_GetParentObject = Parent;
    hostfn::MQObj_GetVisible = Visible;
    hostfn::MQObj_GetFaceCount = FaceCount;
    gObjects.clear();
    gCountOverride = -2;
    gParentCalls = 0;
  }
  void TearDown() override { hostfn::ResetHostFunctions(); }

  static std::vector<int> Chosen(const std::vector<int>& skinned = {}) {
    std::unordered_set<uint64_t> skins;
    for (int i : skinned) skins.insert(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(HandleOf(i))));
    std::vector<int> out;
    for (MQObject o : StaticObjects(nullptr, skins)) out.push_back(IndexOf(o));
    return out;
  }
};

TEST_F(StaticObjectsTest, WhatTheModellerShowsInItsOrderMinusTheSkins) {
  const struct {
    const char* what;
    std::vector<FakeObject> objects;
    std::vector<int> skinned;
    std::vector<int> chosen;
  } cases[] = {
      {"every visible object, in order", {{}, {}, {}}, {}, {0, 1, 2}},
      {"a hidden object", {{}, {false}, {}}, {}, {0, 2}},
      {"objects a skin names", {{}, {}, {}}, {2, 0}, {1}},
      {"objects without faces", {{true, -1, 0}, {}, {true, -1, -3}}, {}, {1}},
      {"null slots", {{}, {true, -1, 1, true}, {}}, {}, {0, 2}},
      {"a hidden parent hides its children and theirs", {{false}, {true, 0}, {true, 1}, {}}, {}, {3}},
      {"a hidden child leaves its parent shown", {{}, {false, 0}, {true, 1}}, {}, {0}},
      {"a parent after its children", {{true, 2}, {true, 0}, {false}}, {}, {}},
      {"a skinned parent still shows its children", {{}, {true, 0}}, {0}, {1}},
      {"a face-less parent still shows its children", {{true, -1, 0}, {true, 0}}, {}, {1}},
      {"a tree with a cycle, all visible", {{true, 1}, {true, 0}, {}}, {}, {0, 1, 2}},
      {"a tree with a cycle, one hidden", {{true, 1}, {false, 0}, {}}, {}, {2}},
      {"an object its own parent", {{true, 0}, {}}, {}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gObjects = c.objects;
    EXPECT_EQ(Chosen(c.skinned), c.chosen);
  }
}

TEST_F(StaticObjectsTest, ACountThatHoldsNoObjectGivesNone) {
  gObjects = {{}, {}};
  for (int count : {0, -1, -1000}) {
    gCountOverride = count;
    EXPECT_TRUE(Chosen().empty()) << count;
  }
  gCountOverride = 5;  // more than there are: the slots past the end answer none
  EXPECT_EQ(Chosen(), (std::vector<int>{0, 1}));
}

// A deep tree is walked once, not once per object: each object's parent is
// asked for at most once.
TEST_F(StaticObjectsTest, ADeepTreeCostsOneVisitPerObject) {
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) gObjects.push_back({true, i - 1});
  EXPECT_EQ(Chosen().size(), static_cast<size_t>(kDepth));
  EXPECT_LE(gParentCalls, kDepth);
  // The same tree listed from its deepest object up.
  gObjects.clear();
  for (int i = 0; i < kDepth; ++i) gObjects.push_back({true, i + 1 < kDepth ? i + 1 : -1});
  gParentCalls = 0;
  EXPECT_EQ(Chosen().size(), static_cast<size_t>(kDepth));
  EXPECT_LE(gParentCalls, kDepth);
}

}  // namespace
}  // namespace rigloft
