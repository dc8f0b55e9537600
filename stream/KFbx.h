// KFbx: the field stream, the one object through which every byte of an FBX
// file is written: version 6.1 (the default), 5.8 or 7.4.
//
// Callers see a file as a tree of named records, each an ordered list of
// typed values with an optional nested block of child records:
//   BeginRecord(name); values...; [BeginBlock(); children...; EndBlock();] EndRecord();
// The same calls produce the binary container or ASCII text. KFbx writes the
// file header, the header extension, the identification records of each
// section, the null records that close blocks and the section ends itself.
//
// Errors latch: from the first recorded error until the next OpenForWriting
// every operation does nothing (value-returning ones return false or the
// code). CloseFile always closes the stream and keeps the error readable.
//
// Memory: one fixed write buffer (KWriteBuffer) and one 16-byte entry per
// nesting depth; no record or file is ever held whole. Binary files are
// limited to 4 GiB (32-bit offsets), 200 nesting depths and 255-byte record
// names, and take records only while a section is open; anything else
// records ErrorCode::kInvalidData rather than writing a corrupt file. A write
// the disk refuses for want of space is kOutOfDiskSpace ("No space left on
// device"); any other failed write, flush or close is kWriteFailed ("Write
// error: " and the system's reason); an output that cannot be created or put
// in place is kFileNotCreated.
//
// ASCII text values: a double quote is written as &quot;, a line feed as &lf;
// and a carriage return as &cr;, so that a name holding them cannot end the
// text early. ASCII line ends are CR LF on every platform.
//
// Version 7.4 (KFbxHeaderData::version 7400) changes only what the stream
// writes itself; the document calls stay the same:
// - binary: header and section end carry 7400; the header extension has no
//   OtherFlags; a file is one section (BeginSection is refused); texts are
//   stored as given (the document spells a name "Name\x00\x01Class"
//   itself, and a name may hold "::"), where older files store
//   "Class::Name" reordered;
// - ASCII: blocks are indented with one tab a level and a record's values
//   stay on one line (readers of 7.x text match lines by their leading tabs
//   and drop lines that start otherwise); no CreationTime and Creator
//   records at the top level, where those readers take only records with a
//   block (a document must not write any other there either); doubles and
//   floats are written in the shortest form that reads back to the same
//   double or float; raw bytes are their base64 text;
// - arrays (Write*Array), bools (WriteBool; ASCII 1 and 0, which every
//   reader takes for true and false, where a letter would be a nonzero
//   character to some) and int16 (WriteShort) exist only here. An array is
//   the whole value list of its record. Binary: type letter ('b' 'i' 'l' 'f'
//   'd'), uint32 element count, uint32 encoding (0 raw little-endian, 1 a
//   zlib stream, used above kFbxArrayRawMaximum bytes unless
//   SetArrayCompression(false)), uint32 byte length, the bytes. ASCII:
//   "Name: *count {", a line "a: v,v,v" one level deeper, then "}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stream/ErrorState.h"
#include "stream/FbxZlib.h"
#include "stream/KChainedFile.h"
#include "stream/KTime.h"
#include "stream/KWriteBuffer.h"

namespace rigloft {

struct KFbxHeaderData {
  int version = 6100;  // 6100, 5800 or 7400; anything else becomes 6100
  bool hasCameraResolution = false;
  std::string cameraName, resolutionMode;
  double width = 0, height = 0;
};

class KFbx {
 public:
  static constexpr int kMaxDepth = 200;
  static constexpr int kVersion61 = 6100;
  static constexpr int kVersion74 = 7400;

  KFbx();
  ~KFbx();
  KFbx(const KFbx&) = delete;
  KFbx& operator=(const KFbx&) = delete;

  // Closes any open file, clears the error, reads the clock, opens the file
  // (".fbx" appended unless the extension is fbx or tmp) and writes
  // everything up to the first document record. The bytes go to a new
  // temporary file beside the target (platform::CreateTemporaryBeside); the
  // target is replaced only by a successful CloseFile, keeping its
  // permissions. A directory at the path and a file the user may not write
  // are refused; a symbolic link is written through to its target.
  bool OpenForWriting(const std::string& utf8Path, bool binary, bool encrypted = false,
                      const KFbxHeaderData* header = nullptr);

  // The path OpenForWriting writes for a requested one: ".fbx" appended
  // unless the extension is fbx or tmp (any case).
  static std::string OutputPathFor(const std::string& utf8Path);

