// A binary 7.4 document whose one array is a compressed stream that
// inflates to far more than its bytes (a gibibyte from about a megabyte):
// what a hostile or unlucky file holds. The document has our writer's frame
// and identification at the pinned time, so that everything but the array
// passes every check.
//
// The stream is made without ever holding the array: FbxDeflateBlocks
// compresses a few mebibytes of the repeating pattern in 1 MiB blocks, each
// primed with the 32 KiB before it and closed by a sync flush; every middle
// block then holds the very same bytes, so repeating one gives a valid
// stream of any length, and its Adler-32 is worked out in closed form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "stream/FbxFooterCode.h"
#include "stream/FbxZlib.h"
#include "tests/support/FbxBytes.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft::test {

// The Adler-32 of `size` bytes (a multiple of 8) that repeat the 8 bytes of
// pattern, with the last 8 replaced by last.
inline uint32_t RepeatedAdler32(const std::string& pattern, uint64_t size, const std::string& last) {
  constexpr uint64_t kMod = 65521;
  const uint64_t periods = size / 8;
  uint64_t a = 1, b = size % kMod;
  for (uint64_t j = 0; j < 8; ++j) {
    const uint64_t byte = static_cast<unsigned char>(pattern[j]);
    // Byte j of period k sits at i = 8k + j and counts size - i times in b.
    const uint64_t weight = (periods * (size - j) - 8 * (periods * (periods - 1) / 2)) % kMod;
    a = (a + periods % kMod * byte) % kMod;
    b = (b + weight * byte) % kMod;
  }
  for (uint64_t j = 0; j < 8; ++j) {
    const uint64_t from = static_cast<unsigned char>(pattern[j]), to = static_cast<unsigned char>(last[j]);
    a = (a + kMod * 256 + to - from) % kMod;
    b = (b + kMod * 256 * 8 + (8 - j) * to - (8 - j) * from) % kMod;
  }
  return static_cast<uint32_t>(b << 16 | a);
}

// A zlib stream of mebibytes (at least 3) MiB repeating the 8 bytes of
// pattern, its last 8 bytes last.
inline std::string RepeatedStream(const std::string& pattern, size_t mebibytes, const std::string& last) {
  constexpr size_t kBlock = kFbxDeflateBlock;
  std::string sample;
  for (size_t i = 0; i < 3 * kBlock / 8; ++i) sample += pattern;
  sample.replace(sample.size() - 8, 8, last);
  std::vector<std::string> pieces;
  EXPECT_TRUE(FbxDeflateBlocks(
      sample.data(), sample.size(), 0,
      [&](const unsigned char* bytes, size_t count) {
        pieces.emplace_back(reinterpret_cast<const char*>(bytes), count);
      },
      9));
  // The zlib header, three blocks and the checksum, which the closed form
  // must give back.
  EXPECT_EQ(pieces.size(), 5u);
  if (pieces.size() != 5) return std::string();
  const auto bigEndian = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  EXPECT_EQ(pieces[4], bigEndian(RepeatedAdler32(pattern, sample.size(), last)));
  std::string stream = pieces[0] + pieces[1];
  for (size_t i = 2; i < mebibytes; ++i) stream += pieces[2];
  stream += pieces[3] + bigEndian(RepeatedAdler32(pattern, uint64_t{mebibytes} * kBlock, last));
  return stream;
}

// The document: the header extension, identification, settings, one
// geometry whose "Vertices" is a 'd' array of mebibytes MiB compressed as
// stream, its connection, and the takes.
inline std::string HugeArrayDocument(const std::string& stream, size_t mebibytes) {
  const platform::LocalTime& t = kPinnedTime;
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  const std::string creator = "Rigloft FBX Writer build 20070228";
  const auto leaf = Leaf;
  const auto node = Node;
  const uint32_t elements = static_cast<uint32_t>(mebibytes * (kFbxDeflateBlock / 8));
  const std::string array = "d" + LE32(elements) + LE32(1) + LE32(static_cast<uint32_t>(stream.size())) + stream;
  const FbxCode16 fileId = FbxMakeFileId(t), footer = FbxMakeFooterCode(t);
  std::vector<BinaryRecord> records = {
      node("FBXHeaderExtension",
           {leaf("FBXHeaderVersion", IntValue(1003), 1), leaf("FBXVersion", IntValue(7400), 1),
            leaf("EncryptionType", IntValue(0), 1),
            node("CreationTimeStamp",
                 {leaf("Version", IntValue(1000), 1), leaf("Year", IntValue(t.year), 1),
                  leaf("Month", IntValue(t.month), 1), leaf("Day", IntValue(t.day), 1),
                  leaf("Hour", IntValue(t.hour), 1), leaf("Minute", IntValue(t.minute), 1),
                  leaf("Second", IntValue(t.second), 1), leaf("Millisecond", IntValue(t.millisecond), 1)}),
            leaf("Creator", TextValue(creator), 1)}),
      leaf("FileId", RawValue(std::string(fileId.begin(), fileId.end())), 1),
      leaf("CreationTime", TextValue(when), 1),
      leaf("Creator", TextValue(creator), 1),
      node("GlobalSettings", {leaf("Version", IntValue(1000), 1), node("Properties70", {})}),
      node("Documents",
           {leaf("Count", IntValue(1), 1), BinaryRecord{"Document",
                                                        LongValue(999) + TextValue("Scene") + TextValue("Scene"),
                                                        3,
                                                        {leaf("RootNode", LongValue(0), 1)},
                                                        true}}),
      node("References", {}),
      node("Definitions", {leaf("Version", IntValue(100), 1)}),
      node("Objects",
           {BinaryRecord{"Geometry",
                         LongValue(2000) + TextValue(std::string("Grid\0\1Geometry", 14)) + TextValue("Mesh"),
                         3,
                         {leaf("Vertices", array, 1)},
                         true}}),
      node("Connections", {leaf("C", TextValue("OO") + LongValue(2000) + LongValue(0), 3)}),
      node("Takes", {leaf("Current", TextValue(""), 1)}),
  };
  std::string bytes = BinaryHeader(7400);
  for (const BinaryRecord& r : records) bytes += EncodeRecord(r, bytes.size());
  bytes += std::string(13, '\0');
  bytes += std::string(footer.begin(), footer.end());
  bytes += std::string(16 - bytes.size() % 16, '\0');
  bytes += LE32(0) + LE32(7400) + std::string(120, '\0');
  bytes += std::string(kFbxSectionSignature.begin(), kFbxSectionSignature.end());
  return bytes;
}

}  // namespace rigloft::test
