#include "stream/KFbx.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BulkAllocator.h"
#include "platform/Platform.h"
#include "stream/FbxAsciiFormat.h"
#include "stream/FbxBinaryMagic.h"
#include "stream/FbxFooterCode.h"
#include "stream/FbxHelpers.h"
#include "stream/FbxZlib.h"

namespace rigloft {

namespace {

// The text of a write refused for want of space.
constexpr char kNoSpaceText[] = "No space left on device";

constexpr char kCreator[] = "Rigloft FBX Writer build 20070228";
// Readers tell our files by the name it begins with (FbxFooterCode.h).
static_assert(std::string_view(kCreator).substr(0, sizeof kFbxWriterName - 1) == kFbxWriterName,
              "the creator text names our writer");

// The origin a 7.x file names in its scene info.
constexpr char kApplicationVendor[] = "Rigloft developers";
constexpr char kApplicationName[] = "Rigloft";
constexpr char kApplicationVersion[] = RIGLOFT_VERSION_TEXT;

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;  // 32-bit offsets
constexpr size_t kEmbedChunk = 524288;
constexpr char kSpaces[] = "                                                                ";

void StoreU32(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
  at[2] = static_cast<unsigned char>(v >> 16);
  at[3] = static_cast<unsigned char>(v >> 24);
}

void StoreU64(unsigned char* at, uint64_t v) {
  StoreU32(at, static_cast<uint32_t>(v));
  StoreU32(at + 4, static_cast<uint32_t>(v >> 32));
}

bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

KFbx::KFbx() = default;

KFbx::~KFbx() {
  // A write nobody closed was never finished: it must not replace the file.
  if (IsOpen()) DiscardFile();
}

// ---------------------------------------------------------------------------
// State and errors
// ---------------------------------------------------------------------------

void KFbx::Reset() {
  version_ = kVersion61;
  sectionStarts_.clear();
  sectionVersions_.clear();
  currentSection_ = -1;
  sectionOpen_ = false;
  depth_ = 0;
  std::fill(std::begin(stack_), std::end(stack_), DepthEntry{});
  valuesInRecord_ = 0;
  arrayInRecord_ = false;
  embeddedFiles_.clear();
  blockDepth_ = 0;
  continuationIndent_ = 0;
  column_ = 0;
}

void KFbx::Fail(ErrorCode code, std::string text) {
  // The first error is the one that explains the truncated file.
  if (!error_.HasError()) error_.SetError(code, std::move(text));
}

void KFbx::FailWrite() {
  if (file_.DiskFull()) {
    Fail(ErrorCode::kOutOfDiskSpace, kNoSpaceText);
  } else {
    // The system's reason alone: the code's own text ("Write failed") goes
    // in front of it where the failure is reported.
    Fail(ErrorCode::kWriteFailed, file_.FailureText());
  }
}

bool KFbx::CheckOutput() {
  if (out_.Failed()) FailWrite();
  return !error_.HasError();
}

// ---------------------------------------------------------------------------
// Low-level output
// ---------------------------------------------------------------------------

void KFbx::Put(const void* data, size_t size) {
  if (binary_ && out_.Offset() + size > kMaxFileSize) {
    Fail(ErrorCode::kInvalidData, "Write field error : file would exceed 4 GiB");
    return;
  }
  out_.Append(data, size);
  if (out_.Failed()) FailWrite();
}

void KFbx::PutU32(uint32_t v) {
  unsigned char bytes[4];
  StoreU32(bytes, v);
  Put(bytes, 4);
}

void KFbx::PutLineEnd() { Put("\r\n", 2); }

// 6.x text indents four spaces a level; 7.x text one tab a level, which its
// readers count to find a line's depth.
void KFbx::PutBlockIndent(int depth) {
  if (!IsVersion7()) {
    PutIndent(4 * depth);
    return;
  }
  static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  while (depth > 0) {
    const int n = std::min(depth, static_cast<int>(sizeof kTabs - 1));
    Put(kTabs, static_cast<size_t>(n));
    depth -= n;
  }
}

void KFbx::PutIndent(int spaces) {
  while (spaces > 0) {
    const int n = std::min(spaces, static_cast<int>(sizeof kSpaces - 1));
    Put(kSpaces, static_cast<size_t>(n));
    spaces -= n;
  }
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

std::string KFbx::OutputPathFor(const std::string& utf8Path) {
  const size_t separator = utf8Path.find_last_of("/\\");
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = utf8Path.find_last_of('.');
  const std::string extension = dot == std::string::npos || dot < nameStart ? std::string() : utf8Path.substr(dot + 1);
  if (EqualsNoCase(extension, "fbx") || EqualsNoCase(extension, "tmp")) return utf8Path;
  return utf8Path + ".fbx";
}

bool KFbx::OpenForWriting(const std::string& utf8Path, bool binary, bool encrypted, const KFbxHeaderData* header) {
  if (IsOpen()) CloseFile();
  Reset();
  error_.ClearError();
  fullPath_.clear();
  directory_.clear();
  fileName_.clear();

  const platform::LocalTime now = platform::Now();
  creation_ = {now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond};

  binary_ = binary;
  if (header && (header->version == 5800 || header->version == kVersion74)) version_ = header->version;

  if (encrypted) {
    // Nothing here can encrypt; writing plain bytes instead would report a
    // protection that is not there.
    Fail(ErrorCode::kInvalidData, "Encrypted files are not supported");
    return false;
  }

  const std::string path = OutputPathFor(utf8Path);
  const size_t separator = path.find_last_of("/\\");
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  fullPath_ = path;
  directory_ = separator == std::string::npos ? std::string() : path.substr(0, separator);
  fileName_ = path.substr(nameStart);

  // The document is written to a new file beside the target and moved over
  // it only once complete (CloseFile): whatever stood at the path, the user's
  // previous export included, stays untouched until then and after any
  // failure. A link at the path is written through to its target.
  if (platform::IsDirectory(path)) {
    Fail(ErrorCode::kFileNotCreated, "Unable to create file " + path + ": it is a directory");
    return false;
  }
  target_ = platform::ResolveLinks(path);
  temporary_.clear();
  std::string reason;
  // A file its user made read-only is not replaced behind their back, even
  // where the folder would allow it.
  std::FILE* stream = platform::MayReplace(target_, reason)
                          ? platform::CreateTemporaryBeside(target_, false, temporary_, reason)
                          : nullptr;
  // ASCII is written in binary mode too: the stream writes CR LF itself so
  // that every platform produces the same bytes.
  if (!stream) {
    Fail(ErrorCode::kFileNotCreated, "Unable to create file " + path + (reason.empty() ? "" : ": " + reason));
    temporary_.clear();
    return false;
  }
  file_.Adopt(stream);
  out_.Attach(&file_);

  WriteHeader();
  sectionOpen_ = true;
  WriteHeaderExtension(header);
  if (!CheckOutput()) return false;

  sectionStarts_.push_back(static_cast<uint32_t>(out_.Offset()));
  sectionVersions_.push_back(version_);
  currentSection_ = 0;
  WriteIdentification();
  return CheckOutput();
}

void KFbx::WriteHeader() {
  if (binary_) {
    unsigned char header[27];
    std::memcpy(header, kFbxBinaryMagic, kFbxBinaryMagicSize);
    StoreU32(header + 23, static_cast<uint32_t>(version_ >= 6000 ? version_ : 3000));
    Put(header, sizeof header);
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, " FBX %d.%d.%d project file", version_ / 1000, (version_ % 1000) / 100,
                version_ % 100);
  WriteComment(line);
  WriteComment(" Written by Rigloft. The contents of this file belong to its author;");
  // A 7.x text reader tells text from binary by the characters at offsets
  // 0, 1, 3, 6, 10, ... 190 (each step one longer) and takes the file for
  // binary when one of them is the binary magic's character of that rank;
  // "is used" put an 'r' at offset 136. The test of the 7.x text header
  // checks every such offset.
  WriteComment(IsVersion7() ? " the file format serves here for interchange only."
                            : " the file format is used here for interchange only.");
  WriteComment(" ----------------------------------------------------");
  WriteComment("");
}

void KFbx::WriteHeaderExtension(const KFbxHeaderData* header) {
  BeginRecord("FBXHeaderExtension");
  BeginBlock();
  BeginRecord("FBXHeaderVersion");
  WriteInt(1003);
  EndRecord();
  BeginRecord("FBXVersion");
  WriteInt(version_);
  EndRecord();
  if (binary_) {
    BeginRecord("EncryptionType");
    WriteInt(0);
    EndRecord();
  }
  if (header && header->hasCameraResolution && !header->resolutionMode.empty()) {
    BeginRecord("CurrentCameraResolution");
    BeginBlock();
    WriteStringRecord("CameraName", header->cameraName.c_str());
    WriteStringRecord("CameraResolutionMode", header->resolutionMode.c_str());
    BeginRecord("CameraResolutionW");
    WriteDouble(header->width);
    EndRecord();
    BeginRecord("CameraResolutionH");
    WriteDouble(header->height);
    EndRecord();
    EndBlock();
    EndRecord();
  }
  BeginRecord("CreationTimeStamp");
  BeginBlock();
  const std::pair<const char*, int> stamp[] = {
      {"Version", 1000},
      {"Year", creation_.year},
      {"Month", creation_.month},
      {"Day", creation_.day},
      {"Hour", creation_.hour},
      {"Minute", creation_.minute},
      {"Second", creation_.second},
      {"Millisecond", creation_.millisecond},
  };
  for (const auto& field : stamp) {
    BeginRecord(field.first);
    WriteInt(field.second);
    EndRecord();
  }
  EndBlock();
  EndRecord();
  WriteStringRecord("Creator", kCreator);
  if (IsVersion7()) WriteSceneInfo();
  if (!IsVersion7()) {
    BeginRecord("OtherFlags");
    BeginBlock();
    BeginRecord("FlagPLE");
    WriteInt(0);
    EndRecord();
    EndBlock();
    EndRecord();
  }
  EndBlock();
  EndRecord();
}

void KFbx::WriteSceneInfo() {
  // 7.x readers look the file's origin up here; Godot 3.3 to 3.6 crash on a
  // header without it. The block holds no path or GMT time, so that the
  // bytes depend on the scene and the pinned clock alone.
  BeginRecord("SceneInfo");
  if (binary_) {
    static const char kName[] = "GlobalInfo\0\1SceneInfo";
    WriteString(std::string(kName, sizeof kName - 1));
  } else {
    WriteString("SceneInfo::GlobalInfo");
  }
  WriteString("UserData");
  BeginBlock();
  WriteStringRecord("Type", "UserData");
  BeginRecord("Version");
  WriteInt(100);
  EndRecord();
  BeginRecord("MetaData");
  BeginBlock();
  BeginRecord("Version");
  WriteInt(100);
  EndRecord();
  for (const char* field : {"Title", "Subject", "Author", "Keywords", "Revision", "Comment"})
    WriteStringRecord(field, "");
  EndBlock();
  EndRecord();
  BeginRecord("Properties70");
  BeginBlock();
  auto row = [this](const char* name, const char* type, const char* value) {
    BeginRecord("P");
    WriteString(name);
    WriteString(type);
    WriteString("");
    WriteString("");
    if (value) WriteString(value);
    EndRecord();
  };
  for (const char* compound : {"Original", "LastSaved"}) {
    const std::string prefix = std::string(compound) + "|";
    row(compound, "Compound", nullptr);
    row((prefix + "ApplicationVendor").c_str(), "KString", kApplicationVendor);
    row((prefix + "ApplicationName").c_str(), "KString", kApplicationName);
    row((prefix + "ApplicationVersion").c_str(), "KString", kApplicationVersion);
  }
  EndBlock();
  EndRecord();
  EndBlock();
  EndRecord();
}

std::string KFbx::CreationTimeText() const {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", creation_.year, creation_.month, creation_.day,
                creation_.hour, creation_.minute, creation_.second, creation_.millisecond);
  return text;
}

void KFbx::WriteIdentification() {
  // 7.x text readers take only records with a block at the top level; the
  // header extension's CreationTimeStamp and Creator say the same.
  if (!binary_ && IsVersion7()) return;
  if (binary_) {
    const platform::LocalTime time{creation_.year,   creation_.month,  creation_.day,        creation_.hour,
                                   creation_.minute, creation_.second, creation_.millisecond};
    const FbxCode16 fileId = FbxMakeFileId(time);
    BeginRecord("FileId");
    WriteRaw(fileId.data(), fileId.size());
    EndRecord();
  }
  WriteStringRecord("CreationTime", CreationTimeText().c_str());
  WriteStringRecord("Creator", kCreator);
}

// ---------------------------------------------------------------------------
// Records and blocks
// ---------------------------------------------------------------------------

void KFbx::FinishEntry(DepthEntry& entry, uint64_t endOffset) {
  unsigned char head[12];
  StoreU32(head, static_cast<uint32_t>(endOffset));
  StoreU32(head + 4, entry.valueCount);
  StoreU32(head + 8, entry.valueBytes);
  out_.Patch(entry.start, head, sizeof head);
  if (out_.Failed()) FailWrite();
  entry = DepthEntry{};
}

void KFbx::WriteNullRecord() {
  static const unsigned char kNull[13] = {};
  Put(kNull, sizeof kNull);
}

void KFbx::BeginRecord(const char* name) {
  if (!Usable()) return;
  if (valuesInRecord_ != 0) {
    Fail(ErrorCode::kInvalidData, "Begin Field error last field not closed");
    return;
  }
  if (!name) name = "";
  size_t size = std::strlen(name);
  if (binary_) {
    // A quoted name is stored without its quotes. Only a closing quote is
    // dropped at the end, so "name (unbalanced) keeps its last character,
    // as the ASCII spelling does.
    if (size > 0 && name[0] == '"') {
      ++name;
      --size;
      if (size > 0 && name[size - 1] == '"') --size;
    }
    if (size > 255) {
      Fail(ErrorCode::kInvalidData, "Write field error : field name longer than 255 bytes");
      return;
    }
    if (!sectionOpen_) {
      // Records after a section end and before the next section begins
      // would be read as a section that never ends.
      Fail(ErrorCode::kInvalidData, "Write field error : no section open");
      return;
    }
    const uint64_t start = out_.Offset();
    DepthEntry& entry = stack_[depth_];
    if (entry.start != 0) FinishEntry(entry, start);
    unsigned char head[13] = {};
    head[12] = static_cast<unsigned char>(size);
    Put(head, sizeof head);
    Put(name, size);
    entry.start = static_cast<uint32_t>(start);
  } else {
    PutBlockIndent(blockDepth_);
    const std::string quoted = FbxQuoteRecordName(std::string(name, size));
    Put(quoted.data(), quoted.size());
    Put(": ", 2);
    column_ = continuationIndent_ = blockDepth_ * blockDepth_ + 4;
  }
  valuesInRecord_ = 1;
}

bool KFbx::BeginValue(uint32_t payloadBytes) {
  if (!CanTakeValues(1)) return false;
  if (binary_) {
    DepthEntry& entry = stack_[depth_];
    ++entry.valueCount;
    entry.valueBytes += payloadBytes;
  }
  ++valuesInRecord_;
  return true;
}

void KFbx::AsciiValue(const char* text, size_t size, bool isText) {
  size_t separator = 0;
  if (valuesInRecord_ > 2) {
    separator = isText ? 2 : 1;
    Put(", ", separator);
  }
  Put(text, size);
  column_ += static_cast<int>(separator + size);
  if (column_ > 120 && !IsVersion7()) {
    PutLineEnd();
    PutIndent(continuationIndent_);
    column_ = continuationIndent_;
  }
}

void KFbx::EndRecord() {
  if (!Usable()) return;
  if (!binary_) PutLineEnd();
  valuesInRecord_ = 0;
  arrayInRecord_ = false;
}

void KFbx::BeginBlock() {
  if (!Usable()) return;
  if (valuesInRecord_ == 0) {
    Fail(ErrorCode::kInvalidData, "Write field error : Field not opened");
    return;
  }
  if (arrayInRecord_) {
    // Text cannot hold it: the array's own braces close the record.
    Fail(ErrorCode::kInvalidData, "Write field error : a record holding an array has no block");
    return;
  }
  if ((binary_ ? depth_ : blockDepth_) + 1 >= kMaxDepth) {
    Fail(ErrorCode::kInvalidData, "Write field error : blocks nested too deeply");
    return;
  }
  if (binary_) {
    ++depth_;
    stack_[depth_] = DepthEntry{};
  } else {
    Put(" {", 2);
    PutLineEnd();
    ++blockDepth_;
  }
  valuesInRecord_ = 0;
}

void KFbx::EndBlock() {
  if (!Usable()) return;
  if (valuesInRecord_ != 0) {
    Fail(ErrorCode::kInvalidData, "End block error : last field not closed");
    return;
  }
  if ((binary_ ? depth_ : blockDepth_) == 0) {
    Fail(ErrorCode::kInvalidData, "End block error : no block open");
    return;
  }
  if (binary_) {
    DepthEntry& entry = stack_[depth_];
    if (entry.start != 0) FinishEntry(entry, out_.Offset());
    WriteNullRecord();
    --depth_;
  } else {
    --blockDepth_;
    PutBlockIndent(blockDepth_);
    Put("}", 1);
  }
}

void KFbx::WriteComment(const char* text) {
  if (!file_.IsOpen()) {
    Fail(ErrorCode::kFileNotOpened);
    return;
  }
  if (!Usable() || binary_) return;
  PutBlockIndent(blockDepth_);
  if (text && *text) {
    Put(";", 1);
    Put(text, std::strlen(text));
  }
  PutLineEnd();
}

void KFbx::WriteStringRecord(const char* name, const char* text) {
  BeginRecord(name);
  WriteString(text);
  EndRecord();
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void KFbx::WriteChar(char value) {
  if (!BeginValue(2)) return;
  if (binary_) {
    const char bytes[2] = {'C', value};
    Put(bytes, 2);
  } else {
    AsciiValue(&value, 1, false);
  }
}

void KFbx::WriteString(const char* text) {
  if (!text) {
    if (Usable()) Fail(ErrorCode::kInvalidData, "Write field error : NULL value");
    return;
  }
  PutText(text, std::strlen(text));
}

void KFbx::WriteString(const std::string& text) { PutText(text.data(), text.size()); }

void KFbx::PutText(const char* text, size_t size) {
  if (!Usable()) return;
  if (binary_) {
    if (size > kMaxFileSize) {
      Fail(ErrorCode::kInvalidData, "Write field error : text too long");
      return;
    }
    if (!BeginValue(static_cast<uint32_t>(5 + size))) return;
    unsigned char head[5] = {'S'};
    StoreU32(head + 1, static_cast<uint32_t>(size));
    Put(head, sizeof head);
    // "Name::Object" is stored as "Object" 0x00 0x01 "Name": same length.
    // 7.x documents give their names in that form themselves, and a name
    // may hold "::" of its own: their texts are stored as given.
    const char* colons = nullptr;
    for (size_t i = 0; i + 1 < size && !IsVersion7(); ++i) {
      if (text[i] == ':' && text[i + 1] == ':') {
        colons = text + i;
        break;
      }
    }
    if (!colons) {
      Put(text, size);
      return;
    }
    const size_t prefix = static_cast<size_t>(colons - text);
    Put(colons + 2, size - prefix - 2);
    Put("\x00\x01", 2);
    Put(text, prefix);
    return;
  }
  if (!BeginValue(0)) return;
  const size_t escaped = FbxEscapedSize(text, size);
  size_t separator = 0;
  if (valuesInRecord_ > 2) {
    separator = 2;
    Put(", ", 2);
  }
  Put("\"", 1);
  if (escaped == size) {
    Put(text, size);
  } else {
    const std::string mended = FbxEscapeText(text, size);
    Put(mended.data(), mended.size());
  }
  Put("\"", 1);
  column_ += static_cast<int>(separator + escaped + 2);
  if (column_ > 120 && !IsVersion7()) {
    PutLineEnd();
    PutIndent(continuationIndent_);
    column_ = continuationIndent_;
  }
}

void KFbx::WriteInt(int32_t value) {
  if (!BeginValue(5)) return;
  if (binary_) {
    unsigned char bytes[5] = {'I'};
    StoreU32(bytes + 1, static_cast<uint32_t>(value));
    Put(bytes, sizeof bytes);
  } else {
    char text[kFbxNumberBufferSize];
    AsciiValue(text, FbxFormatInt(value, text), false);
  }
}

void KFbx::WriteInt64(int64_t value) {
  if (!BeginValue(9)) return;
  if (binary_) {
    unsigned char bytes[9] = {'L'};
    StoreU64(bytes + 1, static_cast<uint64_t>(value));
    Put(bytes, sizeof bytes);
  } else {
    char text[kFbxNumberBufferSize];
    AsciiValue(text, FbxFormatInt(value, text), false);
  }
}

void KFbx::WriteFloat(float value) {
  if (!BeginValue(5)) return;
  if (binary_) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    unsigned char bytes[5] = {'F'};
    StoreU32(bytes + 1, bits);
    Put(bytes, sizeof bytes);
  } else {
    char text[kFbxNumberBufferSize];
    AsciiValue(text, IsVersion7() ? FbxFormatFloatShortest(value, text) : FbxFormatFloat(value, text), false);
  }
}

void KFbx::WriteDouble(double value) {
  if (!BeginValue(9)) return;
  if (binary_) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    unsigned char bytes[9] = {'D'};
    StoreU64(bytes + 1, bits);
    Put(bytes, sizeof bytes);
  } else {
    char text[kFbxNumberBufferSize];
    AsciiValue(text, IsVersion7() ? FbxFormatDoubleShortest(value, text) : FbxFormatDouble(value, text), false);
  }
}

bool KFbx::BeginValues(size_t count, uint32_t payloadBytes) {
  if (!CanTakeValues(count)) return false;
  // The counts wrap exactly as count single increments would.
  DepthEntry& entry = stack_[depth_];
  entry.valueCount += static_cast<uint32_t>(count);
  entry.valueBytes += static_cast<uint32_t>(count) * payloadBytes;
  valuesInRecord_ += static_cast<decltype(valuesInRecord_)>(count);
  return true;
}

template <char Type, size_t Bytes, class T>
void KFbx::PutBinaryValues(const T* values, size_t count) {
  static_assert(sizeof(T) + 1 == Bytes, "a type letter and the value's bytes");
  if (!BeginValues(count, Bytes)) return;
  // Encoded a piece at a time into a buffer of whole values, so the write
  // buffer sees one append per piece.
  constexpr size_t kPieceValues = 2048;
  unsigned char piece[kPieceValues * Bytes];
  for (size_t done = 0; done < count && Usable();) {
    const size_t n = std::min(kPieceValues, count - done);
    unsigned char* at = piece;
    for (size_t i = 0; i < n; ++i, at += Bytes) {
      at[0] = static_cast<unsigned char>(Type);
      if constexpr (Bytes == 9) {
        uint64_t bits;
        std::memcpy(&bits, &values[done + i], 8);
        StoreU64(at + 1, bits);
      } else {
        StoreU32(at + 1, static_cast<uint32_t>(values[done + i]));
      }
    }
    Put(piece, n * Bytes);
    done += n;
  }
}

bool KFbx::CanTakeValues(size_t count) {
  // What a record must allow before count more values (false for none).
  if (count == 0 || !Usable()) return false;
  if (valuesInRecord_ == 0) {
    Fail(ErrorCode::kInvalidData, "Write field error : Field not opened");
    return false;
  }
  if (arrayInRecord_) {
    Fail(ErrorCode::kInvalidData, "Write field error : an array is the only value of its record");
    return false;
  }
  if (count > static_cast<size_t>(INT32_MAX - valuesInRecord_)) {
    Fail(ErrorCode::kInvalidData, "Write field error : too many values in one record");
    return false;
  }
  return true;
}

template <class T, class Format>
void KFbx::PutAsciiValues(const T* values, size_t count, size_t textMax, Format format) {
  if (!CanTakeValues(count)) return;
  // Spelling numbers is most of the work, and each number's text depends on
  // the number alone, so long lists are spelt a batch at a time on the
  // helper threads too. Separators and line breaks depend on the texts
  // before them and are laid out here in order, as AsciiValue would lay
  // them out one value at a time: the bytes are those of one Write call per
  // value, whatever the thread count.
  constexpr size_t kPieceValues = 8192;
  const unsigned helpers = count >= 2 * kPieceValues ? FbxHelperThreads() : 0;
  // Short lists (most records) get buffers of their own size. A piece's
  // texts take at most textMax bytes a number, and each number needs
  // kFbxNumberBufferSize bytes free where it is spelt.
  const size_t pieceCapacity = std::min(count, kPieceValues);
  const size_t textBytes = pieceCapacity * textMax + kFbxNumberBufferSize;
  struct Piece {
    std::unique_ptr<char[]> text;
    std::unique_ptr<unsigned char[]> lengths;
    size_t count = 0;  // values spelt into text (all of the piece's, unless its room ran out)
  };
  // Few, large batches (every batch starts its helper threads anew), within
  // the helpers' memory bound.
  std::vector<Piece> pieces(helpers == 0 ? 1 : FbxBatchUnits(helpers, 16, textBytes + pieceCapacity));
  for (Piece& piece : pieces) {
    piece.text.reset(new char[textBytes]);
    piece.lengths.reset(new unsigned char[pieceCapacity]);
  }
  std::string laid;
  const bool breakLines = !IsVersion7();
  const auto lay = [&](const char* text, size_t n) {
    ++valuesInRecord_;
    const size_t separator = valuesInRecord_ > 2 ? 1 : 0;
    if (separator) laid += ',';
    laid.append(text, n);
    column_ += static_cast<int>(separator + n);
    if (column_ > 120 && breakLines) {
      laid += "\r\n";
      laid.append(static_cast<size_t>(continuationIndent_), ' ');
      column_ = continuationIndent_;
    }
  };
  for (size_t batchStart = 0; batchStart < count && Usable();) {
    const size_t batchValues = std::min(count - batchStart, pieces.size() * kPieceValues);
    const size_t pieceCount = (batchValues + kPieceValues - 1) / kPieceValues;
    platform::RunTasks(pieceCount, helpers, [&](size_t p) {
      Piece& piece = pieces[p];
      const size_t first = batchStart + p * kPieceValues;
      const size_t end = std::min(first + kPieceValues, batchStart + batchValues);
      char* at = piece.text.get();
      const char* const limit = at + textBytes - kFbxNumberBufferSize;
      size_t i = first;
      for (; i < end && at <= limit; ++i) {
        const size_t n = format(values[i], at);
        piece.lengths[i - first] = static_cast<unsigned char>(n);
        at += n;
      }
      piece.count = i - first;
    });
    for (size_t p = 0; p < pieceCount && Usable(); ++p) {
      laid.clear();
      const Piece& piece = pieces[p];
      const char* text = piece.text.get();
      for (size_t v = 0; v < piece.count; ++v) {
        lay(text, piece.lengths[v]);
        text += piece.lengths[v];
      }
      // Numbers longer than textMax would have run out of room: the rest of
      // the piece is spelt here, one at a time.
      const size_t first = batchStart + p * kPieceValues;
      const size_t end = std::min(first + kPieceValues, batchStart + batchValues);
      for (size_t i = first + piece.count; i < end; ++i) {
        char one[kFbxNumberBufferSize];
        lay(one, format(values[i], one));
      }
      Put(laid.data(), laid.size());
    }
    batchStart += batchValues;
  }
}

void KFbx::WriteInts(const int32_t* values, size_t count) {
  if (binary_) {
    PutBinaryValues<'I', 5>(values, count);
  } else {
    PutAsciiValues(values, count, kFbxInt32TextMax, [](int32_t v, char* text) { return FbxFormatInt(v, text); });
  }
}

void KFbx::WriteDoubles(const double* values, size_t count) {
  if (binary_) {
    PutBinaryValues<'D', 9>(values, count);
  } else if (IsVersion7()) {
    PutAsciiValues(values, count, kFbxDoubleTextMax,
                   [](double v, char* text) { return FbxFormatDoubleShortest(v, text); });
  } else {
    PutAsciiValues(values, count, kFbxDoubleTextMax, [](double v, char* text) { return FbxFormatDouble(v, text); });
  }
}

namespace {

// RFC 4648 base64 of three bytes (n of them real, 1..3), with padding.
void Base64Group(const unsigned char* in, size_t n, char out[4]) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint32_t bits = (uint32_t{in[0]} << 16) | (n > 1 ? uint32_t{in[1]} << 8 : 0) | (n > 2 ? in[2] : 0);
  out[0] = kDigits[(bits >> 18) & 63];
  out[1] = kDigits[(bits >> 12) & 63];
  out[2] = n > 1 ? kDigits[(bits >> 6) & 63] : '=';
  out[3] = n > 2 ? kDigits[bits & 63] : '=';
}

}  // namespace