  void BeginRecord(const char* name);
  void WriteChar(char value);
  void WriteString(const char* text);
  void WriteString(const std::string& text);
  void WriteInt(int32_t value);
  void WriteInt64(int64_t value);
  void WriteFloat(float value);
  void WriteDouble(double value);
  // Many values of a value list at once: the very bytes of one WriteInt or
  // WriteDouble call per value, for a fraction of the cost in binary files
  // (one check and one count update per call, values encoded in pieces).
  void WriteInts(const int32_t* values, size_t count);
  void WriteDoubles(const double* values, size_t count);
  // Raw bytes ('R'). 7.x text holds them as their base64 text (RFC 4648,
  // padded) in quotes, on the record's one line; older text cannot hold
  // them: the value is counted, not written.
  void WriteRaw(const void* data, size_t size);
  void WriteTime(KTime time);
  // 7.x only (error 10 in an older file).
  void WriteBool(bool value);      // 'C' 0 or 1; ASCII 1 or 0
  void WriteShort(int16_t value);  // 'Y'
  // 7.x only: the record's one value (error 10 after another value, before
  // one, or in an older file). count elements from values; bools are stored
  // as bytes 0 and 1. Counts and byte sizes must fit 32 bits.
  void WriteBoolArray(const bool* values, size_t count);
  void WriteIntArray(const int32_t* values, size_t count);
  void WriteInt64Array(const int64_t* values, size_t count);
  void WriteFloatArray(const float* values, size_t count);
  void WriteDoubleArray(const double* values, size_t count);
  void WriteIntArray(const std::vector<int32_t>& values) { WriteIntArray(values.data(), values.size()); }
  void WriteInt64Array(const std::vector<int64_t>& values) { WriteInt64Array(values.data(), values.size()); }
  void WriteFloatArray(const std::vector<float>& values) { WriteFloatArray(values.data(), values.size()); }
  void WriteDoubleArray(const std::vector<double>& values) { WriteDoubleArray(values.data(), values.size()); }
  // An array whose values are made while it is written, for arrays the
  // scene does not hold in the form the file stores (widened, transformed,
  // marked): fill(first, n, out) writes values first .. first + n - 1 to
  // out. The bytes are those of the array above over the same values, but
  // only a few pieces of it are ever held (in binary files the blocks being
  // compressed, within kFbxHelperBytes), never the whole array. fill runs on
  // helper threads at the same time and may be asked for a value more than
  // once: it may only read what it shares, and must give the same values
  // each time.
  using IntFill = std::function<void(size_t first, size_t n, int32_t* out)>;
  using DoubleFill = std::function<void(size_t first, size_t n, double* out)>;
  void WriteIntArray(size_t count, const IntFill& fill);
  void WriteDoubleArray(size_t count, const DoubleFill& fill);
  // How the stream reads an array's elements first .. first + n - 1: where
  // they are, or made into scratch (room for n) and returned there.
  template <class T>
  using Elements = std::function<const T*(size_t first, size_t n, T* scratch)>;
  // A record's list of numbers, laid out as the file's version lays it out:
  // in 7.x files the record's one value, an array (Write*Array above); in
  // older files the values themselves (WriteInts, WriteDoubles). Writers of
  // a list both versions hold call these and leave the layout to the
  // stream. Made lists are filled as above; in older files fill is called
  // on the calling thread, in order, a piece at a time, so that a long list
  // is never held whole there either.
  void WriteIntList(const int32_t* values, size_t count);
  void WriteDoubleList(const double* values, size_t count);
  void WriteIntList(size_t count, const IntFill& fill);
  void WriteDoubleList(size_t count, const DoubleFill& fill);
  // Binary arrays above kFbxArrayRawMaximum bytes are compressed (on by
  // default; kept across files); off, every array is stored raw.
  void SetArrayCompression(bool on) { compressArrays_ = on; }
  void EndRecord();
  void BeginBlock();
  void EndBlock();
  void WriteComment(const char* text);  // ASCII only
  void WriteStringRecord(const char* name, const char* text);

  // Binary only: one 'R' value holding the file's bytes, once per path per
  // document (a repeat writes nothing and succeeds).
  bool WriteFileContents(const std::string& utf8Path);
  bool FinishSection();
  bool BeginSection();  // binary only
  // Finishes the open section, flushes (to the device), closes and, when no
  // error was recorded, moves the written file over the target. False when any error
  // was recorded (including a failed final flush or move); the error stays
  // readable, the temporary file is removed and the target is untouched.
  bool CloseFile();
  // Closes without replacing the target: for writes that failed above the
  // stream (the destructor does the same with a file left open).
  void DiscardFile();

