// The ASCII spelling: header comments, record lines, separators, number
// formats, wrapping, blocks, comments, quoting and CR LF line ends.
#include <gtest/gtest.h>

#include <string>

#include "reader/FbxReader.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

// The pinned clock fixes the time and date records, so whole files can be compared with literals.
// googletest builds a new fixture for each test, so fbx_ and path_ never carry over from one to
// the next.
class KFbxAsciiTest : public test::PinnedClockTest {
 protected:
  // Opens an ASCII file; the test writes document records; Finish() returns
  // the text after the opening part.
  void Open() {
    path_ = test::TempPath("ascii.fbx");
    // The false asks for text instead of binary. A failed ASSERT leaves Open alone, not the test
    // that called it, so the test body still runs on.
    ASSERT_TRUE(fbx_.OpenForWriting(path_, false));
  }
  std::string Finish() {
    // Closing comes first, so that the whole document is in the file before it is read. EXPECT is
    // used because ASSERT needs a function that returns void.
    EXPECT_TRUE(fbx_.CloseFile());
    EXPECT_EQ(fbx_.LastErrorCode(), ErrorCode::kNone);
    const std::string text = test::ReadBytes(path_);
    const std::string end = "Creator: \"Rigloft FBX Writer build 20070228\"\r\n";
    // The same text also ends the indented Creator line inside FBXHeaderExtension, so a search
    // from the front would cut there. The last match is the top-level record; a test must
    // therefore not write this line itself.
    const size_t at = text.rfind(end);
    EXPECT_NE(at, std::string::npos);
    // Without the marker the full text goes back, so the caller's mismatch shows what was written.
    return at == std::string::npos ? text : text.substr(at + end.size());
  }

  KFbx fbx_;
  std::string path_;
};

TEST_F(KFbxAsciiTest, EmptyDocumentIsExactlyTheHeaderCommentsAndRecords) {
  Open();
  EXPECT_TRUE(fbx_.FinishSection());  // writes nothing in text
  EXPECT_FALSE(fbx_.BeginSection());  // no summary section in text
  EXPECT_EQ(Finish(), "");
  const std::string expected =
      "; FBX 6.1.0 project file\r\n"
      "; Written by Rigloft. The contents of this file belong to its author;\r\n"
      "; the file format is used here for interchange only.\r\n"
      "; ----------------------------------------------------\r\n"
      "\r\n"
      "FBXHeaderExtension:  {\r\n"
      "    FBXHeaderVersion: 1003\r\n"
      "    FBXVersion: 6100\r\n"
      "    CreationTimeStamp:  {\r\n"
      "        Version: 1000\r\n"
      "        Year: 2026\r\n"
      "        Month: 12\r\n"
      "        Day: 13\r\n"
      "        Hour: 18\r\n"
      "        Minute: 45\r\n"
      "        Second: 30\r\n"
      "        Millisecond: 123\r\n"
      "    }\r\n"
      "    Creator: \"Rigloft FBX Writer build 20070228\"\r\n"
      "    OtherFlags:  {\r\n"
      "        FlagPLE: 0\r\n"
      "    }\r\n"
      "}\r\n"
      "CreationTime: \"2026-12-13 18:45:30:123\"\r\n"
      "Creator: \"Rigloft FBX Writer build 20070228\"\r\n";
  // Finish() cuts off the opening part, so the closed file is read again in full here.
  EXPECT_EQ(test::ReadBytes(path_), expected);
}

