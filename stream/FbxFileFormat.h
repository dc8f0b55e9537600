// FbxFileFormat: the one value that says which file an export writes, the
// FBX version and binary or text. The options dialog and the command line
// choose it (hostapi/ExportOptions.h carries it), the writer registry maps
// it to its writer in one table, and the writer opens the stream with it.
// It lives with the stream, the lowest layer that needs it (the stream is
// what writes the version and the binary or text form), in a header of its
// own so that the export options may hold it without knowing the stream.
#pragma once

namespace rigloft {

// The file format version written: 6.1, which the modeller's users and their
// stored workflows rely on, or 7.4, the oldest that most open tools read.
enum class FbxFileVersion { kFbx61 = 0, kFbx74 = 1 };

struct FbxFileFormat {
  FbxFileVersion version = FbxFileVersion::kFbx61;
  bool ascii = false;

  bool operator==(const FbxFileFormat& other) const { return version == other.version && ascii == other.ascii; }
  bool operator!=(const FbxFileFormat& other) const { return !(*this == other); }
};

// The version number the stream writes into the file (KFbxHeaderData).
constexpr int StreamVersionOf(FbxFileVersion version) { return version == FbxFileVersion::kFbx74 ? 7400 : 6100; }

}  // namespace rigloft
