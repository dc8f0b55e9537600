// The reader on 7.x files: arrays raw and compressed, 64-bit record headers
// from 7500 on, the text array form, and hostile input: compressed arrays
// that lie about their size, counts that overflow, damaged streams,
// truncation at every byte. Files are built byte by byte where the writer
// cannot make the fault.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "reader/FbxReader.h"
#include "stream/FbxFooterCode.h"
#include "stream/FbxZlib.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"
#include "tests/support/HugeArrayFbx.h"

namespace rigloft {
namespace {

using test::LE32;
using test::LE64;

// Makes FBX files in memory, by hand or through the writer, feeds them to the reader and checks
// the resulting tree or the error text with its position. Rec describes a record, Encode lays it
// out at an absolute offset, File wraps records into a whole file, and Array and Deflate make the
// values, so a test can state a size or count that is untrue. Read takes arrays whole and
// ReadInPieces takes them through a visitor that joins pieces; both must give the same tree and
// the same refusals. The remaining tests cut or damage files, or compare stored seeds.
class FbxReader7Test : public test::PinnedClockTest {};

// ---------------------------------------------------------------------------
// Files built byte by byte
// ---------------------------------------------------------------------------

struct Rec {
  std::string name;
  std::string values;  // encoded values
  // Stated by the test and not derived from values, so the two can disagree.
  uint64_t count = 0;  // how many
  std::vector<Rec> children;
  // Asks for a closing null record even without children, which is how an empty block differs from
  // no block.
  bool block = false;
};

// Gives the bytes of one record and its children for a file in which the record begins at start.
// The position matters because headers hold absolute end offsets: the same record encoded for
// another place has different bytes.
std::string Encode(const Rec& r, uint64_t start, bool wide) {
  // Three size fields and one byte for the name's length: 3 * 8 + 1 = 25 in the wide form, 3 * 4 +
  // 1 = 13 in the narrow one.
  const uint64_t head = wide ? 25 : 13;
  std::string body = r.name + r.values;
  // Where the first child begins. A wide "Parent" at 27 with one 5-byte integer puts it at 27 + 25
  // + 6 + 5 = 63; each child then moves the position on by its full size, so they must be encoded
  // in order.
  uint64_t at = start + head + body.size();
  for (const Rec& child : r.children) {
    const std::string bytes = Encode(child, at, wide);
    body += bytes;
    at += bytes.size();
  }
  // A header of nothing but zeros closes the nested list. It belongs to the parent's body, so it
  // has to be added before the end offset is taken.
  if (r.block || !r.children.empty()) body += std::string(head, '\0');
  const uint64_t end = start + head + body.size();
  const std::string name = std::string(1, static_cast<char>(r.name.size()));
  // Order of the fields: end offset, value count, byte length of the values, name length. The byte
  // length leaves out the name and the children.
  if (wide) return LE64(end) + LE64(r.count) + LE64(r.values.size()) + name + body;
  return LE32(static_cast<uint32_t>(end)) + LE32(static_cast<uint32_t>(r.count)) +
         LE32(static_cast<uint32_t>(r.values.size())) + name + body;
}

// 20 bytes and 3 more make 23, so the version stands at offset 23 and the first record at 27, the
// numbers that the expected errors use. The last three are given with their length because they
// contain zero bytes, at which a plain literal would end.
std::string Magic() {
  return "\x4B\x61\x79\x64\x61\x72\x61\x20\x46\x42\x58\x20\x42\x69\x6E\x61\x72\x79\x20\x20" +
         std::string("\x00\x1A\x00", 3);
}

// A whole file of one section: the records, the null record and the section
// end as this project writes it.
std::string File(uint32_t version, const std::vector<Rec>& records) {
  const bool wide = version >= 7500;
  std::string bytes = Magic() + LE32(version);
  // The size so far is the absolute offset of the next record, so nothing may be put before the
  // records afterwards.
  for (const Rec& r : records) bytes += Encode(r, bytes.size(), wide);
  bytes += std::string(wide ? 25 : 13, '\0');
  bytes += std::string(16, '\x5A');  // FooterCode: checked only with the identification
  // Pads to a multiple of 16 and adds at least one byte: a size of 50 gets 14 zeros, a size of 48
  // gets a full 16.
  bytes += std::string(16 - bytes.size() % 16, '\0');
  bytes += LE32(0) + LE32(version) + std::string(120, '\0');
  bytes += std::string(kFbxSectionSignature.begin(), kFbxSectionSignature.end());
  return bytes;
}

std::string Int(int32_t v) { return "I" + LE32(static_cast<uint32_t>(v)); }
// The length is a parameter of its own so that it can contradict the payload, as in the case where
// 4 bytes claim to be 1000. The overload below fills in the true one.
std::string Array(char type, uint32_t count, uint32_t encoding, const std::string& payload, uint32_t length) {
  return std::string(1, type) + LE32(count) + LE32(encoding) + LE32(length) + payload;
}
std::string Array(char type, uint32_t count, uint32_t encoding, const std::string& payload) {
  return Array(type, count, encoding, payload, static_cast<uint32_t>(payload.size()));
}

// Compresses data whole, drawing the stream in pieces of up to 1000 bytes until an empty one
// comes. Failed is asked after the loop, so that a stream broken off by a fault is not taken for a
// finished one.
std::string Deflate(const std::string& data, int level = 1) {
  FbxDeflater deflater(level);
  EXPECT_TRUE(deflater.Begin(data.data(), data.size()));
  std::string out;
  unsigned char piece[1000];
  for (size_t n; (n = deflater.Next(piece, sizeof piece)) > 0;) out.append(reinterpret_cast<char*>(piece), n);
  EXPECT_FALSE(deflater.Failed());
  return out;
}

// Element i is 3 * i, so a shifted or swapped element shows; the last of 300 is 897.
std::string Ints(uint32_t count) {
  std::string out;
  for (uint32_t i = 0; i < count; ++i) out += LE32(i * 3);
  return out;
}

// Reads with arrays taken whole. The error and the tree are handed over on failure too, so root
// may then hold just the part built before the fault.
bool Read(const std::string& bytes, FbxRecord& root, std::string& error) {
  FbxTreeBuilder tree;
  FbxReader reader;
  const bool ok = reader.ReadMemory(bytes.data(), bytes.size(), tree);
  error = reader.Error();
  root = std::move(tree.root);
  return ok;
}

// Builds the tree from arrays that come in pieces, each array whole again
// from its pieces, and notes every piece that breaks the contract (too
// large, out of order, of another array's type or count).
class PieceTreeBuilder : public FbxTreeBuilder {
 public:
  size_t pieces = 0;
  // Collected here and reported by ReadInPieces after the read, whether or not the read succeeds.
  std::vector<std::string> faults;