TEST_F(KFbxAsciiTest, RecordsValuesBlocksAndCommentsAreSpelledExactly) {
  Open();
  fbx_.WriteComment("");
  fbx_.WriteComment(" Object definitions");
  fbx_.BeginRecord("Objects");
  // No value precedes this block, so its brace comes two spaces after the colon. The block of
  // ObjectType below follows a value and gets one space.
  fbx_.BeginBlock();
  fbx_.BeginRecord("ObjectType");
  fbx_.WriteString("Model");
  fbx_.BeginBlock();
  fbx_.BeginRecord("Count");
  fbx_.WriteInt(4);
  fbx_.EndRecord();
  fbx_.EndBlock();
  fbx_.EndRecord();
  // An empty comment has no semicolon. At depth 1 the indent is still written, which gives a line
  // of four spaces.
  fbx_.WriteComment("");
  fbx_.BeginRecord("Connect");
  fbx_.WriteString("OO");
  fbx_.WriteString("Model::A");
  fbx_.WriteString("Model::Scene");
  fbx_.EndRecord();
  fbx_.BeginRecord("Mixed");
  // Numbers and chars are joined by a bare comma, texts by a comma and a space; the first value
  // has neither. Both 3.0f and 3.0 lose their fraction and come out as 3.
  fbx_.WriteInt(-1);
  fbx_.WriteInt64(46186158000);
  fbx_.WriteFloat(3.0f);
  fbx_.WriteDouble(3.0);
  fbx_.WriteChar('U');
  // The percent sign must arrive unchanged, which it would not if the text served as a printf
  // format.
  fbx_.WriteString("100%s");
  fbx_.WriteTime(KTime(-5));
  fbx_.EndRecord();
  fbx_.BeginRecord("Raw");
  fbx_.WriteRaw("abc", 3);  // counted but not written
  // The raw value leaves no text but takes the first place, so this 1 counts as the second value
  // and gets a comma in front.
  fbx_.WriteInt(1);
  fbx_.EndRecord();
  fbx_.EndBlock();
  fbx_.EndRecord();
  EXPECT_EQ(Finish(),
            "\r\n"
            "; Object definitions\r\n"
            "Objects:  {\r\n"
            "    ObjectType: \"Model\" {\r\n"
            "        Count: 4\r\n"
            "    }\r\n"
            "    \r\n"
            "    Connect: \"OO\", \"Model::A\", \"Model::Scene\"\r\n"
            "    Mixed: -1,46186158000,3,3,U, \"100%s\",-5\r\n"
            "    Raw: ,1\r\n"
            "}\r\n");
}

TEST_F(KFbxAsciiTest, QuotesAndLineBreaksInTextsAreEscaped) {
  Open();
  fbx_.BeginRecord("Name");
  // Each quote becomes &quot;, the CR becomes &cr; and the LF &lf;, while a lone ampersand stays
  // as it is. Reading the file back must undo the replacements.
  fbx_.WriteString("say \"hi\"\r\nnow & then");
  fbx_.EndRecord();
  EXPECT_EQ(Finish(), "Name: \"say &quot;hi&quot;&cr;&lf;now & then\"\r\n");
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path_, root)) << reader.Error();
  EXPECT_EQ(root.Find("Name")->values.at(0).bytes, "say \"hi\"\r\nnow & then");
}

TEST_F(KFbxAsciiTest, RecordNamesAreQuotedWhenTheyNeedIt) {
  Open();
  // A space, colon, semicolon, comma, at sign or tab forces quotes. Names that already carry a
  // quote at one or both ends get the pair completed, not doubled. The empty name stays bare.
  for (const char* name :
       {"Plain", "with space", "a:b", "x;y", "c,d", "at@", "tab\t", "\"open", "close\"", "\"both\"", ""}) {
    fbx_.BeginRecord(name);
    fbx_.WriteInt(1);
    fbx_.EndRecord();
  }
  EXPECT_EQ(Finish(),
            "Plain: 1\r\n"
            "\"with space\": 1\r\n"
            "\"a:b\": 1\r\n"
            "\"x;y\": 1\r\n"
            "\"c,d\": 1\r\n"
            "\"at@\": 1\r\n"
            "\"tab\t\": 1\r\n"
            "\"open\": 1\r\n"
            "\"close\": 1\r\n"
            "\"both\": 1\r\n"
            ": 1\r\n");
}

TEST_F(KFbxAsciiTest, HundredDoublesAtDepthOneBreakAfterTheFiftyNinthValue) {
  Open();
  fbx_.BeginRecord("Outer");
  fbx_.BeginBlock();
  fbx_.BeginRecord("List");
  for (int i = 0; i < 100; ++i) fbx_.WriteDouble(1.0);
  fbx_.EndRecord();
  fbx_.EndBlock();
  fbx_.EndRecord();
  // The first value has no comma, so the loop adds 58 more to make 59. After value 58 the column
  // is 5 + 1 + 57 * 2 = 120, which is not above 120, so the break waits for one more.
  std::string line1 = "    List: 1";
  for (int i = 1; i < 59; ++i) line1 += ",1";
  // Column 5 + 1 + 58 * 2 = 122 > 120 after value 59; 41 values remain, and
  // the new line starts at column 5: 5 + 41 * 2 = 87, no second break.
  std::string line2 = "     ";
  // A separator belongs to the value after it: value 60 opens the new line with its comma, and no
  // comma ends the old line.
  for (int i = 59; i < 100; ++i) line2 += ",1";
  EXPECT_EQ(Finish(), "Outer:  {\r\n" + line1 + "\r\n" + line2 + "\r\n}\r\n");
}

