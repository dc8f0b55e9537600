// rigloft dump and rigloft verify, driven through their entry functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"
#include "tools/rigloft/Commands.h"

namespace rigloft {
namespace {

// Builds small FBX files with the stream writer, damages copies of them where a test needs it, and
// checks the exit code, standard output and standard error of the two commands. One helper writes
// a lone Model record holding many value types, which suits dump but lacks the sections verify
// demands; the other writes the full section frame that verify accepts. Tests of damage read a
// written file back as bytes, cut or patch it, write it under another name and run the command on
// that. Results follow one scheme: 0 for success, 1 for a file that fails, 2 for wrong usage.
class FbxCommandsTest : public test::PinnedClockTest {
 protected:
  using Result = test::CommandResult;
  // The first element of args is the command's own name, so a file or an option starts at the
  // second.
  static Result Run(int (*command)(int, char**, std::FILE*, std::FILE*), std::vector<std::string> args) {
    return test::RunCommand(command, std::move(args));
  }

  // The file name depends on the form alone, not on listSize. In both forms the file lacks
  // "Definitions" and the other sections, so verify rejects it even when undamaged.
  std::string WriteFile(bool binary, int listSize = 3) {
    const std::string path = test::TempPath(binary ? "cmd.fbx" : "cmd_text.fbx");
    KFbx fbx;
    EXPECT_TRUE(fbx.OpenForWriting(path, binary));
    fbx.BeginRecord("Model");
    // The quotes inside the name make dump show its escaping: they come out as \" in the printed
    // string.
    fbx.WriteString("Model::Bone \"1\"");
    fbx.WriteChar('U');
    fbx.WriteInt(7);
    // Too large for 32 bits, so it has to be written as a 64-bit value; dump marks it L where the
    // 7 above is marked I.
    fbx.WriteInt64(46186158000);
    fbx.WriteFloat(0.5f);
    fbx.BeginBlock();
    fbx.BeginRecord("List");
    // Quarters are exact in binary, so the printed text can be compared literally: a listSize of 3
    // gives 0.25, 1.25 and 2.25.
    for (int i = 0; i < listSize; ++i) fbx.WriteDouble(i + 0.25);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
    // Only the binary form gets a second section, so a dump of the text form must not be expected
    // to end in a Summary record.
    if (binary) {
      fbx.FinishSection();
      fbx.BeginSection();
      fbx.WriteStringRecord("Summary", "s");
    }
    EXPECT_TRUE(fbx.CloseFile());
    return path;
  }

