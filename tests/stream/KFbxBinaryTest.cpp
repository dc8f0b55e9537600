// Byte layout of the binary container: records, blocks, namespaces, section
// ends and the header, read back with literal expectations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "stream/FbxFooterCode.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

using test::LE32;
using test::LE64;
using test::U32At;

// The tests open their own KFbx, as several need more than one file or special header data. The
// pinned clock makes FileId, FooterCode and the time records predictable.
class KFbxBinaryTest : public test::PinnedClockTest {};

// Offset of the first document record: right after the "Creator" record that
// ends section 0's identification records.
size_t FirstDocumentOffset(const std::string& path) {
  FbxRecord root;
  FbxReader reader;
  EXPECT_TRUE(reader.ReadTree(path, root)) << reader.Error();
  // The walk covers top-level records, so the Creator inside FBXHeaderExtension does not count.
  // The record after the first match begins the document. The result is 0 when there is none, an
  // offset no record can have, because the file header takes the first 27 bytes.
  size_t creators = 0;
  for (size_t i = 0; i < root.children.size(); ++i) {
    if (root.children[i].name == "Creator" && ++creators == 1) {
      return i + 1 < root.children.size() ? static_cast<size_t>(root.children[i + 1].position) : 0;
    }
  }
  return 0;
}

std::string Header(uint32_t version) {
  // The result is 20 + 3 + 4 = 27 bytes long. The three-byte piece needs its explicit length,
  // since it starts with a zero byte that would end a plain C string.
  return "\x4B\x61\x79\x64\x61\x72\x61\x20\x46\x42\x58\x20\x42\x69\x6E\x61\x72\x79\x20\x20" +
         std::string("\x00\x1A\x00", 3) + LE32(version);
}

TEST_F(KFbxBinaryTest, HeaderVersionFollowsTheRequestedVersion) {
  // A request for 5800 puts 3000 in the file header but keeps 5800 in the FBXVersion record and in
  // the section end. Requests for 7000 and 0 fall back to 6100 in all three places.
  const struct {
    int requested;
    uint32_t header;
    int fbxVersion;
  } cases[] = {{6100, 6100, 6100}, {5800, 3000, 5800}, {7000, 6100, 6100}, {0, 6100, 6100}};
  for (const auto& c : cases) {
    const std::string path = test::TempPath(std::to_string(c.requested) + ".fbx");
    KFbxHeaderData header;
    header.version = c.requested;
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(path, true, false, &header));
    ASSERT_TRUE(fbx.CloseFile());
    const std::string bytes = test::ReadBytes(path);
    EXPECT_EQ(bytes.substr(0, 27), Header(c.header)) << c.requested;
    FbxRecord root;
    FbxReader reader;
    const FbxReadOptions strict = FbxReadOptions::Strict();
    ASSERT_TRUE(reader.ReadTree(path, root, strict)) << reader.Error();
    EXPECT_EQ(root.children[0].Find("FBXVersion")->values[0].integer, c.fbxVersion);
    // The section version sits before the 120 zeros and the 16-byte signature.
    EXPECT_EQ(U32At(bytes, bytes.size() - 140), static_cast<uint32_t>(c.fbxVersion));
  }
}

