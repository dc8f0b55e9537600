// Version 7.4 files of the field stream: the binary header and section end,
// the array values and their encodings, the text form, numbers that read
// back exactly, and what a 7.4 file refuses. Layouts are read back with the
// project's reader and compared with literal bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "stream/FbxFooterCode.h"
#include "stream/FbxZlib.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

using test::LE32;
using test::LE64;
using test::U32At;

// Writes small documents through KFbx to temporary files and checks the result twice: as literal
// bytes, and as the record tree that FbxReader makes of them. Write74 opens, fills and closes a
// file and ReadBack parses it; tests that need another version, several files from one stream or a
// failing call drive KFbx themselves, in the same order of open, records, close. Creation times,
// the file id and the footer code depend on the clock, so the expected bytes hold only under the
// pinned time of the base fixture. In binary files the writer puts four records of its own first,
// which is why a test's first record is children[4]. Two settings outlive a stream, the processor
// count and the write failure limit, and the tests that change them set them again when done.
class KFbxVersion74Test : public test::PinnedClockTest {};

// Writes a 7.4 file whose document is what body writes.
std::string Write74(const std::string& name, bool binary, const std::function<void(KFbx&)>& body,
                    bool compress = true) {
  // A later call with the same name replaces the file, so a test that needs two results side by
  // side must use two names, or read the bytes before writing again.
  const std::string path = test::TempPath(name);
  KFbx fbx;
  fbx.SetArrayCompression(compress);
  KFbxHeaderData header;
  header.version = KFbx::kVersion74;
  // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and so can't be used
  // in a function that returns one. After a failed open the body still runs, and CloseFile then
  // reports the failure a second time.
  EXPECT_TRUE(fbx.OpenForWriting(path, binary, false, &header)) << fbx.LastErrorText();
  body(fbx);
  EXPECT_TRUE(fbx.CloseFile()) << fbx.LastErrorText();
  return path;
}

// Parses a finished file with the strict options, so a file the reader merely tolerates fails the
// test. On a parse error the root is still returned as far as it was filled; callers check sizes
// or use at() before going into the children.
FbxRecord ReadBack(const std::string& path) {
  FbxRecord root;
  FbxReader reader;
  EXPECT_TRUE(reader.ReadTree(path, root, FbxReadOptions::Strict())) << reader.Error();
  return root;
}

// The first 27 bytes of a binary file: 20 of magic, 3 fixed bytes, then the version as a
// little-endian 32-bit number at offset 23. The three bytes need their explicit length, since the
// first of them is a NUL and would end a plain literal.
std::string Header(uint32_t version) {
  return "\x4B\x61\x79\x64\x61\x72\x61\x20\x46\x42\x58\x20\x42\x69\x6E\x61\x72\x79\x20\x20" +
         std::string("\x00\x1A\x00", 3) + LE32(version);
}

TEST_F(KFbxVersion74Test, BinaryHeaderExtensionIdentificationAndSectionEndCarry7400) {
  const std::string path = Write74("empty.fbx", true, [](KFbx& fbx) {
    EXPECT_TRUE(fbx.IsVersion7());
    EXPECT_EQ(fbx.Version(), 7400);
  });
  const std::string bytes = test::ReadBytes(path);
  EXPECT_EQ(bytes.substr(0, 27), Header(7400));

  // The four top-level records are the writer's own, as the body wrote nothing. ASSERT guards the
  // indexing of children[0] to children[3] below.
  const FbxRecord root = ReadBack(path);
  ASSERT_EQ(root.ChildNames(), (std::vector<std::string>{"FBXHeaderExtension", "FileId", "CreationTime", "Creator"}));
  const FbxRecord& ext = root.children[0];
  // No OtherFlags: that block is 6.x's. The scene info names where the file
  // came from (some 7.x readers crash without it).
  EXPECT_EQ(ext.ChildNames(), (std::vector<std::string>{"FBXHeaderVersion", "FBXVersion", "EncryptionType",
                                                        "CreationTimeStamp", "Creator", "SceneInfo"}));
  const FbxRecord& info = ext.children.back();
  ASSERT_EQ(info.values.size(), 2u);
  // 10 characters, the two separator bytes and 9 more make 21; without the length the string would
  // stop at the NUL. The text form spells the same value "SceneInfo::GlobalInfo", with the class
  // first.
  EXPECT_EQ(info.values[0].bytes, std::string("GlobalInfo\0\1SceneInfo", 21));
  EXPECT_EQ(info.values[1].bytes, "UserData");
  EXPECT_EQ(info.ChildNames(), (std::vector<std::string>{"Type", "Version", "MetaData", "Properties70"}));
  EXPECT_EQ(info.Find("Type")->values.at(0).bytes, "UserData");
  EXPECT_EQ(info.Find("Version")->values.at(0).integer, 100);
  EXPECT_EQ(info.Find("MetaData")->ChildNames(),
            (std::vector<std::string>{"Version", "Title", "Subject", "Author", "Keywords", "Revision", "Comment"}));
  std::vector<std::string> rows;
  for (const FbxRecord& p : info.Find("Properties70")->children) {
    std::string row;
    // Each value gets a semicolon, empty ones too, so the row shows how many there are: four
    // values give "Original;Compound;;;", and a fifth follows the third semicolon's empty field,
    // as in "...;KString;;;Rigloft;".
    for (const FbxValue& v : p.values) row += v.bytes + ";";
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Original;Compound;;;",
                      "Original|ApplicationVendor;KString;;;Rigloft developers;",
                      "Original|ApplicationName;KString;;;Rigloft;",
                      "Original|ApplicationVersion;KString;;;1.1.4;",
                      "LastSaved;Compound;;;",
                      "LastSaved|ApplicationVendor;KString;;;Rigloft developers;",
                      "LastSaved|ApplicationName;KString;;;Rigloft;",
                      "LastSaved|ApplicationVersion;KString;;;1.1.4;",
                  }));
  EXPECT_EQ(ext.Find("FBXHeaderVersion")->values.at(0).integer, 1003);
  EXPECT_EQ(ext.Find("FBXVersion")->values.at(0).integer, 7400);
  // The id is computed from the pinned time with the writer's own function, so this checks where
  // it is stored and for which time it is made, not the algorithm.
  const FbxCode16 id = FbxMakeFileId(test::kPinnedTime);
  EXPECT_EQ(root.children[1].values.at(0).bytes, std::string(id.begin(), id.end()));
  EXPECT_EQ(root.children[2].values.at(0).bytes, "2026-12-13 18:45:30:123");

  // One section, ended as every binary file of this project is: null
  // record, FooterCode, padding to 16, distance 0, version, 120 zeros,
  // signature.
  const size_t nullAt = U32At(bytes, static_cast<size_t>(root.children[3].position));
  // An empty record header: three 32-bit numbers and a name length of one byte, 12 + 1 = 13 zeros.
  EXPECT_EQ(bytes.substr(nullAt, 13), std::string(13, '\0'));
  const FbxCode16 footer = FbxMakeFooterCode(test::kPinnedTime);
  EXPECT_EQ(bytes.substr(nullAt + 13, 16), std::string(footer.begin(), footer.end()));
  // 13 bytes of null record and 16 of footer code put q at nullAt + 29.
  const size_t q = nullAt + 29;
  // Between 1 and 16 zeros, never none: with q % 16 == 13 the padding is 3, and with q already a
  // multiple of 16 it is a full 16.
  const size_t padding = 16 - q % 16;
  // substr without a length runs to the end of the file, so this also proves that nothing follows
  // the signature.
  EXPECT_EQ(bytes.substr(q), std::string(padding, '\0') + LE32(0) + LE32(7400) + std::string(120, '\0') +
                                 std::string(kFbxSectionSignature.begin(), kFbxSectionSignature.end()));
}

