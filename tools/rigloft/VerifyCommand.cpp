// rigloft verify: checks a file with the reader (FbxReader.h lists what is
// checked), then the document: a version that agrees with the file's header,
// numbers that are finite (array elements too), objects and the connections
// between them (what every reader needs), and, in files our writer made,
// what it always writes: its identification records, CR LF line ends, the
// whole document frame. Files that name another writer as Creator are
// checked for what readers need only; "ok" says so. Meshes' layer elements
// and the object counts of "Definitions" are checked in every file
// (VerifyGeometry.h). Prints "ok" or the first fault, a fault of our
// writer's rules marked as one.
//
// Every file: FBXHeaderExtension first, one "Objects" and one
// "Connections". In 7.x every object is "id, "Class::Name", subclass" with
// an int64 id (binary: stored as int64), non-zero and unique; every
// connection is "OO", child, parent or "OP", child, parent, property, with
// the child a defined object and the parent one or 0, the root. In 6.x
// connections name defined objects.
//
// Our 7.x document's frame: FBXHeaderExtension, (binary:) FileId,
// CreationTime and Creator, then GlobalSettings (with Properties70),
// Documents (a Document), References, Definitions, Objects, Connections and
// Takes, nothing else; the 6.1 frame is CheckFrame's.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/VerifyGeometry.h"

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
  // The document's form follows the file's own header (the binary header, or
  // a text file's first line, both read before any record), never its
  // FBXVersion record, which is what is checked against it.
  explicit FrameCollector(const rigloft::FbxReader& reader) : reader_(reader) {}

  void BeginRecord(const std::string& name, uint64_t position) override {
    path_.push_back(name);
    if (path_.size() == 1) names.push_back(name);
    valueIndex_ = 0;
    position_ = position;
    recordValues_.clear();
  }
  void Value(const rigloft::FbxValue& value) override {
    const size_t index = valueIndex_++;
    if (value.IsNumber() && !std::isfinite(value.number)) Fault(index, "is not a finite number");
    if (IsVersion7()) {
      Value7(value, index);
    } else if (path_.size() == 2 && path_[0] == "Objects" && index == 0 && value.type == 'S') {
      objects_.insert(value.Text());
    }
    if (!IsVersion7() && path_.size() == 2 && path_[0] == "Connections" && path_[1] == "Connect" &&
        (index == 1 || index == 2) && value.type == 'S') {
      const std::string object = value.Text();
      if (!(index == 2 && object == kSceneRoot) && !objects_.count(object))
        Fault(index, "names no object (\"" + object + "\")");
    }
    if (index != 0) return;
    if (path_.size() == 1 && path_[0] == "CreationTime" && value.type == 'S') creationTimes.push_back(value.Text());
    if (path_.size() == 2 && path_[0] == "FBXHeaderExtension" && path_[1] == "FBXVersion" && value.IsInteger())
      fbxVersion = value.integer;
    if (path_.size() == 3 && path_[0] == "FBXHeaderExtension" && path_[1] == "CreationTimeStamp" && value.IsInteger()) {
      for (int i = 0; i < 7; ++i)
        if (path_[2] == kStampNames[i]) stamp[i] = static_cast<int>(value.integer);
    }
  }
  // Arrays come in pieces, so that no array is held whole however large it
  // is (a compressed one may give 1032 times its bytes): only its place
  // among the values is kept, and each element is checked as it comes.
  bool TakesArrayPieces() const override { return true; }
  void ArrayPiece(const rigloft::FbxValue& piece, size_t first, size_t) override {
    if (first == 0) {
      arrayIndex_ = valueIndex_++;
      arrayFinite_ = true;
      rigloft::FbxValue place = piece;
      place.bytes.clear();
      if (IsVersion7()) Value7(place, arrayIndex_);
    }
    if (!arrayFinite_ || (piece.type != 'f' && piece.type != 'd')) return;
    for (size_t i = 0, n = piece.ArraySize(); i < n; ++i) {
      if (!std::isfinite(piece.NumberAt(i))) {
        Fault(arrayIndex_, "holds a number that is not finite (element " + std::to_string(first + i + 1) + ")");
        arrayFinite_ = false;
        break;
      }
    }
  }

  void EndValues(bool hasBlock) override {
    if (IsVersion7()) EndValues7();
    if (path_.size() == 2 && path_[0] == "GlobalSettings" && path_[1] == "Properties70") globalProperties = true;
    if (path_.size() == 2 && path_[0] == "Documents" && path_[1] == "Document" && hasBlock) document = true;
  }
  void EndRecord() override { path_.pop_back(); }

  bool IsVersion7() const { return reader_.HeaderVersion() >= 7000; }

  static constexpr const char* kStampNames[7] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
  std::vector<std::string> names;
  std::vector<std::string> creationTimes;
  int stamp[7] = {-1, -1, -1, -1, -1, -1, -1};
  int64_t fbxVersion = -1;
  bool globalProperties = false;  // GlobalSettings holds Properties70
  bool document = false;          // Documents holds a Document with a block
  // 7.x: where the first object id not stored as an int64 is (binary files
  // must store them so; text cannot tell), 0 when none.
  uint64_t narrowIdPosition = 0;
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

  // 7.x objects and connections: the values of an object record or of a
  // connection are kept until the record's values end.
  void Value7(const rigloft::FbxValue& value, size_t index) {
    if (path_.size() != 2) return;
    const bool object = path_[0] == "Objects";
    const bool connection = path_[0] == "Connections" && path_[1] == "C";
    if (!object && !connection) return;
    if (index < 4) {
      if (index == 0) recordValues_.clear();
      recordValues_.push_back(value);
    }
  }

  void EndValues7() {
    if (path_.size() != 2) return;
    const size_t count = valueIndex_;
    if (path_[0] == "Objects") {
      if (count < 3 || !recordValues_[0].IsInteger() || recordValues_[1].type != 'S' || recordValues_[2].type != 'S') {
        Fault(0, "and the next do not make an object (an int64 id, a \"Class::Name\" text and a subclass)");
        return;
      }
      const rigloft::FbxValue& id = recordValues_[0];
      if (id.type != 'L' && narrowIdPosition == 0) narrowIdPosition = position_;
      if (id.integer == 0) return Fault(0, "is the id 0, which belongs to the root");
      if (!ids_.insert(id.integer).second) return Fault(0, "repeats the id " + std::to_string(id.integer));
      if (recordValues_[1].Text().find("::") == std::string::npos)
        Fault(1, "is no \"Class::Name\" (\"" + recordValues_[1].Text() + "\")");
    } else if (path_[0] == "Connections" && path_[1] == "C") {
      const std::string kind = count > 0 && recordValues_[0].type == 'S' ? recordValues_[0].Text() : std::string();
      if (kind != "OO" && kind != "OP") return Fault(0, "is no connection kind (\"OO\" or \"OP\")");
      if (count != (kind == "OO" ? 3u : 4u)) {
        return Fault(0, "\"" + kind + "\" is followed by " + std::to_string(count - 1) + " values, not " +
                            (kind == "OO" ? "2" : "3"));
      }
      for (size_t i = 1; i <= 2; ++i) {
        const rigloft::FbxValue& end = recordValues_[i];
        if (!end.IsInteger()) return Fault(i, "is not an object id");
        const bool root = i == 2 && end.integer == 0;
        if (!root && !ids_.count(end.integer)) Fault(i, "names no object (id " + std::to_string(end.integer) + ")");
      }
      if (kind == "OP" && (recordValues_[3].type != 'S' || recordValues_[3].Text().empty()))
        Fault(3, "is no property name");
    }
  }

  const rigloft::FbxReader& reader_;
  std::vector<std::string> path_;
  size_t valueIndex_ = 0;
  size_t arrayIndex_ = 0;    // the array whose pieces are coming: its value index
  bool arrayFinite_ = true;  // and no element so far was not finite
  uint64_t position_ = 0;
  std::unordered_set<std::string> objects_;
  std::unordered_set<int64_t> ids_;
  std::vector<rigloft::FbxValue> recordValues_;
};