TEST_F(KFbxBinaryTest, EmptyDocumentHasHeaderExtensionIdentificationAndFullSectionEnd) {
  const std::string path = test::TempPath("empty.fbx");
  KFbx fbx;
  ASSERT_TRUE(fbx.OpenForWriting(path, true));
  // No FinishSection call comes before this, so CloseFile must end the open section itself; the
  // checks on the section end below depend on that.
  ASSERT_TRUE(fbx.CloseFile());

  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path, root)) << reader.Error();
  ASSERT_EQ(root.children.size(), 4u);
  const FbxRecord& ext = root.children[0];
  EXPECT_EQ(ext.name, "FBXHeaderExtension");
  // The first record follows the 27-byte file header without a gap.
  EXPECT_EQ(ext.position, 27u);
  EXPECT_TRUE(ext.values.empty());
  std::string names;
  // Joining the names checks their order and their number in one comparison.
  for (const FbxRecord& child : ext.children) names += child.name + ",";
  EXPECT_EQ(names, "FBXHeaderVersion,FBXVersion,EncryptionType,CreationTimeStamp,Creator,OtherFlags,");
  EXPECT_EQ(ext.Find("FBXHeaderVersion")->values[0].integer, 1003);
  EXPECT_EQ(ext.Find("EncryptionType")->values[0].integer, 0);
  const FbxRecord* stamp = ext.Find("CreationTimeStamp");
  std::string stampText;
  for (const FbxRecord& field : stamp->children)
    stampText += field.name + "=" + std::to_string(field.values[0].integer) + " ";
  EXPECT_EQ(stampText, "Version=1000 Year=2026 Month=12 Day=13 Hour=18 Minute=45 Second=30 Millisecond=123 ");
  EXPECT_EQ(ext.Find("Creator")->values[0].bytes, "Rigloft FBX Writer build 20070228");
  EXPECT_EQ(ext.Find("OtherFlags")->children.at(0).name, "FlagPLE");

  EXPECT_EQ(root.children[1].name, "FileId");
  ASSERT_EQ(root.children[1].values.at(0).type, 'R');
  // The expected bytes are computed from the pinned time, so this proves where the id is stored
  // and which time it is made from, not that the computation is right.
  const FbxCode16 id = FbxMakeFileId(test::kPinnedTime);
  EXPECT_EQ(root.children[1].values[0].bytes, std::string(id.begin(), id.end()));
  EXPECT_EQ(root.children[2].name, "CreationTime");
  EXPECT_EQ(root.children[2].values.at(0).bytes, "2026-12-13 18:45:30:123");
  EXPECT_EQ(root.children[3].name, "Creator");

  // Section end: null record, FooterCode, padding, distance 0, version, 120 zeros, signature.
  const std::string bytes = test::ReadBytes(path);
  // A record starts with the absolute offset of its end, so the first four bytes of the last
  // record lead to the null record.
  const size_t nullAt = U32At(bytes, static_cast<size_t>(root.children[3].position));
  // A null record is a record header with nothing in it: three four-byte fields and the name
  // length byte, 13 bytes of zero.
  EXPECT_EQ(bytes.substr(nullAt, 13), std::string(13, '\0'));
  const FbxCode16 footer = FbxMakeFooterCode(test::kPinnedTime);
  EXPECT_EQ(bytes.substr(nullAt + 13, 16), std::string(footer.begin(), footer.end()));
  const size_t q = nullAt + 29;
  // The padding runs from 1 to 16 bytes and is never empty: q % 16 = 5 gives 11, and q % 16 = 0
  // gives 16. What follows it thus starts on a multiple of 16.
  const size_t padding = 16 - q % 16;
  EXPECT_EQ(bytes.substr(q, padding), std::string(padding, '\0'));
  // No length is passed to substr, so the comparison runs to the end of the file and a stray byte
  // after the signature fails it. The tail is 4 + 4 + 120 + 16 = 144 bytes.
  EXPECT_EQ(bytes.substr(q + padding), LE32(0) + LE32(6100) + std::string(120, '\0') +
                                           std::string(kFbxSectionSignature.begin(), kFbxSectionSignature.end()));
}

