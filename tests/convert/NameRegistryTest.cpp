/*
 * Pins the numbering of NameRegistry: a first request gets the name unchanged, repeats get a
 * counter suffix, and a candidate already handed out is passed over.
 */
#include "convert/NameRegistry.h"

#include <gtest/gtest.h>

namespace rigloft {
namespace {

TEST(NameRegistry, NumbersRepeatedNamesFromOne) {
  NameRegistry names;
  EXPECT_EQ(names.MakeUniqueName("A"), "A");
  EXPECT_EQ(names.MakeUniqueName("A"), "A_1");
  EXPECT_EQ(names.MakeUniqueName("A"), "A_2");
  EXPECT_EQ(names.MakeUniqueName("a"), "a");  // case-sensitive
  EXPECT_EQ(names.MakeUniqueName(""), "");
  EXPECT_EQ(names.MakeUniqueName(""), "_1");
}

TEST(NameRegistry, SkipsCandidatesGivenAsPlainNames) {
  NameRegistry names;
  EXPECT_EQ(names.MakeUniqueName("Default"), "Default");
  EXPECT_EQ(names.MakeUniqueName("Default_1"), "Default_1");
  // Default_1 went to the plain request above, so the next free number is 2.
  EXPECT_EQ(names.MakeUniqueName("Default"), "Default_2");
  // A suffixed name requested later takes its own suffix chain.
  EXPECT_EQ(names.MakeUniqueName("Default_2"), "Default_2_1");
  EXPECT_EQ(names.MakeUniqueName("Default"), "Default_3");
}

TEST(NameRegistry, ThousandsOfEqualNamesStayDistinctAndInOrder) {
  NameRegistry names;
  EXPECT_EQ(names.MakeUniqueName("bone"), "bone");
  // ASSERT stops at the first mismatch instead of reporting thousands of them.
  for (int i = 1; i < 20000; ++i) ASSERT_EQ(names.MakeUniqueName("bone"), "bone_" + std::to_string(i));
  EXPECT_EQ(names.Size(), 20000u);
}

}  // namespace
}  // namespace rigloft
