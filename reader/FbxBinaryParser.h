// FbxBinaryParser: the binary half of FbxReader (see FbxReader.h for what is
// checked). One parser reads one file once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/FbxInputFile.h"
#include "reader/FbxReader.h"
#include "stream/FbxFooterCode.h"

namespace rigloft {

class FbxBinaryParser {
 public:
  FbxBinaryParser(FbxInputFile& in, FbxReader& reader, FbxVisitor& visitor, const FbxReadOptions& options)
      : in_(in), reader_(reader), visitor_(visitor), options_(options) {}

  bool Parse();

 private:
  // What a section's identification records said, for the section end.
  struct Identification {
    bool haveFileId = false;
    FbxCode16 fileId{};
    uint64_t fileIdPosition = 0;
    bool haveCreationTime = false;
    std::string creationTime;
    uint64_t creationTimePosition = 0;
  };

  bool ParseFile();
  bool Fail(uint64_t position, const std::string& message);
  bool Truncated(const char* what);
  bool ParseRecord(uint64_t limit, int depth, bool& wasNull);
  bool ParseValues(uint64_t listEnd, uint64_t count, uint64_t recordStart);
  bool ParseArray(FbxValue& value, uint64_t at, uint64_t room);
  bool ReadRawArray(FbxValue& value, uint32_t count);
  bool ReadCompressedArray(FbxValue& value, uint64_t at, uint32_t count, uint64_t rawSize);
  // The open records' names joined by '/' ("Objects/Geometry/Vertices").
  std::string RecordPath() const;
  bool ParseSectionEnd(int section, uint64_t sectionStart);
  bool CheckIdentification(int section, uint64_t footerPosition, const FbxCode16& footer);
  void Capture(const FbxValue& value);

  FbxInputFile& in_;
  FbxReader& reader_;
  FbxVisitor& visitor_;
  const FbxReadOptions& options_;

  std::vector<std::string> path_;  // names of the open records, outermost first
  Identification identification_;
  bool haveFirstFileId_ = false;
  FbxCode16 firstFileId_{};
  int documentVersion_ = 0;  // "FBXVersion" of the header extension, 0 until seen
  bool wide_ = false;        // 64-bit record headers (version 7500 on)
  int stamp_[7] = {};        // CreationTimeStamp fields, -1 until seen
  // The first block that ended at its end offset without a null record
  // (some writers leave it out; readers go by the offset), 0 when none.
  uint64_t unclosedBlock_ = 0;
  std::string unclosedName_;
};

}  // namespace rigloft