  // Answering true is what makes the reader deliver arrays through ArrayPiece.
  bool TakesArrayPieces() const override { return true; }
  // first is the index of the piece's first element and count the size of the whole array, the
  // same in each of its pieces. The pieces are joined in whole_, and the finished array goes to
  // the base class as one value, so the tree can be compared with that of a whole read.
  void ArrayPiece(const FbxValue& piece, size_t first, size_t count) override {
    ++pieces;
    if (piece.bytes.size() > kArrayPieceBytes) faults.push_back("a piece of " + std::to_string(piece.bytes.size()));
    if (first == 0) {
      if (open_) faults.push_back("an array begun before the last one ended");
      // The first piece also brings the type, encoding and stored size, which the joined value
      // keeps; later pieces add nothing but their bytes.
      whole_ = piece;
      count_ = count;
      open_ = true;
    } else if (!open_ || first != whole_.ArraySize() || count != count_ || piece.type != whole_.type ||
               piece.storedBytes != whole_.storedBytes) {
      faults.push_back("a piece from " + std::to_string(first) + " after " + std::to_string(whole_.ArraySize()));
    } else {
      whole_.bytes += piece.bytes;
    }
    // An empty array comes as one piece with first and count 0. It has reached its count at once
    // and is passed on without waiting for more.
    if (open_ && whole_.ArraySize() == count_) {
      open_ = false;
      Value(whole_);
    }
  }
  void EndValues(bool hasBlock) override {
    // Catches an array whose pieces stopped short of its count, which no later piece would reveal.
    if (open_) faults.push_back("the values ended inside an array");
    FbxTreeBuilder::EndValues(hasBlock);
  }