void KFbx::PutBase64Text(const void* data, size_t size) {
  if (!BeginValue(0)) return;
  if (valuesInRecord_ > 2) Put(", ", 2);
  Put("\"", 1);
  // A piece at a time: an embedded image of many megabytes is never held
  // twice.
  const auto* in = static_cast<const unsigned char*>(data);
  char piece[4 * 1024];
  size_t used = 0;
  for (size_t i = 0; i < size; i += 3) {
    Base64Group(in + i, std::min<size_t>(3, size - i), piece + used);
    used += 4;
    if (used == sizeof piece) {
      Put(piece, used);
      used = 0;
    }
  }
  Put(piece, used);
  Put("\"", 1);
}

void KFbx::WriteRaw(const void* data, size_t size) {
  if (!Usable()) return;
  if (!binary_ && IsVersion7()) {
    PutBase64Text(data, size);
    return;
  }
  if (!binary_) {
    BeginValue(0);  // counted, so separators stay as if it were there
    return;
  }
  if (size > kMaxFileSize) {
    Fail(ErrorCode::kInvalidData, "Write field error : raw value too long");
    return;
  }
  if (!BeginValue(static_cast<uint32_t>(5 + size))) return;
  unsigned char head[5] = {'R'};
  StoreU32(head + 1, static_cast<uint32_t>(size));
  Put(head, sizeof head);
  Put(data, size);
}