TEST_F(KFbxVersion74Test, TheVersionIsAParameterOfEachFile) {
  // The same stream object writes 7.4 and then, with no header, 6.1 again.
  const std::string seven = test::TempPath("seven.fbx");
  const std::string six = test::TempPath("six.fbx");
  const std::string sixAgain = test::TempPath("six_again.fbx");
  // The reference comes from an object that never wrote 7.4. Any version state left in the reused
  // object after its 7.4 file would make sixAgain differ from it.
  KFbx plain;
  ASSERT_TRUE(plain.OpenForWriting(six, true));
  ASSERT_TRUE(plain.CloseFile());
  KFbx fbx;
  KFbxHeaderData header;
  header.version = 7400;
  ASSERT_TRUE(fbx.OpenForWriting(seven, true, false, &header));
  ASSERT_TRUE(fbx.CloseFile());
  ASSERT_TRUE(fbx.OpenForWriting(sixAgain, true));
  EXPECT_EQ(fbx.Version(), 6100);
  ASSERT_TRUE(fbx.CloseFile());
  EXPECT_EQ(test::ReadBytes(sixAgain), test::ReadBytes(six));
  EXPECT_EQ(U32At(test::ReadBytes(seven), 23), 7400u);
}

// One record "A" holding one array, its bytes from the record's start.
struct ArrayCase {
  // Shown in the failure trace only; it does not affect what is written.
  const char* what;
  // The letter stored in front of the array in a binary file: 'b', 'i', 'l', 'f' or 'd'.
  // WriteArrayOf and ExpectedElements switch on the same letters, and for any other they add no
  // elements.
  char type;
  // Number of elements, not bytes: 33 ints are 132 bytes.
  size_t count;
  // Passed to SetArrayCompression. True only permits compression; a short array stays raw all the
  // same.
  bool compress;
  // 0 for raw elements, 1 for a zlib stream.
  uint32_t encoding;  // expected
};

// Makes elements that depend only on their index, so that ExpectedElements can rebuild them
// without seeing the array. The formulas stand in both functions and must be changed together.
void WriteArrayOf(KFbx& fbx, char type, size_t count) {
  fbx.BeginRecord("A");
  switch (type) {
    case 'b': {
      // A plain bool array, because std::vector<bool> packs its elements and has no bool pointer
      // to hand over. At least one element is allocated, so an empty array still has a valid
      // pointer.
      std::unique_ptr<bool[]> v(new bool[count ? count : 1]);
      for (size_t i = 0; i < count; ++i) v[i] = i % 3 == 0;
      fbx.WriteBoolArray(v.get(), count);
      break;
    }
    case 'i': {
      std::vector<int32_t> v(count);
      // Starts below zero (-50, -43, -36, ...), so the sign must survive as well as the size.
      for (size_t i = 0; i < count; ++i) v[i] = static_cast<int32_t>(i * 7) - 50;
      fbx.WriteIntArray(v);
      break;
    }
    case 'l': {
      std::vector<int64_t> v(count);
      // From index 1 on the values need more than 32 bits (46186157997 at index 1), so a writer
      // that narrowed them would be caught; index 0 gives -3.
      for (size_t i = 0; i < count; ++i) v[i] = static_cast<int64_t>(i) * 46186158000LL - 3;
      fbx.WriteInt64Array(v);
      break;
    }
    case 'f': {
      std::vector<float> v(count);
      for (size_t i = 0; i < count; ++i) v[i] = static_cast<float>(i) * 0.1f - 1.5f;
      fbx.WriteFloatArray(v);
      break;
    }
    case 'd': {
      std::vector<double> v(count);
      for (size_t i = 0; i < count; ++i) v[i] = std::sin(static_cast<double>(i)) * 100;
      fbx.WriteDoubleArray(v);
      break;
    }
  }
  fbx.EndRecord();
}

// The elements WriteArrayOf writes, as the file stores them.
std::string ExpectedElements(char type, size_t count) {
  // Builds the little-endian bytes by hand through LE32 and LE64 instead of copying the vector's
  // memory, which keeps the expectation independent of the machine's byte order. A bool takes one
  // byte.
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    switch (type) {
      case 'b': out += static_cast<char>(i % 3 == 0 ? 1 : 0); break;
      case 'i': out += LE32(static_cast<uint32_t>(static_cast<int32_t>(i * 7) - 50)); break;
      case 'l': out += LE64(static_cast<uint64_t>(static_cast<int64_t>(i) * 46186158000LL - 3)); break;
      case 'f': {
        const float f = static_cast<float>(i) * 0.1f - 1.5f;
        uint32_t bits;
        // memcpy takes the bit pattern of the float; a cast would convert its value to a whole
        // number instead.
        std::memcpy(&bits, &f, 4);
        out += LE32(bits);
        break;
      }
      case 'd': {
        const double d = std::sin(static_cast<double>(i)) * 100;
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out += LE64(bits);
        break;
      }
    }
  }
  return out;
}