  // The frame every document of our writer has: the sections in order, and
  // in binary files the summary section (when withSummary). fill, when
  // given, writes each section's records (its name is passed).
  std::string WriteDocumentFile(bool binary, bool withSummary = true,
                                const std::function<void(KFbx&, const std::string&)>& fill = {}) {
    const std::string path = test::TempPath(binary ? "doc.fbx" : "doc_text.fbx");
    KFbx fbx;
    EXPECT_TRUE(fbx.OpenForWriting(path, binary));
    for (const char* section : {"Definitions", "Objects", "Relations", "Connections", "Takes", "Version5"}) {
      fbx.BeginRecord(section);
      fbx.BeginBlock();
      fbx.BeginRecord("Version");
      fbx.WriteInt(100);
      fbx.EndRecord();
      // Runs while the section's block is still open, after its Version record, so whatever fill
      // writes becomes a child of that section.
      if (fill) fill(fbx, section);
      fbx.EndBlock();
      fbx.EndRecord();
    }
    if (binary && withSummary) {
      fbx.FinishSection();
      fbx.BeginSection();
      fbx.WriteStringRecord("Summary", "s");
    }
    EXPECT_TRUE(fbx.CloseFile());
    return path;
  }
};

TEST_F(FbxCommandsTest, DumpPrintsOneTypedRecordPerLine) {
  const std::string path = WriteFile(true);
  const Result r = Run(RunDumpCommand, {"dump", path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Splits the output: the header part before the Model record is checked by samples, the rest
  // from here on as one exact text.
  const size_t body = r.out.find("Model:");
  ASSERT_NE(body, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "FBXHeaderExtension:");
  EXPECT_NE(r.out.find("\n  FBXVersion: I 6100\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n  CreationTimeStamp:\n    Version: I 1000\n"), std::string::npos);
  // The leading newline without indentation requires a top-level record. The literal time can
  // match only while the clock the writer reads is held at that moment.
  EXPECT_NE(r.out.find("\nCreationTime: S \"2026-12-13 18:45:30:123\"\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nFileId: R[16] "), std::string::npos);
  // The id is copied out of the output itself: 14 is the length of "FileId: R[16] " and 32 is two
  // characters for each of the 16 bytes. So its position and length are checked, but not its
  // value.
  EXPECT_EQ(r.out.substr(body),
            "Model: S \"Model::Bone \\\"1\\\"\", C 'U', I 7, L 46186158000, F 0.5\n"
            "  List: D 0.25, D 1.25, D 2.25\n"
            "FileId: R[16] " +
                r.out.substr(r.out.rfind("FileId: R[16] ") + 14, 32) +
                "\n"
                "CreationTime: S \"2026-12-13 18:45:30:123\"\n"
                "Creator: S \"Rigloft FBX Writer build 20070228\"\n"
                "Summary: S \"s\"\n");
}

TEST_F(FbxCommandsTest, DumpShortensLongListsUnlessFull) {
  for (bool binary : {true, false}) {
    const std::string path = WriteFile(binary, 40);
    const Result shortened = Run(RunDumpCommand, {"dump", path});
    ASSERT_EQ(shortened.code, 0) << shortened.err;
    std::string line = "  List: D 0.25";
    // Together with the 0.25 above this makes 16 values, ending in 15.25; the shortened line must
    // then give the full count of 40 in place of the other 24.
    for (int i = 1; i < 16; ++i) line += ", D " + std::to_string(i) + ".25";
    EXPECT_NE(shortened.out.find(line + ", ... (40 values)\n"), std::string::npos) << shortened.out;
    const Result full = Run(RunDumpCommand, {"dump", "--full", path});
    ASSERT_EQ(full.code, 0);
    // The last of the 40 values is 39 + 0.25, and the newline right after it shows that nothing
    // was cut or appended.
    EXPECT_NE(full.out.find(", D 39.25\n"), std::string::npos);
    EXPECT_EQ(full.out.find("values)"), std::string::npos);
    // Text files read the same records; the integral 7 stays an integer.
    if (!binary) {
      // The 0.5 was written as a float, yet it reads back as D here, where the binary dump shows
      // F: the text form does not keep the float type.
      const std::string model = "Model: S \"Model::Bone \\\"1\\\"\", C 'U', I 7, L 46186158000, D 0.5\n";
      EXPECT_NE(shortened.out.find(model), std::string::npos) << shortened.out;
    }
  }
}

TEST_F(FbxCommandsTest, VerifyAcceptsWhatTheStreamWrites) {
  for (bool binary : {true, false}) {
    const Result r = Run(RunVerifyCommand, {"verify", WriteDocumentFile(binary)});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
  }
}

// Files that the container alone would pass: a document cut between whole
// records or sections, or an ASCII header that is not a time.
TEST_F(FbxCommandsTest, VerifyRejectsAnIncompleteDocumentFrame) {
  const std::string bad = test::TempPath("frame.fbx");
  auto verify = [&](const std::string& path) { return Run(RunVerifyCommand, {"verify", path}); };

  // Binary, cut right after the document section: the summary is gone.
  Result r = verify(WriteDocumentFile(true, false));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("the summary section is missing"), std::string::npos) << r.out;
  // A stream-level file without the sections (a header alone).
  r = verify(WriteFile(true));
  EXPECT_EQ(r.code, 1);
  // The lone Model record stands where the first section should be, so the message names both the
  // expected and the found record.
  EXPECT_NE(r.out.find("\"Definitions\" expected, found \"Model\""), std::string::npos) << r.out;

  const std::string text = test::ReadBytes(WriteDocumentFile(false));
  // Points at the CR LF before the section. The cases add 2 to keep that line end, so the cut
  // falls between whole records and no line is broken.
  const size_t objects = text.find("\r\nObjects:");
  ASSERT_NE(objects, std::string::npos);
  // 15 is the length of the searched text, quote included, so this is the first character of the
  // time. The time has 23 characters, and both replacements have 23 as well. One has no time's
  // shape; the other has the shape but a month of 13 and an hour of 25.
  const size_t creation = text.find("CreationTime: \"") + 15;
  // Skips the 6 characters of "Year: " to reach the four digits. Changing them to 1999 leaves a
  // valid number that contradicts the 2026 of CreationTime.
  const size_t year = text.find("Year: ") + 6;
  struct Case {
    std::string bytes, fault;
  } cases[] = {
      {text.substr(0, objects + 2), "the document ends before \"Objects\""},
      {text.substr(0, text.find("\r\nDefinitions:") + 2), "the document ends before \"Definitions\""},
      {text.substr(0, creation) + "yesterday at noon, 12:0" + text.substr(creation + 23), "is not a time"},
      {text.substr(0, creation) + "2026-13-45 25:61:61:999" + text.substr(creation + 23), "is not a time"},
      {text.substr(0, year) + "1999" + text.substr(year + 4), "disagrees with CreationTimeStamp Year"},
  };
  for (const Case& c : cases) {
    test::WriteBytes(bad, c.bytes);
    r = verify(bad);
    EXPECT_EQ(r.code, 1) << c.fault;
    EXPECT_NE(r.out.find(c.fault), std::string::npos) << r.out;
  }
}

// A text file has no trailer: every cut between its last records must
// still show, the one before its last section too.
TEST_F(FbxCommandsTest, VerifyRejectsATextFileCutAtAnyLineOfItsEnd) {
  const std::string text = test::ReadBytes(WriteDocumentFile(false));
  const std::string bad = test::TempPath("cut.fbx");
  size_t cuts = 0;
  // Cuts after each line end from the one before "Takes" onwards. The condition leaves out a CR LF
  // that closes the text, where at + 2 equals the size and the cut would be the whole file.
  for (size_t at = text.find("\r\nTakes:"); at + 2 < text.size(); at = text.find("\r\n", at + 2)) {
    test::WriteBytes(bad, text.substr(0, at + 2));
    const Result r = Run(RunVerifyCommand, {"verify", bad});
    EXPECT_EQ(r.code, 1) << "cut after byte " << at + 2 << ": " << r.out;
    ++cuts;
  }
  // Keeps the test from passing on a loop that hardly ran: at least six cuts must have been tried.
  EXPECT_GT(cuts, 5u);
  // Here all sections before the last are complete, so the message must name the one that is gone.
  test::WriteBytes(bad, text.substr(0, text.find("Version5:")));
  EXPECT_NE(Run(RunVerifyCommand, {"verify", bad}).out.find("the document ends before \"Version5\""),
            std::string::npos);
}

// The version the header extension states must be the file's own.
TEST_F(FbxCommandsTest, VerifyRejectsAVersionThatIsNotTheFiles) {
  std::string text = test::ReadBytes(WriteDocumentFile(false));
  const size_t version = text.find("FBXVersion: 6100");
  ASSERT_NE(version, std::string::npos);
  // Both strings have 16 characters, so only the digits of this record change and the file's
  // header still says 6100.
  text.replace(version, 16, "FBXVersion: 7400");
  const std::string bad = test::TempPath("version.fbx");
  test::WriteBytes(bad, text);
  const Result r = Run(RunVerifyCommand, {"verify", bad});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, bad + ": FBXVersion 7400 disagrees with the file's header (version 6100)\n");
}

// Values our writer never writes: connections of objects the file does not
// define, and numbers that are not finite, in either form of the file.
TEST_F(FbxCommandsTest, VerifyRejectsDanglingConnectionsAndNonFiniteNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(KFbx&)> objects, connections;
    std::string fault;  // "" = ok
  };
  // The returned function keeps the pointer, not the text, so pass string literals or other
  // strings that outlive the call.
  const auto model = [](const char* name) {
    return [name](KFbx& f) {
      f.BeginRecord("Model");
      f.WriteString(name);
      f.WriteString("Limb");
      f.EndRecord();
    };
  };
  const auto connect = [](const char* source, const char* destination) {
    return [source, destination](KFbx& f) {
      // Messages count a record's values from 1: "OO" is value 1, the source value 2 and the
      // destination value 3.
      f.BeginRecord("Connect");
      f.WriteString("OO");
      f.WriteString(source);
      f.WriteString(destination);
      f.EndRecord();
    };
  };
  // Defines Model::A too, so the connection in the same case is valid and the number is the only
  // fault. The finite 1 comes first, which makes the bad number value 2 of Lcl.
  const auto number = [](double value, bool asFloat) {
    return [value, asFloat](KFbx& f) {
      f.BeginRecord("Model");
      f.WriteString("Model::A");
      f.WriteString("Limb");
      f.BeginBlock();
      f.BeginRecord("Lcl");
      f.WriteDouble(1);
      // An infinite double stays infinite, with its sign, when converted to float.
      if (asFloat) f.WriteFloat(static_cast<float>(value));
      else f.WriteDouble(value);
      f.EndRecord();
      f.EndBlock();
      f.EndRecord();
    };
  };
  // Model::Scene is defined by no case: it is accepted as a destination but must be refused as a
  // source.
  const Case cases[] = {
      {"a connection of defined objects", model("Model::A"), connect("Model::A", "Model::Scene"), ""},
      {"a source no object has", model("Model::A"), connect("Model::B", "Model::Scene"),
       "Connections/Connect: value 2 names no object (\"Model::B\")"},
      {"a destination no object has", model("Model::A"), connect("Model::A", "Model::Gone"),
       "Connections/Connect: value 3 names no object (\"Model::Gone\")"},
      {"the scene root as a source", model("Model::A"), connect("Model::Scene", "Model::A"),
       "Connections/Connect: value 2 names no object (\"Model::Scene\")"},
      {"an infinite double", number(inf, false), connect("Model::A", "Model::Scene"),
       "Objects/Model/Lcl: value 2 is not a finite number"},
      {"a negative infinite float", number(-inf, true), connect("Model::A", "Model::Scene"),
       "Objects/Model/Lcl: value 2 is not a finite number"},
      {"not a number", number(std::nan(""), false), connect("Model::A", "Model::Scene"),
       "Objects/Model/Lcl: value 2 is not a finite number"},
  };
  for (bool binary : {true, false}) {
    for (const Case& c : cases) {
      // The callback runs for all six sections and adds records in two of them; the others keep
      // just their Version record.
      const std::string path = WriteDocumentFile(binary, true, [&](KFbx& f, const std::string& section) {
        if (section == "Objects") c.objects(f);
        if (section == "Connections") c.connections(f);
      });
      const Result r = Run(RunVerifyCommand, {"verify", path});
      if (c.fault.empty()) {
        EXPECT_EQ(r.out, "ok\n") << c.what << (binary ? " (binary)" : " (text)");
        continue;
      }
      EXPECT_EQ(r.code, 1) << c.what;
      // Where: the record's byte offset, or its line.
      EXPECT_EQ(r.out.rfind(path + (binary ? ": offset " : ": line "), 0), 0u) << r.out;
      // The colon before and the newline after make the fault the whole end of its line, not
      // merely a part of a longer message.
      EXPECT_NE(r.out.find(": " + c.fault + "\n"), std::string::npos) << c.what << ": " << r.out;
    }
  }
}

TEST_F(FbxCommandsTest, DumpRefusesWhatIsNoFileWithItsReason) {
  const std::string empty = test::TempPath("empty.fbx");
  test::WriteBytes(empty, "");
  const std::string dir = test::TempPath("adir");
  // A plain file left at this path would make mkdir -p fail. The result is ignored, as there is
  // usually nothing to remove.
  std::remove(dir.c_str());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
           {dir, "it is a directory"}, {empty, "the file is empty"}, {"/dev/null", "not a regular file"}}) {
    const Result r = Run(RunDumpCommand, {"dump", path});
    EXPECT_EQ(r.code, 1) << path;
    // Dump gives its reason on standard error and leaves standard output empty, while verify
    // prints its findings on standard output.
    EXPECT_EQ(r.out, "") << path;
    EXPECT_NE(r.err.find(reason), std::string::npos) << path << ": " << r.err;
  }
}

