#include "fbxio/RelativePath.h"

#include <vector>

namespace rigloft {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start. A ':' anywhere else is part of a name (legal on POSIX).
bool HasDrive(const std::string& path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':'; }

struct SplitPath {
  std::string root;                // "C:", "\\server\share", "/" or empty
  bool absolute = false;           // the parts start at the root's top
  bool windows = false;            // a drive or a share: names compare ignoring case
  std::vector<std::string> parts;  // no "", "." nor ".." (a relative path keeps its leading "..")
};

// Root: a drive ("C:", absolute when a separator follows); for a path
// starting with two equal slashes, up to (not including) its fourth slash;
// for a path starting with one slash, that slash; otherwise none.
size_t RootLength(const std::string& path) {
  if (HasDrive(path)) return 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && path[1] == path[0]) {
    int slashes = 0;
    for (size_t i = 0; i < path.size(); ++i) {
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
  if (HasDrive(path)) {
    out.windows = true;
    out.absolute = path.size() > 2 && IsSeparator(path[2]);
  } else if (rootLength >= 2) {
    // A share: written with '\' whichever slashes it came with.
    out.windows = true;
    out.absolute = true;
    for (char& c : out.root)
      if (c == '/') c = '\\';
  } else {
    out.absolute = rootLength == 1;
  }
  size_t start = rootLength;
  for (size_t i = rootLength; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.parts.empty() && out.parts.back() != "..") {
        out.parts.pop_back();
      } else if (!out.absolute) {
        out.parts.push_back(part);  // above where a relative path starts: not ours to drop
      }
      continue;
    }
    out.parts.push_back(part);
  }
  return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows' file systems ignore ASCII letter case; POSIX ones do not.
bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string Join(const SplitPath& p) {
  std::string out = p.root;
  // "C:" + "\" when absolute; a drive-relative "C:o.png" keeps no separator.
  if (p.absolute && HasDrive(p.root)) out += '\\';
  for (const std::string& part : p.parts) {
    if (!out.empty() && !IsSeparator(out.back()) && !(out.size() == 2 && HasDrive(out))) out += '\\';
    out += part;
  }
  return out;
}

}  // namespace

std::string AbsolutePathOf(const std::string& path, const std::string& currentDirectory) {
  std::string full = path;
  const size_t rootLength = RootLength(path);
  if (rootLength == 0) {
    full = currentDirectory + "/" + path;
  } else if (HasDrive(path) && !(path.size() > 2 && IsSeparator(path[2]))) {
    // "C:o.png" is relative to the current directory of drive C: known here
    // only when it is the current directory's drive; otherwise it stays as
    // it is rather than becoming a path on the drive's top.
    if (HasDrive(currentDirectory) && SameName(path.substr(0, 2), currentDirectory.substr(0, 2), true))
      full = currentDirectory + "/" + path.substr(2);
  } else if (rootLength == 1) {
    // One leading slash: the current directory's drive or share, when it has one.
    const size_t currentRoot = RootLength(currentDirectory);
    if (currentRoot >= 2) full = currentDirectory.substr(0, currentRoot) + path;
  }
  return Join(Split(full));
}

std::string RelativePathOf(const std::string& file, const std::string& document, const std::string& currentDirectory) {
  size_t fileSep = file.find_last_of("/\\");
  // "C:wood.bmp" has its folder before the drive's colon.
  if (fileSep == std::string::npos && HasDrive(file)) fileSep = 1;
  const std::string fileName = fileSep == std::string::npos ? file : file.substr(fileSep + 1);
  std::string fileFolder = fileSep == std::string::npos ? std::string() : file.substr(0, fileSep + 1);
  const size_t docSep = document.find_last_of("/\\");
  const std::string docFolder = docSep == std::string::npos ? std::string() : document.substr(0, docSep + 1);

  const SplitPath a = Split(AbsolutePathOf(fileFolder.empty() ? "." : fileFolder, currentDirectory));
  const SplitPath b = Split(AbsolutePathOf(docFolder.empty() ? "." : docFolder, currentDirectory));
  const bool windows = a.windows && b.windows;
  if (!a.absolute || !b.absolute || !SameName(a.root, b.root, windows)) {
    // Another drive or share, or a drive's own current directory this
    // process cannot know: the file's path as far as it is known.
    SplitPath whole = a;
    whole.parts.push_back(fileName);
    return Join(whole);
  }
  size_t common = 0;
  while (common < a.parts.size() && common < b.parts.size() && SameName(a.parts[common], b.parts[common], windows)) {
    ++common;
  }
  std::string out;
  for (size_t i = common; i < b.parts.size(); ++i) out += "..\\";
  for (size_t i = common; i < a.parts.size(); ++i) out += a.parts[i] + "\\";
  out += fileName;
  return out;
}

}  // namespace rigloft