void KFbx::WriteTime(KTime time) {
  const int version = currentSection_ >= 0 ? sectionVersions_[static_cast<size_t>(currentSection_)] : version_;
  if (version > 2000) {
    WriteInt64(time.Ticks());
  } else {
    WriteDouble(time.Seconds());
  }
}

// ---------------------------------------------------------------------------
// 7.x values: bools, int16 and arrays
// ---------------------------------------------------------------------------

namespace {

bool LittleEndianHost() {
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The elements as the file stores them (little-endian), for hosts that are
// not: swapped in place.
void SwapToLittleEndian(unsigned char* bytes, size_t count, size_t elementSize) {
  for (size_t i = 0; i < count; ++i, bytes += elementSize) std::reverse(bytes, bytes + elementSize);
}

size_t FormatArrayElement(int32_t v, char* out) { return FbxFormatInt(v, out); }
size_t FormatArrayElement(int64_t v, char* out) { return FbxFormatInt(v, out); }
size_t FormatArrayElement(float v, char* out) { return FbxFormatFloatShortest(v, out); }
size_t FormatArrayElement(double v, char* out) { return FbxFormatDoubleShortest(v, out); }
size_t FormatArrayElement(bool v, char* out) {
  out[0] = v ? '1' : '0';
  return 1;
}

constexpr size_t kArrayHeadBytes = 13;  // type, count, encoding, byte length
constexpr size_t kDeflatePiece = 64 * 1024;
// Made arrays are made this many bytes at a time where nothing asks for
// more (raw and text arrays): a multiple of every element size.
constexpr size_t kMadePiece = 64 * 1024;

}  // namespace

void KFbx::WriteBool(bool value) {
  if (!Usable()) return;
  if (!IsVersion7()) {
    Fail(ErrorCode::kInvalidData, "Write field error : bool values need a 7.x file");
    return;
  }
  if (!BeginValue(2)) return;
  if (binary_) {
    const unsigned char bytes[2] = {'C', static_cast<unsigned char>(value ? 1 : 0)};
    Put(bytes, 2);
  } else {
    AsciiValue(value ? "1" : "0", 1, false);
  }
}

void KFbx::WriteShort(int16_t value) {
  if (!Usable()) return;
  if (!IsVersion7()) {
    Fail(ErrorCode::kInvalidData, "Write field error : int16 values need a 7.x file");
    return;
  }
  if (!BeginValue(3)) return;
  if (binary_) {
    const uint16_t bits = static_cast<uint16_t>(value);
    const unsigned char bytes[3] = {'Y', static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8)};
    Put(bytes, 3);
  } else {
    char text[kFbxNumberBufferSize];
    AsciiValue(text, FbxFormatInt(value, text), false);
  }
}