TEST_F(KFbxBinaryTest, RecordsBlocksAndNamespaceTextsHaveTheirExactBytes) {
  const std::string path = test::TempPath("records.fbx");
  KFbx fbx;
  ASSERT_TRUE(fbx.OpenForWriting(path, true));
  fbx.BeginRecord("A");
  fbx.WriteInt(7);
  fbx.WriteChar('x');
  fbx.EndRecord();
  fbx.BeginRecord("B");
  // A block that was opened gets its null record even with nothing inside. Record C further down
  // opens no block and gets none.
  fbx.BeginBlock();
  fbx.EndBlock();
  fbx.EndRecord();
  fbx.BeginRecord("N");
  // The three texts cover a namespace without a name, a name without a namespace, and both
  // together.
  fbx.WriteString("Model::");
  fbx.WriteString("::X");
  fbx.WriteString("Model::Camera Switcher");
  fbx.EndRecord();
  fbx.BeginRecord("V");
  fbx.WriteInt64(-2);
  fbx.WriteFloat(1.5f);
  fbx.WriteDouble(0.25);
  fbx.WriteRaw("\x01\x02", 2);
  fbx.WriteTime(KTime(46186158000));
  fbx.BeginBlock();
  fbx.BeginRecord("C");
  fbx.EndRecord();
  fbx.EndBlock();
  fbx.EndRecord();
  ASSERT_TRUE(fbx.CloseFile());

  const std::string bytes = test::ReadBytes(path);
  // Record headers store offsets from the start of the file, so the expected end offsets are all
  // built from x.
  const uint32_t x = static_cast<uint32_t>(FirstDocumentOffset(path));
  // FirstDocumentOffset returns 0 when it finds nothing; stopping here avoids a long byte mismatch
  // that would hide the cause.
  ASSERT_GT(x, 27u);
  std::string expected;
  // A: values and no block; the end offset is right after the last value.
  expected += LE32(x + 21) + LE32(2) + LE32(7) +
              "\x01"
              "A" +
              "I" + LE32(7) + "Cx";
  // B: an empty block ends 13 bytes (its null record) after the name.
  expected += LE32(x + 21 + 14 + 13) + LE32(0) + LE32(0) +
              "\x01"
              "B" +
              std::string(13, '\0');
  // N: namespace texts are stored reordered with 0x00 0x01, same length.
  const uint32_t n = x + 48;
  // Each text costs a type letter, a four-byte length and its characters: 5 + 7, 5 + 3 and 5 + 22.
  // The start at x + 48 comes from 21 bytes for A and 14 + 13 for B.
  const uint32_t nList = 12 + 8 + 27;
  expected += LE32(n + 14 + nList) + LE32(3) + LE32(nList) +
              "\x01"
              "N";
  // The part after the double colon goes first, then the two separator bytes, then the namespace.
  // "Model::" has nothing after its colons, so the separator leads here; "::X" has no namespace,
  // so there it comes last. Two bytes stand in for two colons, which keeps the length.
  expected += "S" + LE32(7) + std::string("\x00\x01", 2) + "Model";
  expected += "S" + LE32(3) + "X" + std::string("\x00\x01", 2);
  expected += "S" + LE32(22) + "Camera Switcher" + std::string("\x00\x01", 2) + "Model";
  // V: every other kind, then a block with one value-less child.
  const uint32_t v = n + 14 + nList;
  // L and D values take 1 + 8 bytes, F takes 1 + 4, R takes 1 + 4 + 2, and the time is stored as
  // one more L: 39 bytes in all.
  const uint32_t vList = 9 + 5 + 9 + 7 + 9;
  const uint32_t c = v + 14 + vList;
  // The end offset takes in the block: 14 bytes for child C and 13 for the block's null record.
  // The value list length leaves the block out, so a reader can tell where the values stop and the
  // children begin.
  expected += LE32(c + 14 + 13) + LE32(5) + LE32(vList) +
              "\x01"
              "V";
  // The floating-point values are stored as their IEEE bits: 0x3FC00000 is 1.5 as a float and
  // 0x3FD0000000000000 is 0.25 as a double. Minus two is stored in two's complement.
  expected += "L" + LE64(static_cast<uint64_t>(-2)) + "F" + LE32(0x3FC00000) + "D" + LE64(0x3FD0000000000000ull);
  expected += "R" + LE32(2) + "\x01\x02" + "L" + LE64(46186158000ull);
  // C ends right after its name. The zeros behind it close V's block and do not belong to C.
  expected += LE32(c + 14) + LE32(0) + LE32(0) +
              "\x01"
              "C" +
              std::string(13, '\0');
  // The top level's null record closes the section.
  expected += std::string(13, '\0');
  EXPECT_EQ(bytes.substr(x, expected.size()), expected);
}

