// rigloft dump and verify on 7.4 files: arrays as dump prints them, and the
// 7.x document frame verify checks, with a table of the faults it finds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"
#include "tools/rigloft/Commands.h"

namespace rigloft {
namespace {

// Tests call Run and compare the exit code and the text captured from the command, so they check
// the wording a user would see as well as success or failure.
class FbxCommands7Test : public test::PinnedClockTest {
 protected:
  using Result = test::CommandResult;
  // The first element of args is the command's own name, as in {"verify", path}, and options come
  // before the path, as in {"dump", "--full", path}.
  static Result Run(int (*command)(int, char**, std::FILE*, std::FILE*), std::vector<std::string> args) {
    return test::RunCommand(command, std::move(args));
  }
};

// What a document may get wrong; every field off is the frame our writer
// produces.
struct Faults {
  bool noGlobalSettings = false;
  bool noProperties70 = false;
  bool noDocument = false;
  // Moves the record behind Takes instead of dropping it, so the checker meets Definitions in the
  // place where References is due.
  bool referencesLast = false;
  bool extraAfterTakes = false;
  bool noTakes = false;
  // Only the Geometry record takes this id. The connections go on naming 2000, so a changed value
  // also leaves them pointing at an id no object has.
  int64_t secondId = 2000;        // 0 or 1000 (the first's) are faults
  bool narrowId = false;          // the first object's id written as int32
  bool nameWithoutClass = false;  // "Grid" instead of "Geometry::Grid"
  bool twoValueObject = false;
  // The root id 0 is valid as a parent, as the first connection shows, but not as a child.
  int64_t child = 2000;           // of the OO connection
  int64_t parent = 1000;
  const char* kind = "OP";        // of the second connection
  bool propertyMissing = false;
  bool infiniteElement = false;
};

// Writes a record that has a block but no values of its own. Records with values before the block,
// such as Document or Model, are opened by hand because the values must come between BeginRecord
// and BeginBlock. An empty body still writes the block.
void Block(KFbx& fbx, const char* name, const std::function<void()>& body) {
  fbx.BeginRecord(name);
  fbx.BeginBlock();
  body();
  fbx.EndBlock();
  fbx.EndRecord();
}

// Writes the sections in the order the frame demands, with each fault changing one spot, and
// returns the path so that a call can be nested in ReadBytes or Run. It checks with EXPECT because
// ASSERT needs a function returning void.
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
    if (!f.noDocument) {
      fbx.BeginRecord("Document");
      fbx.WriteInt64(999);
      fbx.WriteString("Scene");
      fbx.WriteString("Scene");
      fbx.BeginBlock();
      fbx.BeginRecord("RootNode");
      // Id 0 is the root that the Model is connected to below, which is why no object may carry
      // it.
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
    // The number stays 1000 either way and only the stored width changes, so the connections still
    // match it by value.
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
    // Without this string the record holds just an id and a name, which is the two-value case.
    if (!f.twoValueObject) fbx.WriteString("Mesh");
    fbx.BeginBlock();
    // The values cycle through 0, 0.5 and so on up to 3; index 8, for example, gives 8 % 7 = 1 and
    // so 0.5.
    std::vector<double> vertices(300);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<double>(i % 7) * 0.5;
    // Index 200 is reported as element 201, since the message counts from one.
    if (f.infiniteElement) vertices[200] = std::numeric_limits<double>::infinity();
    fbx.BeginRecord("Vertices");
    fbx.WriteDoubleArray(vertices);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
  });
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
    // An OP connection carries a property name after its two ids, so the kind is followed by 3
    // values; propertyMissing leaves 2. The ids here are fixed, so the child and parent faults
    // touch only the OO record above.
    fbx.BeginRecord("C");
    fbx.WriteString(f.kind);
    fbx.WriteInt64(2000);
    fbx.WriteInt64(1000);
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
  if (f.referencesLast) Block(fbx, "References", [] {});
  if (f.extraAfterTakes) Block(fbx, "Extra", [] {});
  EXPECT_TRUE(fbx.CloseFile()) << fbx.LastErrorText();
  return path;
}

