/*
 * Reads a binary FBX file as a run of sections, each a list of top-level records closed by a null
 * record and followed by a section end. ParseFile drives the sections, ParseRecord calls itself
 * for nested blocks, and ParseValues hands values and array pieces to the visitor. On the way
 * Capture keeps the writer, version, time stamp, FileId and CreationTime, which ParseSectionEnd
 * and CheckIdentification test once the section's records are read. The visitor has received those
 * records by then, so what it gathered counts only if Parse returns true.
 */
#include "reader/FbxBinaryParser.h"

#include "stream/FbxBinaryMagic.h"
#include "stream/FbxZlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace rigloft {

// The text is checked against the pattern first, so std::stoi sees nothing but digits: it cannot
// throw, and no field can be negative. That is why only month and day need a lower bound. Second
// 60 passes, as in a leap second. time has already been overwritten when a range test returns
// false.
bool FbxParseCreationTime(const std::string& text, platform::LocalTime& time) {
  // "%04d-%02d-%02d %02d:%02d:%02d:%03d", nothing more.
  if (text.size() != 23) return false;
  const char* pattern = "dddd-dd-dd dd:dd:dd:ddd";
  for (size_t i = 0; i < 23; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  auto field = [&](size_t at, size_t size) { return std::stoi(text.substr(at, size)); };
  time.year = field(0, 4);
  time.month = field(5, 2);
  time.day = field(8, 2);
  time.hour = field(11, 2);
  time.minute = field(14, 2);
  time.second = field(17, 2);
  time.millisecond = field(20, 3);
  return time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31 && time.hour <= 23 &&
         time.minute <= 59 && time.second <= 60 && time.millisecond <= 999;
}

namespace {

// The order is shared: index i must mean the same part of the time here, in stamp_ and in the
// fields array of CheckIdentification.
const char* const kStampNames[7] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};

std::string Number(uint64_t value) { return std::to_string(value); }

}  // namespace

bool FbxBinaryParser::Fail(uint64_t position, const std::string& message) {
  reader_.SetError(position, "offset " + Number(position) + ": " + message);
  return false;
}

bool FbxBinaryParser::Truncated(const char* what) {
  return Fail(in_.Position(), std::string("file ends inside ") + what);
}

// ---------------------------------------------------------------------------
// File and sections
// ---------------------------------------------------------------------------

bool FbxBinaryParser::Parse() {
  try {
    return ParseFile();
  } catch (const std::bad_alloc&) {
    // Whatever did not fit (a visitor's own memory too): named by where the
    // reading was.
    return Fail(in_.Position(), (path_.empty() ? std::string("the file") : RecordPath()) + ": out of memory");
  }
}

bool FbxBinaryParser::ParseFile() {
  // -1 means not read; 0 would not do, as it is a valid hour, minute, second or millisecond.
  for (int& field : stamp_) field = -1;
  unsigned char header[kFbxBinaryMagicSize];
  if (!in_.Read(header, sizeof header)) return Truncated("the 27-byte header");
  // Compared byte by byte so that the error names the first offset that differs.
  for (size_t i = 0; i < sizeof header; ++i) {
    if (header[i] != kFbxBinaryMagic[i]) return Fail(i, "not the binary FBX magic");
  }
  uint32_t version = 0;
  if (!in_.ReadU32(version)) return Truncated("the 27-byte header");
  // The version is the last 4 of the 27 header bytes, hence offset 23 in the message. Accepted are
  // 3000 and 6000 to 7999.
  if (version != 3000 && !(version >= 6000 && version < 8000)) {
    return Fail(23, "unsupported header version " + Number(version));
  }
  reader_.headerVersion_ = version;
  wide_ = version >= 7500;

  int section = 0;
  while (true) {
    const uint64_t sectionStart = in_.Position();
    // FileId and CreationTime are looked for afresh in each section. stamp_ and documentVersion_
    // are kept, so what one section set also applies to later ones that do not repeat it.
    identification_ = Identification{};
    bool wasNull = false;
    do {
      if (in_.Remaining() == 0) {
        return Fail(in_.Position(),
                    "file ends inside section " + std::to_string(section) + " (no null record closes its top level)");
      }
      // A top-level record is bounded by the file size, a nested one by its parent's end offset.
      if (!ParseRecord(in_.Size(), 0, wasNull)) return false;
    } while (!wasNull);
    if (!ParseSectionEnd(section, sectionStart)) return false;
    ++section;
    reader_.sections_ = section;
    // The only way to succeed: the file must end exactly after a section end. Bytes left over are
    // read as another section.
    if (in_.Remaining() == 0) return true;
  }
}

