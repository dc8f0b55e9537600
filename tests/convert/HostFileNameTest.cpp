/*
 * Feeds names in the host's code page to HostFileNameToUtf8 and checks both the UTF-8 it returns
 * and its refusal of input it cannot decode.
 */
#include "convert/FBXConverter.h"

#include <gtest/gtest.h>

namespace rigloft {
namespace {

TEST(HostFileName, GoesFromTheHostCodePageToUtf8) {
  struct Case {
    const char* host;
    const char* utf8;
  } cases[] = {
      {"C:\\out\\model.fbx", "C:\\out\\model.fbx"},
      {"C:\\\x83\x82\x83\x66\x83\x8b\\\x93\xfa\x96\x7b.fbx", "C:\\モデル\\日本.fbx"},
      {"", ""},  // the terminator alone still measures one character
  };
  for (const Case& c : cases) {
    std::string utf8 = "stale";
    ASSERT_TRUE(HostFileNameToUtf8(c.host, utf8)) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
  }
}

TEST(HostFileName, RefusesWhatTheCodePageCannotDecode) {
  std::string utf8 = "kept";
  // 0x81 opens a two-byte character, and here no second byte follows.
  EXPECT_FALSE(HostFileNameToUtf8("a\x81", utf8));
  EXPECT_FALSE(HostFileNameToUtf8(nullptr, utf8));
  EXPECT_EQ(utf8, "kept");
}

}  // namespace
}  // namespace rigloft