// Checks the top-level records of a 7.x document of our writer (see the top
// of this file).
std::string CheckFrame7(const FrameCollector& frame, bool binary) {
  const std::vector<std::string>& names = frame.names;
  std::vector<std::string> expected = {"FBXHeaderExtension"};
  // 7.x text files hold no top-level records without a block: the header
  // extension's CreationTimeStamp and Creator tell the time and the writer.
  if (binary) expected.insert(expected.end(), {"FileId", "CreationTime", "Creator"});
  expected.insert(expected.end(),
                  {"GlobalSettings", "Documents", "References", "Definitions", "Objects", "Connections", "Takes"});
  size_t at = 0;
  for (const std::string& name : expected) {
    if (at >= names.size()) return "the document ends before \"" + name + "\"";
    if (names[at] != name) return "\"" + name + "\" expected, found \"" + names[at] + "\"";
    ++at;
  }
  if (at < names.size()) return "unexpected record \"" + names[at] + "\" after the document";
  if (!frame.globalProperties) return "GlobalSettings holds no Properties70";
  if (!frame.document) return "Documents holds no Document";
  if (!binary) {
    // Text has no identification records; the stamp must at least be a time.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", frame.stamp[0], frame.stamp[1],
                  frame.stamp[2], frame.stamp[3], frame.stamp[4], frame.stamp[5], frame.stamp[6]);
    rigloft::platform::LocalTime time;
    for (int field : frame.stamp)
      if (field < 0) return "CreationTimeStamp is incomplete";
    if (!rigloft::FbxParseCreationTime(text, time)) return std::string("CreationTimeStamp is no time (") + text + ")";
  }
  return std::string();
}