  ErrorCode LastErrorCode() const { return error_.Code(); }
  std::string LastErrorText() const { return error_.Text(); }
  bool IsBinary() const { return binary_; }
  bool IsOpen() const { return file_.IsOpen(); }

  // What was opened, for messages and for relative paths.
  const std::string& FullPath() const { return fullPath_; }
  const std::string& Directory() const { return directory_; }
  const std::string& FileName() const { return fileName_; }
  int Version() const { return version_; }
  bool IsVersion7() const { return version_ >= 7000; }

 private:
  struct DepthEntry {
    uint32_t start = 0;  // 0 = no record begun at this depth
    uint32_t end = 0;
    uint32_t valueCount = 0;
    uint32_t valueBytes = 0;
  };
  struct CreationTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  };

  bool Usable() const { return file_.IsOpen() && !error_.HasError(); }
  void Reset();
  void Fail(ErrorCode code, std::string text = {});
  // The failure of the file below the buffer, by its cause.
  void FailWrite();
  bool CheckOutput();
  // Value bookkeeping shared by every value kind; false when the value must
  // not be written (latched error).
  bool BeginValue(uint32_t payloadBytes);
  // BeginValue for count values of payloadBytes each (binary files).
  bool BeginValues(size_t count, uint32_t payloadBytes);
  template <char Type, size_t Bytes, class T>
  void PutBinaryValues(const T* values, size_t count);
  // Whether the open record can take count more values (failing the stream
  // when it cannot); counts nothing.
  bool CanTakeValues(size_t count);
  // textMax: the longest text format gives for a T.
  template <class T, class Format>
  void PutAsciiValues(const T* values, size_t count, size_t textMax, Format format);

  // Binary helpers
  void Put(const void* data, size_t size);
  void PutU8(uint8_t v) { Put(&v, 1); }
  void PutU32(uint32_t v);
  void PutText(const char* text, size_t size);
  void PutBase64Text(const void* data, size_t size);
  void FinishEntry(DepthEntry& entry, uint64_t endOffset);
  void WriteNullRecord();
  // ASCII helpers
  void PutLineEnd();
  void PutIndent(int spaces);
  void AsciiValue(const char* text, size_t size, bool isText);
  void PutBlockIndent(int depth);
  // Arrays
  bool BeginArray(char type, size_t count, size_t elementSize);
  // made: the elements are made into the scratch they are given (rather
  // than read where they are), so each piece asked for needs room.
  template <class T>
  void PutArray(char type, size_t count, const Elements<T>& elements, bool made);
  // The binary value: bytes gives the elements' bytes, little-endian.
  void PutArrayBytes(char type, size_t count, size_t elementSize, const FbxBlockSource& bytes, bool made);
  template <typename T>
  void PutAsciiArray(size_t count, const Elements<T>& elements, bool made);

  void WriteHeader();
  void WriteHeaderExtension(const KFbxHeaderData* header);
  void WriteSceneInfo();
  void WriteIdentification();
  std::string CreationTimeText() const;
  void CloseOpenLevelsForSectionEnd();

  ErrorState error_;
  KChainedFile file_;
  KWriteBuffer out_;
  bool binary_ = true;
  int version_ = 6100;
  CreationTime creation_;
  std::string fullPath_, directory_, fileName_;
  std::string target_;     // the file to replace: fullPath_ with links followed
  std::string temporary_;  // where the bytes go until CloseFile
  std::vector<uint32_t> sectionStarts_;
  std::vector<int32_t> sectionVersions_;
  int currentSection_ = -1;
  bool sectionOpen_ = false;
  int depth_ = 0;
  DepthEntry stack_[kMaxDepth];
  int valuesInRecord_ = 0;
  bool arrayInRecord_ = false;  // the open record's value is an array: nothing may follow
  bool compressArrays_ = true;
  std::unique_ptr<FbxDeflater> deflater_;        // made for the first compressed array
  std::unique_ptr<unsigned char[]> deflateOut_;  // its output, a piece at a time
  std::vector<std::string> embeddedFiles_;       // sorted
  // ASCII layout
  int blockDepth_ = 0;
  int continuationIndent_ = 0;
  int column_ = 0;
};

}  // namespace rigloft