TEST_F(KFbxVersion74Test, ArraysHaveTheirHeaderEncodingAndBytes) {
  // Raw up to 128 bytes (a 4x4 matrix of doubles stays raw), a zlib stream
  // above, raw throughout with compression off.
  const ArrayCase cases[] = {
      {"3 bools", 'b', 3, true, 0},
      {"empty", 'i', 0, true, 0},
      {"32 ints, 128 bytes", 'i', 32, true, 0},
      {"33 ints", 'i', 33, true, 1},
      {"16 int64s", 'l', 16, true, 0},
      {"17 int64s", 'l', 17, true, 1},
      {"100 floats", 'f', 100, true, 1},
      {"matrix", 'd', 16, true, 0},
      {"1000 doubles", 'd', 1000, true, 1},
      {"1000 doubles, off", 'd', 1000, false, 0},
      {"200 bools", 'b', 200, true, 1},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write74(
        "array.fbx", true, [&](KFbx& fbx) { WriteArrayOf(fbx, c.type, c.count); }, c.compress);
    const FbxRecord root = ReadBack(path);
    // The four records of the writer and "A". The ASSERTs in this loop guard the indexing after
    // them.
    ASSERT_EQ(root.children.size(), 5u);
    const FbxRecord& a = root.children[4];
    ASSERT_EQ(a.name, "A");
    ASSERT_EQ(a.values.size(), 1u);
    const FbxValue& v = a.values[0];
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.arrayEncoding, c.encoding);
    ASSERT_EQ(v.ArraySize(), c.count);
    // Decompressed by the reader: the very elements written.
    const std::string elements = ExpectedElements(c.type, c.count);
    EXPECT_EQ(v.bytes, elements);

    const std::string bytes = test::ReadBytes(path);
    const size_t at = static_cast<size_t>(a.position);
    // The size of a raw array is known beforehand. That of a zlib stream depends on the
    // compressor, so it is taken from the reader here and must then agree with the record header
    // and array header bytes built below.
    const uint32_t stored = c.encoding == 0 ? static_cast<uint32_t>(elements.size()) : v.storedBytes;
    EXPECT_EQ(v.storedBytes, stored);
    // The value list is the array's own header plus its data. The header has 1 type letter and
    // three 32-bit numbers (count, encoding, stored length), so 13 bytes.
    const uint32_t list = 13 + stored;
    // The record header is three 32-bit numbers (end offset, number of values, list length), a
    // name length byte and the one-letter name: 14 bytes. For 32 ints, stored is 128, list 141 and
    // the end offset at + 155. "\x01" and "A" are separate literals because "\x01A" would be read
    // as one hex escape; an array counts as one value whatever its length.
    std::string expected = LE32(static_cast<uint32_t>(at) + 14 + list) + LE32(1) + LE32(list) +
                           "\x01"
                           "A" +
                           std::string(1, c.type) + LE32(static_cast<uint32_t>(c.count)) + LE32(c.encoding) +
                           LE32(stored);
    if (c.encoding == 0) {
      expected += elements;
    } else {
      // Compression has to gain something in these cases. Only the start of the stream is compared
      // with literal bytes, at 14 + 13 = 27 past the record's start; its content was checked above
      // through the reader's decompressed elements.
      EXPECT_LT(stored, elements.size());
      EXPECT_EQ(bytes.substr(at + 27, 2), "\x78\x01");  // zlib header: deflate, 32 KiB window, fastest
    }
    EXPECT_EQ(bytes.substr(at, expected.size()), expected);
  }
}

TEST_F(KFbxVersion74Test, CompressedBytesArePinned) {
  // Every build must write these bytes for these values (the Windows files
  // are compared with the Linux ones byte for byte).
  std::vector<int32_t> values(64);
  // Gives 0, 1, 4, 2, 2, 4, 1 over and over. 64 ints are 256 bytes, above the 128 that stay raw,
  // so the array is compressed.
  for (int i = 0; i < 64; ++i) values[static_cast<size_t>(i)] = i * i % 7;
  const std::string path = Write74("pinned.fbx", true, [&](KFbx& fbx) {
    fbx.BeginRecord("P");
    fbx.WriteIntArray(values);
    fbx.EndRecord();
  });
  static const char kStream[] =
      "\x78\x01\x63\x60\x60\x60\x60\x04\x62\x16\x20\x66\x82\x62\x10\x1B\x24\x06\x02\xC3\x5D\x0E\x00\x40\xFC\x00\x7F";
  // The stream contains NUL bytes, so its length comes from sizeof, less the literal's own
  // terminator.
  const std::string stream(kStream, sizeof kStream - 1);
  const FbxRecord root = ReadBack(path);
  const size_t at = static_cast<size_t>(root.children.at(4).position);
  // Skips the 14 bytes of record header for a one-letter name and compares the 13 bytes of array
  // header and the whole stream.
  EXPECT_EQ(test::ReadBytes(path).substr(at + 14, 13 + stream.size()),
            "i" + LE32(64) + LE32(1) + LE32(static_cast<uint32_t>(stream.size())) + stream);
  // The pinned bytes must also decompress to the values; matching the literal alone would not show
  // that the literal is a valid stream.
  EXPECT_EQ(root.children[4].values.at(0).Integers(), std::vector<int64_t>(values.begin(), values.end()));
}

TEST_F(KFbxVersion74Test, ACompressedArrayLargerThanTheWriteBufferIsPatchedInTheFile) {
  // Noise compresses little: megabytes of stream, flushed before the length
  // and the record header are patched in.
  std::mt19937_64 random(7);
  std::vector<double> values(600000);
  // The shift leaves 53 random bits, just what a double holds exactly, and ldexp only moves the
  // exponent. The values lie from 0 up to 8192, with nothing lost to rounding.
  for (double& v : values) v = std::ldexp(static_cast<double>(random() >> 11), -40);
  const std::string path = Write74("large.fbx", true, [&](KFbx& fbx) {
    fbx.BeginRecord("Objects");
    fbx.BeginBlock();
    fbx.BeginRecord("Vertices");
    fbx.WriteDoubleArray(values);
    fbx.EndRecord();
    // A record after the large array shows that writing goes on at the end of the file once the
    // earlier places are patched. Its parent's end offset must cover both records, or the reader
    // would not find them in one block.
    fbx.BeginRecord("After");
    fbx.WriteInt(5);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
  });
  const FbxRecord root = ReadBack(path);
  const FbxRecord& objects = root.children.at(4);
  const FbxValue& v = objects.children.at(0).values.at(0);
  EXPECT_EQ(v.arrayEncoding, 1u);
  // More than two buffers of stream, so the array's header can no longer be in memory when its
  // length becomes known.
  EXPECT_GT(v.storedBytes, 2 * KWriteBuffer::kCapacity);
  EXPECT_EQ(v.Numbers(), values);
  EXPECT_EQ(objects.children.at(1).values.at(0).integer, 5);
}

// Large arrays are compressed in blocks that threads can share: one valid
// zlib stream, the same bytes whether one thread or four made it, block
// edges included.
TEST_F(KFbxVersion74Test, BlockCompressionIsOneStreamWhateverTheThreads) {
  std::mt19937_64 random(11);
  std::string input(5 * kFbxDeflateBlock + 7, '\0');
  for (size_t i = 0; i < input.size(); ++i) {
    // Runs that reach across block edges, and noise.
    input[i] = (i / 40000) % 3 == 0 ? static_cast<char>(random()) : static_cast<char>(i / 1000);
  }
  // No input, one byte, one block give or take a byte, then sizes well above the blocked minimum
  // and over several blocks.
  for (size_t size : {size_t{0}, size_t{1}, kFbxDeflateBlock - 1, kFbxDeflateBlock, kFbxDeflateBlock + 1,
                      kFbxBlockedMinimum + kFbxDeflateBlock / 2, input.size()}) {
    SCOPED_TRACE(size);
    std::string first;
    // Helpers work beside the calling thread, so 0, 1 and 3 of them mean one, two and four
    // threads.
    for (unsigned helpers : {0u, 1u, 3u}) {
      std::string stream;
      // The stream arrives in pieces, which are joined in the order of the calls; blocks handed
      // over out of order would break the comparison and the inflate below.
      ASSERT_TRUE(FbxDeflateBlocks(input.data(), size, helpers, [&](const unsigned char* bytes, size_t n) {
        stream.append(reinterpret_cast<const char*>(bytes), n);
      }));
      // The stream made without helpers is the reference, so 0 must stay first in the list.
      if (helpers == 0) first = stream;
      // A bare comparison, as EXPECT_EQ would print both long binary strings on a mismatch.
      EXPECT_TRUE(stream == first) << helpers << " helpers";
      std::string back, error;
      ASSERT_TRUE(FbxInflate(stream.data(), stream.size(), size, back, error)) << error;
      EXPECT_TRUE(back == input.substr(0, size));
    }
    EXPECT_EQ(first.substr(0, 2), std::string("\x78\x01", 2));
  }
}

