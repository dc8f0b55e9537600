// The image files an export writes beside its FBX file (the images a glTF
// asset embeds), placed so that nothing the user had is lost:
// - an image never replaces a file: when something else already stands at
//   its name, it takes the first free "<stem>_N<ext>" (a note says so); a
//   file holding the very same bytes is used as it is;
// - each image is written to a temporary file and moved to its name only
//   once complete and on the device, before the export runs;
// - when the export then fails or is cancelled, Remove takes back every file
//   this run created, so a failed run leaves every previous file as it was.
//   Until Keep, an interrupted process (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
//   removes them too.
// The scene's materials get the path of their image as seen from the current
// directory, which is how the plug-in reads a texture path.
#pragma once

#include <string>
#include <vector>

#include "input/HostScene.h"

namespace rigloft::tools {

struct ImageToWrite {
  std::string name;   // the file name wanted, UTF-8, without a folder
  std::string bytes;  // the image file as it is to be written
  int material = -1;  // the scene material whose texture it is (-1: none)
  std::string what;   // how notes name it when it has no material ("image \"Duck\"")
};

struct PlacedImage {
  std::string path;      // where the image is, as its texture path names it
  bool created = false;  // false: a file with the same bytes was there already
};

class ImageFiles {
 public:
  // At most this many "_N" names are tried per image.
  static constexpr int kMaxNameTries = 1000;

  ImageFiles() = default;
  ~ImageFiles();  // Remove(), unless Keep() was called
  ImageFiles(const ImageFiles&) = delete;
  ImageFiles& operator=(const ImageFiles&) = delete;

  // Places every image in the folder of outputUtf8 (the FBX path as the
  // plug-in will be given it) and points its material's texture there. A
  // material whose image's path the host cannot hold (code page 932, 259
  // bytes) loses its texture instead, with a note. False with error naming
  // the image when one cannot be written; nothing of this run is left then.
  bool Place(const std::vector<ImageToWrite>& images, const std::string& outputUtf8, input::HostScene& scene,
             std::vector<std::string>& notes, std::string& error);
  // The same for a file written without the host (any UTF-8 path will do):
  // Placed()[k] is where images[k] went.
  bool PlaceBeside(const std::vector<ImageToWrite>& images, const std::string& outputUtf8,
                   std::vector<std::string>& notes, std::string& error);

  // Removes the files this run created (the export did not succeed).
  void Remove();
  // The export succeeded: the files stay.
  void Keep();

  const std::vector<PlacedImage>& Placed() const { return placed_; }

 private:
  // Writes one image under name or a free variant of it (one the host can
  // hold, with hostPaths); false with error.
  bool PlaceOne(const ImageToWrite& image, const std::string& folder, bool hostPaths, PlacedImage& placed,
                std::string& error);

  std::vector<PlacedImage> placed_;
  bool kept_ = false;
};

}  // namespace rigloft::tools
