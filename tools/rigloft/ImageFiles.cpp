/*
 * Puts the images of an export into the output file's folder under names that are free or already
 * hold the same bytes. Place also points the scene's materials at the paths chosen, while
 * PlaceBeside leaves the scene alone; both go through PlaceOne and add to one shared list,
 * placed_. That list records whether this run created each file, so Remove takes back the run's
 * own files and leaves those it found. Until Keep is called, a failed placement or the destructor
 * undoes the work.
 */
#include "tools/rigloft/ImageFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "input/SceneFile.h"
#include "platform/Platform.h"

namespace rigloft::tools {

namespace {

namespace fs = std::filesystem;

// Whether path is a regular file holding exactly bytes. Anything else (a
// folder, a device, a pipe that would never end) differs.
bool HoldsBytes(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  const fs::path p = fs::u8path(path);
  // Comparing sizes first spares reading a file that cannot match.
  if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) != bytes.size() || ec) return false;
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t at = 0;
  bool same = true;
  while (same) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n == 0) break;
    // The bound is tested before memcmp, so a file that grows after the size check cannot cause a
    // read past the end of bytes.
    same = at + n <= bytes.size() && std::memcmp(buffer, bytes.data() + at, n) == 0;
    at += n;
  }
  std::fclose(file);
  // A read that stops early leaves at short of the size, which counts as different.
  return same && at == bytes.size();
}

// "skin.png", "skin_1.png", "skin_2.png"...
std::string Variant(const std::string& name, int k) {
  if (k == 0) return name;
  const size_t dot = name.find_last_of('.');
  // The number goes before the last dot: "a.b.png" with k = 1 gives "a.b_1.png". A name with no
  // dot, or only a leading one, takes it at the end: ".png" gives ".png_1".
  const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, stem) + "_" + std::to_string(k) + name.substr(stem);
}

std::string FolderOf(const std::string& path) {
#if defined(_WIN32)
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.find_last_of('/');
#endif
  // The separator stays on, so folder + name is a whole path; "x.fbx" gives an empty folder and
  // the image path stays relative.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FitsTheHost(const std::string& path) {
  std::string cp932;
  // The limit counts bytes after conversion, not the UTF-8 length.
  return platform::Utf8ToCodePage(platform::kCodePage932, path, cp932) &&
         cp932.size() <= input::SceneFile::kTexturePathCapacity;
}

}  // namespace

ImageFiles::~ImageFiles() {
  if (!kept_) Remove();
}

bool ImageFiles::Place(const std::vector<ImageToWrite>& images, const std::string& outputUtf8, input::HostScene& scene,
                       std::vector<std::string>& notes, std::string& error) {
  const std::string folder = FolderOf(outputUtf8);
  for (const ImageToWrite& image : images) {
    const bool hasMaterial = image.material >= 0 && static_cast<size_t>(image.material) < scene.materials.size();
    const std::string what =
        hasMaterial ? "the image of material \"" + scene.materials[static_cast<size_t>(image.material)].name + "\""
                    : "image " + image.name;
    // An image that does not fit is no failure: it is noted and skipped, and its material loses
    // its texture rather than naming a file that was not written.
    if (!FitsTheHost(folder + image.name)) {
      notes.push_back(what + ": its path " + folder + image.name +
                      " does not fit the host (code page 932, at most 259 bytes); no texture");
      if (hasMaterial) scene.materials[static_cast<size_t>(image.material)].texture.clear();
      continue;
    }
    // Room first: an image this run created is on the list before anything
    // can fail (out of memory too), so that Remove always takes it back.
    placed_.reserve(placed_.size() + 1);
    PlacedImage placed;
    if (!PlaceOne(image, folder, true, placed, error)) {
      // Also takes back images placed by earlier calls on this object, since they share the list.
      Remove();
      return false;
    }
    placed_.push_back(std::move(placed));
    const PlacedImage& here = placed_.back();
    if (here.path != folder + image.name)
      notes.push_back(what + ": " + folder + image.name + " is another file; written as " + here.path);
    if (hasMaterial) scene.materials[static_cast<size_t>(image.material)].texture = here.path;
  }
  return true;
}

