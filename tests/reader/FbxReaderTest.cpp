// The reader: random record trees round-trip through writer and reader in
// both encodings; truncated and corrupted files give errors, never crashes.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reader/FbxReader.h"
#include "stream/FbxAsciiFormat.h"
#include "stream/FbxFooterCode.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

// All tests run on the pinned clock fixture. The identification test depends on it: it recomputes
// the file codes from test::kPinnedTime and searches for them in the written bytes.
class FbxReaderTest : public test::PinnedClockTest {};

// ---------------------------------------------------------------------------
// Random trees
// ---------------------------------------------------------------------------

class TreeMaker {
 public:
  // One seed fixes the whole sequence of trees within a build, so a failing seed can be rerun
  // alone. Other standard libraries may build different trees, since uniform_int_distribution's
  // algorithm is not specified by the standard.
  explicit TreeMaker(uint64_t seed) : random_(seed) {}

  FbxRecord Make(int depth) {
    FbxRecord record;
    record.name = Name();
    // One record in seven gets a long list of 100 to 300 values; the rest get 0 to 5, so records
    // without values occur too.
    const int values = Pick(0, 6) == 0 ? Pick(100, 300) : Pick(0, 5);
    for (int i = 0; i < values; ++i) record.values.push_back(Value());
    // The depth limit guarantees that the recursion ends: top-level records have depth 0, and
    // those at depth 4 never get a block.
    if (depth < 4 && Pick(0, 2) == 0) {
      // Set even when no children follow, because an empty block and no block at all are different
      // records and ExpectSame tells them apart.
      record.hasBlock = true;
      const int children = Pick(0, 4);
      for (int i = 0; i < children; ++i) record.children.push_back(Make(depth + 1));
    }
    return record;
  }

 private:
  // Both bounds are inclusive, so callers pass the last valid index, not the count.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string Name() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string name;
    const int size = Pick(1, 12);
    // sizeof counts the terminating NUL. The array has 65 elements, so the highest index drawn is
    // 63, the '-'.
    for (int i = 0; i < size; ++i) name += kChars[Pick(0, sizeof kChars - 2)];
    if (Pick(0, 8) == 0) name += " x";  // needs quoting in text
    return name;
  }

  FbxValue Value() {
    FbxValue v;
    static const char kTypes[] = "CSILFDR";
    v.type = kTypes[Pick(0, 6)];
    switch (v.type) {
      // The literal has 13 letters, hence indices 0 to 12.
      case 'C': v.integer = "UnaspqtcCLKMR"[Pick(0, 12)]; break;
      // Keeps the low 32 bits of the draw, so negative values turn up as often as positive ones.
      case 'I': v.integer = static_cast<int32_t>(random_()); break;
      case 'L': v.integer = static_cast<int64_t>(random_()); break;
      // Exact as a float: 100000 needs 17 bits, which fits the 24-bit significand, and the power
      // of two only moves the exponent. The cast therefore rounds nothing.
      case 'F': v.number = static_cast<float>(std::ldexp(Pick(-100000, 100000), Pick(-20, 20))); break;
      case 'D':
        // The shift leaves 53 random bits, and subtracting 4e15 gives both signs. The scaling
        // spreads the results from tiny fractions up to about 5e21, beyond the int64 range, and
        // they are always finite.
        v.number = std::ldexp(static_cast<double>(static_cast<int64_t>(random_() >> 11)) - 4e15, Pick(-60, 20));
        break;
      case 'S': {
        // Heavy on characters that mean something in the text syntax, such as quotes, separators,
        // braces and line ends, so that the quoting of strings is exercised.
        static const char kText[] = "abc XYZ:;,{}\"\r\n\t%@#";
        const int size = Pick(0, 20);
        for (int i = 0; i < size; ++i) v.bytes += kText[Pick(0, sizeof kText - 2)];
        if (Pick(0, 3) == 0) v.bytes = "Model::" + v.bytes;
        break;
      }
      case 'R': {
        const int size = Pick(0, 40);
        // Any byte value may occur, including NUL, so raw data must always be handled with its
        // size and not as a C string.
        for (int i = 0; i < size; ++i) v.bytes += static_cast<char>(Pick(0, 255));
        break;
      }
    }
    return v;
  }

  // Every choice draws from this one engine, so adding or removing a single Pick changes all trees
  // that follow it for the same seed.
  std::mt19937_64 random_;
};

