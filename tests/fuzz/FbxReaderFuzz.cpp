// libFuzzer target: the FBX reader on arbitrary bytes, binary and ASCII,
// building the tree (arrays whole) and with arrays in pieces, as dump and
// verify take them.
#include <cstddef>
#include <cstdint>

#include "reader/FbxReader.h"

namespace {

class PieceCounter : public rigloft::FbxVisitor {
 public:
  void BeginRecord(const std::string&, uint64_t) override {}
  void Value(const rigloft::FbxValue& value) override { bytes_ += value.bytes.size(); }
  void EndValues(bool) override {}
  void EndRecord() override {}
  bool TakesArrayPieces() const override { return true; }
  void ArrayPiece(const rigloft::FbxValue& piece, size_t, size_t) override {
    for (size_t i = 0, n = piece.ArraySize(); i < n; ++i) sum_ += piece.NumberAt(i);
  }

 private:
  size_t bytes_ = 0;
  double sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool check : {false, true}) {
    rigloft::FbxReader reader;
    rigloft::FbxTreeBuilder tree;
    rigloft::FbxReadOptions options;
    options.checkIdentification = check;
    options.requireCrLf = check;
    reader.ReadMemory(data, size, tree, options);
  }
  rigloft::FbxReader reader;
  PieceCounter pieces;
  reader.ReadMemory(data, size, pieces, rigloft::FbxReadOptions::Strict());
  return 0;
}
