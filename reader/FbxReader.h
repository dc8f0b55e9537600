// FbxReader: reads a binary or ASCII FBX 6 or 7 file written by KFbx and
// hands its records to a FbxVisitor (FbxTreeBuilder builds a tree from them).
// Binary header versions 3000, 6000-6999 and 7000-7999 are read; from 7500
// on record headers are 64-bit and null records 25 bytes. Array values
// (7.x only) are checked and decompressed: a raw array's byte length must be
// its count times the element size; a compressed one must claim no more
// than its bytes can give (FbxInflatedSizeBound), decompress to exactly its
// count, end exactly at its byte length and carry the right checksum.
//
// The reader is strict: it checks the whole binary container as it goes
// (magic and version, every end offset against its parent and the file,
// value counts and list lengths, null records, section ends with padding,
// distance, version and signature) and the ASCII syntax (names, values,
// braces, CR LF line ends), and stops at the first fault with its byte
// offset or line. With checkIdentification it also checks that each
// section's file identifier and FooterCode agree with its creation time
// (FbxFooterCode.h). Files of other writers keep neither rule, nor our
// layout of a section's end: readers need none of them. Their own layout
// (4 zero bytes, zeros up to a 16-byte boundary, then the version, without
// our distance field) is read too, except where our writer's rules hold.
//
// Robustness: every length and offset is checked against the bytes that
// remain before it is used, so truncated or corrupt input gives an error,
// never a crash or an allocation larger than the file (a compressed array:
// than what its stream really gives, at most 1032 times its bytes). Nesting
// is limited to kMaxDepth levels. Memory: the visitor gets one value at a
// time; only a single text, raw or array value is ever held whole, and for
// a visitor that takes arrays in pieces (FbxVisitor::TakesArrayPieces, as
// dump and verify do) no more than a piece of an array, whatever it
// inflates to. An allocation that fails all the same (std::bad_alloc, the
// visitor's own included) is a fault naming the record being read, never
// an exception out of Read.
#pragma once

#include <cstdint>
#include <string>

#include "reader/FbxRecordTree.h"

namespace rigloft {

namespace platform {
struct LocalTime;
}

// Parses a CreationTime text ("YYYY-MM-DD HH:MM:SS:mmm", nothing more).
bool FbxParseCreationTime(const std::string& text, platform::LocalTime& time);

struct FbxReadOptions {
  bool checkIdentification = false;
  // ASCII: every line must end in CR LF (otherwise LF alone is accepted too).
  bool requireCrLf = false;
  // The two checks above are rules of our writer's files, which readers do
  // not need. With this, they hold only for files of our writer: a file
  // whose header extension names another writer as its Creator
  // (OtherWriter()) is not held to them. A file that names no Creator is
  // held to them, as ours.
  bool ownRulesForOwnFilesOnly = false;

  // Everything checked, whoever wrote the file: what the tests read our
  // writer's files with.
  static FbxReadOptions Strict() { return {true, true, false}; }
  // What `rigloft verify` reads with: everything for our files, what
  // readers need for those of other writers.
  static FbxReadOptions Verify() { return {true, true, true}; }
};

class FbxReader {
 public:
  static constexpr int kMaxDepth = 256;

  // false on any fault; see Error() and ErrorPosition().
  bool Read(const std::string& utf8Path, FbxVisitor& visitor, const FbxReadOptions& options = {});
  // The same over bytes in memory (tests, fuzzing); offsets are from data.
  bool ReadMemory(const void* data, size_t size, FbxVisitor& visitor, const FbxReadOptions& options = {});
  // Reads the whole tree (for tests and small files).
  bool ReadTree(const std::string& utf8Path, FbxRecord& root, const FbxReadOptions& options = {});

  bool IsBinary() const { return binary_; }
  // The version in the binary header (6100, 7400, 3000...), or the one an
  // ASCII file's first line states ("; FBX 6.1.0 project file" is 6100; 0
  // when it states none), known before the first record reaches the visitor.
  uint32_t HeaderVersion() const { return headerVersion_; }
  int SectionCount() const { return sections_; }
  // "offset 1234: ..." for binary files, "line 12: ..." for ASCII files.
  const std::string& Error() const { return error_; }
  uint64_t ErrorPosition() const { return errorPosition_; }
  // The fault broke a rule of our writer's files (the identification
  // records, CR LF line ends), not one of the container.
  bool ErrorIsOwnRule() const { return ownRule_; }
  // The text of the header extension's Creator, empty until one is read.
  const std::string& Creator() const { return creator_; }
  // The file names a Creator that is not our writer (kFbxWriterName).
  bool OtherWriter() const;

 private:
  friend class FbxBinaryParser;
  friend class FbxAsciiParser;
  void SetError(uint64_t position, const std::string& message);
  // The header extension's Creator (the first one read counts).
  void NoteCreator(const std::string& text);
  void Reset();
  bool Parse(class FbxInputFile& in, const std::string& start, FbxVisitor& visitor, const FbxReadOptions& options);

  bool binary_ = false;
  uint32_t headerVersion_ = 0;
  int sections_ = 0;
  std::string error_;
  uint64_t errorPosition_ = 0;
  bool ownRule_ = false;
  bool haveCreator_ = false;
  std::string creator_;
};

}  // namespace rigloft