bool ImageFiles::PlaceBeside(const std::vector<ImageToWrite>& images, const std::string& outputUtf8,
                             std::vector<std::string>& notes, std::string& error) {
  const std::string folder = FolderOf(outputUtf8);
  for (const ImageToWrite& image : images) {
    // Room first, as in Place.
    placed_.reserve(placed_.size() + 1);
    PlacedImage placed;
    // With hostPaths false the code page and length limits do not apply to these names.
    if (!PlaceOne(image, folder, false, placed, error)) {
      Remove();
      return false;
    }
    placed_.push_back(std::move(placed));
    if (placed_.back().path != folder + image.name)
      notes.push_back((image.what.empty() ? "image " + image.name : image.what) + ": " + folder + image.name +
                      " is another file; written as " + placed_.back().path);
  }
  return true;
}

bool ImageFiles::PlaceOne(const ImageToWrite& image, const std::string& folder, bool hostPaths, PlacedImage& placed,
                          std::string& error) {
  // Paths already in the list are passed over even when the bytes match, so two images named
  // "skin.png" become "skin.png" and "skin_1.png".
  std::set<std::string> taken;
  for (const PlacedImage& p : placed_) taken.insert(p.path);
  std::string temporary, reason;
  // Whatever ends this function, an uncommitted temporary file goes.
  struct Discard {
    std::string& path;
    ~Discard() {
      if (!path.empty()) platform::DiscardTemporary(path);
    }
  } discard{temporary};
  for (int k = 0; k <= kMaxNameTries; ++k) {
    const std::string candidate = folder + Variant(image.name, k);
    if (taken.count(candidate) || (hostPaths && !FitsTheHost(candidate))) continue;
    if (platform::PathExists(candidate)) {
      if (!HoldsBytes(candidate, image.bytes)) continue;
      placed = {candidate, false};
      return true;
    }
    // Later candidates reuse the temporary file, so the bytes are written at most once per image,
    // and not at all when a matching file is found first.
    if (temporary.empty()) {
      // Written once, on the device before it gets its name.
      std::FILE* file = platform::CreateTemporaryBeside(candidate, false, temporary, reason);
      if (!file) {
        error = candidate + ": cannot be written (" + reason + ")";
        return false;
      }
      errno = 0;
      bool written = platform::FileWrite(file, image.bytes.data(), image.bytes.size()) == image.bytes.size() &&
                     platform::FileSync(file);
      // FileClose stands first so that the file is closed even after a failed write; a failing
      // close also counts as a failed write.
      written = platform::FileClose(file) && written;
      if (!written) {
        const std::string why = platform::LastFileErrorText();
        error = candidate + ": cannot be written (" + (why.empty() ? std::string("write error") : why) + ")";
        return false;
      }
    }
    // Taken back if the process is interrupted before the export is done.
    // Its record is made first: once the file stands, nothing may fail
    // before the caller knows of it.
    PlacedImage created{candidate, true};
    if (platform::CommitNewFile(temporary, candidate, reason)) {
      // Emptied so that Discard has nothing left to remove.
      temporary.clear();
      placed = std::move(created);
      return true;
    }
    // Another writer got there first: the same image is as good as ours.
    if (!platform::PathExists(candidate)) {
      // The commit failed though the name is still free, so this is no clash of names and the loop
      // stops here.
      error = candidate + ": cannot be written (" + reason + ")";
      return false;
    }
    if (HoldsBytes(candidate, image.bytes)) {
      placed = {candidate, false};
      return true;
    }
  }
  error =
      folder + image.name + ": no free name for the image (" + std::to_string(kMaxNameTries) + " variants are taken)";
  return false;
}

void ImageFiles::Remove() {
  for (const PlacedImage& p : placed_) {
    if (!p.created) continue;
    platform::RemoveFile(p.path);
    platform::ForgetOnInterrupt(p.path);
  }
  // An emptied list makes a second Remove, such as the destructor's after a failed Place, do
  // nothing.
  placed_.clear();
}

// Call this after the last placement: the list is not emptied, so a later Place that fails would
// still remove the files kept here.
void ImageFiles::Keep() {
  for (const PlacedImage& p : placed_)
    if (p.created) platform::ForgetOnInterrupt(p.path);
  kept_ = true;
}

}  // namespace rigloft::tools