// Arrays made while written (widened, transformed) are the bytes of the same
// values written from an array held whole: raw, compressed in one stream and
// in blocks, text, on one thread or many, with block edges and the window
// before each block made again for the next. They read back as the values.
TEST_F(KFbxVersion74Test, MadeArraysAreTheBytesOfHeldOnes) {
  // Sizes below are counted in doubles per block, which puts the edges of the double array right
  // at block edges. The int array of the same count has half the bytes.
  const size_t perBlock = kFbxDeflateBlock / sizeof(double);
  // Depends on the index alone, so the same stretch can be made again at any time, in any order
  // and on any thread. Every seventh element is a sine, hard to compress; the others repeat, as i
  // / 500 divides whole numbers.
  const auto value = [](size_t i) {
    return i % 7 == 0 ? std::sin(static_cast<double>(i)) : static_cast<double>(i / 500);
  };
  // 16 doubles are 128 bytes and stay raw, 17 are 136 and are compressed. The larger counts end
  // one element short of a block edge, on it, and a third of the way into a block.
  for (size_t count : {size_t{0}, size_t{1}, size_t{16}, size_t{17}, size_t{5000}, 2 * perBlock - 1, 2 * perBlock,
                       3 * perBlock + perBlock / 3}) {
    std::vector<double> held(count);
    std::vector<int32_t> heldInts(count);
    for (size_t i = 0; i < count; ++i) {
      held[i] = value(i);
      heldInts[i] = static_cast<int32_t>(i % 1000) - 500;
    }
    for (const bool binary : {true, false}) {
      for (const bool compress : {true, false}) {
        // Text files spell arrays out as numbers even with compression on, so text is run once and
        // not for both settings.
        if (!binary && !compress) continue;
        for (const unsigned processors : {1u, 16u}) {
          SCOPED_TRACE(std::to_string(count) + (binary ? " binary" : " text") + (compress ? "" : " raw") + ", " +
                       std::to_string(processors) + " processors");
          platform::PinProcessorCount(processors);
          // Writes the same two records either from callbacks or from the held vectors and returns
          // the file's bytes, so that the two ways can be compared whole, headers and footer
          // included.
          const auto write = [&](const char* name, bool made) {
            return test::ReadBytes(Write74(
                name, binary,
                [&](KFbx& fbx) {
                  fbx.BeginRecord("D");
                  if (made) {
                    // The callback fills out[0] to out[n - 1] with elements first to first + n -
                    // 1: for first 100 and n 3 it writes elements 100, 101 and 102. It must not
                    // assume that calls come in order or once per element, since a stretch may be
                    // asked for again.
                    fbx.WriteDoubleArray(count, [&](size_t first, size_t n, double* out) {
                      for (size_t i = first; i < first + n; ++i) *out++ = value(i);
                    });
                  } else {
                    fbx.WriteDoubleArray(held.data(), held.size());
                  }
                  fbx.EndRecord();
                  fbx.BeginRecord("I");
                  if (made) {
                    fbx.WriteIntArray(count, [&](size_t first, size_t n, int32_t* out) {
                      for (size_t i = first; i < first + n; ++i) *out++ = static_cast<int32_t>(i % 1000) - 500;
                    });
                  } else {
                    fbx.WriteIntArray(heldInts.data(), heldInts.size());
                  }
                  fbx.EndRecord();
                },
                compress));
          };
          const std::string made = write("made.fbx", true);
          // The held file has its own name, so made.fbx is still there to be read back.
          EXPECT_TRUE(made == write("held.fbx", false));
          const FbxRecord root = ReadBack(test::TempPath("made.fbx"));
          const FbxRecord* d = root.Find("D");
          const FbxRecord* ints = root.Find("I");
          ASSERT_TRUE(d && ints);
          EXPECT_TRUE(d->values.at(0).Numbers() == held);
          const std::vector<double> readInts = ints->values.at(0).Numbers();
          EXPECT_TRUE(readInts == std::vector<double>(heldInts.begin(), heldInts.end()));
        }
      }
    }
  }
  // Replaces the last pin, 16, which would otherwise stay in force after this test.
  platform::PinProcessorCount(0);
}