TEST_F(KFbxBinaryTest, PaddingIsSixteenZeroBytesWhenAlreadyAligned) {
  bool sawAligned = false;
  // Sixteen successive payload lengths take q through each remainder of 16 once, so one of the
  // files meets the aligned case wherever the document starts.
  for (size_t k = 0; k < 16; ++k) {
    const std::string path = test::TempPath(std::to_string(k) + ".fbx");
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(path, true));
    fbx.BeginRecord("P");
    fbx.WriteRaw(std::string(k, '\x7F').data(), k);
    fbx.EndRecord();
    ASSERT_TRUE(fbx.CloseFile());
    const std::string bytes = test::ReadBytes(path);
    const size_t x = FirstDocumentOffset(path);
    // From x on come 14 bytes of header and name, 5 for the letter R and its length, k raw bytes,
    // 13 for the top level's null record and 16 for the FooterCode.
    const size_t q = x + 14 + 5 + k + 13 + 16;  // after the FooterCode
    const size_t padding = 16 - q % 16;
    if (q % 16 == 0) {
      sawAligned = true;
      EXPECT_EQ(padding, 16u);
    }
    // Behind the padding lie the distance, the version, 120 zeros and the signature, 144 bytes
    // together.
    EXPECT_EQ(bytes.size(), q + padding + 144) << k;
    EXPECT_EQ(bytes.substr(q, padding), std::string(padding, '\0')) << k;
    EXPECT_EQ(U32At(bytes, q + padding), 0u) << k;
    EXPECT_EQ(U32At(bytes, q + padding + 4), 6100u) << k;
  }
  // Without this check the loop could pass without ever having met q % 16 == 0, if the layout in
  // front of the record changed its length.
  EXPECT_TRUE(sawAligned);
}

TEST_F(KFbxBinaryTest, SecondSectionRepeatsIdentificationAndMeasuresItsDistance) {
  const std::string one = test::TempPath("one.fbx");
  const std::string two = test::TempPath("two.fbx");
  for (const std::string* path : {&one, &two}) {
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(*path, true));
    // Both files get the same first section, so one.fbx gives the exact length at which the second
    // section of two.fbx begins.
    fbx.WriteStringRecord("Doc", "x");
    ASSERT_TRUE(fbx.FinishSection());
    EXPECT_FALSE(fbx.FinishSection());  // no section open any more
    if (path == &two) {
      ASSERT_TRUE(fbx.BeginSection());
      EXPECT_FALSE(fbx.BeginSection());  // one is open
      fbx.BeginRecord("Summary");
      fbx.BeginBlock();
      fbx.EndBlock();
      fbx.EndRecord();
    }
    // For one.fbx no section is open at this point, so closing must succeed without adding another
    // section end; otherwise the prefix comparison below would fail.
    ASSERT_TRUE(fbx.CloseFile());
  }
  const std::string first = test::ReadBytes(one);
  const std::string both = test::ReadBytes(two);
  ASSERT_GT(both.size(), first.size());
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(U32At(first, first.size() - 144), 0u);
  // The distance field sits 144 bytes before the end of the file. It holds the number of bytes
  // from the start of its own section, here first.size(), up to the field itself. The first
  // section stores 0 instead.
  EXPECT_EQ(U32At(both, both.size() - 144), both.size() - 144 - first.size());

  FbxRecord root;
  FbxReader reader;
  const FbxReadOptions strict = FbxReadOptions::Strict();
  ASSERT_TRUE(reader.ReadTree(two, root, strict)) << reader.Error();
  EXPECT_EQ(reader.SectionCount(), 2);
  std::string names;
  for (const FbxRecord& r : root.children) names += r.name + ",";
  // The second section repeats FileId, CreationTime and Creator, but not FBXHeaderExtension.
  EXPECT_EQ(names, "FBXHeaderExtension,FileId,CreationTime,Creator,Doc,FileId,CreationTime,Creator,Summary,");
}

