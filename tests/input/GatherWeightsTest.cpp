// The glTF reader's weight gathering on its own: JOINTS_n/WEIGHTS_n sets in,
// each vertex's bones and weights out, compared with values worked out by
// hand from the glTF rules (bones named twice add up, weights that are not
// positive are dropped, at most 4 bones a vertex, the largest kept, each list
// summing to 1).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "input/GltfConvert.h"

namespace rigloft::input::gltf {
namespace {

// One JOINTS_n/WEIGHTS_n pair as flat lists: entry 4 * v + k of both lists belongs to vertex v, so
// the two must be equally long.
struct Set {
  std::vector<uint32_t> joints;  // 4 a vertex
  std::vector<float> weights;    // 4 a vertex
};

// The order of a vertex's influences is part of the expectation, not just their values. The flag
// covers the whole result: one vertex that loses bones sets it.
struct Expected {
  std::vector<std::vector<std::pair<int, float>>> influences;  // (bone, weight) a vertex
  bool reduced;
};

struct Case {
  const char* name;
  size_t vertices;
  // Maps a joint number to a bone number. Several joints may share a bone: with {0, 1, 0}, joints
  // 0 and 2 both add to bone 0.
  std::vector<int> boneOfJoint;
  std::vector<Set> sets;
  Expected expected;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(GatherWeights, SetsBecomeEachVertexsBonesAndWeights) {
  // In the second case weights 3 and 1 on joints 0 and 1 become bones 2 and 0 with 0.75 and 0.25.
  // In the third, joint 7 has no bone but weight 0, so the weight must be tested before the joint
  // is looked up. In the last, 0.5, 0.3, 0.2 and 0.2 are kept, which sum to 1.2, so the largest
  // ends as about 0.417.
  const std::vector<Case> cases = {
      {"no sets: every vertex without weights", 2, {0, 1}, {}, {{{}, {}}, false}},
      {"one set, joints named through the skin's bones, weights scaled to sum 1",
       2,
       {2, 0, 1},
       {{{0, 1, 0, 0, 2, 0, 0, 0}, {3, 1, 0, 0, 2, 0, 0, 0}}},
       {{{{2, 0.75f}, {0, 0.25f}}, {{1, 1.0f}}}, false}},
      {"zero, negative and NaN weights are dropped, whatever joint they name",
       1,
       {0, 1, 2},
       {{{0, 1, 2, 7}, {0.5f, -1, kNaN, 0}}},
       {{{{0, 1.0f}}}, false}},
      {"a bone named twice adds up, in the place it was first named",
       1,
       {0, 1, 0},
       {{{0, 1, 2, 0}, {0.25f, 0.25f, 0.25f, 0.25f}}},
       {{{{0, 0.75f}, {1, 0.25f}}}, false}},
      {"two sets: the second's bones follow the first's; a bone in both adds up",
       1,
       {0, 1, 2, 3},
       {{{0, 1, 0, 0}, {0.4f, 0.2f, 0, 0}}, {{2, 0, 0, 0}, {0.2f, 0.2f, 0, 0}}},
       {{{{0, 0.6f}, {1, 0.2f}, {2, 0.2f}}}, false}},
      {"more than 4 bones: the 4 largest kept, the earlier of equal ones, then scaled",
       2,
       {0, 1, 2, 3, 4, 5},
       {{{0, 1, 2, 3, 0, 0, 0, 0}, {0.1f, 0.3f, 0.2f, 0.2f, 1, 0, 0, 0}},
        {{4, 5, 0, 0, 0, 0, 0, 0}, {0.2f, 0.5f, 0, 0, 0, 0, 0, 0}}},
       {{{{5, 0.5f / 1.2f}, {1, 0.3f / 1.2f}, {2, 0.2f / 1.2f}, {3, 0.2f / 1.2f}}, {{0, 1.0f}}}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> asked;
    const GatheredWeights got =
        GatherWeights(c.vertices, c.sets.size(), c.boneOfJoint,
                      [&](size_t set, std::vector<uint32_t>& joints, std::vector<float>& weights) {
                        // The callback hands over one set at a time and notes the request, so the
                        // test can also tell how often and in what order the sets are read.
                        asked.push_back(set);
                        joints = c.sets[set].joints;
                        weights = c.sets[set].weights;
                      });
    std::vector<size_t> everySet;
    for (size_t s = 0; s < c.sets.size(); ++s) everySet.push_back(s);
    EXPECT_EQ(asked, everySet) << "each set is read once, in order";
    EXPECT_EQ(got.reduced, c.expected.reduced);
    // A vertex without weights still needs its empty entry, as the list is indexed by vertex.
    ASSERT_EQ(got.influences.size(), c.vertices);
    for (size_t v = 0; v < c.vertices; ++v) {
      SCOPED_TRACE("vertex " + std::to_string(v));
      const auto& want = c.expected.influences[v];
      ASSERT_EQ(got.influences[v].size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.influences[v][i].bone, want[i].first) << "influence " << i;
        // A tolerance is needed because the scaled weights are rounded floats, such as 0.3 / 1.2.
        EXPECT_NEAR(got.influences[v][i].weight, want[i].second, 1e-6) << "influence " << i;
      }
    }
  }
}

}  // namespace
}  // namespace rigloft::input::gltf