// Checks what follows a section's closing null record, in file order. In our layout that is the
// 16-byte footer code, zero bytes up to a 16-byte boundary, the distance and version words, 120
// reserved zero bytes and the signature. It has to run after the section's records, because the
// writer, the document version and the identification come from them.
bool FbxBinaryParser::ParseSectionEnd(int section, uint64_t sectionStart) {
  const uint64_t footerPosition = in_.Position();
  // 0 means that no FBXVersion was read, and the comparison is left out. Documents below 6000
  // belong under header version 3000: 5800 needs 3000, while 7400 needs 7400.
  if (documentVersion_ != 0) {
    const uint32_t expectedHeader = documentVersion_ >= 6000 ? static_cast<uint32_t>(documentVersion_) : 3000;
    if (reader_.headerVersion_ != expectedHeader) {
      return Fail(23, "header version " + Number(reader_.headerVersion_) + " does not belong to FBXVersion " +
                          std::to_string(documentVersion_));
    }
  }
  FbxCode16 footer;
  if (!in_.Read(footer.data(), footer.size())) return Truncated("a section end (FooterCode)");
  // Our writer's rules: the identification, and our layout of what follows.
  const bool ownRules = !(options_.ownRulesForOwnFilesOnly && reader_.OtherWriter());
  // ParseRecord let this block pass because the writer might not be known at that point. Testing
  // it before the identification makes the unclosed block the error that is reported.
  if (unclosedBlock_ != 0 && options_.checkIdentification && ownRules) {
    reader_.ownRule_ = true;
    return Fail(unclosedBlock_, "block of \"" + unclosedName_ + "\" ends without its null record");
  }
  if (options_.checkIdentification && ownRules && !CheckIdentification(section, footerPosition, footer)) {
    reader_.ownRule_ = true;
    return false;
  }
  // Admits the other layout without demanding it: a section end in our layout still passes through
  // the last branch below.
  const bool otherLayout = !(options_.checkIdentification && ownRules);

  const uint64_t padStart = in_.Position();
  // Between 1 and 16 bytes, a full 16 when the position is already aligned. At 1000 the remainder
  // is 8 and 8 bytes follow; at 1008 it is 0 and 16 follow.
  const size_t padding = static_cast<size_t>(16 - padStart % 16);
  unsigned char zeros[120];
  if (!in_.Read(zeros, padding)) return Truncated("a section end (padding)");
  for (size_t i = 0; i < padding; ++i) {
    if (zeros[i] != 0) return Fail(padStart + i, "section end padding is not zero");
  }

  // Ours: the distance from the section's start (0 for the first), then
  // the version. The other layout has 4 zero bytes before the padding (16
  // more zeros here when those 4 crossed a boundary) and no distance.
  const uint64_t distancePosition = in_.Position();
  uint32_t distance = 0, sectionVersion = 0;
  if (!in_.ReadU32(distance) || !in_.ReadU32(sectionVersion)) return Truncated("a section end");
  // A 5800 document has 5800 here although its file header says 3000. The header version serves
  // only when no FBXVersion was read.
  const uint32_t expectedVersion =
      documentVersion_ != 0 ? static_cast<uint32_t>(documentVersion_) : reader_.headerVersion_;
  size_t reserved = sizeof zeros;
  if (otherLayout && sectionVersion != expectedVersion && distance == expectedVersion && sectionVersion == 0) {
    // The version stood where our distance would be, and the first 4 of the 120 reserved bytes
    // were read as sectionVersion, so 116 remain.
    reserved -= 4;  // the version came first and one reserved word is read
  } else if (otherLayout && sectionVersion != expectedVersion && distance == 0 && sectionVersion == 0 && padding < 4) {
    // Example: with padStart % 16 at 14, padding is 2. The other layout's 4 zero bytes then end 2
    // past the boundary, and filling up to the next boundary puts the version 16 bytes after
    // distancePosition. The two words already read, more[0] and more[1] make up those 16 bytes, so
    // more[2] is the version.
    uint32_t more[3] = {};
    if (!in_.ReadU32(more[0]) || !in_.ReadU32(more[1]) || !in_.ReadU32(more[2])) return Truncated("a section end");
    if (more[0] != 0 || more[1] != 0) return Fail(distancePosition + 8, "section end padding is not zero");
    if (more[2] != expectedVersion) {
      return Fail(distancePosition + 16,
                  "section version is " + Number(more[2]) + ", expected " + Number(expectedVersion));
    }
  } else {
    // Measured from the section's first record to the distance field itself: a second section that
    // starts at 5000 and has this field at 6200 must say 1200.
    const uint64_t expectedDistance = section == 0 ? 0 : distancePosition - sectionStart;
    if (distance != expectedDistance) {
      return Fail(distancePosition, "section " + std::to_string(section) + " end distance is " + Number(distance) +
                                        ", expected " + Number(expectedDistance));
    }
    if (sectionVersion != expectedVersion) {
      return Fail(distancePosition + 4,
                  "section version is " + Number(sectionVersion) + ", expected " + Number(expectedVersion));
    }
  }
  const uint64_t zerosPosition = in_.Position();
  if (!in_.Read(zeros, reserved)) return Truncated("a section end (reserved bytes)");
  for (size_t i = 0; i < reserved; ++i) {
    if (zeros[i] != 0) return Fail(zerosPosition + i, "section end reserved bytes are not zero");
  }
  const uint64_t signaturePosition = in_.Position();
  FbxCode16 signature;
  if (!in_.Read(signature.data(), signature.size())) return Truncated("a section end (signature)");
  if (signature != kFbxSectionSignature) return Fail(signaturePosition, "section end signature is wrong");
  return true;
}

