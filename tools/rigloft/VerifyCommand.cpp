// rigloft verify: checks a file with the strict reader (FbxReader.h lists
// what is checked), then the document frame our writer always produces, and
// prints "ok" or the first fault.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "tools/rigloft/Commands.h"

namespace {

// Collects the top-level record names in order, the first text of each
// top-level "CreationTime", and the header extension's CreationTimeStamp
// fields, without holding the document.
class FrameCollector : public rigloft::FbxVisitor {
 public:
  void BeginRecord(const std::string& name, uint64_t) override {
    path_.push_back(name);
    if (path_.size() == 1) names.push_back(name);
    firstValue_ = true;
  }
  void Value(const rigloft::FbxValue& value) override {
    if (!firstValue_) return;
    firstValue_ = false;
    if (path_.size() == 1 && path_[0] == "CreationTime" && value.type == 'S') creationTimes.push_back(value.Text());
    if (path_.size() == 3 && path_[0] == "FBXHeaderExtension" && path_[1] == "CreationTimeStamp" &&
        value.IsInteger()) {
      for (int i = 0; i < 7; ++i)
        if (path_[2] == kStampNames[i]) stamp[i] = static_cast<int>(value.integer);
    }
  }
  void EndValues(bool) override {}
  void EndRecord() override { path_.pop_back(); }

  static constexpr const char* kStampNames[7] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
  std::vector<std::string> names;
  std::vector<std::string> creationTimes;
  int stamp[7] = {-1, -1, -1, -1, -1, -1, -1};

 private:
  std::vector<std::string> path_;
  bool firstValue_ = false;
};

// The top-level records of a whole document, in writing order. Version5 is
// written unless the global settings option is off, so it may be missing.
std::string CheckFrame(const FrameCollector& frame, bool binary) {
  const std::vector<std::string>& names = frame.names;
  if (names.empty()) return "the file holds no records";
  if (names[0] != "FBXHeaderExtension") return "the first record is \"" + names[0] + "\", not FBXHeaderExtension";
  std::vector<std::string> expected = {"FBXHeaderExtension"};
  if (binary) expected.push_back("FileId");
  for (const char* name : {"CreationTime", "Creator", "Definitions", "Objects", "Relations", "Connections", "Takes"})
    expected.push_back(name);
  size_t at = 0;
  for (const std::string& name : expected) {
    if (at >= names.size()) return "the document ends before \"" + name + "\"";
    if (names[at] != name) return "\"" + name + "\" expected, found \"" + names[at] + "\"";
    ++at;
  }
  if (at < names.size() && names[at] == "Version5") ++at;
  if (binary) {
    // The summary section follows the document section.
    for (const char* name : {"FileId", "CreationTime", "Creator", "Summary"}) {
      if (at >= names.size()) return std::string("the summary section is missing (no \"") + name + "\")";
      if (names[at] != name) return std::string("\"") + name + "\" expected, found \"" + names[at] + "\"";
      ++at;
    }
  }
  if (at < names.size()) return "unexpected record \"" + names[at] + "\" after the document";
  if (!binary) {
    // The binary reader checks these against the file identifier; text has
    // none, so the time and its stamp are checked here.
    rigloft::platform::LocalTime time;
    if (frame.creationTimes.empty() || !rigloft::FbxParseCreationTime(frame.creationTimes[0], time))
      return "CreationTime \"" + (frame.creationTimes.empty() ? std::string() : frame.creationTimes[0]) +
             "\" is not a time";
    const int fields[7] = {time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond};
    for (int i = 0; i < 7; ++i) {
      if (frame.stamp[i] != fields[i])
        return std::string("CreationTime disagrees with CreationTimeStamp ") + FrameCollector::kStampNames[i];
    }
  }
  return std::string();
}

}  // namespace

int RunVerifyCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: rigloft verify FILE.fbx\n", err);
    return 2;
  }
  const char* path = argv[1];
  const rigloft::FbxReadOptions options = rigloft::FbxReadOptions::Strict();
  FrameCollector frame;
  rigloft::FbxReader reader;
  std::string fault;
  if (!reader.Read(path, frame, options)) {
    fault = reader.Error();
  } else {
    fault = CheckFrame(frame, reader.IsBinary());
  }
  if (!fault.empty()) {
    std::fprintf(out, "%s: %s\n", path, fault.c_str());
    return 1;
  }
  std::fputs("ok\n", out);
  return 0;
}

int RunVerifyCommand(int argc, char** argv) { return RunVerifyCommand(argc, argv, stdout, stderr); }
