// rigloft dump and verify on 7.4 files: arrays as dump prints them, and the
// 7.x document frame verify checks, with a table of the faults it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "reader/FbxReader.h"
#include "stream/FbxFooterCode.h"
#include "stream/KFbx.h"
#include "tests/support/FbxBytes.h"
#include "tests/support/FbxTestUtil.h"
#include "tools/rigloft/Commands.h"

namespace rigloft {
namespace {

// Each test builds a file in the test's temporary folder, runs a command function on it through
// Run and compares the exit code and the text the command wrote. A Result keeps output (out) and
// errors (err) apart: faults found by verify are expected in out, while dump's err is printed only
// to explain a failure.
class FbxCommands7Test : public test::PinnedClockTest {
 protected:
  using Result = test::CommandResult;
  static Result Run(int (*command)(int, char**, std::FILE*, std::FILE*), std::vector<std::string> args) {
    return test::RunCommand(command, std::move(args));
  }
};

// What a document may get wrong; every field off is the frame our writer
// produces.
struct Faults {
  // Leaves out the whole block, so noProperties70 has no effect when this is set too.
  bool noGlobalSettings = false;
  bool noProperties70 = false;
  bool noDocument = false;
  // Moves References behind Takes instead of dropping it. The first record out of place is then
  // Definitions, and that is what the expected message names.
  bool referencesLast = false;
  bool extraAfterTakes = false;
  bool noTakes = false;
  // The connections go on naming 2000 whatever is set here, so a changed id also leaves them
  // without their object. The table expects the fault in Objects, which comes earlier in the file.
  int64_t secondId = 2000;        // 0 or 1000 (the first's) are faults
  bool narrowId = false;          // the first object's id written as int32
  bool nameWithoutClass = false;  // "Grid" instead of "Geometry::Grid"
  bool twoValueObject = false;
  // Must be the id of a written object. 0, the root, is accepted as a parent but not as a child.
  int64_t child = 2000;  // of the OO connection
  int64_t parent = 1000;
  const char* kind = "OP";  // of the second connection
  bool propertyMissing = false;
  bool infiniteElement = false;
};

// For records that have a block but no values of their own. A record with values, such as Document
// or Model, has to write them between BeginRecord and BeginBlock, so those are spelled out where
// they occur.
void Block(KFbx& fbx, const char* name, const std::function<void()>& body) {
  fbx.BeginRecord(name);
  fbx.BeginBlock();
  body();
  fbx.EndBlock();
  fbx.EndRecord();
}

// Writes a small scene with one model and one geometry, with the chosen faults worked in, and
// returns the path so that calls can be nested. The checks inside are EXPECT and not ASSERT
// because an ASSERT can only be used in a function returning void.
std::string WriteDocument74(const std::string& path, bool binary, const Faults& f = {}) {
  KFbx fbx;
  KFbxHeaderData header;
  header.version = 7400;
  EXPECT_TRUE(fbx.OpenForWriting(path, binary, false, &header));
  if (!f.noGlobalSettings) {
    Block(fbx, "GlobalSettings", [&] {
      fbx.BeginRecord("Version");
      fbx.WriteInt(1000);
      fbx.EndRecord();
      if (!f.noProperties70) {
        Block(fbx, "Properties70", [&] {
          fbx.BeginRecord("P");
          fbx.WriteString("UpAxis");
          fbx.WriteString("int");
          fbx.WriteString("Integer");
          fbx.WriteString("");
          fbx.WriteInt(1);
          fbx.EndRecord();
        });
      }
    });
  }
  Block(fbx, "Documents", [&] {
    fbx.BeginRecord("Count");
    fbx.WriteInt(1);
    fbx.EndRecord();
    // Count stays 1 when the Document is left out, so the block is otherwise unchanged and the
    // missing record is the fault to be named.
    if (!f.noDocument) {
      fbx.BeginRecord("Document");
      fbx.WriteInt64(999);
      fbx.WriteString("Scene");
      fbx.WriteString("Scene");
      fbx.BeginBlock();
      fbx.BeginRecord("RootNode");
      fbx.WriteInt64(0);
      fbx.EndRecord();
      fbx.EndBlock();
      fbx.EndRecord();
    }
  });
  if (!f.referencesLast) Block(fbx, "References", [] {});
  Block(fbx, "Definitions", [&] {
    fbx.BeginRecord("Version");
    fbx.WriteInt(100);
    fbx.EndRecord();
  });
  Block(fbx, "Objects", [&] {
    fbx.BeginRecord("Model");
    // The number is the same and only its stored width differs. Text shows plain digits for either
    // width, so the table tries this fault in binary.
    if (f.narrowId) {
      fbx.WriteInt(1000);
    } else {
      fbx.WriteInt64(1000);
    }
    fbx.WriteString("Model::Grid");
    fbx.WriteString("Mesh");
    fbx.BeginBlock();
    fbx.BeginRecord("Version");
    fbx.WriteInt(232);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
    fbx.BeginRecord("Geometry");
    fbx.WriteInt64(f.secondId);
    fbx.WriteString(f.nameWithoutClass ? "Grid" : "Geometry::Grid");
    // Without this value the record holds just an id and a name, one short of the id, name and
    // kind that make an object.
    if (!f.twoValueObject) fbx.WriteString("Mesh");
    fbx.BeginBlock();
    // The values run through 0, 0.5 and so on up to 3 and then start again. Index 200 is the 201st
    // element, and the message counts from 1, hence "element 201" in the table.
    std::vector<double> vertices(300);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<double>(i % 7) * 0.5;
    if (f.infiniteElement) vertices[200] = std::numeric_limits<double>::infinity();
    fbx.BeginRecord("Vertices");
    fbx.WriteDoubleArray(vertices);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
  });
  // Three connections: the model to the root (id 0), the geometry to the model, and one to a
  // property of the model. The faults touch only the second and the third, so the first stays
  // valid in every case.
  Block(fbx, "Connections", [&] {
    fbx.BeginRecord("C");
    fbx.WriteString("OO");
    fbx.WriteInt64(1000);
    fbx.WriteInt64(0);
    fbx.EndRecord();
    fbx.BeginRecord("C");
    fbx.WriteString("OO");
    fbx.WriteInt64(f.child);
    fbx.WriteInt64(f.parent);
    fbx.EndRecord();
    fbx.BeginRecord("C");
    fbx.WriteString(f.kind);
    fbx.WriteInt64(2000);
    fbx.WriteInt64(1000);
    // An "OP" connection takes three values after its kind: child, parent and property name.
    // Without the name two are left, which is the count the expected message gives.
    if (!f.propertyMissing) fbx.WriteString("Lcl Translation");
    fbx.EndRecord();
  });
  if (!f.noTakes) {
    Block(fbx, "Takes", [&] {
      fbx.BeginRecord("Current");
      fbx.WriteString("");
      fbx.EndRecord();
    });
  }
  // By now Definitions has already stood where References was due, so this late record is not what
  // the expected message is about.
  if (f.referencesLast) Block(fbx, "References", [] {});
  if (f.extraAfterTakes) Block(fbx, "Extra", [] {});
  EXPECT_TRUE(fbx.CloseFile()) << fbx.LastErrorText();
  return path;
}

TEST_F(FbxCommands7Test, VerifyAcceptsThe74FrameInBothEncodings) {
  for (bool binary : {true, false}) {
    const std::string path = WriteDocument74(test::TempPath(binary ? "ok.fbx" : "ok_text.fbx"), binary);
    // The exact text matters: a file that names another writer also passes with code 0, but its
    // "ok" is followed by a remark in brackets.
    const Result r = Run(RunVerifyCommand, {"verify", path});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
  }
}

// Each row starts from a default Faults and changes one field, so the file differs from the
// accepted one in a single place. A new fault needs a field in Faults, a branch in WriteDocument74
// and a row here.
TEST_F(FbxCommands7Test, VerifyNamesEachFaultOfThe74Frame) {
  const struct {
    const char* what;
    Faults faults;
    bool binary;
    const char* message;  // after "<path>: "
  } cases[] = {
      {"no GlobalSettings",
       [] {
         Faults f;
         f.noGlobalSettings = true;
         return f;
       }(),
       true, "\"GlobalSettings\" expected, found \"Documents\""},
      {"settings without properties",
       [] {
         Faults f;
         f.noProperties70 = true;
         return f;
       }(),
       false, "GlobalSettings holds no Properties70"},
      {"no Document",
       [] {
         Faults f;
         f.noDocument = true;
         return f;
       }(),
       true, "Documents holds no Document"},
      {"References out of order",
       [] {
         Faults f;
         f.referencesLast = true;
         return f;
       }(),
       false, "\"References\" expected, found \"Definitions\""},
      {"a record after Takes",
       [] {
         Faults f;
         f.extraAfterTakes = true;
         return f;
       }(),
       true, "unexpected record \"Extra\" after the document"},
      {"no Takes",
       [] {
         Faults f;
         f.noTakes = true;
         return f;
       }(),
       false, "the document ends before \"Takes\""},
      {"id 0",
       [] {
         Faults f;
         f.secondId = 0;
         return f;
       }(),
       true, "Objects/Geometry: value 1 is the id 0, which belongs to the root"},
      {"repeated id",
       [] {
         Faults f;
         f.secondId = 1000;
         return f;
       }(),
       false, "Objects/Geometry: value 1 repeats the id 1000"},
      {"int32 id in binary",
       [] {
         Faults f;
         f.narrowId = true;
         return f;
       }(),
       true, "an object id is not stored as an int64"},
      {"name without class",
       [] {
         Faults f;
         f.nameWithoutClass = true;
         return f;
       }(),
       true, "Objects/Geometry: value 2 is no \"Class::Name\" (\"Grid\")"},
      {"two values",
       [] {
         Faults f;
         f.twoValueObject = true;
         return f;
       }(),
       false, "Objects/Geometry: value 1 and the next do not make an object"},
      {"unknown child",
       [] {
         Faults f;
         f.child = 3000;
         return f;
       }(),
       true, "Connections/C: value 2 names no object (id 3000)"},
      {"unknown parent",
       [] {
         Faults f;
         f.parent = 4000;
         return f;
       }(),
       false, "Connections/C: value 3 names no object (id 4000)"},
      {"root as child",
       [] {
         Faults f;
         f.child = 0;
         return f;
       }(),
       true, "Connections/C: value 2 names no object (id 0)"},
      {"unknown kind",
       [] {
         Faults f;
         f.kind = "PP";
         return f;
       }(),
       true, "Connections/C: value 1 is no connection kind (\"OO\" or \"OP\")"},
      {"OP without property",
       [] {
         Faults f;
         f.propertyMissing = true;
         return f;
       }(),
       false, "Connections/C: value 1 \"OP\" is followed by 2 values, not 3"},
      {"infinite array element",
       [] {
         Faults f;
         f.infiniteElement = true;
         return f;
       }(),
       true, "Objects/Geometry/Vertices: value 1 holds a number that is not finite (element 201)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteDocument74(test::TempPath(c.binary ? "bad.fbx" : "bad_text.fbx"), c.binary, c.faults);
    const Result r = Run(RunVerifyCommand, {"verify", path});
    EXPECT_EQ(r.code, 1);
    // rfind with position 0 can match only at the very start, so this tests that the output begins
    // with the path. The message is searched for anywhere after it, since a position in the file
    // may stand in between.
    EXPECT_EQ(r.out.rfind(path + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// Every cut of a 7.4 file is refused with a reason, in both encodings:
// binary at every byte, text at every line end (a text file cut at a line
// end but still whole up to its last record is the only cut that can pass,
// and 7.x text ends with Takes, which the frame requires).
TEST_F(FbxCommands7Test, VerifyRefusesEveryCutOfA74File) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string whole = test::ReadBytes(WriteDocument74(test::TempPath("whole.fbx"), binary));
    const std::string cut = test::TempPath("cut.fbx");
    size_t cuts = 0;
    // The bound leaves out the whole file, which is valid and would pass. In binary the empty file
    // is among the cuts.
    for (size_t size = 0; size < whole.size(); ++size) {
      // Keeps only prefixes that end in a line feed. The test for size 0 has to come first, or
      // size - 1 would wrap around and index far outside the string.
      if (!binary && (size == 0 || whole[size - 1] != '\n')) continue;
      test::WriteBytes(cut, whole.substr(0, size));
      const Result r = Run(RunVerifyCommand, {"verify", cut});
      ++cuts;
      // The path, ": " and a line end make cut.size() + 3 characters, so anything longer holds at
      // least one character of reason. Plain conditions replace the EXPECT macros here, and the
      // loop stops at the first bad cut instead of reporting thousands.
      if (r.code != 1 || r.out.rfind(cut + ": ", 0) != 0 || r.out.size() <= cut.size() + 3) {
        ADD_FAILURE() << "cut to " << size << " of " << whole.size() << " bytes: code " << r.code << ", " << r.out;
        break;
      }
    }
    // Guards against a loop that passes because it tried next to nothing, for instance if the text
    // had no line feeds to cut at.
    EXPECT_GT(cuts, binary ? 1000u : 30u);
  }
}

// The binary frame around the document: magic, header version, the section
// end's version and signature. Each damage is named where it is.
TEST_F(FbxCommands7Test, VerifyRefusesADamagedBinaryFrame) {
  const std::string whole = test::ReadBytes(WriteDocument74(test::TempPath("whole.fbx"), true));
  // Little-endian bytes, lowest first: 7400 is 0x1CE8 and becomes E8 1C 00 00.
  const auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // Counted back from the end of the file: 16 bytes of signature, 120 zeros, then the 4 bytes of
  // the version itself.
  const size_t footerVersion = whole.size() - 16 - 120 - 4;
  // Both offsets are proved on the undamaged file first. If the layout moved, the damage below
  // would land in other bytes and the cases would test something else.
  ASSERT_EQ(whole.substr(footerVersion, 4), u32(7400));
  ASSERT_EQ(whole.substr(23, 4), u32(7400));
  const struct {
    const char* what;
    size_t at;
    // A std::string and not a char pointer, because the version bytes and the appended byte
    // contain zeros, which would end a C string.
    std::string bytes;
    // Just "offset " where the damage makes the reader take the following bytes for something
    // else, so that the exact complaint is not fixed here. With 7500, for example, the 32-bit
    // record headers are read as 64-bit ones.
    const char* message;
  } cases[] = {
      {"magic", 3, "x", "offset 3: not the binary FBX magic"},
      {"version 8000", 23, u32(8000), "offset 23: unsupported header version 8000"},
      {"version 6999", 23, u32(6999), "in a version 6999 file (arrays begin with 7000)"},
      {"version 7500 (64-bit records)", 23, u32(7500), "offset "},
      {"version 7100, FBXVersion 7400", 23, u32(7100), "7400"},
      {"section version", footerVersion, u32(7100), "section version is 7100"},
      {"signature", whole.size() - 1, "\x01", "section end signature is wrong"},
      {"a byte after the end", whole.size(), std::string(1, '\0'), "offset "},
  };
  const std::string bad = test::TempPath("damaged.fbx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = whole;
    // Overwrites in place, so the file keeps its length. For the last row, at equals the size and
    // the count becomes min(1, 0) = 0, which turns the replacement into an append.
    bytes.replace(c.at, std::min(c.bytes.size(), bytes.size() - c.at), c.bytes);
    test::WriteBytes(bad, bytes);
    const Result r = Run(RunVerifyCommand, {"verify", bad});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out.rfind(bad + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// Covers both ways an array is stored: three doubles, printed without an encoding, and a thousand
// equal integers, which come out as zlib.
TEST_F(FbxCommands7Test, DumpPrintsArraysWithTheirEncoding) {
  const std::string path = test::TempPath("arrays.fbx");
  {
    KFbx fbx;
    KFbxHeaderData header;
    header.version = 7400;
    ASSERT_TRUE(fbx.OpenForWriting(path, true, false, &header));
    const double small[] = {0, 0.1, -2.5};
    fbx.BeginRecord("Small");
    fbx.WriteDoubleArray(small, 3);
    fbx.EndRecord();
    std::vector<int32_t> large(1000, 7);
    fbx.BeginRecord("Large");
    fbx.WriteIntArray(large);
    fbx.EndRecord();
    fbx.BeginRecord("Flag");
    fbx.WriteBool(true);
    fbx.WriteShort(-3);
    fbx.EndRecord();
    ASSERT_TRUE(fbx.CloseFile());
  }
  const Result r = Run(RunDumpCommand, {"dump", path});
  ASSERT_EQ(r.code, 0) << r.err;
  // The leading line feed ties the match to the start of a line, so the record must be printed
  // without indentation.
  EXPECT_NE(r.out.find("\nSmall: d[3]: 0, 0.1, -2.5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nLarge: i[1000] zlib "), std::string::npos) << r.out;
  // The compressed size stands between this text and the previous match and is left unchecked, as
  // it depends on the compressor. The short dump lists 16 elements and then "...".
  EXPECT_NE(r.out.find(" bytes: 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nFlag: C 1, Y -3\n"), std::string::npos) << r.out;
  const Result full = Run(RunDumpCommand, {"dump", "--full", path});
  // One 7 and 999 times ", 7" make all 1000 elements. The line feed right after them shows that
  // --full ends the list without "...".
  std::string all = " bytes: 7";
  for (int i = 1; i < 1000; ++i) all += ", 7";
  EXPECT_NE(full.out.find(all + "\n"), std::string::npos) << full.out;
}

// ---------------------------------------------------------------------------
// Files of other writers
// ---------------------------------------------------------------------------

const char kRigloftCreator[] = "Rigloft FBX Writer build 20070228";
const char kBlenderCreator[] = "Blender (stable FBX IO) - 3.4.1 - 4.37.1";
const char kAssimpCreator[] = "Open Asset Import Library (Assimp) 5.2.0";
// Put behind a fault when the file names our writer as its Creator and breaks a rule that other
// writers' files are not held to.
const char kOwnRule[] = " (a rule of files Rigloft writes)";

// A 7.4 binary file in the shape Blender 3.4 writes: the header extension
// with the real creation stamp and its Creator, but fixed identification
// values (a CreationTime of 1970, the same FileId and FooterCode in every
// file) and its own section end: 4 zero bytes, zeros up to a 16-byte
// boundary, the version, 120 zeros, the signature, without our distance
// field. The model's name moves where the section end begins.
struct OtherBinary {
  // Written twice, in the header extension and as a record of its own at the top level, with the
  // same text in both places.
  std::string creator = kBlenderCreator;
  std::string model = "Cube";
  int64_t child = 2000;  // of the second connection
  // Leaves out only the Objects record. The connections still name 1000 and 2000, yet the expected
  // fault is the missing record and not the ids.
  bool objects = true;
  bool signature = true;
  bool nullRecords = true;  // false: blocks end at their end offsets alone, as assimp's do
};

std::string OtherWriterBinary(const OtherBinary& o) {
  using namespace test;
  const std::string fileId("\x28\xb3\x2a\xeb\xb6\x24\xcc\xc2\xbf\xc8\xb0\x2a\xa9\x2b\xfc\xf1", 16);
  const std::string footer("\xfa\xbc\xab\x09\xd0\xc8\xd4\x66\xb1\x76\xfb\x83\x1c\xf7\x26\x7e", 16);
  // The stamp says 2023 while the CreationTime record below says 1970. Other writers are allowed
  // this disagreement, but it is the first fault found under the full rules.
  const int stamp[7] = {2023, 1, 3, 14, 46, 0, 797};
  const char* const fields[7] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
  std::vector<BinaryRecord> timeStamp = {Leaf("Version", IntValue(1000), 1)};
  for (int i = 0; i < 7; ++i) timeStamp.push_back(Leaf(fields[i], IntValue(stamp[i]), 1));
  // The number after a record's values is how many there are and must match what was joined
  // together: 1 for a plain leaf, 3 for Document with its id, name and kind.
  std::vector<BinaryRecord> records = {
      Node("FBXHeaderExtension",
           {Leaf("FBXHeaderVersion", IntValue(1003), 1), Leaf("FBXVersion", IntValue(7400), 1),
            Leaf("EncryptionType", IntValue(0), 1), Node("CreationTimeStamp", timeStamp),
            Leaf("Creator", TextValue(o.creator), 1),
            BinaryRecord{"SceneInfo",
                         TextValue(std::string("GlobalInfo\0\1SceneInfo", 22)) + TextValue("UserData"),
                         2,
                         {Leaf("Type", TextValue("UserData"), 1), Leaf("Version", IntValue(100), 1)},
                         true}}),
      Leaf("FileId", RawValue(fileId), 1),
      Leaf("CreationTime", TextValue("1970-01-01 10:00:00:000"), 1),
      Leaf("Creator", TextValue(o.creator), 1),
      Node("GlobalSettings", {Leaf("Version", IntValue(1000), 1), Node("Properties70", {})}),
      Node("Documents",
           {Leaf("Count", IntValue(1), 1), BinaryRecord{"Document",
                                                        LongValue(1234) + TextValue("") + TextValue("Scene"),
                                                        3,
                                                        {Leaf("RootNode", LongValue(0), 1)},
                                                        true}}),
      Node("References", {}),
      Node("Definitions", {Leaf("Version", IntValue(100), 1), Leaf("Count", IntValue(2), 1)}),
  };
  if (o.objects) {
    // Binary names put the name first, then the bytes 0 and 1, then the class, so "Cube" of class
    // Geometry is 4 + 2 + 8 = 14 bytes. The length is passed because the zero would otherwise end
    // the literal. The array is its type letter, 3 elements, encoding 0 (not compressed), 24 bytes
    // of data, and then the doubles 0, 1 and 0.
    records.push_back(Node(
        "Objects",
        {BinaryRecord{"Geometry",
                      LongValue(2000) + TextValue(std::string("Cube\0\1Geometry", 14)) + TextValue("Mesh"),
                      3,
                      {Leaf("Vertices",
                            "d" + LE32(3) + LE32(0) + LE32(24) + LE64(0) + LE64(0x3FF0000000000000ull) + LE64(0), 1)},
                      true},
         BinaryRecord{"Model",
                      LongValue(1000) + TextValue(o.model + std::string("\0\1Model", 7)) + TextValue("Mesh"),
                      3,
                      {Leaf("Version", IntValue(232), 1)},
                      true}}));
  }
  records.push_back(Node("Connections", {Leaf("C", TextValue("OO") + LongValue(1000) + LongValue(0), 3),
                                         Leaf("C", TextValue("OO") + LongValue(o.child) + LongValue(1000), 3)}));
  records.push_back(Node("Takes", {Leaf("Current", TextValue(""), 1)}));
  std::string bytes = BinaryHeader(7400);
  // Records hold end offsets counted from the start of the file, so each one needs the position it
  // will be placed at. They have to be encoded in file order, after the header.
  for (const BinaryRecord& r : records) bytes += EncodeRecord(r, bytes.size(), o.nullRecords);
  // The 13 zeros are the null record that closes the top-level list: three 4-byte fields and a
  // name length of one byte.
  bytes += std::string(13, '\0') + footer + std::string(4, '\0');
  // Fills up to the next multiple of 16: a size with remainder 5 gets 11 zeros. The outer
  // remainder turns 16 into 0 when the size is already aligned.
  bytes += std::string((16 - bytes.size() % 16) % 16, '\0');
  bytes += LE32(7400) + std::string(120, '\0');
  bytes += std::string(kFbxSectionSignature.begin(), kFbxSectionSignature.end());
  // Flipping one bit is certain to change the byte, whatever the signature ends in.
  if (!o.signature) bytes.back() ^= 1;
  return bytes;
}

// A 7.5 text file in the shape assimp writes: LF line ends, tabs, its
// Creator in the header extension, no identification records and no Takes.
std::string OtherWriterText(const std::string& creator, bool crLf, int64_t child = 1000001) {
  std::string text =
      "; FBX 7.5.0 project file\n; Created by another writer\n; ----\n\n"
      "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n"
      "\tCreationTimeStamp:  {\n\t\tVersion: 1000\n\t\tYear: 2023\n\t\tMonth: 1\n\t\tDay: 3\n"
      "\t\tHour: 14\n\t\tMinute: 46\n\t\tSecond: 0\n\t\tMillisecond: 0\n\t}\n"
      "\tCreator: \"" +
      creator +
      "\"\n}\n"
      "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
      "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\", 1\n\t}\n}\n\n"
      "; Documents Description\n;------\n\n"
      "Documents:  {\n\tCount: 1\n\tDocument: 1000000, \"\", \"Scene\" {\n\t\tProperties70:  {\n\t\t}\n"
      "\t\tRootNode: 0\n\t}\n}\n"
      "References:  {\n}\n"
      "Definitions:  {\n\tVersion: 100\n\tCount: 2\n}\n"
      "Objects:  {\n\tGeometry: 1000001, \"Geometry::\", \"Mesh\" {\n"
      "\t\tVertices: *9 {\n\t\t\ta: 0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,"
      "1.000000,0.000000\n\t\t} \n"
      "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t} \n\t}\n"
      "\tModel: 1000003, \"Model::defaultobject\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
      "Connections:  {\n\tC: \"OO\", 1000003, 0\n\tC: \"OO\", " +
      std::to_string(child) + ", 1000003\n}\n";
  if (!crLf) return text;
  std::string crLfText;
  // The text built above has bare line feeds only, so no carriage return is doubled.
  for (char c : text) crLfText += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crLfText;
}

// Another writer's valid files are ok, said to be checked for what readers
// need; their faults of that kind are found all the same (and not marked
// as our writer's rules). Every alignment of the other section end is read.
TEST_F(FbxCommands7Test, VerifyHoldsOtherWritersFilesToWhatReadersNeed) {
  const std::string ok = " checked for what readers need, not for the rules of files Rigloft writes)\n";
  const std::string blenderOk = "ok (written by \"" + std::string(kBlenderCreator) + "\":" + ok;
  const std::string assimpOk = "ok (written by \"" + std::string(kAssimpCreator) + "\":" + ok;
  struct Case {
    // The beginning of out selects the check: a text starting with "ok" must be the entire output
    // with code 0, and anything else must be the end of the output with code 1.
    std::string what, bytes, out;  // out: all of it ("ok ...") or the fault after "<path>: "
  };
  std::vector<Case> cases;
  // Each extra letter makes the file one byte longer before the section end, so 16 lengths in a
  // row give every remainder of 16, the aligned one without padding included.
  for (size_t length = 1; length <= 16; ++length) {
    OtherBinary o;
    o.model = std::string(length, 'C');
    cases.push_back({"binary, model name of " + std::to_string(length), OtherWriterBinary(o), blenderOk});
  }
  OtherBinary unclosed;
  unclosed.creator = kAssimpCreator;
  unclosed.nullRecords = false;
  cases.push_back({"binary, blocks without their null records", OtherWriterBinary(unclosed), assimpOk});
  cases.push_back({"text, LF", OtherWriterText(kAssimpCreator, false), assimpOk});
  cases.push_back({"text, CR LF", OtherWriterText(kAssimpCreator, true), assimpOk});
  OtherBinary dangling;
  dangling.child = 3000;
  cases.push_back({"binary, a connection of no object", OtherWriterBinary(dangling),
                   "Connections/C: value 2 names no object (id 3000)\n"});
  OtherBinary noObjects;
  noObjects.objects = false;
  cases.push_back(
      {"binary, no Objects", OtherWriterBinary(noObjects), "the file holds no \"Objects\" record, not one\n"});
  OtherBinary signature;
  signature.signature = false;
  cases.push_back({"binary, damaged signature", OtherWriterBinary(signature), "section end signature is wrong\n"});
  // 1000009 is neither of the two object ids in the text, so the second connection has no child.
  cases.push_back({"text, a connection of no object", OtherWriterText(kAssimpCreator, false, 1000009),
                   "Connections/C: value 2 names no object (id 1000009)\n"});
  const std::string path = test::TempPath("other.fbx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(path, c.bytes);
    const Result r = Run(RunVerifyCommand, {"verify", path});
    if (c.out.rfind("ok", 0) == 0) {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, c.out);
      // dump reads them too.
      const Result dump = Run(RunDumpCommand, {"dump", path});
      // A file verify accepts must be readable by dump as well; what dump prints for it is not
      // compared.
      EXPECT_EQ(dump.code, 0) << dump.err;
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out.rfind(path + ": ", 0), 0u) << r.out;
      // Comparing the end of the output, line feed included, shows that the note about our
      // writer's rules does not follow the fault.
      EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out) << r.out;
    }
  }
  // Read with every rule, as the tests read our writer's files, they fail.
  FbxReader reader;
  FbxTreeBuilder tree;
  const std::string blender = OtherWriterBinary({});
  // Shows that the leniency comes from the options verify picks and not from the file: with the
  // strict ones the default Blender-shaped file is refused for its 1970 CreationTime.
  EXPECT_FALSE(reader.ReadMemory(blender.data(), blender.size(), tree, FbxReadOptions::Strict()));
  EXPECT_NE(reader.Error().find("CreationTime disagrees with CreationTimeStamp Year"), std::string::npos)
      << reader.Error();
}

// The same shapes naming our writer as Creator are held to its rules, and
// the fault says it broke one of them.
TEST_F(FbxCommands7Test, VerifySaysWhenAFaultBreaksARuleOfOurWriter) {
  OtherBinary ours;
  ours.creator = kRigloftCreator;
  // Also carries the 1970 CreationTime, but the expected fault is the unclosed block, which comes
  // earlier in the file.
  OtherBinary unclosed = ours;
  unclosed.nullRecords = false;
  const struct {
    const char* what;
    std::string bytes, fault;  // after "<path>: "
  } cases[] = {
      {"binary, CreationTime not the stamp's", OtherWriterBinary(ours),
       "offset " + std::to_string(OtherWriterBinary(ours).find("1970-01-01")) +
           ": section 0 CreationTime disagrees with CreationTimeStamp Year"},
      {"binary, blocks without their null records", OtherWriterBinary(unclosed),
       "offset " + std::to_string(OtherWriterBinary(unclosed).find("CreationTimeStamp") - 13) +
           ": block of \"CreationTimeStamp\" ends without its null record"},
      {"text, LF", OtherWriterText(kRigloftCreator, false), "line 1: line ends in LF, not CR LF"},
      {"text, no Takes", OtherWriterText(kRigloftCreator, true), "the document ends before \"Takes\""},
  };
  const std::string path = test::TempPath("ours.fbx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(path, c.bytes);
    const Result r = Run(RunVerifyCommand, {"verify", path});
    EXPECT_EQ(r.code, 1);
    // The whole output is compared, so exactly one fault may be reported, with the note right
    // behind it.
    EXPECT_EQ(r.out, path + ": " + c.fault + kOwnRule + "\n");
  }
}

}  // namespace
}  // namespace rigloft