TEST_F(KFbxBinaryTest, PathsGetTheFbxExtensionUnlessFbxOrTmp) {
  // Case does not matter for a known extension, so a.FBX keeps its name. Any other extension is
  // kept and .fbx is added behind it, not put in its place.
  const struct {
    const char* given;
    const char* opened;
  } cases[] = {{"a.FBX", "a.FBX"}, {"b.tmp", "b.tmp"}, {"c.txt", "c.txt.fbx"}, {"d", "d.fbx"}};
  for (const auto& c : cases) {
    // TempPath("") serves as a plain prefix here. It may hold characters after the last slash, and
    // those belong to the expected FileName as well.
    const std::string base = test::TempPath("");
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(base + c.given, true));
    EXPECT_EQ(fbx.FullPath(), base + c.opened);
    EXPECT_EQ(fbx.FileName(), base.substr(base.rfind('/') + 1) + c.opened);
    EXPECT_EQ(fbx.Directory(), base.substr(0, base.rfind('/')));
    ASSERT_TRUE(fbx.CloseFile());
    // Reading through the expected name proves that the file on disk has it, not just the reported
    // path.
    EXPECT_FALSE(test::ReadBytes(base + c.opened).empty());
  }
}

TEST_F(KFbxBinaryTest, CameraResolutionIsWrittenOnlyWithAMode) {
  for (const char* mode : {"", "Fixed"}) {
    const std::string path = test::TempPath(std::string(mode) + "cam.fbx");
    KFbxHeaderData header;
    // The flag alone is not enough: with an empty mode the record is left out, although the camera
    // name and the size are set.
    header.hasCameraResolution = true;
    header.cameraName = "Producer Perspective";
    header.resolutionMode = mode;
    header.width = 640;
    header.height = 480;
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(path, true, false, &header));
    ASSERT_TRUE(fbx.CloseFile());
    FbxRecord root;
    FbxReader reader;
    ASSERT_TRUE(reader.ReadTree(path, root)) << reader.Error();
    const FbxRecord* res = root.children[0].Find("CurrentCameraResolution");
    if (*mode == '\0') {
      EXPECT_EQ(res, nullptr);
      // There is no record to look into in this case, so the checks below must be skipped.
      continue;
    }
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(res->children.size(), 4u);
    EXPECT_EQ(res->children[0].values[0].bytes, "Producer Perspective");
    EXPECT_EQ(res->children[1].values[0].bytes, "Fixed");
    EXPECT_EQ(res->children[2].values[0].number, 640.0);
    EXPECT_EQ(res->children[3].values[0].number, 480.0);
    // Index 3 comes right after FBXHeaderVersion, FBXVersion and EncryptionType.
    EXPECT_EQ(root.children[0].children[3].name, "CurrentCameraResolution");  // before the time stamp
  }
}

TEST_F(KFbxBinaryTest, EmbeddedFilesAreStoredOncePerDocument) {
  const std::string data = test::TempPath("data.bin");
  std::string content(600000, '\0');
  // As 7 is odd, i * 7 passes through all 256 byte values before it repeats, zero and line ends
  // included. Stopping at a zero byte or converting line ends would therefore show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  test::WriteBytes(data, content);
  const std::string path = test::TempPath("embed.fbx");
  KFbx fbx;
  ASSERT_TRUE(fbx.OpenForWriting(path, true));
  fbx.BeginRecord("Content");
  EXPECT_TRUE(fbx.WriteFileContents(data));
  EXPECT_TRUE(fbx.WriteFileContents(data));  // already stored: nothing more
  // A missing file gives false but latches no error, so the record and the file can still be
  // finished; the kNone check after closing depends on it.
  EXPECT_FALSE(fbx.WriteFileContents(test::TempPath("missing.bin")));
  fbx.EndRecord();
  ASSERT_TRUE(fbx.CloseFile());
  EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kNone);
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path, root)) << reader.Error();
  const FbxRecord* record = root.Find("Content");
  ASSERT_NE(record, nullptr);
  // One value shows that neither the repeated call nor the failed one added anything to the
  // record.
  ASSERT_EQ(record->values.size(), 1u);
  EXPECT_EQ(record->values[0].type, 'R');
  EXPECT_EQ(record->values[0].bytes, content);
}

}  // namespace
}  // namespace rigloft