bool KFbx::BeginArray(char type, size_t count, size_t elementSize) {
  if (!Usable()) return false;
  if (!IsVersion7()) {
    Fail(ErrorCode::kInvalidData, std::string("Write field error : array values ('") + type + "') need a 7.x file");
    return false;
  }
  if (valuesInRecord_ == 0) {
    Fail(ErrorCode::kInvalidData, "Write field error : Field not opened");
    return false;
  }
  if (valuesInRecord_ != 1) {
    Fail(ErrorCode::kInvalidData, "Write field error : an array is the only value of its record");
    return false;
  }
  if (count > 0xFFFFFFFFull / elementSize) {
    Fail(ErrorCode::kInvalidData, "Write field error : array of " + std::to_string(count) + " elements is too long");
    return false;
  }
  return true;
}

template <class T>
void KFbx::PutArray(char type, size_t count, const Elements<T>& elements, bool made) {
  if (!BeginArray(type, count, sizeof(T))) return;
  if (!binary_) {
    PutAsciiArray<T>(count, elements, made);
    return;
  }
  const bool swap = sizeof(T) > 1 && !LittleEndianHost();
  PutArrayBytes(
      type, count, sizeof(T),
      [&](size_t offset, size_t length, unsigned char* scratch) -> const unsigned char* {
        const T* at = elements(offset / sizeof(T), length / sizeof(T), reinterpret_cast<T*>(scratch));
        if (!swap) return reinterpret_cast<const unsigned char*>(at);
        if (reinterpret_cast<const unsigned char*>(at) != scratch) std::memcpy(scratch, at, length);
        SwapToLittleEndian(scratch, length / sizeof(T), sizeof(T));
        return scratch;
      },
      made || swap);
}

