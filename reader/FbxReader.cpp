/*
 * Tells binary from text input by its first bytes and hands it to a parser made for that one read.
 * Read and ReadMemory both clear the previous result, take the leading bytes apart from the stream
 * and end in Parse, so the parser starts at offset 0. The getters therefore describe the latest
 * read only.
 */
#include "reader/FbxReader.h"

#include "platform/Platform.h"
#include "reader/FbxAsciiParser.h"
#include "reader/FbxBinaryParser.h"
#include "reader/FbxInputFile.h"
#include "stream/FbxBinaryMagic.h"
#include "stream/FbxFooterCode.h"

#include <cerrno>

namespace rigloft {

void FbxReader::SetError(uint64_t position, const std::string& message) {
  errorPosition_ = position;
  error_ = message;
}

void FbxReader::Reset() {
  binary_ = false;
  headerVersion_ = 0;
  sections_ = 0;
  error_.clear();
  errorPosition_ = 0;
  ownRule_ = false;
  haveCreator_ = false;
  creator_.clear();
}

// Compares without the terminating null that sizeof counts, so a Creator that goes on after our
// name is still ours. An empty one, once noted, counts as another writer's.
bool FbxReader::OtherWriter() const {
  return haveCreator_ && creator_.compare(0, sizeof kFbxWriterName - 1, kFbxWriterName) != 0;
}

void FbxReader::NoteCreator(const std::string& text) {
  if (haveCreator_) return;
  haveCreator_ = true;
  creator_ = text;
}

bool FbxReader::Read(const std::string& utf8Path, FbxVisitor& visitor, const FbxReadOptions& options) {
  Reset();
  FbxInputFile in;
  std::string start;
  {
    // The leading bytes come through a second handle, which leaves in at position 0 for the
    // parser.
    FbxInputFile probe;
    if (platform::IsDirectory(utf8Path)) {
      error_ = "cannot open " + utf8Path + ": it is a directory";
      return false;
    }
    errno = 0;
    if (!in.Open(utf8Path) || !probe.Open(utf8Path)) {
      if (in.NotRegular()) {
        error_ = "cannot read " + utf8Path + ": not a regular file (a pipe, device or socket)";
        return false;
      }
      const std::string reason = platform::LastFileErrorText();
      error_ = "cannot open " + utf8Path + (reason.empty() ? "" : ": " + reason);
      return false;
    }
    probe.ReadString(start, probe.Size() < 23 ? static_cast<size_t>(probe.Size()) : 23);
  }
  return Parse(in, start, visitor, options);
}

bool FbxReader::ReadMemory(const void* data, size_t size, FbxVisitor& visitor, const FbxReadOptions& options) {
  Reset();
  FbxInputFile in;
  in.OpenMemory(data, size);
  const std::string start(static_cast<const char*>(data), size < 23 ? size : 23);
  return Parse(in, start, visitor, options);
}

bool FbxReader::Parse(FbxInputFile& in, const std::string& start, FbxVisitor& visitor, const FbxReadOptions& options) {
  if (in.Size() == 0) {
    SetError(0, "the file is empty");
    return false;
  }
  // Binary files start with the magic. A damaged magic still counts as
  // binary when the bytes after it are there, so that the fault is reported
  // where it is; anything else is read as text.
  const char* magic = reinterpret_cast<const char*>(kFbxBinaryMagic);
  // The size test must precede the second compare, which throws when index 20 lies past the end of
  // a short start.
  binary_ = start.compare(0, kFbxBinaryMagicPrefix, magic, kFbxBinaryMagicPrefix) == 0 ||
            (start.size() == kFbxBinaryMagicSize && start.compare(20, 3, magic + 20, 3) == 0);
  if (binary_) {
    FbxBinaryParser parser(in, *this, visitor, options);
    return parser.Parse();
  }
  FbxAsciiParser parser(in, *this, visitor, options);
  return parser.Parse();
}

bool FbxReader::ReadTree(const std::string& utf8Path, FbxRecord& root, const FbxReadOptions& options) {
  FbxTreeBuilder builder;
  const bool ok = Read(utf8Path, builder, options);
  // Moved on failure too: root loses its former content and holds what was read before the fault.
  root = std::move(builder.root);
  return ok;
}

}  // namespace rigloft