// Replays a record through the writer in the order it needs: the name, then the values, then the
// optional block with its children, then the end. Recursion keeps the begin and end calls paired
// at each level.
void WriteRecord(KFbx& fbx, const FbxRecord& record) {
  fbx.BeginRecord(record.name.c_str());
  for (const FbxValue& v : record.values) {
    switch (v.type) {
      case 'C': fbx.WriteChar(static_cast<char>(v.integer)); break;
      case 'I': fbx.WriteInt(static_cast<int32_t>(v.integer)); break;
      case 'L': fbx.WriteInt64(v.integer); break;
      case 'F': fbx.WriteFloat(static_cast<float>(v.number)); break;
      case 'D': fbx.WriteDouble(v.number); break;
      case 'S': fbx.WriteString(v.bytes); break;
      case 'R': fbx.WriteRaw(v.bytes.data(), v.bytes.size()); break;
    }
  }
  // Tests the flag and not the child count, so that an empty block is really written.
  if (record.hasBlock) {
    fbx.BeginBlock();
    for (const FbxRecord& child : record.children) WriteRecord(fbx, child);
    fbx.EndBlock();
  }
  fbx.EndRecord();
}

// What text makes of a value: no raw values, numbers re-read from their text.
std::vector<FbxValue> AsText(const std::vector<FbxValue>& values) {
  std::vector<FbxValue> out;
  // Taken by copy, because the type and number are rewritten below while the caller's tree must
  // stay as it is for the other encoding.
  for (FbxValue v : values) {
    char buffer[kFbxNumberBufferSize];
    if (v.type == 'R') continue;
    // Text does not mark the width, so a 64-bit value such as 5 is expected back as 'I'; only
    // values outside the 32-bit range stay 'L'.
    if (v.type == 'L' && v.integer >= INT32_MIN && v.integer <= INT32_MAX) v.type = 'I';
    if (v.type == 'F' || v.type == 'D') {
      const size_t size =
          v.type == 'F' ? FbxFormatFloat(static_cast<float>(v.number), buffer) : FbxFormatDouble(v.number, buffer);
      // Integral numbers read back as integers: text does not keep the kind.
      int64_t integer = 0;
      const auto asInt = std::from_chars(buffer, buffer + size, integer);
      // The whole text must be consumed to count as an integer. "7" ends at the buffer's end and
      // becomes 'I' with 7, while for "0.5" the parse stops at the point and the value becomes
      // 'D'.
      if (asInt.ec == std::errc() && asInt.ptr == buffer + size) {
        v.type = integer >= INT32_MIN && integer <= INT32_MAX ? 'I' : 'L';
        v.integer = integer;
      } else {
        // The expected number comes from the printed digits, not from the original value: a float
        // printed with few digits reads back as the double nearest to those digits, which differs
        // from the widened float.
        std::from_chars(buffer, buffer + size, v.number);
        v.type = 'D';
      }
    }
    out.push_back(v);
  }
  return out;
}

// Compares two trees depth first, with exact equality for numbers. ASSERT macros return only from
// the current call, so after a mismatch in one child the caller still goes on to its siblings. The
// where argument collects the record path for the message.
void ExpectSame(const FbxRecord& want, const FbxRecord& got, bool binary, const std::string& where) {
  ASSERT_EQ(got.name, want.name) << where;
  const std::vector<FbxValue> values = binary ? want.values : AsText(want.values);
  // Must come before the loop, which indexes got.values by the expected count.
  ASSERT_EQ(got.values.size(), values.size()) << where << "/" << want.name;
  for (size_t i = 0; i < values.size(); ++i) {
    const FbxValue& a = values[i];
    const FbxValue& b = got.values[i];
    ASSERT_EQ(b.type, a.type) << where << "/" << want.name << " value " << i;
    if (a.type == 'S') {
      // The read value is compared through Text(), not through its stored bytes as raw values are.
      ASSERT_EQ(b.Text(), a.bytes) << where << "/" << want.name << " value " << i;
    } else if (a.type == 'R') {
      ASSERT_EQ(b.bytes, a.bytes);
    } else if (a.IsNumber()) {
      ASSERT_EQ(b.number, a.number) << where << "/" << want.name << " value " << i;
    } else {
      ASSERT_EQ(b.integer, a.integer) << where << "/" << want.name << " value " << i;
    }
  }
  ASSERT_EQ(got.hasBlock, want.hasBlock) << where << "/" << want.name;
  ASSERT_EQ(got.children.size(), want.children.size()) << where << "/" << want.name;
  for (size_t i = 0; i < want.children.size(); ++i) {
    ExpectSame(want.children[i], got.children[i], binary, where + "/" + want.name);
  }
}