void KFbx::PutArrayBytes(char type, size_t count, size_t elementSize, const FbxBlockSource& bytes, bool made) {
  const size_t rawBytes = count * elementSize;
  unsigned char head[kArrayHeadBytes] = {static_cast<unsigned char>(type)};
  StoreU32(head + 1, static_cast<uint32_t>(count));
  if (!compressArrays_ || rawBytes <= kFbxArrayRawMaximum) {
    // Past 4 GiB the value list length would wrap, but Put refuses such a
    // file before a byte of it is written.
    if (!BeginValue(static_cast<uint32_t>(kArrayHeadBytes + rawBytes))) return;
    StoreU32(head + 5, 0);
    StoreU32(head + 9, static_cast<uint32_t>(rawBytes));
    Put(head, sizeof head);
    // An empty array's data may be null, which the copy must not see.
    if (!made) {
      if (rawBytes > 0) Put(bytes(0, rawBytes, nullptr), rawBytes);
    } else if (rawBytes > 0) {
      std::unique_ptr<unsigned char[]> scratch(new unsigned char[std::min(rawBytes, kMadePiece)]);
      for (size_t done = 0; done < rawBytes && Usable();) {
        const size_t n = std::min(rawBytes - done, kMadePiece);
        Put(bytes(done, n, scratch.get()), n);
        done += n;
      }
    }
    arrayInRecord_ = true;
    return;
  }
  // Compressed: the byte length is known only at the end and is patched in,
  // as record headers are; the value list grows by what was written.
  if (!BeginValue(0)) return;
  StoreU32(head + 5, 1);
  StoreU32(head + 9, 0);
  const uint64_t lengthAt = out_.Offset() + 9;
  Put(head, sizeof head);
  uint64_t written = 0;
  bool compressed = true;
  if (rawBytes >= kFbxBlockedMinimum) {
    // Large arrays are compressed in blocks on the helper threads too; the
    // bytes are the same however many there are.
    compressed = FbxDeflateBlocks(rawBytes, bytes, made, FbxHelperThreads(), [&](const unsigned char* out, size_t n) {
      Put(out, n);
      written += n;
    });
  } else {
    if (!deflater_) deflater_.reset(new FbxDeflater());
    if (!deflateOut_) deflateOut_.reset(new unsigned char[kDeflatePiece]);
    // One stream over one run of bytes: a made array below the block size
    // is made whole first.
    std::unique_ptr<unsigned char[]> whole(made ? new unsigned char[rawBytes] : nullptr);
    if (deflater_->Begin(bytes(0, rawBytes, whole.get()), rawBytes)) {
      for (size_t n; Usable() && (n = deflater_->Next(deflateOut_.get(), kDeflatePiece)) > 0;) {
        Put(deflateOut_.get(), n);
        written += n;
      }
    }
    compressed = !deflater_->Failed();
  }
  if (!compressed) {
    Fail(ErrorCode::kInvalidData, "Write field error : the array could not be compressed");
    return;
  }
  if (!Usable()) return;
  unsigned char length[4];
  StoreU32(length, static_cast<uint32_t>(written));
  out_.Patch(lengthAt, length, sizeof length);
  if (!CheckOutput()) return;
  stack_[depth_].valueBytes += static_cast<uint32_t>(kArrayHeadBytes + written);
  arrayInRecord_ = true;
}

