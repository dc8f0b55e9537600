// What rigloft verify checks of meshes and object counts, beside the document
// frame (VerifyCommand.cpp): what strict readers demand, and our writers
// always give, in 6.1 and 7.x files alike.
//
// Meshes: a 6.1 Model or a 7.x Geometry with "Vertices", "PolygonVertexIndex"
// or layer elements. Every UV, colour, normal, binormal or tangent element
// holds values, whole entries of its width, and as many as its mapping asks
// (one per polygon vertex, polygon or vertex; at least one for AllSame):
// direct, or through an index list of that length whose every index is one
// of its entries. A material or texture element holds indices, one per
// polygon when mapped by polygon. An element with empty lists is a fault
// even in a mesh without polygons: strict readers refuse the file. In our
// files only (readers pass over it), every entry of a "Layer" block names an
// element the mesh holds.
//
// Counts (our files only: readers need none, and other writers' disagree):
// when "Definitions" declares object types, each type's count is the
// number of its records (a 6.1 geometry being a Model that holds
// "Vertices"; GlobalSettings counted at the top level or in "Objects"), and
// no type has records it does not declare.
//
// The checks see the records as they are read: nothing of the document is
// held but a few counts for the mesh being read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reader/FbxRecordTree.h"

namespace rigloft::verify {

// Hands every record to two visitors in turn: verify reads a file once, and
// may read from a pipe. Both take arrays in pieces, or neither does.
class VisitorPair : public FbxVisitor {
 public:
  VisitorPair(FbxVisitor& first, FbxVisitor& second) : first_(first), second_(second) {}
  void BeginRecord(const std::string& name, uint64_t position) override {
    first_.BeginRecord(name, position);
    second_.BeginRecord(name, position);
  }
  void Value(const FbxValue& value) override {
    first_.Value(value);
    second_.Value(value);
  }
  void EndValues(bool hasBlock) override {
    first_.EndValues(hasBlock);
    second_.EndValues(hasBlock);
  }
  void EndRecord() override {
    first_.EndRecord();
    second_.EndRecord();
  }
  bool TakesArrayPieces() const override { return first_.TakesArrayPieces() && second_.TakesArrayPieces(); }
  void ArrayPiece(const FbxValue& piece, size_t first, size_t count) override {
    first_.ArrayPiece(piece, first, count);
    second_.ArrayPiece(piece, first, count);
  }

 private:
  FbxVisitor& first_;
  FbxVisitor& second_;
};

class GeometryChecks : public FbxVisitor {
 public:
  struct Kind;  // of layer element, by the names of its lists

  void BeginRecord(const std::string& name, uint64_t position) override;
  void Value(const FbxValue& value) override { Take(value, valueIndex_++); }
  void EndValues(bool) override {}
  void EndRecord() override;
  // Arrays in pieces: what is counted of an array adds up piece by piece.
  bool TakesArrayPieces() const override { return true; }
  void ArrayPiece(const FbxValue& piece, size_t first, size_t) override {
    Take(piece, first == 0 ? valueIndex_++ : valueIndex_ - 1);
  }

  // Once the whole file is read: compares the counts (when ownRules: the
  // file is our writer's), and answers whether a fault was found. The first
  // fault in the file is kept: where (a byte offset or a line), what, and
  // whether it broke a rule of our files rather than a reader's need.
  bool Finish(bool ownRules);
  uint64_t FaultPosition() const { return faultPosition_; }
  const std::string& Fault() const { return fault_; }
  bool FaultIsOwnRule() const { return ownRule_; }

 private:
  struct Element {
    std::string record;
    int64_t typedIndex = -1;
    uint64_t position = 0;
    std::string mapping, reference;
    const Kind* kind = nullptr;
    bool hasValues = false, hasIndex = false;
    uint64_t values = 0, indices = 0;
    int64_t lowestIndex = 0, highestIndex = -1;
  };
  struct LayerEntry {
    std::string type;
    int64_t typedIndex = -1;
    uint64_t position = 0;
  };
  struct Mesh {
    std::string record, name;
    uint64_t position = 0;
    bool hasVertices = false, hasPolygons = false;
    uint64_t vertexValues = 0, polygonVertices = 0, polygons = 0;
    std::vector<Element> elements;
    std::vector<LayerEntry> entries;
  };
  struct Count {
    int64_t count = 0;
    uint64_t position = 0;
  };

  // The value (or a piece of an array value) at index among its record's.
  void Take(const FbxValue& value, size_t index);
  void Note(uint64_t position, const std::string& what, bool ownRule = false);
  void CheckMesh();
  void CheckElement(const Element& e);

  std::vector<std::string> path_;
  uint64_t position_ = 0;
  size_t valueIndex_ = 0;
  Mesh mesh_;
  enum class List { kNone, kValues, kIndex } list_ = List::kNone;
  std::string objectType_;
  uint64_t objectTypePosition_ = 0;
  std::map<std::string, Count> declared_, present_;
  // The first fault of each kind: what readers need, and our files' rules.
  struct Found {
    bool found = false;
    uint64_t position = 0;
    std::string what;
  };
  Found need_, own_;
  // What Finish kept.
  uint64_t faultPosition_ = 0;
  std::string fault_;
  bool ownRule_ = false;
};

}  // namespace rigloft::verify