// A list of numbers is laid out by the file's version: one array in 7.4,
// the values themselves in 6.1; held and made lists alike, on either side
// of the piece a made 6.1 list is filled in.
TEST_F(KFbxVersion74Test, ListsAreArraysIn74AndValueListsIn61) {
  // Each fifth element is a cosine that needs many digits; the others are eighths, which a double
  // holds exactly.
  const auto value = [](size_t i) {
    return i % 5 == 0 ? std::cos(static_cast<double>(i)) : static_cast<double>(i) / 8;
  };
  // The cast keeps the low 32 bits, which spreads the values over the int range, negative ones
  // included: index 1 gives 2654435761 - 2^32 = -1640531535.
  const auto intValue = [](size_t i) { return static_cast<int32_t>(i * 2654435761u); };
  for (const int version : {KFbx::kVersion61, KFbx::kVersion74}) {
    for (const bool binary : {true, false}) {
      // 65536 and 65537 lie on either side of the piece, and 200001 takes three whole pieces and a
      // rest of 3393.
      for (size_t count : {size_t{0}, size_t{1}, size_t{5000}, size_t{65536}, size_t{65537}, size_t{200001}}) {
        SCOPED_TRACE(std::to_string(version) + (binary ? " binary " : " text ") + std::to_string(count));
        std::vector<double> doubles(count);
        std::vector<int32_t> ints(count);
        for (size_t i = 0; i < count; ++i) {
          doubles[i] = value(i);
          ints[i] = intValue(i);
        }
        // how: 0 held list, 1 made list, 2 the explicit calls of the version.
        const auto write = [&](int how) {
          // Each way of writing has its own file, so list1.fbx, the made list, can be read back
          // after all three are written.
          const std::string path = test::TempPath("list" + std::to_string(how) + ".fbx");
          KFbx fbx;
          KFbxHeaderData header;
          header.version = version;
          EXPECT_TRUE(fbx.OpenForWriting(path, binary, false, &header)) << fbx.LastErrorText();
          fbx.BeginRecord("D");
          if (how == 0) fbx.WriteDoubleList(doubles.data(), count);
          if (how == 1) {
            fbx.WriteDoubleList(count, [&](size_t first, size_t n, double* out) {
              for (size_t i = first; i < first + n; ++i) *out++ = value(i);
            });
          }
          if (how == 2 && version == KFbx::kVersion74) fbx.WriteDoubleArray(doubles.data(), count);
          if (how == 2 && version == KFbx::kVersion61) fbx.WriteDoubles(doubles.data(), count);
          fbx.EndRecord();
          fbx.BeginRecord("I");
          if (how == 0) fbx.WriteIntList(ints.data(), count);
          if (how == 1) {
            fbx.WriteIntList(count, [&](size_t first, size_t n, int32_t* out) {
              for (size_t i = first; i < first + n; ++i) *out++ = intValue(i);
            });
          }
          if (how == 2 && version == KFbx::kVersion74) fbx.WriteIntArray(ints.data(), count);
          if (how == 2 && version == KFbx::kVersion61) fbx.WriteInts(ints.data(), count);
          fbx.EndRecord();
          EXPECT_TRUE(fbx.CloseFile()) << fbx.LastErrorText();
          return test::ReadBytes(path);
        };
        // The explicit calls set the standard. Both kinds of list must give the same file, so a
        // list call may add nothing of its own, not even for a count of 0.
        const std::string expected = write(2);
        EXPECT_TRUE(write(0) == expected);
        EXPECT_TRUE(write(1) == expected);
        const FbxRecord root = ReadBack(test::TempPath("list1.fbx"));
        const FbxRecord* d = root.Find("D");
        const FbxRecord* i = root.Find("I");
        ASSERT_TRUE(d && i);
        if (version == KFbx::kVersion74) {
          // One value whatever the count: an empty list in 7.4 is an array of no elements, while
          // in 6.1 it is a record with no values at all.
          ASSERT_EQ(d->values.size(), 1u);
          ASSERT_EQ(i->values.size(), 1u);
          EXPECT_TRUE(d->values[0].Numbers() == doubles);
          EXPECT_TRUE(i->values[0].Numbers() == std::vector<double>(ints.begin(), ints.end()));
        } else {
          ASSERT_EQ(d->values.size(), count);
          ASSERT_EQ(i->values.size(), count);
          // Only a sample, 201 of 200001 values for the largest count, as a check for each value
          // would be slow. 997 does not divide the piece size, so the samples fall at varying
          // places within the pieces.
          for (size_t k = 0; k < count; k += 997) EXPECT_EQ(i->values[k].integer, ints[k]);
        }
      }
    }
  }
}

TEST_F(KFbxVersion74Test, BoolAndInt16Values) {
  const std::string path = Write74("scalars.fbx", true, [](KFbx& fbx) {
    fbx.BeginRecord("S");
    fbx.WriteBool(true);
    fbx.WriteBool(false);
    fbx.WriteShort(-2);
    fbx.EndRecord();
  });
  const FbxRecord root = ReadBack(path);
  const size_t at = static_cast<size_t>(root.children.at(4).position);
  // Two bools of 2 bytes and an int16 of 3 make a list of 7 bytes, and with the 14 of the record
  // header the record ends at 21. -2 is FE FF in little-endian order. The false bool needs an
  // explicit length for its NUL.
  EXPECT_EQ(test::ReadBytes(path).substr(at, 14 + 7), LE32(static_cast<uint32_t>(at) + 21) + LE32(3) + LE32(7) +
                                                          "\x01"
                                                          "S" +
                                                          "C\x01" + std::string("C\x00", 2) + "Y\xFE\xFF");
  const std::vector<FbxValue>& values = root.children[4].values;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].integer, 1);
  EXPECT_EQ(values[1].integer, 0);
  EXPECT_EQ(values[2].type, 'Y');
  EXPECT_EQ(values[2].integer, -2);
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

