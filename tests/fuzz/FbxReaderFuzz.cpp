// libFuzzer target: the FBX reader on arbitrary bytes, binary and ASCII.
#include <cstddef>
#include <cstdint>

#include "reader/FbxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool check : {false, true}) {
    rigloft::FbxReader reader;
    rigloft::FbxTreeBuilder tree;
    rigloft::FbxReadOptions options;
    options.checkIdentification = check;
    options.requireCrLf = check;
    reader.ReadMemory(data, size, tree, options);
  }
  return 0;
}
