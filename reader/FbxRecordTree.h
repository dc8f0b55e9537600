// FbxRecordTree: an FBX file read back as a tree of records, and the visitor
// interface the readers drive.
//
// FbxValue holds one typed value: the type letter of the binary container
// ('C' 'Y' 'S' 'I' 'L' 'F' 'D' 'R', and the 7.x arrays 'b' 'i' 'l' 'f' 'd');
// ASCII files give 'C', 'S', 'I' (integers that fit 32 bits), 'L' (other
// integers) and 'D' (every other number), as the text does not tell the
// width, and for an array 'i', 'l' or 'd' by the same rule applied to all
// its elements. S values keep their stored bytes: a binary "Model::X" is
// "X\0\1Model"; Text() gives "Model::X" back.
//
// An array's elements are kept decompressed, little-endian, in bytes;
// ArraySize, IntegerAt, NumberAt, Integers and Numbers read them typed.
// arrayEncoding and storedBytes say how a binary file stored them (0 raw or
// 1 zlib, and the byte length that followed); both are 0 for text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rigloft {

struct FbxValue {
  char type = 0;
  int64_t integer = 0;  // C, Y, I, L (C: the byte value)
  double number = 0;    // F, D
  std::string bytes;    // S, R; arrays: the elements
  uint32_t arrayEncoding = 0;
  uint32_t storedBytes = 0;

  // Texts with the namespace reordering undone ("X\0\1Model" -> "Model::X").
  std::string Text() const;
  bool IsInteger() const { return type == 'C' || type == 'Y' || type == 'I' || type == 'L'; }
  bool IsNumber() const { return type == 'F' || type == 'D'; }

  // Arrays: bytes per element of an array type letter, 0 for any other.
  static size_t ArrayElementSize(char arrayType);
  bool IsArray() const { return ArrayElementSize(type) != 0; }
  size_t ArraySize() const { return IsArray() ? bytes.size() / ArrayElementSize(type) : 0; }
  // Element i (< ArraySize()): as an integer (floating elements truncated
  // toward zero, 0 when out of range) or as a double.
  int64_t IntegerAt(size_t i) const;
  double NumberAt(size_t i) const;
  std::vector<int64_t> Integers() const;
  std::vector<double> Numbers() const;
};

struct FbxRecord {
  std::string name;
  std::vector<FbxValue> values;
  std::vector<FbxRecord> children;
  bool hasBlock = false;
  uint64_t position = 0;  // byte offset (binary) or line number (ASCII)

  // First child of that name, null when none.
  const FbxRecord* Find(const std::string& childName) const;
  // The names of the children, in order.
  std::vector<std::string> ChildNames() const;
};

// Receives a file's records in order: BeginRecord, its values, EndValues,
// then (when hasBlock) the children, then EndRecord.
//
// A visitor whose TakesArrayPieces() is true gets each array value through
// ArrayPiece instead of Value, in pieces of at most kArrayPieceBytes: memory
// then stays within a piece however large the array (a compressed one may
// give 1032 times its bytes). piece is the value as Value would get it
// (type, arrayEncoding, storedBytes) with only some elements in bytes: those
// from first on, of count in all. Pieces come in order, at least one per
// array (an empty array gives one empty piece), and the last ends at count;
// but the reader may find the array faulty after pieces have come (a
// compressed stream's checksum is checked at its end), and then stops.
class FbxVisitor {
 public:
  static constexpr size_t kArrayPieceBytes = size_t{1} << 20;

  virtual ~FbxVisitor() = default;
  virtual void BeginRecord(const std::string& name, uint64_t position) = 0;
  virtual void Value(const FbxValue& value) = 0;
  virtual void EndValues(bool hasBlock) = 0;
  virtual void EndRecord() = 0;
  virtual bool TakesArrayPieces() const { return false; }
  virtual void ArrayPiece(const FbxValue& piece, size_t first, size_t count) { (void)piece, (void)first, (void)count; }
};

// Builds the tree in memory. The top-level records of every section become
// the children of root (in file order).
class FbxTreeBuilder : public FbxVisitor {
 public:
  FbxRecord root;

  void BeginRecord(const std::string& name, uint64_t position) override;
  void Value(const FbxValue& value) override;
  void EndValues(bool hasBlock) override;
  void EndRecord() override;

 private:
  std::vector<FbxRecord*> open_;
};

}  // namespace rigloft