TEST_F(KFbxVersion74Test, TextHasTabsArraysAndNoTopLevelIdentification) {
  const std::string path = Write74("text.fbx", false, [](KFbx& fbx) {
    fbx.BeginRecord("Objects");
    fbx.BeginBlock();
    fbx.BeginRecord("Geometry");
    // Above the 32-bit range, as ids in a 7.4 file may be.
    fbx.WriteInt64(4000000001LL);
    fbx.WriteString("Geometry::Cube");
    fbx.WriteString("Mesh");
    fbx.BeginBlock();
    // Covers a whole number, a short fraction, exponents of both signs and a value with an exact
    // long fraction. The expected text shows the shortest digits that read back, with an exponent
    // of at least two digits: 1e-7 becomes 1e-07.
    const double vertices[] = {0, 0.1, -2.5, 1e-7, 1e300, 123456789.125};
    fbx.BeginRecord("Vertices");
    fbx.WriteDoubleArray(vertices, 6);
    fbx.EndRecord();
    const int32_t indices[] = {0, 1, -3};
    fbx.BeginRecord("PolygonVertexIndex");
    fbx.WriteIntArray(indices, 3);
    fbx.EndRecord();
    // Floats are spelled with the digits a float needs: 0.1 and 0.33333334, not the longer digits
    // of the same values as doubles. The sign of -0.0f is kept, as -0.
    const float floats[] = {0.1f, 1.0f / 3, -0.0f};
    fbx.BeginRecord("KeyValueFloat");
    fbx.WriteFloatArray(floats, 3);
    fbx.EndRecord();
    const int64_t times[] = {46186158000LL, -1};
    fbx.BeginRecord("KeyTime");
    fbx.WriteInt64Array(times, 2);
    fbx.EndRecord();
    const bool flags[] = {true, false};
    fbx.BeginRecord("Flags");
    fbx.WriteBoolArray(flags, 2);
    fbx.EndRecord();
    fbx.BeginRecord("Empty");
    // With a count of 0 a null pointer is accepted. The text still has its block and its "a: "
    // line, with the space after the colon.
    fbx.WriteDoubleArray(nullptr, 0);
    fbx.EndRecord();
    fbx.BeginRecord("P");
    fbx.WriteString("Lcl Translation");
    // Needs all 17 digits; rounded to fewer it would read back as 0.3, a different double.
    fbx.WriteDouble(0.30000000000000004);
    fbx.WriteFloat(0.1f);
    fbx.WriteBool(true);
    fbx.WriteBool(false);
    fbx.WriteShort(-7);
    fbx.EndRecord();
    fbx.BeginRecord("Long");
    // However long the record gets, its values stay on one line; the expected text below has no
    // line break inside it.
    for (int i = 0; i < 40; ++i) fbx.WriteString("a value that would once have wrapped");
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
  });
  const std::string text = test::ReadBytes(path);
  // Unlike a binary file, the text has no EncryptionType in its extension and no FileId,
  // CreationTime or Creator at the top level.
  const std::string head =
      "; FBX 7.4.0 project file\r\n"
      "; Written by Rigloft. The contents of this file belong to its author;\r\n"
      "; the file format serves here for interchange only.\r\n"
      "; ----------------------------------------------------\r\n"
      "\r\n"
      "FBXHeaderExtension:  {\r\n"
      "\tFBXHeaderVersion: 1003\r\n"
      "\tFBXVersion: 7400\r\n"
      "\tCreationTimeStamp:  {\r\n"
      "\t\tVersion: 1000\r\n"
      "\t\tYear: 2026\r\n"
      "\t\tMonth: 12\r\n"
      "\t\tDay: 13\r\n"
      "\t\tHour: 18\r\n"
      "\t\tMinute: 45\r\n"
      "\t\tSecond: 30\r\n"
      "\t\tMillisecond: 123\r\n"
      "\t}\r\n"
      "\tCreator: \"Rigloft FBX Writer build 20070228\"\r\n"
      "\tSceneInfo: \"SceneInfo::GlobalInfo\", \"UserData\" {\r\n"
      "\t\tType: \"UserData\"\r\n"
      "\t\tVersion: 100\r\n"
      "\t\tMetaData:  {\r\n"
      "\t\t\tVersion: 100\r\n"
      "\t\t\tTitle: \"\"\r\n"
      "\t\t\tSubject: \"\"\r\n"
      "\t\t\tAuthor: \"\"\r\n"
      "\t\t\tKeywords: \"\"\r\n"
      "\t\t\tRevision: \"\"\r\n"
      "\t\t\tComment: \"\"\r\n"
      "\t\t}\r\n"
      "\t\tProperties70:  {\r\n"
      "\t\t\tP: \"Original\", \"Compound\", \"\", \"\"\r\n"
      "\t\t\tP: \"Original|ApplicationVendor\", \"KString\", \"\", \"\", \"Rigloft developers\"\r\n"
      "\t\t\tP: \"Original|ApplicationName\", \"KString\", \"\", \"\", \"Rigloft\"\r\n"
      "\t\t\tP: \"Original|ApplicationVersion\", \"KString\", \"\", \"\", \"1.1.4\"\r\n"
      "\t\t\tP: \"LastSaved\", \"Compound\", \"\", \"\"\r\n"
      "\t\t\tP: \"LastSaved|ApplicationVendor\", \"KString\", \"\", \"\", \"Rigloft developers\"\r\n"
      "\t\t\tP: \"LastSaved|ApplicationName\", \"KString\", \"\", \"\", \"Rigloft\"\r\n"
      "\t\t\tP: \"LastSaved|ApplicationVersion\", \"KString\", \"\", \"\", \"1.1.4\"\r\n"
      "\t\t}\r\n"
      "\t}\r\n"
      "}\r\n";
  // A comma and a space go before a string, a comma alone before a number, as the Geometry and P
  // lines show. Bools are written as 1 and 0.
  std::string body =
      "Objects:  {\r\n"
      "\tGeometry: 4000000001, \"Geometry::Cube\", \"Mesh\" {\r\n"
      "\t\tVertices: *6 {\r\n"
      "\t\t\ta: 0,0.1,-2.5,1e-07,1e+300,123456789.125\r\n"
      "\t\t}\r\n"
      "\t\tPolygonVertexIndex: *3 {\r\n"
      "\t\t\ta: 0,1,-3\r\n"
      "\t\t}\r\n"
      "\t\tKeyValueFloat: *3 {\r\n"
      "\t\t\ta: 0.1,0.33333334,-0\r\n"
      "\t\t}\r\n"
      "\t\tKeyTime: *2 {\r\n"
      "\t\t\ta: 46186158000,-1\r\n"
      "\t\t}\r\n"
      "\t\tFlags: *2 {\r\n"
      "\t\t\ta: 1,0\r\n"
      "\t\t}\r\n"
      "\t\tEmpty: *0 {\r\n"
      "\t\t\ta: \r\n"
      "\t\t}\r\n"
      "\t\tP: \"Lcl Translation\",0.30000000000000004,0.1,1,0,-7\r\n"
      "\t\tLong: \"a value that would once have wrapped\"";
  // Starts at 1, since the first of the 40 strings is already in the body.
  for (int i = 1; i < 40; ++i) body += ", \"a value that would once have wrapped\"";
  body += "\r\n\t}\r\n}\r\n";
  EXPECT_EQ(text, head + body);

  // Read back: the arrays and their elements.
  const FbxRecord root = ReadBack(path);
  ASSERT_EQ(root.ChildNames(), (std::vector<std::string>{"FBXHeaderExtension", "Objects"}));
  const FbxRecord& geometry = root.children[1].children.at(0);
  EXPECT_EQ(geometry.values.at(0).integer, 4000000001LL);
  const auto array = [&](const char* name) { return geometry.Find(name)->values.at(0); };
  // The text form has no type letter, so the types checked here are those the reader settles on.
  // KeyTime comes back as 'l', its first element being too large for 32 bits.
  EXPECT_EQ(array("Vertices").type, 'd');
  EXPECT_EQ(array("Vertices").Numbers(), (std::vector<double>{0, 0.1, -2.5, 1e-7, 1e300, 123456789.125}));
  EXPECT_EQ(array("PolygonVertexIndex").type, 'i');
  EXPECT_EQ(array("PolygonVertexIndex").Integers(), (std::vector<int64_t>{0, 1, -3}));
  // The digits 0.33333334 read as a double are not exactly the float's value; narrowing them to
  // float gives it back.
  EXPECT_EQ(static_cast<float>(array("KeyValueFloat").NumberAt(1)), 1.0f / 3);
  EXPECT_EQ(array("KeyTime").type, 'l');
  EXPECT_EQ(array("KeyTime").Integers(), (std::vector<int64_t>{46186158000LL, -1}));
  EXPECT_EQ(array("Flags").Integers(), (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(array("Empty").ArraySize(), 0u);
}

// Raw bytes: binary files store them as they are ('R'); text files as their
// padded base64 text in quotes (RFC 4648's test vectors, and a run longer
// than the piece the stream encodes at a time), a record's one line.
TEST_F(KFbxVersion74Test, RawBytesAreStoredAsTheyAreOrAsBase64Text) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\x10\x80", 4), "AP8QgA=="},
  };
  std::string longBytes, longText;
  // Six bytes are two whole base64 groups of three, so the repeats need no padding between them:
  // 6000 bytes become 8000 characters. Padding in the middle would betray pieces that were not cut
  // at a multiple of three.
  for (int i = 0; i < 1000; ++i) longBytes += "foobar", longText += "Zm9vYmFy";
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string path = Write74("raw.fbx", binary, [&](KFbx& fbx) {
      fbx.BeginRecord("Raws");
      fbx.BeginBlock();
      for (const auto& c : cases) {
        fbx.BeginRecord("Content");
        fbx.WriteRaw(c.bytes.data(), c.bytes.size());
        fbx.EndRecord();
      }
      fbx.BeginRecord("Content");
      fbx.WriteRaw(longBytes.data(), longBytes.size());
      fbx.EndRecord();
      fbx.EndBlock();
      fbx.EndRecord();
    });
    const FbxRecord root = ReadBack(path);
    const FbxRecord* raws = root.Find("Raws");
    ASSERT_NE(raws, nullptr);
    ASSERT_EQ(raws->children.size(), std::size(cases) + 1);
    // Runs one past the table on purpose: the last record holds the long run.
    for (size_t i = 0; i <= std::size(cases); ++i) {
      const FbxRecord& r = raws->children[i];
      ASSERT_EQ(r.values.size(), 1u);
      // In text the base64 is just a quoted string, so the reader returns 'S' and the encoded
      // text; decoding is left to whoever knows the field holds raw bytes.
      EXPECT_EQ(r.values[0].type, binary ? 'R' : 'S');
      if (i < std::size(cases)) {
        EXPECT_EQ(r.values[0].bytes, binary ? cases[i].bytes : cases[i].text) << i;
      } else {
        EXPECT_EQ(r.values[0].bytes, binary ? longBytes : longText);
      }
    }
    if (!binary) {
      const std::string text = test::ReadBytes(path);
      // The text from one line break to the next, with a single tab for the depth, shows that the
      // value sits on its record's line without a block.
      EXPECT_NE(text.find("\n\tContent: \"Zm9vYmE=\"\r\n"), std::string::npos);
    }
  }
}