// The top-level records of a whole document of our writer, in writing
// order. Every export writes "Version5" (its global settings option stays
// on), so a text file that ends without it was cut short.
std::string CheckFrame(const FrameCollector& frame, bool binary) {
  const std::vector<std::string>& names = frame.names;
  if (frame.IsVersion7()) return CheckFrame7(frame, binary);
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

// Follows a fault that breaks a rule of our writer's files, which readers
// do not need.
const char kOwnRule[] = " (a rule of files Rigloft writes)";

// The top level of any file as readers need it, and of our writer's files
// (own) the whole document frame, which takes in what readers need of it.
std::string CheckTopLevel(const FrameCollector& frame, bool binary, bool own) {
  const std::vector<std::string>& names = frame.names;
  if (names.empty()) return "the file holds no records";
  if (names[0] != "FBXHeaderExtension") return "the first record is \"" + names[0] + "\", not FBXHeaderExtension";
  if (own) {
    const std::string fault = CheckFrame(frame, binary);
    if (!fault.empty()) return fault + kOwnRule;
  }
  for (const char* needed : {"Objects", "Connections"}) {
    size_t count = 0;
    for (const std::string& name : names) count += name == needed;
    if (count != 1) {
      return "the file holds " + (count == 0 ? std::string("no") : std::to_string(count)) + " \"" + needed +
             "\" record" + (count > 1 ? "s" : "") + ", not one";
    }
  }
  if (frame.IsVersion7() && binary && frame.narrowIdPosition != 0)
    return "offset " + std::to_string(frame.narrowIdPosition) + ": an object id is not stored as an int64";
  return std::string();
}

}  // namespace

int RunVerifyCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: rigloft verify FILE.fbx\n", err);
    return 2;
  }
  const char* path = argv[1];
  const rigloft::FbxReadOptions options = rigloft::FbxReadOptions::Verify();
  // The path is opened once, by the reader, which refuses what is no regular
  // file before opening it (a named pipe would wait for a writer).
  rigloft::FbxReader reader;
  FrameCollector frame(reader);
  rigloft::verify::GeometryChecks geometry;
  rigloft::verify::VisitorPair both(frame, geometry);
  std::string fault;
  bool own = true;  // held to our writer's rules
  try {
    const bool read = reader.Read(path, both, options);
    own = !reader.OtherWriter();
    if (!read) {
      fault = reader.Error() + (reader.ErrorIsOwnRule() ? kOwnRule : "");
    } else {
      fault = CheckTopLevel(frame, reader.IsBinary(), own);
    }
  } catch (const std::bad_alloc&) {
    // The reader names what did not fit; this is only what is left.
    fault = "out of memory";
  }
  if (fault.empty()) {
    // The version the header extension states is the file's own.
    const int64_t header = reader.HeaderVersion();
    const bool agrees =
        frame.fbxVersion == header || (header == 3000 && frame.fbxVersion > 0 && frame.fbxVersion < 6000);
    if (!agrees)
      fault = "FBXVersion " + std::to_string(frame.fbxVersion) + " disagrees with the file's header (version " +
              std::to_string(header) + ")";
  }
  if (fault.empty() && frame.faulty)
    fault = (reader.IsBinary() ? "offset " : "line ") + std::to_string(frame.faultPosition) + ": " + frame.fault;
  if (fault.empty() && geometry.Finish(own))
    fault = (reader.IsBinary() ? "offset " : "line ") + std::to_string(geometry.FaultPosition()) + ": " +
            geometry.Fault() + (geometry.FaultIsOwnRule() ? kOwnRule : "");
  if (!fault.empty()) {
    std::fprintf(out, "%s: %s\n", path, fault.c_str());
    return 1;
  }
  if (own) {
    std::fputs("ok\n", out);
  } else {
    std::fprintf(out,
                 "ok (written by \"%s\": checked for what readers need, not for the rules of files Rigloft writes)\n",
                 reader.Creator().c_str());
  }
  return 0;
}

int RunVerifyCommand(int argc, char** argv) { return RunVerifyCommand(argc, argv, stdout, stderr); }
