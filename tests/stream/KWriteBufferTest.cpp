// The write buffer: patches inside the block, before it and across its
// start give the bytes a write-through stream would.
#include <gtest/gtest.h>

#include <string>

#include "stream/KWriteBuffer.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

TEST(KWriteBufferTest, PatchesLandWhereverTheBytesAre) {
  const std::string path = test::TempPath("buffer.bin");
  KChainedFile file;
  ASSERT_TRUE(file.Open(path, "w+b"));
  KWriteBuffer buffer;
  buffer.Attach(&file);
  const size_t n = KWriteBuffer::kCapacity;
  std::string expected(n - 5, 'a');
  buffer.Append(expected.data(), expected.size());
  buffer.Append("0123456789", 10);  // does not fit: the block goes to the file first
  expected += "0123456789";
  EXPECT_EQ(buffer.Offset(), expected.size());
  buffer.Patch(n - 8, "XYZxyz", 6);  // 3 bytes in the file, 3 in the block
  expected.replace(n - 8, 6, "XYZxyz");
  buffer.Patch(10, "pq", 2);  // wholly in the file
  expected.replace(10, 2, "pq");
  buffer.Patch(n + 2, "!", 1);  // wholly in the block
  expected.replace(n + 2, 1, "!");
  const std::string big(3 * n, 'b');  // larger than the block: written straight
  buffer.Append(big.data(), big.size());
  expected += big;
  buffer.Patch(n + 4, "#", 1);
  expected.replace(n + 4, 1, "#");
  buffer.AppendByte('z');
  expected += 'z';
  EXPECT_TRUE(buffer.Detach());
  EXPECT_FALSE(buffer.Failed());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(test::ReadBytes(path), expected);
}

}  // namespace
}  // namespace rigloft