namespace rigloft {
namespace {

TEST_F(KFbxBinaryTest, RecordsLargerThanTheWriteBufferArePatchedInTheFile) {
  const std::string path = test::TempPath("large.fbx");
  KFbx fbx;
  ASSERT_TRUE(fbx.OpenForWriting(path, true));
  fbx.BeginRecord("Outer");
  fbx.WriteInt(1);
  fbx.BeginBlock();
  fbx.BeginRecord("Vertices");
  // A record's end offset, value count and list length are known only once its values are written.
  // This list takes 100000 * 9 = 900000 bytes, so the header in front of it has to be filled in
  // long after it was laid down.
  for (int i = 0; i < 100000; ++i) fbx.WriteDouble(i);
  fbx.EndRecord();
  // A record behind the large one shows that writing goes on at the end of the file after the
  // header was filled in, not at the place of the change.
  fbx.BeginRecord("Tail");
  fbx.EndRecord();
  fbx.EndBlock();
  fbx.EndRecord();
  ASSERT_TRUE(fbx.CloseFile());
  FbxRecord root;
  FbxReader reader;
  const FbxReadOptions strict = FbxReadOptions::Strict();
  ASSERT_TRUE(reader.ReadTree(path, root, strict)) << reader.Error();
  const FbxRecord* outer = root.Find("Outer");
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->children.size(), 2u);
  EXPECT_EQ(outer->children[0].values.size(), 100000u);
  EXPECT_EQ(outer->children[0].values[99999].number, 99999.0);
  const std::string bytes = test::ReadBytes(path);
  const size_t start = static_cast<size_t>(outer->children[0].position);
  // The end lies 13 header bytes, 8 for the name Vertices and 900000 for the values after the
  // start.
  EXPECT_EQ(U32At(bytes, start), start + 13 + 8 + 900000);
  EXPECT_EQ(U32At(bytes, start + 4), 100000u);
  EXPECT_EQ(U32At(bytes, start + 8), 900000u);
}

TEST_F(KFbxBinaryTest, QuotedRecordNamesAreStoredWithoutQuotes) {
  const std::string path = test::TempPath("quoted.fbx");
  KFbx fbx;
  ASSERT_TRUE(fbx.OpenForWriting(path, true));
  // A leading quote is dropped, and a trailing one with it. A quote at the end alone stays in the
  // name, unlike in text, where such a name comes out properly quoted. A single quote leaves the
  // empty name.
  for (const char* name : {"\"both\"", "\"open", "close\"", "\""}) {
    fbx.BeginRecord(name);
    fbx.EndRecord();
  }
  ASSERT_TRUE(fbx.CloseFile());
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path, root)) << reader.Error();
  std::string names;
  // Index 4 skips FBXHeaderExtension, FileId, CreationTime and Creator. The brackets make an empty
  // name visible.
  for (size_t i = 4; i < root.children.size(); ++i) names += "[" + root.children[i].name + "]";
  EXPECT_EQ(names, "[both][open][close\"][]");
}

}  // namespace
}  // namespace rigloft

