// rigloft verify: checks a file with the strict reader (FbxReader.h lists
// what is checked) and prints "ok" or the first fault.
#include <cstdio>
#include <string>

#include "reader/FbxReader.h"
#include "tools/rigloft/Commands.h"

namespace {

// Counts top-level records and remembers the first one's name, which every
// file of ours opens with the header extension.
class TopLevelCounter : public rigloft::FbxVisitor {
 public:
  void BeginRecord(const std::string& name, uint64_t) override {
    if (depth_++ == 0 && count_++ == 0) first_ = name;
  }
  void Value(const rigloft::FbxValue&) override {}
  void EndValues(bool) override {}
  void EndRecord() override { --depth_; }

  int count_ = 0;
  std::string first_;

 private:
  int depth_ = 0;
};

}  // namespace

int RunVerifyCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: rigloft verify FILE.fbx\n", err);
    return 2;
  }
  const char* path = argv[1];
  const rigloft::FbxReadOptions options = rigloft::FbxReadOptions::Strict();
  TopLevelCounter counter;
  rigloft::FbxReader reader;
  std::string fault;
  if (!reader.Read(path, counter, options)) {
    fault = reader.Error();
  } else if (counter.first_ != "FBXHeaderExtension") {
    fault = counter.count_ == 0 ? "the file holds no records"
                                : "the first record is \"" + counter.first_ + "\", not FBXHeaderExtension";
  }
  if (!fault.empty()) {
    std::fprintf(out, "%s: %s\n", path, fault.c_str());
    return 1;
  }
  std::fputs("ok\n", out);
  return 0;
}

int RunVerifyCommand(int argc, char** argv) { return RunVerifyCommand(argc, argv, stdout, stderr); }