// A 7.4 document spells its names in the binary form itself ("Name\x00\x01
// Class"), and a name may hold "::": binary texts are stored as given,
// where a 6.1 file stores "Class::Name" reordered.
TEST_F(KFbxVersion74Test, BinaryTextsAreStoredAsGiven) {
  // 5 characters, 3 bytes of UTF-8, the 2 separator bytes and 5 more make 15. The length keeps the
  // string from ending at the NUL.
  const std::string name("Arm::\xe6\x89\x8b\x00\x01Model", 15);
  const std::string path = Write74("texts.fbx", true, [&](KFbx& fbx) {
    fbx.BeginRecord("Texts");
    fbx.WriteString(name);
    fbx.WriteString("Model::Arm");
    fbx.EndRecord();
  });
  const FbxRecord root = ReadBack(path);
  const FbxRecord* texts = root.Find("Texts");
  ASSERT_NE(texts, nullptr);
  ASSERT_EQ(texts->values.size(), 2u);
  EXPECT_EQ(texts->values[0].bytes, name);
  // Text() gives the class-first spelling by moving what follows the separator to the front. The
  // name's own "::" is left alone.
  EXPECT_EQ(texts->values[0].Text(), "Model::Arm::\xe6\x89\x8b");
  // Not turned into the separator form: in 7.4 the caller's "::" has no special meaning when
  // stored in binary.
  EXPECT_EQ(texts->values[1].bytes, "Model::Arm");
}

TEST_F(KFbxVersion74Test, TextIsNotMistakenForBinaryByTheReadersThatSniffIt) {
  // A 7.x text reader takes a file for binary when the character at offset
  // 0, 1, 3, 6, 10, ... (each step one longer) equals the binary magic's
  // character of the same rank, for any of the magic's first 20 ranks.
  const std::string path = Write74("sniff.fbx", false, [](KFbx&) {});
  const std::string text = test::ReadBytes(path);
  const char magic[] = "Kaydara\\FBX\\Binary\\\\";
  size_t offset = 0;
  for (size_t rank = 0; rank < 20; ++rank) {
    // The offsets are 0, 1, 3, 6, 10 and so on up to 190 for rank 19, all within the comment lines
    // that open the text. A new wording of those lines can therefore break this test.
    ASSERT_LT(offset, text.size());
    EXPECT_NE(text[offset], magic[rank]) << "offset " << offset;
    offset += rank + 1;
  }
}

TEST_F(KFbxVersion74Test, NumbersInTextReadBackToTheSameDoubleAndFloat) {
  std::mt19937_64 random(2024);
  std::vector<double> doubles;
  std::vector<float> floats;
  for (int i = 0; i < 3000; ++i) {
    // Raw random bits reach every exponent, tiny and huge, which random numbers from a plain range
    // would hardly do.
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, 8);
    // Infinities and NaNs are left out: a NaN equals nothing, itself included, so a comparison
    // could not succeed.
    if (!std::isfinite(d)) continue;
    doubles.push_back(d);
    // A second number of everyday size from the same bits: a 52-bit whole number, shifted to
    // either side of zero and divided by 2^20, so roughly within plus or minus 2.4e9 and with a
    // long fraction.
    doubles.push_back(std::ldexp(static_cast<double>(static_cast<int64_t>(bits >> 12)) - 2e15, -20));
    const uint32_t narrow = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &narrow, 4);
    if (std::isfinite(f)) floats.push_back(f);
  }
  // The edges: both zeros, the smallest and largest doubles, 2^53, where whole numbers stop being
  // exact, and a whole number too large for 64 bits, which a reader can't take as an integer.
  for (double special : {0.0, -0.0, 1.0, 0.1, 1e-308, 5e-324, 1.7976931348623157e308, 9007199254740992.0,
                         41750398482768109568.0, 999999999999999.9, 1e15})
    doubles.push_back(special);
  const std::string path = Write74("numbers.fbx", false, [&](KFbx& fbx) {
    fbx.BeginRecord("D");
    fbx.WriteDoubleArray(doubles);
    fbx.EndRecord();
    fbx.BeginRecord("F");
    fbx.WriteFloatArray(floats);
    fbx.EndRecord();
    fbx.BeginRecord("Scalars");
    for (size_t i = 0; i < 50; ++i) fbx.WriteDouble(doubles[i]);
    fbx.EndRecord();
  });
  const FbxRecord root = ReadBack(path);
  const std::vector<double> d = root.Find("D")->values.at(0).Numbers();
  ASSERT_EQ(d.size(), doubles.size());
  for (size_t i = 0; i < d.size(); ++i) {
    // Zero's sign is the one thing text that reads "-0" as an integer loses.
    if (doubles[i] == 0) {
      EXPECT_EQ(d[i], 0.0);
    } else {
      EXPECT_EQ(d[i], doubles[i]) << i;
    }
  }
  const std::vector<double> f = root.Find("F")->values.at(0).Numbers();
  ASSERT_EQ(f.size(), floats.size());
  // Each float was written with just enough digits for a float, so the double read from them must
  // be narrowed before it is compared.
  for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(static_cast<float>(f[i]), floats[i]) << i;
  const FbxRecord* scalars = root.Find("Scalars");
  for (size_t i = 0; i < 50; ++i) {
    const FbxValue& v = scalars->values.at(i);
    // A single value whose text reads as a whole number comes back as an integer, without a
    // number, so either field may hold it.
    EXPECT_EQ(v.IsNumber() ? v.number : static_cast<double>(v.integer), doubles[i] == 0 ? 0.0 : doubles[i]) << i;
  }
}

// ---------------------------------------------------------------------------
// Misuse and failures
// ---------------------------------------------------------------------------

