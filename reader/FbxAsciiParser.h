// FbxAsciiParser: the ASCII half of FbxReader (see FbxReader.h).
//
// The text is read a character at a time through FbxInputFile: a record line
// is a name (quoted or not), a colon and values separated by commas; a value
// list may continue on following lines that begin with a comma (the writer
// wraps long lists); " {" opens a block and a line holding "}" closes it.
// Lines beginning with ';' are comments. A 7.x array ("*count {", "a: ...",
// "}") is the whole value list of its record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/FbxInputFile.h"
#include "reader/FbxReader.h"

namespace rigloft {

class FbxAsciiParser {
 public:
  FbxAsciiParser(FbxInputFile& in, FbxReader& reader, FbxVisitor& visitor, const FbxReadOptions& options)
      : in_(in), reader_(reader), visitor_(visitor), options_(options) {}

  bool Parse();

 private:
  static uint32_t HeaderVersion(const std::string& firstLine);
  bool ParseText();
  bool EndRecord();
  bool DecideCrLf();
  void HandArray(FbxValue& value);
  // The open records' names joined by '/' ("Objects/Geometry/Vertices").
  std::string RecordPath() const;
  bool Fail(const std::string& message);
  int Get();
  bool AtLineEnd();
  bool LineEnd();
  void SkipSpaces();
  bool ParseName(std::string& name);
  bool ParseValue(FbxValue& value);
  bool ParseArray(FbxValue& value);
  bool ParseRecord(int& depth);

  FbxInputFile& in_;
  FbxReader& reader_;
  FbxVisitor& visitor_;
  const FbxReadOptions& options_;
  uint64_t line_ = 1;
  enum class CrLf { kRequired, kAccepted, kUndecided } crLf_ = CrLf::kRequired;
  uint64_t firstLfLine_ = 0;       // while undecided: the first line ending in LF alone
  std::vector<std::string> path_;  // names of the open records, outermost first
};

}  // namespace rigloft
