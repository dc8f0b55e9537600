/*
 * Works out the path from a document's folder to a file. It handles text only: the disk is not
 * read, so the files need not exist and links are not followed. Both folders are made absolute,
 * split into a root and normalised parts, and compared from the front. Each part left on the
 * document's side becomes one step up, and the parts left on the file's side are appended,
 * followed by the file name.
 */
#include "fbxio/RelativePath.h"

#include <vector>

namespace rigloft {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

struct SplitPath {
  std::string root;
  std::vector<std::string> parts;  // normalised: no "", "." or ".."
};

// Root: up to and including the first ':'; for a path starting with two
// equal slashes, up to (not including) its fourth slash; for a path starting
// with one slash, that slash; otherwise none.
size_t RootLength(const std::string& path) {
  // The colon is looked for first, so a path with a drive never reaches the slash rules: "C:/tex"
  // gives 2.
  const size_t colon = path.find(':');
  if (colon != std::string::npos) return colon + 1;
  if (path.size() >= 2 && IsSeparator(path[0]) && path[1] == path[0]) {
    int slashes = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      // For "\\srv\share\tex" the fourth slash is at 11, so the root is "\\srv\share". With no
      // fourth slash the whole path is the root.
      if (IsSeparator(path[i]) && ++slashes == 4) return i;
    }
    return path.size();
  }
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

SplitPath Split(const std::string& path) {
  SplitPath out;
  const size_t rootLength = RootLength(path);
  out.root = path.substr(0, rootLength);
  size_t start = rootLength;
  // The loop runs one step past the last character, so that the final part is closed without a
  // separator after it.
  for (size_t i = rootLength; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With no part left to drop, ".." is ignored: "C:/a/../../b" becomes root "C:" and the part
      // "b".
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    out.parts.push_back(part);
  }
  return out;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded. The bytes of multi-byte UTF-8 characters lie outside that range and
    // must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Join(const SplitPath& p) {
  std::string out = p.root;
  for (const std::string& part : p.parts) {
    // The root "C:" needs a separator before the first part, while "/" already ends in one. A root
    // without parts is returned as it is.
    if (!out.empty() && !IsSeparator(out.back())) out += '\\';
    out += part;
  }
  return out;
}

}  // namespace

std::string AbsolutePathOf(const std::string& path, const std::string& currentDirectory) {
  std::string full = path;
  if (RootLength(path) == 0) {
    full = currentDirectory + "/" + path;
  } else if (path.size() >= 1 && IsSeparator(path[0]) && !(path.size() >= 2 && path[1] == path[0])) {
    // One leading slash: the current directory's drive or share, when it has one.
    const size_t currentRoot = RootLength(currentDirectory);
    // With D:/work as the current directory, "/tex/a.bmp" becomes "D:/tex/a.bmp". When the current
    // directory itself begins with a slash, the path stays as given.
    if (currentRoot > 0 && !IsSeparator(currentDirectory[0])) full = currentDirectory.substr(0, currentRoot) + path;
  }
  return Join(Split(full));
}

std::string RelativePathOf(const std::string& file, const std::string& document, const std::string& currentDirectory) {
  size_t fileSep = file.find_last_of("/\\");
  // "C:wood.bmp" has its folder before the drive's colon.
  if (fileSep == std::string::npos && file.find(':') != std::string::npos) fileSep = file.find(':');
  const std::string fileName = fileSep == std::string::npos ? file : file.substr(fileSep + 1);
  std::string fileFolder = fileSep == std::string::npos ? std::string() : file.substr(0, fileSep + 1);
  const size_t docSep = document.find_last_of("/\\");
  const std::string docFolder = docSep == std::string::npos ? std::string() : document.substr(0, docSep + 1);

  // A bare name has no folder; "." makes it the current directory.
  const SplitPath a = Split(AbsolutePathOf(fileFolder.empty() ? "." : fileFolder, currentDirectory));
  const SplitPath b = Split(AbsolutePathOf(docFolder.empty() ? "." : docFolder, currentDirectory));
  if (a.root != b.root) {
    SplitPath whole = a;
    whole.parts.push_back(fileName);
    return Join(whole);
  }
  size_t common = 0;
  // Whole parts are compared, so "tex" and "tex2" do not match. For the folders C:/models/tex and
  // C:/models/out, common ends at 1: "out" gives one "..\", then "tex\" follows. Equal folders
  // leave just the file name.
  while (common < a.parts.size() && common < b.parts.size() && SameIgnoringCase(a.parts[common], b.parts[common])) {
    ++common;
  }
  std::string out;
  for (size_t i = common; i < b.parts.size(); ++i) out += "..\\";
  for (size_t i = common; i < a.parts.size(); ++i) out += a.parts[i] + "\\";
  out += fileName;
  return out;
}

}  // namespace rigloft
