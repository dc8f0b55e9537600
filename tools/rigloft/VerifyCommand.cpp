// rigloft verify: checks a file with the strict reader (FbxReader.h lists
// what is checked), then what our writer always produces: the document
// frame, a version that agrees with the file's header, numbers that are
// finite, and connections between objects the file defines. Prints "ok" or
// the first fault.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "tools/rigloft/Commands.h"

namespace {

// The root every scene's objects hang from; it is never written as an object.
constexpr const char* kSceneRoot = "Model::Scene";

// Collects the top-level record names in order, the first text of each
// top-level "CreationTime", the header extension's FBXVersion and
// CreationTimeStamp fields, and the names of the objects, without holding
// the document; notes the first non-finite number and the first connection
// that names no object.
class FrameCollector : public rigloft::FbxVisitor {
 public:
  void BeginRecord(const std::string& name, uint64_t position) override {
    path_.push_back(name);
    if (path_.size() == 1) names.push_back(name);
    valueIndex_ = 0;
    position_ = position;
  }
  void Value(const rigloft::FbxValue& value) override {
    const size_t index = valueIndex_++;
    if (value.IsNumber() && !std::isfinite(value.number)) Fault(index, "is not a finite number");
    if (path_.size() == 2 && path_[0] == "Objects" && index == 0 && value.type == 'S') objects_.insert(value.Text());
    if (path_.size() == 2 && path_[0] == "Connections" && path_[1] == "Connect" && (index == 1 || index == 2) &&
        value.type == 'S') {
      const std::string object = value.Text();
      if (!(index == 2 && object == kSceneRoot) && !objects_.count(object))
        Fault(index, "names no object (\"" + object + "\")");
    }
    if (index != 0) return;
    if (path_.size() == 1 && path_[0] == "CreationTime" && value.type == 'S') creationTimes.push_back(value.Text());
    if (path_.size() == 2 && path_[0] == "FBXHeaderExtension" && path_[1] == "FBXVersion" && value.IsInteger())
      fbxVersion = value.integer;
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
  int64_t fbxVersion = -1;
  // The first value fault: where (a line or an offset) and what.
  bool faulty = false;
  uint64_t faultPosition = 0;
  std::string fault;

 private:
  void Fault(size_t index, const std::string& what) {
    if (faulty) return;
    faulty = true;
    faultPosition = position_;
    std::string record;
    for (const std::string& part : path_) record += (record.empty() ? "" : "/") + part;
    fault = record + ": value " + std::to_string(index + 1) + " " + what;
  }

  std::vector<std::string> path_;
  size_t valueIndex_ = 0;
  uint64_t position_ = 0;
  std::unordered_set<std::string> objects_;
};

// The version an ASCII file states in its first line ("; FBX 6.1.0 project
// file" is 6100), -1 when the line says none.
int AsciiHeaderVersion(const char* path) {
  std::FILE* file = rigloft::platform::OpenFile(path, "rb");
  if (!file) return -1;
  char line[80] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  int major = 0, minor = 0, patch = 0;
  char tail[16] = {};
  if (!read || std::sscanf(line, "; FBX %d.%d.%d %15s", &major, &minor, &patch, tail) != 4 ||
      std::strcmp(tail, "project") != 0)
    return -1;
  return major * 1000 + minor * 100 + patch;
}

// The top-level records of a whole document, in writing order. Every
// export writes "Version5" (its global settings option stays on), so a text
// file that ends without it was cut short.
std::string CheckFrame(const FrameCollector& frame, bool binary) {
  const std::vector<std::string>& names = frame.names;
  if (names.empty()) return "the file holds no records";
  if (names[0] != "FBXHeaderExtension") return "the first record is \"" + names[0] + "\", not FBXHeaderExtension";
  std::vector<std::string> expected = {"FBXHeaderExtension"};
  if (binary) expected.push_back("FileId");
  for (const char* name :
       {"CreationTime", "Creator", "Definitions", "Objects", "Relations", "Connections", "Takes", "Version5"})
    expected.push_back(name);
  size_t at = 0;
  for (const std::string& name : expected) {
    if (at >= names.size()) return "the document ends before \"" + name + "\"";
    if (names[at] != name) return "\"" + name + "\" expected, found \"" + names[at] + "\"";
    ++at;
  }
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
  if (fault.empty()) {
    // The version the header extension states is the file's own.
    const int64_t header = reader.IsBinary() ? reader.HeaderVersion() : AsciiHeaderVersion(path);
    const bool agrees = frame.fbxVersion == header || (header == 3000 && frame.fbxVersion > 0 && frame.fbxVersion < 6000);
    if (!agrees)
      fault = "FBXVersion " + std::to_string(frame.fbxVersion) + " disagrees with the file's header (version " +
              std::to_string(header) + ")";
  }
  if (fault.empty() && frame.faulty)
    fault = (reader.IsBinary() ? "offset " : "line ") + std::to_string(frame.faultPosition) + ": " + frame.fault;
  if (!fault.empty()) {
    std::fprintf(out, "%s: %s\n", path, fault.c_str());
    return 1;
  }
  std::fputs("ok\n", out);
  return 0;
}

int RunVerifyCommand(int argc, char** argv) { return RunVerifyCommand(argc, argv, stdout, stderr); }