template <typename T>
void KFbx::PutAsciiArray(size_t count, const Elements<T>& elements, bool made) {
  if (!BeginValue(0)) return;
  char head[kFbxNumberBufferSize + 4] = {'*'};
  size_t size = 1 + FbxFormatInt(static_cast<int64_t>(count), head + 1);
  head[size++] = ' ';
  head[size++] = '{';
  Put(head, size);
  PutLineEnd();
  PutBlockIndent(blockDepth_ + 1);
  Put("a: ", 3);
  // One line, however long: 7.x text readers take a line that does not
  // start with tabs and a name for the continuation of an array only when
  // the line before ends in a comma, and some not at all.
  constexpr size_t kPiece = 16 * 1024;
  char piece[kPiece + kFbxNumberBufferSize + 1];
  size_t used = 0;
  constexpr size_t kRun = kMadePiece / sizeof(T);
  std::unique_ptr<T[]> scratch(made && count > 0 ? new T[std::min(count, kRun)] : nullptr);
  for (size_t first = 0; first < count && Usable(); first += kRun) {
    const size_t n = std::min(count - first, kRun);
    const T* values = elements(first, n, scratch.get());
    for (size_t i = 0; i < n && Usable(); ++i) {
      if (first + i > 0) piece[used++] = ',';
      used += FormatArrayElement(values[i], piece + used);
      if (used >= kPiece) {
        Put(piece, used);
        used = 0;
      }
    }
  }
  Put(piece, used);
  PutLineEnd();
  PutBlockIndent(blockDepth_);
  Put("}", 1);
  arrayInRecord_ = true;
}

