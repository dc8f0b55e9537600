#include "fbxio/FbxReader.h"

#include "fbxio/FbxAsciiParser.h"
#include "fbxio/FbxBinaryParser.h"
#include "fbxio/FbxInputFile.h"

namespace rigloft {

void FbxReader::SetError(uint64_t position, const std::string& message) {
  errorPosition_ = position;
  error_ = message;
}

bool FbxReader::Read(const std::string& utf8Path, FbxVisitor& visitor, const FbxReadOptions& options) {
  binary_ = false;
  headerVersion_ = 0;
  sections_ = 0;
  error_.clear();
  errorPosition_ = 0;
  FbxInputFile in;
  if (!in.Open(utf8Path)) {
    error_ = "cannot open " + utf8Path;
    return false;
  }
  // Binary files start with the magic; anything else is read as text.
  // A damaged magic still counts as binary when the bytes after it are
  // there, so that the fault is reported where it is.
  static const char kMagicStart[] = "Kaydara FBX Binary";
  std::string start;
  {
    FbxInputFile probe;
    if (!probe.Open(utf8Path)) {
      error_ = "cannot open " + utf8Path;
      return false;
    }
    probe.ReadString(start, probe.Size() < 23 ? static_cast<size_t>(probe.Size()) : 23);
  }
  binary_ = start.compare(0, 18, kMagicStart) == 0 ||
            (start.size() == 23 && start.compare(20, 3, std::string("\0\x1A\0", 3)) == 0);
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
  root = std::move(builder.root);
  return ok;
}

}  // namespace rigloft