namespace rigloft {
namespace {

// The bulk value-list writes must give the very bytes of one call per value,
// in both encodings, across piece boundaries and after other values.
TEST_F(KFbxBinaryTest, BulkValueListsWriteTheBytesOfSingleValues) {
  // Long enough for text to be spelt in several parallel batches on any
  // number of helpers; texts of every length up to the longest a number
  // takes, so that line breaks fall anywhere.
  std::vector<int32_t> ints(600000);
  std::vector<double> doubles(ints.size());
  for (size_t i = 0; i < ints.size(); ++i) {
    // The product is cut to 32 bits, which scatters the values over both signs and many lengths.
    // INT32_MIN, at 11 characters the longest spelling of an int, comes at every 101st place.
    ints[i] = i % 101 == 0 ? INT32_MIN : static_cast<int32_t>(i * 2654435761u);
    // The power of ten runs from -20 to 20, so short and long spellings alternate. The value at
    // every 97th place needs all 17 digits, a sign and a three-digit exponent.
    doubles[i] = i % 97 == 0 ? -2.2250738585072014e-308
                             : static_cast<double>(ints[i]) / 7.0 * std::pow(10.0, static_cast<int>(i % 41) - 20);
  }
  struct Case {
    bool binary;
    int version;
  } cases[] = {{true, 6100}, {false, 6100}, {false, 7400}};
  for (const Case& c : cases) {
    const bool binary = c.binary;
    // Slot 0 holds the reference from the single-value run; slots 1 to 3 hold the bulk runs that
    // must equal it.
    std::string bytes[4];
    // One value at a time, then bulk on one thread, on two, and on as many
    // as a machine of 16 processors gives.
    const unsigned processors[] = {1, 1, 2, 16};
    for (int bulk = 0; bulk < 4; ++bulk) {
      platform::PinProcessorCount(processors[bulk]);
      const std::string path = test::TempPath(std::string(binary ? "bin" : "ascii") + std::to_string(bulk) + ".fbx");
      KFbxHeaderData header;
      header.version = c.version;
      KFbx fbx;
      ASSERT_TRUE(fbx.OpenForWriting(path, binary, false, &header));
      // A count of 0 checks that an empty bulk call writes nothing, not even a separator. The
      // other counts follow in the same file, so the lists begin at different offsets.
      for (size_t count : {size_t{0}, size_t{1}, size_t{2049}, size_t{5000}, ints.size()}) {
        fbx.BeginRecord("List");
        // With a text in front, the first bulk value is not the first of its record, so in text
        // mode it needs a separator and starts at a later column.
        fbx.WriteString("after a text");
        if (bulk) {
          fbx.WriteInts(ints.data(), count);
          fbx.WriteDoubles(doubles.data(), count);
        } else {
          for (size_t i = 0; i < count; ++i) fbx.WriteInt(ints[i]);
          for (size_t i = 0; i < count; ++i) fbx.WriteDouble(doubles[i]);
        }
        fbx.EndRecord();
      }
      ASSERT_TRUE(fbx.CloseFile());
      bytes[bulk] = test::ReadBytes(path);
    }
    // The 16 set for the last run must not carry over into later tests.
    platform::PinProcessorCount(0);
    // Comparing inside EXPECT_TRUE keeps megabytes of file content out of a failure message, where
    // EXPECT_EQ would print both sides.
    for (int bulk = 1; bulk < 4; ++bulk)
      EXPECT_TRUE(bytes[0] == bytes[bulk]) << (binary ? "binary " : "ASCII ") << c.version << ", run " << bulk;
    // Four equal files would also pass if the lists were missing from each of them.
    EXPECT_GT(bytes[0].size(), 900000u);  // the lists were written
  }
}

TEST_F(KFbxBinaryTest, BulkValuesOutsideARecordFailAsSingleOnesDo) {
  const double values[2] = {1, 2};
  for (bool bulk : {false, true}) {
    KFbx fbx;
    ASSERT_TRUE(fbx.OpenForWriting(test::TempPath("outside.fbx"), true));
    // No BeginRecord has been called. The bulk call must latch the same code as the single one,
    // and CloseFile must then report failure.
    if (bulk) {
      fbx.WriteDoubles(values, 2);
    } else {
      fbx.WriteDouble(values[0]);
    }
    EXPECT_EQ(fbx.LastErrorCode(), ErrorCode::kInvalidData) << bulk;
    EXPECT_FALSE(fbx.CloseFile());
  }
}

}  // namespace
}  // namespace rigloft