namespace {
// The elements of an array held whole: where they are.
template <class T>
KFbx::Elements<T> HeldElements(const T* values) {
  return [values](size_t first, size_t, T*) { return values + first; };
}
// The elements of an array made by fill: made into the scratch.
template <class T>
KFbx::Elements<T> MadeElements(const std::function<void(size_t, size_t, T*)>& fill) {
  return [&fill](size_t first, size_t count, T* scratch) -> const T* {
    fill(first, count, scratch);
    return scratch;
  };
}
}  // namespace

void KFbx::WriteBoolArray(const bool* values, size_t count) {
  if (!binary_) {
    PutArray<bool>('b', count, HeldElements(values), false);
    return;
  }
  // A bool's object bytes are the compiler's business; the file's are 0 and 1.
  PutArray<unsigned char>(
      'b', count,
      [values](size_t first, size_t n, unsigned char* scratch) -> const unsigned char* {
        for (size_t i = 0; i < n; ++i) scratch[i] = values[first + i] ? 1 : 0;
        return scratch;
      },
      true);
}

void KFbx::WriteIntArray(const int32_t* values, size_t count) {
  PutArray<int32_t>('i', count, HeldElements(values), false);
}
void KFbx::WriteInt64Array(const int64_t* values, size_t count) {
  PutArray<int64_t>('l', count, HeldElements(values), false);
}
void KFbx::WriteFloatArray(const float* values, size_t count) {
  PutArray<float>('f', count, HeldElements(values), false);
}
void KFbx::WriteDoubleArray(const double* values, size_t count) {
  PutArray<double>('d', count, HeldElements(values), false);
}
void KFbx::WriteIntArray(size_t count, const IntFill& fill) { PutArray<int32_t>('i', count, MadeElements(fill), true); }
void KFbx::WriteDoubleArray(size_t count, const DoubleFill& fill) {
  PutArray<double>('d', count, MadeElements(fill), true);
}

// ---------------------------------------------------------------------------
// Lists: arrays in 7.x files, value lists before
// ---------------------------------------------------------------------------

namespace {

// The values of a made list handed to write a piece at a time. Pieces are
// large enough for the stream to spell a text file's numbers on several
// processors, and bulk memory: a fresh half megabyte from the heap for
// every list cost more in page faults than filling it. An empty list is
// still one (empty) write, as a list of held values is.
template <class T, class Write>
void WriteMadeValues(size_t count, const std::function<void(size_t, size_t, T*)>& fill, Write write) {
  constexpr size_t kPieceSize = 64 * 1024;
  platform::BulkVector<T> piece(std::max<size_t>(1, std::min(count, kPieceSize)));
  size_t first = 0;
  do {
    const size_t n = std::min(kPieceSize, count - first);
    if (n > 0) fill(first, n, piece.data());
    write(piece.data(), n);
    first += n;
  } while (first < count);
}

}  // namespace

void KFbx::WriteIntList(const int32_t* values, size_t count) {
  if (IsVersion7()) {
    WriteIntArray(values, count);
  } else {
    WriteInts(values, count);
  }
}

void KFbx::WriteDoubleList(const double* values, size_t count) {
  if (IsVersion7()) {
    WriteDoubleArray(values, count);
  } else {
    WriteDoubles(values, count);
  }
}

void KFbx::WriteIntList(size_t count, const IntFill& fill) {
  if (IsVersion7()) {
    WriteIntArray(count, fill);
  } else if (Usable()) {
    WriteMadeValues<int32_t>(count, fill, [this](const int32_t* values, size_t n) { WriteInts(values, n); });
  }
}

void KFbx::WriteDoubleList(size_t count, const DoubleFill& fill) {
  if (IsVersion7()) {
    WriteDoubleArray(count, fill);
  } else if (Usable()) {
    WriteMadeValues<double>(count, fill, [this](const double* values, size_t n) { WriteDoubles(values, n); });
  }
}

// ---------------------------------------------------------------------------
// Embedded files
// ---------------------------------------------------------------------------