TEST_F(FbxCommands7Test, VerifyAcceptsThe74FrameInBothEncodings) {
  for (bool binary : {true, false}) {
    const std::string path = WriteDocument74(test::TempPath(binary ? "ok.fbx" : "ok_text.fbx"), binary);
    const Result r = Run(RunVerifyCommand, {"verify", path});
    EXPECT_EQ(r.code, 0) << r.out;
    // The whole output is compared, so an extra warning on a good file would fail the test too.
    EXPECT_EQ(r.out, "ok\n");
  }
}

// Each case starts from a default Faults and sets a single field, so the expected message can be
// tied to that one change. A case runs in one encoding only, chosen by its binary flag.
TEST_F(FbxCommands7Test, VerifyNamesEachFaultOfThe74Frame) {
  const struct {
    const char* what;
    Faults faults;
    bool binary;
    const char* message;  // after "<path>: "
  } cases[] = {
      {"no GlobalSettings", [] { Faults f; f.noGlobalSettings = true; return f; }(), true,
       "\"GlobalSettings\" expected, found \"Documents\""},
      {"settings without properties", [] { Faults f; f.noProperties70 = true; return f; }(), false,
       "GlobalSettings holds no Properties70"},
      {"no Document", [] { Faults f; f.noDocument = true; return f; }(), true, "Documents holds no Document"},
      {"References out of order", [] { Faults f; f.referencesLast = true; return f; }(), false,
       "\"References\" expected, found \"Definitions\""},
      {"a record after Takes", [] { Faults f; f.extraAfterTakes = true; return f; }(), true,
       "unexpected record \"Extra\" after the document"},
      {"no Takes", [] { Faults f; f.noTakes = true; return f; }(), false, "the document ends before \"Takes\""},
      {"id 0", [] { Faults f; f.secondId = 0; return f; }(), true,
       "Objects/Geometry: value 1 is the id 0, which belongs to the root"},
      {"repeated id", [] { Faults f; f.secondId = 1000; return f; }(), false,
       "Objects/Geometry: value 1 repeats the id 1000"},
      {"int32 id in binary", [] { Faults f; f.narrowId = true; return f; }(), true,
       "an object id is not stored as an int64"},
      {"name without class", [] { Faults f; f.nameWithoutClass = true; return f; }(), true,
       "Objects/Geometry: value 2 is no \"Class::Name\" (\"Grid\")"},
      {"two values", [] { Faults f; f.twoValueObject = true; return f; }(), false,
       "Objects/Geometry: value 1 and the next do not make an object"},
      {"unknown child", [] { Faults f; f.child = 3000; return f; }(), true,
       "Connections/C: value 2 names no object (id 3000)"},
      {"unknown parent", [] { Faults f; f.parent = 4000; return f; }(), false,
       "Connections/C: value 3 names no object (id 4000)"},
      {"root as child", [] { Faults f; f.child = 0; return f; }(), true,
       "Connections/C: value 2 names no object (id 0)"},
      {"unknown kind", [] { Faults f; f.kind = "PP"; return f; }(), true,
       "Connections/C: value 1 is no connection kind (\"OO\" or \"OP\")"},
      {"OP without property", [] { Faults f; f.propertyMissing = true; return f; }(), false,
       "Connections/C: value 1 \"OP\" is followed by 2 values, not 3"},
      {"infinite array element", [] { Faults f; f.infiniteElement = true; return f; }(), true,
       "Objects/Geometry/Vertices: value 1 holds a number that is not finite (element 201)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteDocument74(test::TempPath(c.binary ? "bad.fbx" : "bad_text.fbx"), c.binary, c.faults);
    const Result r = Run(RunVerifyCommand, {"verify", path});
    EXPECT_EQ(r.code, 1);
    // rfind with position 0 can match only at the start, so this means the output begins with the
    // path.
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
    // The bound leaves out the full size, because the uncut file is valid and would pass.
    for (size_t size = 0; size < whole.size(); ++size) {
      // In text, only sizes just after a newline are tried, and the empty file is skipped; binary
      // does include size 0.
      if (!binary && (size == 0 || whole[size - 1] != '\n')) continue;
      test::WriteBytes(cut, whole.substr(0, size));
      const Result r = Run(RunVerifyCommand, {"verify", cut});
      ++cuts;
      // The 3 stands for the colon, the space and the final newline, so a longer output means that
      // a reason was really given.
      if (r.code != 1 || r.out.rfind(cut + ": ", 0) != 0 || r.out.size() <= cut.size() + 3) {
        ADD_FAILURE() << "cut to " << size << " of " << whole.size() << " bytes: code " << r.code << ", " << r.out;
        // One bad cut is enough to report; going on could add a failure for every remaining byte.
        break;
      }
    }
    // Guards against a loop that passes because it tried almost nothing.
    EXPECT_GT(cuts, binary ? 1000u : 30u);
  }
}

// The binary frame around the document: magic, header version, the section
// end's version and signature. Each damage is named where it is.
TEST_F(FbxCommands7Test, VerifyRefusesADamagedBinaryFrame) {
  const std::string whole = test::ReadBytes(WriteDocument74(test::TempPath("whole.fbx"), true));
  // Little-endian bytes: 7400 is 0x1CE8 and becomes E8 1C 00 00.
  const auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // Counted back from the end, the file closes with the 4-byte version, 120 further bytes and the
  // 16-byte signature.
  const size_t footerVersion = whole.size() - 16 - 120 - 4;
  // These two checks pin the offsets used in the table. If the writer's layout moved, the test
  // would stop here instead of damaging unrelated bytes.
  ASSERT_EQ(whole.substr(footerVersion, 4), u32(7400));
  ASSERT_EQ(whole.substr(23, 4), u32(7400));
  const struct {
    const char* what;
    size_t at;
    std::string bytes;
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
    // Overwrites in place and keeps the length, except when at equals the file size: the count is
    // then 0 and the byte is appended, which makes the trailing-byte case.
    bytes.replace(c.at, std::min(c.bytes.size(), bytes.size() - c.at), c.bytes);
    test::WriteBytes(bad, bytes);
    const Result r = Run(RunVerifyCommand, {"verify", bad});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out.rfind(bad + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST_F(FbxCommands7Test, DumpPrintsArraysWithTheirEncoding) {
  const std::string path = test::TempPath("arrays.fbx");
  {
    KFbx fbx;
    KFbxHeaderData header;
    header.version = 7400;
    ASSERT_TRUE(fbx.OpenForWriting(path, true, false, &header));
    // Three elements are expected inline with no zlib note, in contrast to the 1000 equal integers
    // below.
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
  EXPECT_NE(r.out.find("\nSmall: d[3]: 0, 0.1, -2.5\n"), std::string::npos) << r.out;
  // The compressed size is left out by searching for the text before and after it, so the test
  // does not depend on how well zlib packs the data.
  EXPECT_NE(r.out.find("\nLarge: i[1000] zlib "), std::string::npos) << r.out;
  // Without --full the list stops after 16 elements and ends in dots.
  EXPECT_NE(r.out.find(" bytes: 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nFlag: C 1, Y -3\n"), std::string::npos) << r.out;
  const Result full = Run(RunDumpCommand, {"dump", "--full", path});
  std::string all = " bytes: 7";
  // Starts at 1 because the string already holds the first 7, giving 1000 in all; the newline
  // searched for after them rules out a shortened list.
  for (int i = 1; i < 1000; ++i) all += ", 7";
  EXPECT_NE(full.out.find(all + "\n"), std::string::npos) << full.out;
}

}  // namespace
}  // namespace rigloft