// The order matters: the creation time has to parse before FileId and FooterCode can be tested
// against it. Parts of the CreationTimeStamp are compared only if they were read, that is, if
// stamp_ holds 0 or more.
bool FbxBinaryParser::CheckIdentification(int section, uint64_t footerPosition, const FbxCode16& footer) {
  const std::string which = "section " + std::to_string(section);
  if (!identification_.haveCreationTime) return Fail(footerPosition, which + " has no CreationTime record");
  platform::LocalTime time;
  if (!FbxParseCreationTime(identification_.creationTime, time)) {
    return Fail(identification_.creationTimePosition,
                which + " CreationTime \"" + identification_.creationTime + "\" is malformed");
  }
  const int fields[7] = {time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond};
  for (int i = 0; i < 7; ++i) {
    if (stamp_[i] >= 0 && stamp_[i] != fields[i]) {
      return Fail(identification_.creationTimePosition,
                  which + " CreationTime disagrees with CreationTimeStamp " + kStampNames[i]);
    }
  }
  if (!identification_.haveFileId) return Fail(footerPosition, which + " has no 16-byte FileId record");
  if (!FbxCheckFileId(identification_.fileId, time)) {
    return Fail(identification_.fileIdPosition, which + " FileId does not match its creation time");
  }
  // The first section checked has nothing to compare with. In later ones the assignment below
  // stores the same id again.
  if (haveFirstFileId_ && identification_.fileId != firstFileId_) {
    return Fail(identification_.fileIdPosition, which + " FileId differs from the first section's");
  }
  haveFirstFileId_ = true;
  firstFileId_ = identification_.fileId;
  if (!FbxCheckFooterCode(footer, time)) {
    return Fail(footerPosition, which + " FooterCode does not match its creation time");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Records and values
// ---------------------------------------------------------------------------

bool FbxBinaryParser::ParseRecord(uint64_t limit, int depth, bool& wasNull) {
  // Reads one record and, by calling itself, its whole block. limit is the offset that the record
  // may not pass. start is at most limit, because values and nested records are held within their
  // own end offsets, so limit - start cannot wrap.
  const uint64_t start = in_.Position();
  // From 7500 on the three header fields are 64-bit: 25 bytes, and so is the
  // null record.
  const uint64_t headerSize = wide_ ? 25 : 13;
  const uint64_t field = wide_ ? 8 : 4;
  if (limit - start < headerSize) return Fail(start, "record header runs past the end of its block or the file");
  uint64_t endOffset = 0, count = 0, listLength = 0;
  uint8_t nameLength = 0;
  bool read = false;
  if (wide_) {
    read = in_.ReadU64(endOffset) && in_.ReadU64(count) && in_.ReadU64(listLength);
  } else {
    uint32_t e = 0, c = 0, l = 0;
    read = in_.ReadU32(e) && in_.ReadU32(c) && in_.ReadU32(l);
    endOffset = e;
    count = c;
    listLength = l;
  }
  if (!read || !in_.ReadU8(nameLength)) return Truncated("a record header");
  // Only an all-zero header closes a list of records. The visitor is not told of it and path_
  // stays as it was.
  wasNull = endOffset == 0 && count == 0 && listLength == 0 && nameLength == 0;
  if (wasNull) return true;
  // End offsets count from the start of the file. One at or before start would lead backwards; the
  // name test below then makes sure that header and name fit as well.
  if (endOffset <= start || endOffset > limit) {
    return Fail(start, "end offset " + Number(endOffset) + " lies outside " + Number(start + headerSize) + ".." +
                           Number(limit));
  }
  if (start + headerSize + nameLength > endOffset) return Fail(start, "record name runs past the record's end offset");
  std::string name;
  if (!in_.ReadString(name, nameLength)) return Truncated("a record name");
  const uint64_t listStart = in_.Position();
  // The name test has shown that listStart is at most endOffset, so this subtraction cannot wrap.
  if (listLength > endOffset - listStart) {
    return Fail(start + 2 * field,
                "value list length " + Number(listLength) + " runs past the record's end offset " + Number(endOffset));
  }
  if (count > listLength / 2) {  // the smallest value takes 2 bytes
    return Fail(start + field, "value count " + Number(count) + " cannot fit in " + Number(listLength) + " bytes");
  }

  visitor_.BeginRecord(name, start);
  path_.push_back(name);
  if (!ParseValues(listStart + listLength, count, start)) return false;
  // What lies between the value list and the end offset is the block. With 13-byte headers, a
  // record at 27 with a 7-letter name and one 'I' value (5 bytes) has its values end at 27 + 13 +
  // 7 + 5 = 52. An end offset of 52 means no block; 65 means a block that holds only its null
  // record.
  const bool hasBlock = in_.Position() < endOffset;
  visitor_.EndValues(hasBlock);
  if (hasBlock) {
    // Each level of blocks is one more nested call of ParseRecord, so this also bounds the stack
    // that a file can use.
    if (depth + 1 >= FbxReader::kMaxDepth) return Fail(in_.Position(), "blocks nested too deeply");
    bool childWasNull = false;
    do {
      // A block whose records reach its end offset with no null record:
      // readers take the offset as its end. Our writer always closes its
      // blocks; whether a file is ours is known once the header extension
      // is read, so the section end decides (where our rules are checked).
      if (in_.Position() == endOffset && (!options_.checkIdentification || options_.ownRulesForOwnFilesOnly)) {
        // Only the first such block is kept, for the message. 0 can stand for none because the
        // file header occupies offset 0, so no record starts there. Where the options do not allow
        // this case, the ParseRecord call below fails for lack of room for a header.
        if (unclosedBlock_ == 0) {
          unclosedBlock_ = start;
          unclosedName_ = name;
        }
        break;
      }
      if (!ParseRecord(endOffset, depth + 1, childWasNull)) return false;
    } while (!childWasNull);
    // Catches a null record that comes before the end offset. Otherwise the parent would read the
    // leftover bytes as the next record.
    if (in_.Position() != endOffset) {
      return Fail(start, "block of \"" + name + "\" ends at " + Number(in_.Position()) + " but its end offset is " +
                             Number(endOffset));
    }
  }
  path_.pop_back();
  visitor_.EndRecord();
  return true;
}

// Reads exactly count values, which must fill the list up to listEnd with nothing left over. One
// FbxValue serves for all of them, so its fields are reset before each value is read.
bool FbxBinaryParser::ParseValues(uint64_t listEnd, uint64_t count, uint64_t recordStart) {
  const uint64_t field = wide_ ? 8 : 4;
  FbxValue value;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = in_.Position();
    if (at >= listEnd) {
      return Fail(recordStart + field,
                  "value count " + Number(count) + " exceeds the " + Number(i) + " values in the list");
    }
    uint8_t type = 0;
    if (!in_.ReadU8(type)) return Truncated("a value");
    value.type = static_cast<char>(type);
    value.integer = 0;
    value.number = 0;
    value.bytes.clear();
    value.arrayEncoding = 0;
    value.storedBytes = 0;
    // Taken after the type byte, so each case compares only its own payload with it.
    const uint64_t room = listEnd - in_.Position();
    auto need = [&](uint64_t bytes) {
      if (bytes <= room) return true;
      return Fail(at, std::string("value '") + static_cast<char>(type) + "' runs past the value list");
    };
    switch (type) {
      case 'C': {
        uint8_t c = 0;
        if (!need(1) || !in_.ReadU8(c)) return false;
        value.integer = c;
        break;
      }
      case 'Y': {
        uint8_t low = 0, high = 0;
        if (!need(2) || !in_.ReadU8(low) || !in_.ReadU8(high)) return false;
        // Low byte first, and signed: the bytes FE FF give 0xFFFE, which becomes -2.
        value.integer = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
        break;
      }
      case 'I': {
        uint32_t v = 0;
        if (!need(4) || !in_.ReadU32(v)) return false;
        value.integer = static_cast<int32_t>(v);
        break;
      }
      case 'L': {
        uint64_t v = 0;
        if (!need(8) || !in_.ReadU64(v)) return false;
        value.integer = static_cast<int64_t>(v);
        break;
      }
      case 'F': {
        uint32_t bits = 0;
        if (!need(4) || !in_.ReadU32(bits)) return false;
        float f;
        std::memcpy(&f, &bits, 4);
        value.number = f;
        break;
      }
      case 'D': {
        uint64_t bits = 0;
        if (!need(8) || !in_.ReadU64(bits)) return false;
        std::memcpy(&value.number, &bits, 8);
        break;
      }
      case 'S':
      case 'R': {
        uint32_t size = 0;
        if (!need(4) || !in_.ReadU32(size)) return false;
        // need(4) has shown that room is at least 4, so room - 4 cannot wrap. The size is checked
        // before ReadString is asked for that many bytes.
        if (size > room - 4) {
          return Fail(at, std::string("value '") + static_cast<char>(type) + "' of " + Number(size) +
                              " bytes runs past the value list");
        }
        if (!in_.ReadString(value.bytes, size)) return false;
        break;
      }
      case 'b':
      case 'i':
      case 'l':
      case 'f':
      case 'd':
        if (!ParseArray(value, at, room)) return false;
        // Passing over Capture loses nothing, since it looks at 'R', 'S' and 'I' values only.
        if (visitor_.TakesArrayPieces()) continue;  // handed on in pieces
        break;
      default: return Fail(at, "unknown value type byte " + Number(type));
    }
    Capture(value);
    visitor_.Value(value);
  }
  if (in_.Position() != listEnd) {
    return Fail(recordStart + 8, "value list ends at " + Number(listEnd) + " but its " + Number(count) +
                                     " values end at " + Number(in_.Position()));
  }
  return true;
}

// An array: uint32 element count, encoding and byte length, then the bytes,
// raw or as one zlib stream. Nothing is allocated for it before its sizes
// have been checked against the value list, and a compressed array may
// claim no more than its compressed bytes can give (FbxInflatedSizeBound);
// its output grows only as the stream really gives data, and goes to a
// visitor that takes pieces a piece at a time. What still does not fit in
// memory is a fault naming the array.
bool FbxBinaryParser::ParseArray(FbxValue& value, uint64_t at, uint64_t room) {
  const char type = value.type;
  const std::string what = RecordPath() + ": array '" + type + "'";
  if (reader_.headerVersion_ < 7000) {
    return Fail(at, what + " in a version " + Number(reader_.headerVersion_) + " file (arrays begin with 7000)");
  }
  if (room < 12) return Fail(at, what + " runs past the value list");
  uint32_t count = 0, encoding = 0, length = 0;
  if (!in_.ReadU32(count) || !in_.ReadU32(encoding) || !in_.ReadU32(length)) return Truncated("an array header");
  value.arrayEncoding = encoding;
  value.storedBytes = length;
  if (length > room - 12) {
    return Fail(at, what + " of " + Number(length) + " bytes runs past the value list");
  }
  const size_t elementSize = FbxValue::ArrayElementSize(type);
  // Widened before the multiplication: 4294967295 elements of 8 bytes are 34359738360 bytes, which
  // 32 bits cannot hold.
  const uint64_t rawSize = static_cast<uint64_t>(count) * elementSize;
  if (encoding == 0) {
    if (length != rawSize) {
      return Fail(at, RecordPath() + ": raw array '" + type + "' of " + Number(count) + " elements holds " +
                          Number(length) + " bytes, not " + Number(rawSize));
    }
  } else if (encoding != 1) {
    // at is the offset of the type byte; the encoding follows it and the 4-byte count, hence at +
    // 5.
    return Fail(at + 5, what + " encoding " + Number(encoding) + " is neither 0 (raw) nor 1 (zlib)");
  } else if (rawSize > FbxInflatedSizeBound(length) || rawSize > std::numeric_limits<size_t>::max() / 2) {
    return Fail(at, RecordPath() + ": compressed array '" + type + "' claims " + Number(count) + " elements (" +
                        Number(rawSize) + " bytes), more than its " + Number(length) + " bytes can hold");
  }
  // Caught here, where element count and size are known, and not left to Parse, which could name
  // only the record. A visitor that runs out of memory while it takes a piece ends up here too.
  try {
    return encoding == 0 ? ReadRawArray(value, count) : ReadCompressedArray(value, at, count, rawSize);
  } catch (const std::bad_alloc&) {
    // Lets go of the partly filled buffer before the message is built, which needs memory itself.
    value.bytes = std::string();
    return Fail(at, RecordPath() + ": " + (encoding == 0 ? "raw" : "compressed") + " array '" + type + "' of " +
                        Number(count) + " elements (" + Number(rawSize) + " bytes) does not fit in memory");
  }
}

// ParseArray has already made sure that the stored length equals count times the element size. For
// a visitor that takes pieces, value.bytes holds one piece at a time and first is the index of its
// first element. The loop runs once even for a count of 0, so an empty array is reported too.
bool FbxBinaryParser::ReadRawArray(FbxValue& value, uint32_t count) {
  const size_t elementSize = FbxValue::ArrayElementSize(value.type);
  const size_t size = static_cast<size_t>(count) * elementSize;
  if (!visitor_.TakesArrayPieces()) return in_.ReadString(value.bytes, size) || Truncated("an array");
  size_t first = 0;
  do {
    const size_t elements = std::min<size_t>(count - first, FbxVisitor::kArrayPieceBytes / elementSize);
    if (!in_.ReadString(value.bytes, elements * elementSize)) return Truncated("an array");
    visitor_.ArrayPiece(value, first, count);
    first += elements;
  } while (first < count);
  return true;
}

// The compressed bytes are read whole; only the inflated data is handed on in pieces. Pieces may
// have reached the visitor before the stream proves faulty, so a failure here can follow a partly
// delivered array.
bool FbxBinaryParser::ReadCompressedArray(FbxValue& value, uint64_t at, uint32_t count, uint64_t rawSize) {
  std::string compressed;
  if (!in_.ReadString(compressed, value.storedBytes)) return Truncated("an array");
  std::string error;
  bool ok = false;
  if (!visitor_.TakesArrayPieces()) {
    ok = FbxInflate(compressed.data(), compressed.size(), static_cast<size_t>(rawSize), value.bytes, error);
  } else {
    const size_t elementSize = FbxValue::ArrayElementSize(value.type);
    size_t first = 0;
    bool any = false;
    ok = FbxInflatePieces(
        compressed.data(), compressed.size(), static_cast<size_t>(rawSize), FbxVisitor::kArrayPieceBytes,
        [&](const unsigned char* bytes, size_t size) {
          value.bytes.assign(reinterpret_cast<const char*>(bytes), size);
          visitor_.ArrayPiece(value, first, count);
          // first counts elements, not bytes: a piece of 800 bytes of type 'd' moves it on by 100.
          first += size / elementSize;
          any = true;
        },
        error);
    // If the stream inflates to nothing and no piece was handed on, one empty piece tells the
    // visitor of the array, as in ReadRawArray.
    if (ok && !any) {
      value.bytes.clear();
      visitor_.ArrayPiece(value, 0, count);
    }
  }
  if (!ok) {
    return Fail(at,
                RecordPath() + ": compressed array '" + value.type + "' of " + Number(count) + " elements: " + error);
  }
  return true;
}

std::string FbxBinaryParser::RecordPath() const {
  std::string path;
  for (const std::string& name : path_) path += (path.empty() ? "" : "/") + name;
  return path;
}

// path_ already includes the record whose value this is, so it is not empty, and depth 1 means a
// top-level record. The first matching FileId and CreationTime of a section count; for FBXVersion
// and the stamp parts the last one read wins.
void FbxBinaryParser::Capture(const FbxValue& value) {
  const size_t depth = path_.size();
  const std::string& name = path_.back();
  if (depth == 1) {
    if (name == "FileId" && value.type == 'R' && value.bytes.size() == 16 && !identification_.haveFileId) {
      identification_.haveFileId = true;
      std::memcpy(identification_.fileId.data(), value.bytes.data(), 16);
      // The value has just been read, so its bytes end at the current position. The error then
      // points at the id itself and not at its record.
      identification_.fileIdPosition = in_.Position() - 16;
    } else if (name == "CreationTime" && value.type == 'S' && !identification_.haveCreationTime) {
      identification_.haveCreationTime = true;
      identification_.creationTime = value.bytes;
      identification_.creationTimePosition = in_.Position() - value.bytes.size();
    }
  } else if (depth == 2 && path_[0] == "FBXHeaderExtension" && name == "Creator" && value.type == 'S') {
    // ParseSectionEnd relies on this: OtherWriter tells it whether our own rules apply to the
    // file.
    reader_.NoteCreator(value.bytes);
  } else if (depth == 2 && path_[0] == "FBXHeaderExtension" && name == "FBXVersion" && value.type == 'I') {
    documentVersion_ = static_cast<int>(value.integer);
  } else if (depth == 3 && path_[0] == "FBXHeaderExtension" && path_[1] == "CreationTimeStamp" && value.type == 'I') {
    // A name that is not among the seven leaves stamp_ unchanged.
    for (int i = 0; i < 7; ++i) {
      if (name == kStampNames[i]) stamp_[i] = static_cast<int>(value.integer);
    }
  }
}

}  // namespace rigloft