TEST_F(KFbxVersion74Test, WhatAFileRefusesLatchesWithItsText) {
  const int32_t one[] = {1};
  const struct {
    const char* what;
    int version;
    bool binary;
    std::function<void(KFbx&)> misuse;
    const char* text;
  } cases[] = {
      {"array in 6.1", 6100, true,
       [&](KFbx& f) {
         f.BeginRecord("A");
         f.WriteIntArray(one, 1);
       },
       "Write field error : array values ('i') need a 7.x file"},
      {"array in 6.1 text", 6100, false,
       [&](KFbx& f) {
         f.BeginRecord("A");
         // Refused even when empty: the version decides, not the content.
         f.WriteDoubleArray(nullptr, 0);
       },
       "Write field error : array values ('d') need a 7.x file"},
      {"bool in 6.1", 6100, true,
       [](KFbx& f) {
         f.BeginRecord("A");
         f.WriteBool(true);
       },
       "Write field error : bool values need a 7.x file"},
      {"int16 in 6.1", 6100, false,
       [](KFbx& f) {
         f.BeginRecord("A");
         f.WriteShort(1);
       },
       "Write field error : int16 values need a 7.x file"},
      {"array after a value", 7400, true,
       [&](KFbx& f) {
         f.BeginRecord("A");
         f.WriteInt(1);
         f.WriteIntArray(one, 1);
       },
       "Write field error : an array is the only value of its record"},
      {"value after an array", 7400, false,
       [&](KFbx& f) {
         f.BeginRecord("A");
         f.WriteIntArray(one, 1);
         f.WriteInt(1);
       },
       "Write field error : an array is the only value of its record"},
      {"two arrays", 7400, true,
       [&](KFbx& f) {
         f.BeginRecord("A");
         f.WriteIntArray(one, 1);
         // The second array breaks the same rule as a plain value would, and gives the same
         // message.
         f.WriteIntArray(one, 1);
       },
       "Write field error : an array is the only value of its record"},
      {"block after an array", 7400, false,
       [&](KFbx& f) {
         f.BeginRecord("A");
         f.WriteIntArray(one, 1);
         f.BeginBlock();
       },
       "Write field error : a record holding an array has no block"},
      {"array outside a record", 7400, true, [&](KFbx& f) { f.WriteIntArray(one, 1); },
       "Write field error : Field not opened"},
      {"a second section", 7400, true,
       [](KFbx& f) {
         f.FinishSection();
         // Finishing the first section is allowed; opening the next one is what fails.
         f.BeginSection();
       },
       "Section error : a 7.x file holds one section"},
      {"count beyond 32 bits", 7400, true,
       [](KFbx& f) {
         f.BeginRecord("A");
         // 2^29 elements of 8 bytes are 2^32 bytes, one more than a 32-bit length can state. The
         // null pointer shows that the size is refused before any element is read.
         f.WriteInt64Array(nullptr, size_t{1} << 29);
       },
       "Write field error : array of 536870912 elements is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = test::TempPath("misuse.fbx");
    const std::string previous = "previous";
    // A file already at the path stands in for the user's earlier work; the last check of the loop
    // expects it untouched.
    test::WriteBytes(path, previous);
    KFbx fbx;
    KFbxHeaderData header;
    header.version = c.version;
    ASSERT_TRUE(fbx.OpenForWriting(path, c.binary, false, &header));
    c.misuse(fbx);
    // The error is there right after the wrong call, not only at CloseFile.
    EXPECT_EQ(fbx.LastErrorText(), c.text);
    // Calls after the first error must neither clear nor replace it. In the 6.1 bool case, for
    // example, this array would bring up its own "array values" message if the first one did not
    // hold.
    fbx.BeginRecord("Later");
    fbx.WriteIntArray(one, 1);
    fbx.EndRecord();
    EXPECT_FALSE(fbx.CloseFile());
    EXPECT_EQ(fbx.LastErrorText(), c.text);
    // The target is replaced only by a close that succeeds, so after a refused call its old
    // content remains.
    EXPECT_EQ(test::ReadBytes(path), previous);
  }
}

// A 7.4 document whose arrays go through every path: raw, compressed,
// larger than the write buffer.
void WriteArrayDocument(KFbx& fbx) {
  fbx.BeginRecord("Objects");
  fbx.BeginBlock();
  for (int i = 0; i < 20; ++i) {
    fbx.BeginRecord("Geometry");
    fbx.WriteInt64(1000 + i);
    fbx.BeginBlock();
    // From no elements at i = 0 and 60 at i = 1 to 21660 at i = 19, together 148200 doubles or
    // about 1.2 MB before compression. The two ints of Small are 8 bytes and stay raw.
    std::vector<double> v(static_cast<size_t>(i * i * 60));
    for (size_t k = 0; k < v.size(); ++k) v[k] = std::sin(static_cast<double>(k + i));
    fbx.BeginRecord("Vertices");
    fbx.WriteDoubleArray(v);
    fbx.EndRecord();
    const int32_t small[] = {i, -i};
    fbx.BeginRecord("Small");
    fbx.WriteIntArray(small, 2);
    fbx.EndRecord();
    fbx.EndBlock();
    fbx.EndRecord();
  }
  fbx.EndBlock();
  fbx.EndRecord();
}

TEST_F(KFbxVersion74Test, SweepFailingWritesOfA74Document) {
  KFbxHeaderData header;
  header.version = 7400;
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string good = Write74("good.fbx", binary, WriteArrayDocument);
    const std::string expected = test::ReadBytes(good);
    // Proves the reference file readable before other runs are compared with it.
    ReadBack(good);
    const size_t size = expected.size();
    // More than two buffers, so writes happen while the document is still being made and a failure
    // can strike there as well as at the close.
    ASSERT_GT(size, 2 * KWriteBuffer::kCapacity);
    const std::string previous = "the user's previous file";
    // Moves the point of failure through the file in steps of a 150th of its size, starting with a
    // limit of 0, where the first write already fails.
    for (size_t limit = 0; limit <= size + 1; limit += size / 150) {
      const std::string path = test::TempPath("sweep.fbx");
      // The previous file must be in place before the failure is armed on the next line.
      test::WriteBytes(path, previous);
      KFile::SetWriteFailureAfter(static_cast<int64_t>(limit));
      KFbx fbx;
      // The open may itself fail under a small limit; then nothing more is written and the stream
      // is not closed by hand.
      bool ok = fbx.OpenForWriting(path, binary, false, &header);
      if (ok) {
        WriteArrayDocument(fbx);
        ok = fbx.CloseFile();
      }
      // The limit is shared by all files, so it is lifted before the checks and before the next
      // round writes its own previous file.
      KFile::SetWriteFailureAfter(-1);
      if (limit >= size) {
        ASSERT_TRUE(ok) << limit;
        ASSERT_EQ(test::ReadBytes(path), expected) << limit;
      } else {
        ASSERT_FALSE(ok) << "limit " << limit << " of " << size;
        ASSERT_FALSE(fbx.LastErrorText().empty());
        // Whatever had been written by the time of the failure, the path still holds the old file,
        // never a part of the new one.
        ASSERT_EQ(test::ReadBytes(path), previous) << limit;
      }
    }
  }
}

}  // namespace
}  // namespace rigloft