 private:
  FbxValue whole_;
  size_t count_ = 0;
  bool open_ = false;
};

// The same read as Read, through the piece-joining visitor. Breaches of the contract become test
// failures even where the caller expects the file to be refused.
bool ReadInPieces(const std::string& bytes, FbxRecord& root, std::string& error, size_t* pieces = nullptr) {
  PieceTreeBuilder tree;
  FbxReader reader;
  const bool ok = reader.ReadMemory(bytes.data(), bytes.size(), tree);
  error = reader.Error();
  for (const std::string& fault : tree.faults) ADD_FAILURE() << fault;
  if (pieces) *pieces = tree.pieces;
  root = std::move(tree.root);
  return ok;
}

// ---------------------------------------------------------------------------
// Binary
// ---------------------------------------------------------------------------

TEST_F(FbxReader7Test, HostileBinaryArraysAreRefusedWithTheirOffset) {
  const std::string ints = Ints(1000);
  const std::string stream = Deflate(ints);
  std::string damaged = stream;
  // Spoils the middle of the stream, while the next change touches its last byte, part of the
  // checksum: there the data inflates in full and is refused at the end.
  damaged[stream.size() / 2] ^= 0x55;
  std::string badSum = stream;
  badSum[stream.size() - 1] ^= 1;
  // The stream holds 1000 ints, 4000 bytes, so counts of 1001 and 999 miss by one element either
  // way. For the overflow case 536870913 * 8 = 4294967304, which cut to 32 bits is 8, exactly the
  // bytes present: a 32-bit product would let it through.
  const struct {
    const char* what;
    uint32_t version;
    std::string value;
    const char* error;
  } cases[] = {
      {"raw length disagrees with the count", 7400, Array('i', 3, 0, std::string(8, '\1')),
       "raw array 'i' of 3 elements holds 8 bytes, not 12"},
      {"raw count overflows 32 bits when multiplied", 7400, Array('d', 0x20000001u, 0, std::string(8, '\1')),
       "raw array 'd' of 536870913 elements holds 8 bytes, not 4294967304"},
      {"unknown encoding", 7400, Array('f', 1, 2, std::string(4, '\0')), "array 'f' encoding 2 is neither"},
      {"length runs past the value list", 7400, Array('i', 1, 0, LE32(7), 1000),
       "array 'i' of 1000 bytes runs past the value list"},
      {"header cut by the value list", 7400, std::string("i") + LE32(1) + LE32(0),
       "array 'i' runs past the value list"},
      {"decompression bomb: count far beyond what the bytes can hold", 7400,
       Array('d', 0xFFFFFFFFu, 1, Deflate(std::string(64, '\0'))),
       "compressed array 'd' claims 4294967295 elements (34359738360 bytes), more than its"},
      {"stream gives less than the count", 7400, Array('i', 1001, 1, stream),
       "compressed array 'i' of 1001 elements: decompresses to 4000 bytes, not 4004"},
      {"stream gives more than the count", 7400, Array('i', 999, 1, stream),
       "compressed array 'i' of 999 elements: decompresses to more than its 3996 bytes"},
      {"damaged deflate data", 7400, Array('i', 1000, 1, damaged), "compressed data is damaged"},
      {"wrong checksum", 7400, Array('i', 1000, 1, badSum), "compressed data is damaged (incorrect data check)"},
      {"stream cut short", 7400, Array('i', 1000, 1, stream.substr(0, stream.size() - 4)),
       "compressed data ends before its stream does"},
      {"bytes after the stream", 7400, Array('i', 1000, 1, stream + "abc"),
       "3 bytes follow the end of the compressed stream"},
      {"not a zlib stream", 7400, Array('i', 2, 1, "\x01\x02\x03\x04\x05\x06"), "compressed data is damaged"},
      {"array in a 6.1 file", 6100, Array('i', 1, 0, LE32(1)), "array 'i' in a version 6100 file"},
  };
  for (const auto& c : cases) {
    // Both ways of taking arrays must refuse the file with the same text and position.
    for (bool pieces : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (pieces ? ", in pieces" : ""));
      Rec a{"A", c.value, 1, {}, false};
      const std::string bytes = File(c.version, {a});
      FbxRecord root;
      std::string error;
      ASSERT_FALSE(pieces ? ReadInPieces(bytes, root, error) : Read(bytes, root, error));
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // The array's offset (after the 27-byte header, the record header and
      // the name) and its record.
      const std::string offset = std::strstr(c.error, "encoding") ? "offset 46: A: " : "offset 41: A: ";
      // 27 + 13 + 1 = 41 is the array's type letter. An unknown encoding is reported at its own
      // field, after that letter and the 4-byte count, at 46. The text has to begin with the
      // offset.
      EXPECT_EQ(error.rfind(offset, 0), 0u) << error;
    }
  }
}

// A visitor that takes arrays in pieces gets the very elements a whole read
// gives, in order, a piece of at most kArrayPieceBytes at a time: raw and
// compressed arrays larger than a piece, empty ones, and text arrays.
TEST_F(FbxReader7Test, ArraysComeInPiecesToAVisitorThatTakesThem) {
  const std::string ints = Ints(600000);  // 2.4 MB: three pieces
  std::string doubles;
  // Starts from the bits of 1.0 and counts up in the lowest ones, so no two elements are alike and
  // pieces joined in the wrong order show.
  for (int i = 0; i < 200000; ++i) doubles += LE64(0x3FF0000000000000ull + static_cast<uint64_t>(i));
  // The integers 7 and 8 around the packed array check that it keeps its place among the values of
  // its record. The empty arrays must still be announced, by one piece each.
  const Rec records[] = {
      {"Packed", Int(7) + Array('i', 600000, 1, Deflate(ints)) + Int(8), 3, {}, false},
      {"Raw", Array('d', 200000, 0, doubles), 1, {}, false},
      {"Empty", Array('d', 0, 1, Deflate("")), 1, {}, false},
      {"EmptyRaw", Array('l', 0, 0, ""), 1, {}, false},
      {"Bools", Array('b', 3, 0, std::string("\x01\x00\x01", 3)), 1, {}, false},
  };
  std::string text = "A: *300000 {\r\n\ta: 0";
  for (int i = 1; i < 300000; ++i) text += "," + std::to_string(i * 7);
  text += "\r\n}\r\nB: *0 {\r\n\ta: \r\n}\r\n";
  // The exact number of pieces is part of the check: 2,400,000 bytes take three, 1,600,000 take
  // two, and the three small arrays one each, 8 in all. The 300000 text integers take 1,200,000
  // bytes as 32-bit values, hence two, and the empty text array one.
  const struct {
    const char* what;
    std::string bytes;
    size_t pieces;
  } files[] = {
      {"binary", File(7400, {records, records + 5}), 3 + 2 + 1 + 1 + 1},
      {"wide binary", File(7500, {records, records + 5}), 3 + 2 + 1 + 1 + 1},
      {"text", text, 2 + 1},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    FbxRecord whole, pieced;
    std::string error;
    size_t pieces = 0;
    ASSERT_TRUE(Read(f.bytes, whole, error)) << error;
    ASSERT_TRUE(ReadInPieces(f.bytes, pieced, error, &pieces)) << error;
    EXPECT_EQ(pieces, f.pieces);
    ASSERT_EQ(pieced.ChildNames(), whole.ChildNames());
    for (size_t i = 0; i < whole.children.size(); ++i) {
      const std::vector<FbxValue>& expected = whole.children[i].values;
      const std::vector<FbxValue>& got = pieced.children[i].values;
      ASSERT_EQ(got.size(), expected.size()) << whole.children[i].name;
      for (size_t v = 0; v < got.size(); ++v) {
        EXPECT_EQ(got[v].type, expected[v].type);
        EXPECT_EQ(got[v].integer, expected[v].integer);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of array.
        EXPECT_TRUE(got[v].bytes == expected[v].bytes) << whole.children[i].name << " value " << v;
        EXPECT_EQ(got[v].arrayEncoding, expected[v].arrayEncoding);
        EXPECT_EQ(got[v].storedBytes, expected[v].storedBytes);
      }
    }
  }
  // What a whole read gives, against the input.
  FbxRecord root;
  std::string error;
  ASSERT_TRUE(ReadInPieces(File(7400, {records, records + 5}), root, error)) << error;
  EXPECT_TRUE(root.children[0].values.at(1).bytes == ints);
  EXPECT_EQ(root.children[0].values.at(2).integer, 8);
  EXPECT_TRUE(root.children[1].values.at(0).bytes == doubles);
}

// An array too large for the memory there is, read whole: the read fails
// naming the array, and nothing escapes. Run in a child process whose
// address space is limited to 512 MiB, half of what the array inflates to
// (from a file of about a megabyte). Not under AddressSanitizer, whose
// shadow memory alone reserves far more address space than that.
TEST_F(FbxReader7Test, AnArrayThatDoesNotFitInMemoryIsAFaultNamingIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit can be set";
#endif
  std::string nan(8, '\0');
  const double notANumber = std::nan("");
  std::memcpy(&nan[0], &notANumber, 8);
  std::string file = test::HugeArrayDocument(test::RepeatedStream(std::string(8, '\0'), 1024, nan), 1024);
  // The file itself must stay small, so that the array and not the input is what runs into the
  // limit.
  ASSERT_LT(file.size(), 2u << 20);
  int channel[2];
  // The child's error text has to come back through a pipe, as its memory is lost to the parent
  // when it ends.
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    const rlimit limit{512u << 20, 512u << 20};
    // Set after the fork, so that the limit holds for the child alone. Exit codes: 3 for no limit
    // set, 4 for a pipe write that fell short, 1 for a read that succeeded, 0 for the refusal
    // wanted here.
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    FbxTreeBuilder tree;
    FbxReader reader;
    const bool ok = reader.ReadMemory(file.data(), file.size(), tree, FbxReadOptions::Strict());
    const std::string& error = reader.Error();
    if (write(channel[1], error.data(), error.size()) != static_cast<ssize_t>(error.size())) _exit(4);
    // Leaves without the exit handlers and buffered output inherited from the test program, which
    // are the parent's to run and flush.
    _exit(ok ? 1 : 0);
  }
  // The parent must give up its own writing end, or the loop below would never see the end of the
  // pipe. The loop comes before waitpid so that the child cannot be stuck on a full pipe.
  close(channel[1]);
  std::string error;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An allocation failure that ended the child by abort would show here as a signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the read succeeded";
  EXPECT_NE(error.find(": Objects/Geometry/Vertices: compressed array 'd' of 134217728 elements (1073741824 bytes) "
                       "does not fit in memory"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.rfind("offset ", 0), 0u) << error;
}

TEST_F(FbxReader7Test, HonestArraysAreReadWhateverTheirRatio) {
  // Zeros at the best level come close to deflate's limit of 1032 to 1.
  const std::string zeros(4000000, '\0');
  const std::string tight = Deflate(zeros, 9);
  // Makes sure that the case is as extreme as meant: a ratio above 900 lies close under the limit,
  // where a check against false counts could refuse an honest array.
  ASSERT_GT(zeros.size() / tight.size(), 900u);
  const std::string ints = Ints(300);
  const Rec records[] = {
      {"Zeros", Array('i', 1000000, 1, tight), 1, {}, false},
      {"Raw", Array('i', 300, 0, ints), 1, {}, false},
      {"Packed", Array('i', 300, 1, Deflate(ints)), 1, {}, false},
      {"Empty", Array('d', 0, 1, Deflate("")), 1, {}, false},
      {"EmptyRaw", Array('l', 0, 0, ""), 1, {}, false},
      {"Bools", Array('b', 3, 0, std::string("\x01\x00\x01", 3)), 1, {}, false},
      {"Short", "Y" + std::string("\x00\x80", 2), 1, {}, false},
  };
  FbxRecord root;
  std::string error;
  ASSERT_TRUE(Read(File(7400, {records, records + 7}), root, error)) << error;
  ASSERT_EQ(root.children.size(), 7u);
  const FbxValue& z = root.children[0].values.at(0);
  EXPECT_EQ(z.ArraySize(), 1000000u);
  EXPECT_EQ(z.bytes, zeros);
  EXPECT_EQ(z.arrayEncoding, 1u);
  // The size as stored in the file, compressed, not the 4000000 bytes it inflates to.
  EXPECT_EQ(z.storedBytes, tight.size());
  EXPECT_EQ(root.children[1].values.at(0).bytes, ints);
  EXPECT_EQ(root.children[2].values.at(0).bytes, ints);
  EXPECT_EQ(root.children[2].values.at(0).IntegerAt(299), 897);
  EXPECT_EQ(root.children[3].values.at(0).ArraySize(), 0u);
  EXPECT_EQ(root.children[4].values.at(0).type, 'l');
  EXPECT_EQ(root.children[5].values.at(0).Integers(), (std::vector<int64_t>{1, 0, 1}));
  // The bytes 00 80 are 0x8000 in little-endian order, the lowest signed 16-bit number; read
  // without a sign it would be 32768.
  EXPECT_EQ(root.children[6].values.at(0).integer, -32768);
}

TEST_F(FbxReader7Test, From7500RecordHeadersAre64BitAndNullRecords25Bytes) {
  Rec leaf{"Leaf", Int(5) + Array('d', 2, 0, LE64(0x3FF0000000000000ull) + LE64(0)), 2, {}, false};
  // No children, but the block flag set: its null record alone must be enough for hasBlock to be
  // true.
  Rec empty{"Empty", "", 0, {}, true};
  Rec parent{"Parent", Int(1), 1, {leaf, empty}, true};
  FbxRecord root;
  std::string error;
  ASSERT_TRUE(Read(File(7500, {parent}), root, error)) << error;
  ASSERT_EQ(root.children.size(), 1u);
  const FbxRecord& p = root.children[0];
  EXPECT_EQ(p.position, 27u);
  ASSERT_EQ(p.ChildNames(), (std::vector<std::string>{"Leaf", "Empty"}));
  EXPECT_EQ(p.children[0].position, 27u + 25 + 6 + 5);
  EXPECT_EQ(p.children[0].values.at(1).Numbers(), (std::vector<double>{1.0, 0.0}));
  EXPECT_TRUE(p.children[1].hasBlock);

  // The same tree with 13-byte null records, or read as 7400, is no file.
  std::string narrow = File(7500, {parent});
  // Offset 23 is the version field. Nothing else changes, so the reader meets 64-bit headers where
  // it expects 32-bit ones.
  narrow[23] = static_cast<char>(0xE8);  // 7400: 0x1CE8
  narrow[24] = 0x1C;
  EXPECT_FALSE(Read(narrow, root, error));
  // The first three cases hold a number whose low 32 bits are zero, so a reader that cut it to 32
  // bits would miss the fault. With the record at 27, the end offset stands at 27, the count at 35
  // and the list length at 43; the lowest possible end is 27 + 25 = 52. The literals are split
  // after \x01 because "A" is a hex digit and would join the escape.
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } faults[] = {
      {"end offset beyond 4 GiB",
       Magic() + LE32(7500) + LE64(1ull << 40) + LE64(0) + LE64(0) +
           "\x01"
           "A",
       "offset 27: end offset 1099511627776 lies outside 52.."},
      {"count beyond 32 bits",
       Magic() + LE32(7500) + LE64(80) + LE64(1ull << 33) + LE64(2) +
           "\x01"
           "A" +
           "C\x01",
       "offset 35: value count 8589934592 cannot fit in 2 bytes"},
      {"list length beyond the record",
       Magic() + LE32(7500) + LE64(60) + LE64(1) + LE64(1ull << 35) +
           "\x01"
           "A",
       "offset 43: value list length 34359738368 runs past the record's end offset 60"},
      {"a 7.x header version past 7.9", Magic() + LE32(8000), "offset 23: unsupported header version 8000"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    // The zeros behind keep the file from simply ending too early, so the stated field is what
    // gets refused.
    EXPECT_FALSE(Read(f.bytes + std::string(200, '\0'), root, error));
    EXPECT_NE(error.find(f.error), std::string::npos) << error;
  }
}

// A 7.4 file from the writer: every array kind, raw and compressed, nested.
std::string WriteSample74(const std::string& path, bool binary) {
  KFbx fbx;
  KFbxHeaderData header;
  header.version = 7400;
  EXPECT_TRUE(fbx.OpenForWriting(path, binary, false, &header));
  // The calls nest: a record's own values come before its BeginBlock, and each BeginRecord and
  // BeginBlock needs its matching end, innermost first.
  fbx.BeginRecord("Objects");
  fbx.BeginBlock();
  fbx.BeginRecord("Geometry");
  fbx.WriteInt64(123456789012LL);
  fbx.WriteString("Geometry::G");
  fbx.WriteString("Mesh");
  fbx.BeginBlock();
  std::vector<double> vertices;
  for (int i = 0; i < 60; ++i) vertices.push_back(i * 0.25 - 3);
  fbx.BeginRecord("Vertices");
  fbx.WriteDoubleArray(vertices);
  fbx.EndRecord();
  // In FBX a negative index marks a polygon's last corner and holds its bitwise complement: -3
  // stands for 2, so this is the triangle 0, 1, 2.
  const int32_t indices[] = {0, 1, -3};
  fbx.BeginRecord("PolygonVertexIndex");
  fbx.WriteIntArray(indices, 3);
  fbx.EndRecord();
  const bool flags[] = {true, false, true};
  fbx.BeginRecord("Flags");
  fbx.WriteBoolArray(flags, 3);
  fbx.EndRecord();
  std::vector<int64_t> times(40);
  // The last one is 39 * 1539538600 = 60042005400, too large for 32 bits, so a 64-bit array is
  // really needed.
  for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<int64_t>(i) * 1539538600LL;
  fbx.BeginRecord("KeyTime");
  fbx.WriteInt64Array(times);
  fbx.EndRecord();
  std::vector<float> keys(40, 0.5f);
  fbx.BeginRecord("KeyValueFloat");
  fbx.WriteFloatArray(keys);
  fbx.EndRecord();
  fbx.BeginRecord("Shading");
  fbx.WriteBool(true);
  fbx.EndRecord();
  fbx.EndBlock();
  fbx.EndRecord();
  fbx.EndBlock();
  fbx.EndRecord();
  // Closing must come before the bytes are read back, as it completes the file.
  EXPECT_TRUE(fbx.CloseFile()) << fbx.LastErrorText();
  return test::ReadBytes(path);
}

TEST_F(FbxReader7Test, EveryTruncationAndDamageOfA74FileIsAnErrorNeverACrash) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string bytes = WriteSample74(test::TempPath("sample.fbx"), binary);
    FbxRecord root;
    std::string error;
    ASSERT_TRUE(Read(bytes, root, error)) << error;
    // Each proper prefix, from one byte up to the file without its last.
    for (size_t size = 1; size < bytes.size(); ++size) {
      // A copy of exactly that size, so reading past it is an ASan fault.
      const std::string cut = bytes.substr(0, size);
      const bool ok = Read(cut, root, error);
      if (binary) {
        ASSERT_FALSE(ok) << size;
      } else if (ok) {
        // A text file cut after a complete line can be a valid shorter file, so success is allowed
        // there; a cut inside a line must be refused. In binary no prefix passes.
        ASSERT_EQ(cut.substr(cut.size() - 2), "\r\n") << size;
      }
    }
    // A fixed seed, so that a failing round comes back with the same damage on the next run.
    std::mt19937 random(74);
    for (int round = 0; round < 5000; ++round) {
      std::string damaged = bytes;
      const int flips = 1 + static_cast<int>(random() % 3);
      // The mask lies between 1 and 255 and is never 0, so each flip changes its byte, though two
      // flips on one position may cancel out.
      for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
      // The result is ignored because damage inside a value, such as a letter of a string, can
      // leave a readable file.
      Read(damaged, root, error);  // must simply return
    }
  }
  // A 7500 file cut anywhere.
  Rec leaf{"Leaf", Array('i', 40, 1, Deflate(Ints(40))), 1, {}, false};
  const std::string wide = File(7500, {Rec{"Parent", Int(1), 1, {leaf}, true}});
  FbxRecord root;
  std::string error;
  ASSERT_TRUE(Read(wide, root, error)) << error;
  for (size_t size = 1; size < wide.size(); ++size) ASSERT_FALSE(Read(wide.substr(0, size), root, error)) << size;
}