TEST_F(FbxReaderTest, RandomTreesRoundTripInBothEncodings) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    TreeMaker maker(seed);
    std::vector<FbxRecord> records;
    // Made before the encoding loop, so both encodings are tested with the same trees.
    for (int i = 0; i < 6; ++i) records.push_back(maker.Make(0));
    for (bool binary : {true, false}) {
      const std::string path = test::TempPath(binary ? "tree.fbx" : "tree_text.fbx");
      KFbx fbx;
      ASSERT_TRUE(fbx.OpenForWriting(path, binary));
      for (const FbxRecord& r : records) WriteRecord(fbx, r);
      // The file has to be closed before it is read back.
      ASSERT_TRUE(fbx.CloseFile()) << fbx.LastErrorText();
      FbxRecord root;
      FbxReader reader;
      ASSERT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
      const size_t skip = binary ? 4 : 3;  // header extension and identification records
      // An exact count, so that extra records after the written ones are caught as well as lost
      // ones.
      ASSERT_EQ(root.children.size(), skip + records.size()) << seed;
      for (size_t i = 0; i < records.size(); ++i) {
        ExpectSame(records[i], root.children[skip + i], binary, "seed " + std::to_string(seed));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged files
// ---------------------------------------------------------------------------

// A small file with every value kind, nested and empty blocks, a wrapped
// text line and (binary) two sections.
std::string WriteSample(const std::string& path, bool binary) {
  KFbx fbx;
  EXPECT_TRUE(fbx.OpenForWriting(path, binary));
  fbx.BeginRecord("Objects");
  fbx.BeginBlock();
  fbx.BeginRecord("Model");
  fbx.WriteString("Model::A");
  fbx.WriteChar('U');
  fbx.WriteInt(-3);
  // Too large for 32 bits, so this value remains a 64-bit integer in text as well.
  fbx.WriteInt64(1LL << 40);
  fbx.WriteFloat(0.5f);
  fbx.WriteDouble(0.1);
  // The size is passed explicitly because the data starts with a NUL.
  fbx.WriteRaw("\x00\xFF", 2);
  fbx.BeginBlock();
  fbx.BeginRecord("Empty");
  fbx.BeginBlock();
  fbx.EndBlock();
  fbx.EndRecord();
  fbx.BeginRecord("List");
  for (int i = 0; i < 70; ++i) fbx.WriteDouble(i);
  fbx.EndRecord();
  fbx.EndBlock();
  fbx.EndRecord();
  fbx.EndBlock();
  fbx.EndRecord();
  if (binary) {
    // The first section is finished before the next begins; the truncation test relies on the
    // boundary between them.
    fbx.FinishSection();
    fbx.BeginSection();
    fbx.WriteStringRecord("Summary", "s");
  }
  EXPECT_TRUE(fbx.CloseFile());
  return test::ReadBytes(path);
}

// Reads the file with the strict options and tells whether that succeeded; the reader's error text
// is copied out if the caller wants it.
bool ReadsCleanly(const std::string& path, std::string* error = nullptr) {
  FbxTreeBuilder tree;
  FbxReader reader;
  const FbxReadOptions strict = FbxReadOptions::Strict();
  const bool ok = reader.Read(path, tree, strict);
  if (error) *error = reader.Error();
  return ok;
}

// The same from memory, for the sweeps (no file per case).
bool BytesReadCleanly(const std::string& bytes, std::string* error = nullptr) {
  FbxTreeBuilder tree;
  FbxReader reader;
  const FbxReadOptions strict = FbxReadOptions::Strict();
  const bool ok = reader.ReadMemory(bytes.data(), bytes.size(), tree, strict);
  if (error) *error = reader.Error();
  return ok;
}

TEST_F(FbxReaderTest, EveryTruncationIsAnErrorOrAValidPrefix) {
  for (bool binary : {true, false}) {
    const std::string good = test::TempPath(binary ? "good.fbx" : "good_text.fbx");
    const std::string bytes = WriteSample(good, binary);
    ASSERT_TRUE(ReadsCleanly(good));
    // Only meaningful for binary: the end of the first 16-byte section signature. In text, where
    // no signature is found, the sum wraps around to a small number that is not used.
    const size_t firstSectionEnd =
        bytes.find(std::string(kFbxSectionSignature.begin(), kFbxSectionSignature.end())) + 16;
    for (size_t size = 19; size < bytes.size(); ++size) {
      // A copy of exactly that size, so reading past it is an ASan fault.
      const std::string cut = bytes.substr(0, size);
      std::string error;
      const bool ok = BytesReadCleanly(cut, &error);
      if (binary) {
        // Exactly one cut may succeed, the one that drops the second section as a whole and leaves
        // a complete file of one section.
        ASSERT_EQ(ok, size == firstSectionEnd) << size << " " << error;
        if (!ok) {
          ASSERT_EQ(error.rfind("offset ", 0), 0u) << error;
        }
      } else if (ok) {
        // Only cuts after a complete top-level record (and perhaps the
        // indentation of a continuation line) can read cleanly.
        const size_t end = bytes.find_last_not_of(' ', size - 1);
        ASSERT_EQ(bytes.substr(end - 1, 2), "\r\n") << size;
      }
    }
  }
}

TEST_F(FbxReaderTest, CorruptedBytesNeverCrashAndContainerFaultsAreFound) {
  const std::string good = test::TempPath("good.fbx");
  const std::string bytes = WriteSample(good, true);
  const std::string bad = test::TempPath("bad.fbx");
  const std::string text = WriteSample(test::TempPath("good_text.fbx"), false);
  // A fixed seed keeps the damage the same from run to run.
  std::mt19937 random(99);
  for (const std::string* sample : {&bytes, &text}) {
    for (int round = 0; round < 10000; ++round) {
      std::string damaged = *sample;
      const int flips = 1 + static_cast<int>(random() % 3);
      // The mask is between 1 and 255, never 0, so each flip changes its byte, though a later flip
      // may hit the same byte again. The result is not asserted, because damage inside a value can
      // leave a readable file.
      for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
      BytesReadCleanly(damaged);  // must simply return
    }
  }
  // Targeted faults and the first position reported.
  const size_t size = bytes.size();
  // Each offset gets bit 0x40 flipped. The version 6100 is 0x17D4, stored low byte first at 23:
  // flipping there gives 0x1794, which is 6036, and flipping at 24 gives 0x57D4, which is 22484.
  // Offsets 27 and 30 are the low and high bytes of the first record's end offset, moving it by 64
  // or by about a gigabyte. Those counted from the end hit the last section, so a change to the
  // sample's ending can shift them.
  const struct {
    size_t offset;
    const char* message;
  } faults[] = {
      {0, "offset 0: not the binary FBX magic"},
      {23, "offset 23: header version 6036 does not belong to FBXVersion 6100"},
      {24, "offset 23: unsupported header version 22484"},
      {27, "offset 27: block of \"FBXHeaderExtension\" ends at"},
      {30, "offset 27: end offset"},
      {size - 16, "section end signature is wrong"},
      {size - 20, "section end reserved bytes are not zero"},
      {size - 140, "section version is"},
      {size - 144, "end distance is"},
  };
  for (const auto& f : faults) {
    std::string damaged = bytes;
    damaged[f.offset] ^= 0x40;
    test::WriteBytes(bad, damaged);
    std::string error;
    EXPECT_FALSE(ReadsCleanly(bad, &error)) << f.offset;
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
  }
}

TEST_F(FbxReaderTest, IdentificationMustAgreeWithTheCreationTime) {
  const std::string good = test::TempPath("good.fbx");
  const std::string bytes = WriteSample(good, true);
  const std::string bad = test::TempPath("bad.fbx");
  // Recomputed from the pinned time and then located by searching, so the test needs no fixed
  // offsets for these fields.
  const FbxCode16 id = FbxMakeFileId(test::kPinnedTime);
  const FbxCode16 footer = FbxMakeFooterCode(test::kPinnedTime);
  const size_t idAt = bytes.find(std::string(id.begin(), id.end()));
  const size_t footerAt = bytes.find(std::string(footer.begin(), footer.end()));
  const size_t timeAt = bytes.find("2026-12-13 18:45:30:123");
  ASSERT_NE(idAt, std::string::npos);
  ASSERT_NE(footerAt, std::string::npos);
  ASSERT_NE(timeAt, std::string::npos);
  // The last entry hits the final millisecond digit: 123 becomes 121 in the CreationTime text,
  // while the separate Millisecond field still says 123.
  const struct {
    size_t offset;
    const char* message;
  } faults[] = {
      {idAt + 3, "section 0 FileId does not match its creation time"},
      {footerAt + 15, "section 0 FooterCode does not match its creation time"},
      {timeAt + 22, "CreationTime disagrees with CreationTimeStamp Millisecond"},
  };
  for (const auto& f : faults) {
    std::string damaged = bytes;
    // Always a real change, and of the same length, so record offsets and the container structure
    // stay valid.
    damaged[f.offset] = damaged[f.offset] == '1' ? '2' : '1';
    test::WriteBytes(bad, damaged);
    std::string error;
    EXPECT_FALSE(ReadsCleanly(bad, &error));
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
    EXPECT_EQ(error.rfind("offset ", 0), 0u) << error;
    // Without the identification check the container itself is fine.
    FbxTreeBuilder tree;
    FbxReader lenient;
    EXPECT_TRUE(lenient.Read(bad, tree)) << lenient.Error();
  }
  // The scheme itself: a different time gives different values.
  platform::LocalTime other = test::kPinnedTime;
  // Only the millisecond differs, which shows that the codes depend on the time down to its
  // smallest unit.
  other.millisecond = 124;
  EXPECT_FALSE(FbxCheckFileId(id, other));
  EXPECT_FALSE(FbxCheckFooterCode(footer, other));
  EXPECT_TRUE(FbxCheckFileId(id, test::kPinnedTime));
  EXPECT_TRUE(FbxCheckFooterCode(footer, test::kPinnedTime));
}

TEST_F(FbxReaderTest, TextSyntaxFaultsNameTheirLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"A: 1\r\nB: 2\n", "line 2: line ends in LF, not CR LF"},
      {"A:  {\r\n    B: 1\r\n", "line 3: file ends inside 1 open block(s)"},
      {"}\r\n", "line 1: '}' without an open block"},
      {"A 1\r\n", "line 1: record name \"A\" is not followed by ':'"},
      {"A: \"open\r\n", "line 1: text value is not closed"},
      {"A: 1 2\r\n", "line 1: expected ',' between values, found '2'"},
      {"A: 1,xyz\r\n", "line 1: unrecognised value \"xyz\""},
      {"A: 1,\r\n", "line 1: value expected"},
      {"A: 99999999999999999999\r\n", "line 1: integer value 99999999999999999999 is out of range"},
      {"A: 1", "line 1: file ends without a line end"},
      {"A: 1\rB", "line 1: carriage return without line feed"},
  };
  const std::string path = test::TempPath("text.fbx");
  for (const auto& c : cases) {
    test::WriteBytes(path, c.text);
    std::string error;
    EXPECT_FALSE(ReadsCleanly(path, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
  test::WriteBytes(path, "; comment\r\n\r\nA: 1,\"x\", 2.5,U\r\n     ,7\r\nB:  {\r\n}\r\n");
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path, root)) << reader.Error();
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].values.size(), 5u);
  EXPECT_EQ(root.children[0].values[4].integer, 7);
  EXPECT_TRUE(root.children[1].hasBlock);
  EXPECT_EQ(root.children[1].position, 5u);
}

TEST_F(FbxReaderTest, DeepNestingIsRefusedNotRecursedInto) {
  const std::string path = test::TempPath("deep.fbx");
  std::string text;
  // No block is ever closed, so without a depth limit the reader would reach the end and report
  // open blocks instead. Requiring the nesting message proves that it stopped at the limit.
  for (int i = 0; i < 100000; ++i) text += "A:  {\r\n";
  test::WriteBytes(path, text);
  std::string error;
  EXPECT_FALSE(ReadsCleanly(path, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

}  // namespace
}  // namespace rigloft