bool KFbx::WriteFileContents(const std::string& utf8Path) {
  if (!Usable() || !binary_) return false;
  const auto place = std::lower_bound(embeddedFiles_.begin(), embeddedFiles_.end(), utf8Path);
  if (place != embeddedFiles_.end() && *place == utf8Path) return true;
  if (valuesInRecord_ == 0) {
    Fail(ErrorCode::kInvalidData, "Write field error : Field not opened");
    return false;
  }

  KFile source;
  if (!source.Open(utf8Path, "rb")) {
    const bool relative =
        !utf8Path.empty() && utf8Path[0] != '/' && utf8Path[0] != '\\' && utf8Path.find(':') == std::string::npos;
    if (!relative || directory_.empty() || !source.Open(directory_ + "/" + utf8Path, "rb")) return false;
  }
  if (!source.Seek(0, KFile::kSeekEnd)) return false;
  const int64_t size = source.Tell();
  if (size < 0 || !source.Seek(0, KFile::kSeekStart)) return false;
  if (static_cast<uint64_t>(size) + 5 > kMaxFileSize) {
    Fail(ErrorCode::kInvalidData, "Write field error : file too large to embed: " + utf8Path);
    return false;
  }

  if (!BeginValue(static_cast<uint32_t>(5 + size))) return false;
  unsigned char head[5] = {'R'};
  StoreU32(head + 1, static_cast<uint32_t>(size));
  Put(head, sizeof head);
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min<int64_t>(size, kEmbedChunk)));
  int64_t left = size;
  while (left > 0 && Usable()) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kEmbedChunk));
    if (source.Read(chunk.data(), want) != want) {
      // The value's length is already written; a shorter payload would
      // corrupt every offset after it.
      Fail(ErrorCode::kInvalidData, "Write field error : embedded file shrank while read: " + utf8Path);
      return false;
    }
    Put(chunk.data(), want);
    left -= static_cast<int64_t>(want);
  }
  if (!CheckOutput()) return false;
  embeddedFiles_.insert(std::lower_bound(embeddedFiles_.begin(), embeddedFiles_.end(), utf8Path), utf8Path);
  return true;
}

// ---------------------------------------------------------------------------
// Sections and closing
// ---------------------------------------------------------------------------

bool KFbx::FinishSection() {
  if (!Usable()) return false;
  if (!sectionOpen_ || currentSection_ < 0) return false;
  if (valuesInRecord_ != 0 || (binary_ ? depth_ : blockDepth_) != 0) {
    // Closing the levels ourselves would hide the caller's mistake inside a
    // well-formed but wrong tree.
    Fail(ErrorCode::kInvalidData, "Section end error : a record or block is still open");
    return false;
  }
  if (binary_) {
    DepthEntry& top = stack_[0];
    if (top.start != 0) FinishEntry(top, out_.Offset());
    WriteNullRecord();

    const platform::LocalTime time{creation_.year,   creation_.month,  creation_.day,        creation_.hour,
                                   creation_.minute, creation_.second, creation_.millisecond};
    const FbxCode16 footer = FbxMakeFooterCode(time);
    Put(footer.data(), footer.size());

    static const unsigned char kZeros[120] = {};
    const uint64_t q = out_.Offset();
    Put(kZeros, static_cast<size_t>(16 - q % 16));
    const uint32_t distance =
        currentSection_ == 0
            ? 0
            : static_cast<uint32_t>(out_.Offset() - sectionStarts_[static_cast<size_t>(currentSection_)]);
    PutU32(distance);
    PutU32(static_cast<uint32_t>(sectionVersions_[static_cast<size_t>(currentSection_)]));
    Put(kZeros, sizeof kZeros);
    Put(kFbxSectionSignature.data(), kFbxSectionSignature.size());
  }
  sectionOpen_ = false;
  currentSection_ = -1;
  depth_ = 0;
  stack_[0] = DepthEntry{};
  valuesInRecord_ = 0;
  return CheckOutput();
}

bool KFbx::BeginSection() {
  if (!Usable() || !binary_ || sectionOpen_) return false;
  if (IsVersion7()) {
    // 7.x readers stop at the first section's end.
    Fail(ErrorCode::kInvalidData, "Section error : a 7.x file holds one section");
    return false;
  }
  sectionStarts_.push_back(static_cast<uint32_t>(out_.Offset()));
  sectionVersions_.push_back(version_);
  currentSection_ = static_cast<int>(sectionStarts_.size()) - 1;
  sectionOpen_ = true;
  depth_ = 0;
  stack_[0] = DepthEntry{};
  valuesInRecord_ = 0;
  WriteIdentification();
  if (!CheckOutput()) {
    sectionStarts_.pop_back();
    sectionVersions_.pop_back();
    currentSection_ = -1;
    sectionOpen_ = false;
    return false;
  }
  return true;
}

bool KFbx::CloseFile() {
  if (!file_.IsOpen()) return !error_.HasError();
  if (Usable() && sectionOpen_) FinishSection();
  errno = 0;
  const bool flushed = out_.Detach();
  // On the device before it takes the target's place: a power loss after
  // the move must not leave an empty file where the previous one was.
  const bool synced = !flushed || error_.HasError() || file_.Sync();
  const bool closed = file_.Close();
  if (!flushed || !synced || !closed) {
    std::string reason = file_.FailureText();
    if (reason.empty()) reason = platform::LastFileErrorText();
    if (file_.DiskFull() || platform::LastFileErrorIsDiskFull()) {
      Fail(ErrorCode::kOutOfDiskSpace, reason.empty() ? kNoSpaceText : "Write error: " + reason);
    } else {
      Fail(ErrorCode::kWriteFailed, reason);
    }
  }
  Reset();
  std::string reason;
  if (error_.HasError()) {
    // A part of a document is worth less than the file it would replace.
    platform::DiscardTemporary(temporary_);
  } else if (!platform::CommitTemporary(temporary_, target_, reason)) {
    platform::DiscardTemporary(temporary_);
    Fail(ErrorCode::kFileNotCreated, "Unable to replace file " + fullPath_ + (reason.empty() ? "" : ": " + reason));
  }
  temporary_.clear();
  return !error_.HasError();
}

void KFbx::DiscardFile() {
  if (!file_.IsOpen()) return;
  out_.Detach();
  file_.Close();
  Reset();
  platform::DiscardTemporary(temporary_);
  temporary_.clear();
}

}  // namespace rigloft
