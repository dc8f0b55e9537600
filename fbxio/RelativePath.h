// Texture paths relative to the document that refers to them.
//
// Paths are UTF-8 (a code page 932 text could hold '\' as the second byte of
// a character and be cut apart). Both '/' and '\' separate; results use '\'.
// Roots: a drive ("C:" at the start), a network share ("\\server\share",
// either slash) or, on POSIX, "/". Under a drive or a share, names compare
// ignoring ASCII letter case, as Windows does; under "/" they compare
// exactly. A drive-relative path ("C:wood.bmp") is resolved from the current
// directory when that is on the same drive and otherwise kept as it stands.
// Lengths are not limited here.
#pragma once

#include <string>

namespace rigloft {

// The path made absolute against a current directory and normalised ("."
// dropped, ".." climbing, never above the root).
std::string AbsolutePathOf(const std::string& path, const std::string& currentDirectory);

// The path of file against the folder of document: "..\tex\wood.bmp" for
// C:/models/tex/wood.bmp and C:/models/out/a.fbx. When the two have different
// roots (another drive, another share) the absolute path of the file.
std::string RelativePathOf(const std::string& file, const std::string& document, const std::string& currentDirectory);

}  // namespace rigloft