// The fuzzing's seeds (tests/fuzz/corpus/fbx) are whole files: each reads
// with every check.
TEST_F(FbxReader7Test, EveryFbxSeedIsAWholeFile) {
  size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RIGLOFT_FBX_CORPUS)) {
    SCOPED_TRACE(entry.path().string());
    FbxRecord root;
    FbxReader reader;
    EXPECT_TRUE(reader.ReadTree(entry.path().string(), root, FbxReadOptions::Strict())) << reader.Error();
    ++seeds;
  }
  // Without this, an empty or nearly empty folder would pass with hardly anything read.
  EXPECT_GE(seeds, 7u);
}

// The 7500 seed (tests/fuzz/fbx-7500.py made it from the 7.4 one, as our
// writer writes no 7500): read with every check, its 64-bit record headers
// give the very records and values of the 7.4 file, compressed arrays
// included, but for the version it states.
TEST_F(FbxReader7Test, The7500SeedIsThe74SeedWith64BitRecordHeaders) {
  const std::string corpus = RIGLOFT_FBX_CORPUS;
  FbxReader narrow, wide;
  FbxRecord from, to;
  ASSERT_TRUE(narrow.ReadTree(corpus + "/rig74.fbx", from, FbxReadOptions::Strict())) << narrow.Error();
  ASSERT_TRUE(wide.ReadTree(corpus + "/rig7500.fbx", to, FbxReadOptions::Strict())) << wide.Error();
  EXPECT_EQ(narrow.HeaderVersion(), 7400u);
  EXPECT_EQ(wide.HeaderVersion(), 7500u);
  size_t records = 0, compressed = 0;
  std::vector<std::string> path;
  // A std::function, so that the lambda can call itself by name. A fatal assertion inside it
  // leaves just that call, not the test, and the walk goes on with the next sibling; the sizes are
  // asserted before the loops that index both sides.
  std::function<void(const FbxRecord&, const FbxRecord&)> same = [&](const FbxRecord& a, const FbxRecord& b) {
    ASSERT_EQ(a.name, b.name);
    ASSERT_EQ(a.values.size(), b.values.size()) << a.name;
    ASSERT_EQ(a.hasBlock, b.hasBlock) << a.name;
    ++records;
    // path holds the names of the ancestors, so this is true for FBXVersion directly below a
    // top-level FBXHeaderExtension and not for a record of that name elsewhere.
    const bool version = path.size() == 1 && path[0] == "FBXHeaderExtension" && a.name == "FBXVersion";
    for (size_t i = 0; i < a.values.size(); ++i) {
      const FbxValue &x = a.values[i], &y = b.values[i];
      EXPECT_EQ(x.type, y.type) << a.name;
      // For the version record the first file's number is replaced by 7500, so the second file
      // must state its new version and not merely differ.
      EXPECT_EQ(version ? 7500 : x.integer, y.integer) << a.name;
      // Compares the bits: with == a lost minus sign on zero would pass, and equal NaNs would
      // fail.
      EXPECT_EQ(std::memcmp(&x.number, &y.number, sizeof x.number), 0) << a.name;
      EXPECT_TRUE(x.bytes == y.bytes) << a.name;
      EXPECT_EQ(x.arrayEncoding, y.arrayEncoding) << a.name;
      EXPECT_EQ(x.storedBytes, y.storedBytes) << a.name;
      compressed += y.arrayEncoding == 1;
    }
    ASSERT_EQ(a.children.size(), b.children.size()) << a.name;
    // Pushed for the children and taken off after them, so that path again names this record's
    // ancestors when its siblings are compared.
    path.push_back(a.name);
    for (size_t i = 0; i < a.children.size(); ++i) same(a.children[i], b.children[i]);
    path.pop_back();
  };
  ASSERT_EQ(from.children.size(), to.children.size());
  for (size_t i = 0; i < from.children.size(); ++i) same(from.children[i], to.children[i]);
  // Guards against a comparison that passes because the walk met almost nothing; the next line
  // makes the same demand for compressed arrays.
  EXPECT_GT(records, 100u);
  EXPECT_GT(compressed, 0u);
  // Every record header and null record is 12 bytes longer.
  EXPECT_GT(test::ReadBytes(corpus + "/rig7500.fbx").size(),
            test::ReadBytes(corpus + "/rig74.fbx").size() + 12 * records);
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

TEST_F(FbxReader7Test, TextArraysAreCheckedAgainstTheirCount) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"A: *3 {\r\n\ta: 1,2\r\n}\r\n", "line 2: array declares 3 elements but holds 2"},
      {"A: *1 {\r\n\ta: 1,2\r\n}\r\n", "line 2: array declares 1 elements but holds more"},
      {"A: *0 {\r\n\ta: 5\r\n}\r\n", "line 2: array declares 0 elements but holds more"},
      {"A: * {\r\n", "line 1: array count expected after '*'"},
      {"A: *9999999999 {\r\n", "line 1: array count 9999999999 is out of range"},
      {"A: *123456789012345678901234567890 {\r\n", "line 1: array count 12345678901... is out of range"},
      {"A: *2\r\n", "line 1: array count is not followed by '{'"},
      {"A: *2 {\r\n\tb: 1,2\r\n}\r\n", "line 2: array of 2 elements has \"b:\" where \"a:\" belongs"},
      {"A: *2 {\r\n}\r\n", "line 2: array of 2 elements has no \"a:\" line"},
      {"A: *2 {\r\n\ta: 1,x\r\n}\r\n", "line 2: unrecognised array element \"x\""},
      {"A: *2 {\r\n\ta: 1,,2\r\n}\r\n", "line 2: array element expected"},
      {"A: *1 {\r\n\ta: 99999999999999999999\r\n}\r\n", "line 2: array element 99999999999999999999 is out of range"},
      {"A: *2 {\r\n\ta: 1,2\r\n", "line 3: array of 2 elements is not closed by '}'"},
      {"A: *2 {\r\n\ta: 1,\r\n", "line 3: file ends inside an array"},
      {"A: *1 {\r\n\ta: 1\r\n} 5\r\n", "line 3: unexpected character '5'"},
      {"A: *1 {\r\n\ta: 1 2\r\n}\r\n", "line 2: unexpected character '2'"},
      {"A: 1, *1 {\r\n\ta: 1\r\n}\r\n", "line 1: unrecognised value \"*1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FbxRecord root;
    std::string error;
    EXPECT_FALSE(Read(c.text, root, error));
    EXPECT_EQ(error, c.error);
  }
  // Wrapped after a comma, ints, int64s and doubles by their elements.
  FbxRecord root;
  std::string error;
  ASSERT_TRUE(
      Read("A: *3 {\r\n\ta: 1,\r\n\t\t-2,3\r\n}\r\nB: *2 {\r\n\ta: 1,4000000000\r\n\t}\r\n"
           "C: *3 {\r\n\ta: 1,2.5,-3\r\n}\r\nD: *0 {\r\n\ta: \r\n}\r\n",
           root, error))
      << error;
  ASSERT_EQ(root.ChildNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(root.children[0].values.at(0).type, 'i');
  EXPECT_EQ(root.children[0].values.at(0).Integers(), (std::vector<int64_t>{1, -2, 3}));
  // One element decides for the whole array: 4000000000 is beyond 2147483647, so B becomes 64-bit,
  // and the 2.5 in C turns its neighbours 1 and -3 into doubles as well.
  EXPECT_EQ(root.children[1].values.at(0).type, 'l');
  EXPECT_EQ(root.children[1].values.at(0).IntegerAt(1), 4000000000LL);
  EXPECT_EQ(root.children[2].values.at(0).type, 'd');
  EXPECT_EQ(root.children[2].values.at(0).Numbers(), (std::vector<double>{1, 2.5, -3}));
  EXPECT_EQ(root.children[3].values.at(0).ArraySize(), 0u);
  // The braces of an array belong to the value and do not count as a block, even when nothing
  // stands between them.
  EXPECT_FALSE(root.children[3].hasBlock);
}

// "-0" is the text of a negative zero: read as an integer it would lose its
// sign, which a value of a binary file keeps.
TEST_F(FbxReader7Test, TextNegativeZeroStaysANegativeDouble) {
  FbxRecord root;
  std::string error;
  ASSERT_TRUE(Read("A: -0, 0, -00\r\nB: *3 {\r\n\ta: 1,-0,2\r\n}\r\n", root, error)) << error;
  const std::vector<FbxValue>& a = root.children.at(0).values;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].type, 'D');
  EXPECT_TRUE(std::signbit(a[0].number));
  // A zero without a sign stays an integer; the next line shows that any number of zeros after the
  // minus makes a double.
  EXPECT_EQ(a[1].type, 'I');
  EXPECT_EQ(a[2].type, 'D');
  const FbxValue& b = root.children.at(1).values.at(0);
  EXPECT_EQ(b.type, 'd');
  // Equality cannot tell -0 from 0, so this passes either way and the sign needs the check of its
  // own below.
  EXPECT_EQ(b.Numbers(), (std::vector<double>{1, 0, 2}));
  EXPECT_TRUE(std::signbit(b.NumberAt(1)));
}

}  // namespace
}  // namespace rigloft