TEST_F(FbxCommandsTest, VerifyNamesTheFirstFault) {
  // This file also lacks the document sections, so the exact messages below show that damage to
  // the container or a line end is reported ahead of the missing frame.
  const std::string good = WriteFile(true);
  const std::string bytes = test::ReadBytes(good);
  const std::string bad = test::TempPath("bad.fbx");
  std::string damaged = bytes;
  damaged[bytes.size() - 150] = 1;  // inside the last section's padding or FooterCode
  test::WriteBytes(bad, damaged);
  Result r = Run(RunVerifyCommand, {"verify", bad});
  EXPECT_EQ(r.code, 1);
  // Finding the text at position 0 means the output starts with it. The offset and the wording
  // after it are left open.
  EXPECT_EQ(r.out.rfind(bad + ": offset ", 0), 0u) << r.out;

  // One byte short of complete. The expected offset is 16 before the full size, where the
  // signature starts, not where the file stops: a 1000-byte file cut to 999 is reported at 984.
  test::WriteBytes(bad, bytes.substr(0, bytes.size() - 1));
  r = Run(RunVerifyCommand, {"verify", bad});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            bad + ": offset " + std::to_string(bytes.size() - 16) + ": file ends inside a section end (signature)\n");

  const std::string text = test::ReadBytes(WriteFile(false));
  std::string lf = text;
  lf.erase(lf.find('\r'), 1);
  test::WriteBytes(bad, lf);
  r = Run(RunVerifyCommand, {"verify", bad});
  EXPECT_EQ(r.out, bad + ": line 1: line ends in LF, not CR LF (a rule of files Rigloft writes)\n");
  EXPECT_EQ(Run(RunDumpCommand, {"dump", bad}).code, 0);  // dump is lenient about line ends

  test::WriteBytes(bad, "");
  r = Run(RunVerifyCommand, {"verify", bad});
  EXPECT_EQ(r.out, bad + ": the file is empty\n");
  r = Run(RunVerifyCommand, {"verify", test::TempPath("missing.fbx")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("cannot open"), std::string::npos);
  r = Run(RunDumpCommand, {"dump", test::TempPath("missing.fbx")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

TEST_F(FbxCommandsTest, WrongUsageExitsTwo) {
  EXPECT_EQ(Run(RunDumpCommand, {"dump"}).code, 2);
  // An unknown option is wrong usage even though a file argument follows it.
  EXPECT_EQ(Run(RunDumpCommand, {"dump", "--bogus", "x"}).code, 2);
  EXPECT_EQ(Run(RunDumpCommand, {"dump", "a", "b"}).code, 2);
  EXPECT_EQ(Run(RunVerifyCommand, {"verify"}).code, 2);
  const Result r = Run(RunVerifyCommand, {"verify", "a", "b"});
  EXPECT_EQ(r.code, 2);
  // The usage line goes to standard error, unlike verify's findings about a file.
  EXPECT_EQ(r.err, "usage: rigloft verify FILE.fbx\n");
}

}  // namespace
}  // namespace rigloft