// At depth 3 the rule gives 3 * 3 + 4 = 13 spaces, one more than the record's own indent of 12; at
// depth 1 it gives 5 against 4.
TEST_F(KFbxAsciiTest, ContinuationIndentIsDepthSquaredPlusFour) {
  Open();
  fbx_.BeginRecord("A");
  fbx_.BeginBlock();
  fbx_.BeginRecord("B");
  fbx_.BeginBlock();
  fbx_.BeginRecord("C");
  fbx_.BeginBlock();
  fbx_.BeginRecord("T");
  // Texts count 1 (first) or 3 plus their length plus 1: at depth 3 the
  // column starts at 13; 13 + 52 + 54 = 119 stays, the third text breaks.
  fbx_.WriteString(std::string(50, 'a'));
  fbx_.WriteString(std::string(51, 'b'));
  // The text that crosses the limit still goes on the old line; the break comes after it.
  fbx_.WriteString("c");
  // This text starts the continuation line and brings its own comma and space, which follow the 13
  // blanks.
  fbx_.WriteString("d");
  fbx_.EndRecord();
  fbx_.EndBlock();
  fbx_.EndRecord();
  fbx_.EndBlock();
  fbx_.EndRecord();
  fbx_.EndBlock();
  fbx_.EndRecord();
  const std::string a(50, 'a'), b(51, 'b');
  EXPECT_EQ(Finish(),
            "A:  {\r\n"
            "    B:  {\r\n"
            "        C:  {\r\n"
            "            T: \"" +
                a + "\", \"" + b + "\", \"c\"\r\n" + std::string(13, ' ') +
                ", \"d\"\r\n"
                "        }\r\n"
                "    }\r\n"
                "}\r\n");
}

TEST_F(KFbxAsciiTest, TextModeFilesAreReadBackWithTheirValues) {
  Open();
  fbx_.BeginRecord("Key");
  fbx_.WriteInt64(0);
  fbx_.WriteDouble(0.1);
  fbx_.WriteChar('U');
  fbx_.WriteInt64(5000000000LL);
  fbx_.WriteDouble(1.0 / 3.0);
  fbx_.WriteString("Model::X");
  fbx_.EndRecord();
  // Called to close the file before the reader opens it; the returned text is not needed.
  Finish();
  FbxRecord root;
  FbxReader reader;
  FbxReadOptions strict;
  strict.requireCrLf = true;
  ASSERT_TRUE(reader.ReadTree(path_, root, strict)) << reader.Error();
  EXPECT_FALSE(reader.IsBinary());
  // Binary files carry FileId and EncryptionType; text files must have neither.
  EXPECT_EQ(root.Find("FileId"), nullptr);
  EXPECT_EQ(root.children[0].Find("EncryptionType"), nullptr);
  const FbxRecord* key = root.Find("Key");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->values.size(), 6u);
  // Text holds no type letters, so the reader has to derive them. The 0 written by WriteInt64
  // comes back as I, while 5000000000, above the 32-bit maximum of 2147483647, comes back as L.
  EXPECT_EQ(key->values[0].type, 'I');
  EXPECT_EQ(key->values[1].type, 'D');
  EXPECT_EQ(key->values[1].number, 0.1);
  EXPECT_EQ(key->values[2].type, 'C');
  EXPECT_EQ(key->values[2].integer, 'U');
  EXPECT_EQ(key->values[3].type, 'L');
  EXPECT_EQ(key->values[3].integer, 5000000000LL);
  // One third is written with fifteen digits, so it does not return as the very double that was
  // passed. The short spelling of 0.1 above does.
  EXPECT_EQ(key->values[4].number, 0.333333333333333);
  EXPECT_EQ(key->values[5].bytes, "Model::X");
}

}  // namespace
}  // namespace rigloft
