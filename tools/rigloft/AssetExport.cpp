#include "tools/rigloft/AssetExport.h"

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "convert/asset/AssetConversion.h"
#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "input/InputFile.h"
#include "platform/Platform.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "stream/KFbx.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/ImageFiles.h"

namespace rigloft::tools {

namespace {

namespace fs = std::filesystem;

// The manager with the scene, the exporter and its options of one export,
// released
// whatever ends it (the exporter first, then the scene with everything
// attached to it, then whatever the manager still holds).
class ExportSession {
 public:
  ExportSession() : manager_(KFbxSdkManager::CreateManager()) {
    if (!manager_) throw std::bad_alloc();
    // A constructor that throws runs no destructor: what it made goes here.
    try {
      RegisterFbxIOClasses(*manager_);
      scene_ = manager_->CreateObject<KFbxScene>("");
      exporter_ = manager_->CreateObject<KFbxExporter>("");
      options_ = manager_->CreateObject<KFbxStreamOptionsFbxWriter>("");
      // The asset's names as it gives them, unique only where the file
      // ties objects by name.
      if (options_) options_->SetBool("EXACT NAMES", true);
    } catch (...) {
      Release();
      throw;
    }
  }
  ~ExportSession() { Release(); }
  ExportSession(const ExportSession&) = delete;
  ExportSession& operator=(const ExportSession&) = delete;

  bool Ready() const { return scene_ && exporter_ && options_; }
  KFbxSdkManager& Manager() { return *manager_; }
  KFbxScene& Scene() { return *scene_; }
  KFbxExporter& Exporter() { return *exporter_; }
  KFbxStreamOptionsFbxWriter& Options() { return *options_; }

 private:
  // Releasing never throws: an object that cannot be taken apart for want
  // of memory stays with the manager, which destroys everything it holds.
  void Release() {
    try {
      if (exporter_) exporter_->DestroyObject(false);
      if (options_) options_->DestroyObject(false);
      if (scene_) scene_->DestroyObject(true);
    } catch (...) {
    }
    exporter_ = nullptr;
    options_ = nullptr;
    scene_ = nullptr;
    manager_->DestroyManager();
  }

  KFbxSdkManager* manager_;
  KFbxScene* scene_ = nullptr;
  KFbxExporter* exporter_ = nullptr;
  KFbxStreamOptionsFbxWriter* options_ = nullptr;
};

// The clock and the processor count the request pins, for the scope of
// the export.
class ScopedPins {
 public:
  explicit ScopedPins(const AssetExportRequest& request) {
    clockPinned_ = !request.clock.empty() && platform::ParseLocalTime(request.clock, clock_);
    if (clockPinned_) platform::PinClock(&clock_);
    if (request.processors != 0) platform::PinProcessorCount(processorsPinned_ = request.processors);
  }
  ~ScopedPins() {
    if (clockPinned_) platform::PinClock(nullptr);
    if (processorsPinned_ != 0) platform::PinProcessorCount(0);
  }
  ScopedPins(const ScopedPins&) = delete;
  ScopedPins& operator=(const ScopedPins&) = delete;

 private:
  platform::LocalTime clock_;
  bool clockPinned_ = false;
  unsigned processorsPinned_ = 0;
};

// An output that is one of the asset's own files is refused.
int CheckOutput(const input::AssetScene& asset, const std::string& inputPath, const std::string& written,
                std::ostream& err) {
  for (const input::AssetInputFile& file : asset.inputFiles) {
    if (!platform::SameFile(file.path, written)) continue;
    err << "rigloft export: the output " << written << " is " << file.path << ", " << file.what << " of the input "
        << inputPath << "\n";
    return kExitUsage;
  }
  return kExitSuccess;
}

// The file name of a path, without its folders.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where each image the file uses is: written beside the output (false, err
// told, when one cannot be), or with embed inside the file. External images
// are copied beside it too: readers that look for a map only beside the
// file (three.js, a game engine's project folder) find it there, and the
// file and its maps move together. One that cannot be read stays referred
// to where the asset names it, with a note.
// external holds the external images' bytes for as long as sources point
// into it.
bool PlaceImages(const input::AssetScene& asset, const std::string& written, bool embed, ImageFiles& files,
                 std::vector<AssetImageSource>& sources, std::vector<std::string>& external, std::ostream& err) {
#if defined(_WIN32)
  const size_t slash = written.find_last_of("/\\");
#else
  const size_t slash = written.find_last_of('/');
#endif
  const std::string folder = slash == std::string::npos ? std::string() : written.substr(0, slash + 1);
  const std::vector<bool> used = AssetImagesInUse(asset);
  sources.assign(asset.images.size(), AssetImageSource{});
  std::vector<ImageToWrite> embedded;
  std::vector<size_t> embeddedIndex;
  external.assign(asset.images.size(), std::string());  // never resized below: sources point into it
  for (size_t i = 0; i < asset.images.size(); ++i) {
    const input::AssetImage& image = asset.images[i];
    if (!used[i]) continue;
    const std::string what =
        image.name.empty() ? "images[" + std::to_string(i) + "]" : "image \"" + image.name + "\"";
    const std::string* bytes = &image.bytes;
    std::string fileName = image.fileName;
    if (!image.path.empty()) {
      input::InputFile file;
      std::string problem;
      if (!file.Open(image.path, false, problem)) {
        err << "rigloft export: note: " << what << ": " << problem << "; the file refers to it where the asset does\n";
        sources[i].path = image.path;
        continue;
      }
      external[i].assign(file.Bytes().data(), file.Bytes().size());
      bytes = &external[i];
      fileName = BaseName(image.path);
    }
    if (bytes->empty()) continue;
    if (embed) {
      sources[i] = {folder + fileName, bytes};
    } else {
      embedded.push_back({fileName, *bytes, -1, what});
      embeddedIndex.push_back(i);
    }
  }
  std::vector<std::string> notes;
  std::string error;
  const bool placed = files.PlaceBeside(embedded, written, notes, error);
  for (const std::string& note : notes) err << "rigloft export: note: " << note << "\n";
  if (!placed) {
    err << "rigloft export: " << error << "\n";
    return false;
  }
  for (size_t k = 0; k < embeddedIndex.size(); ++k) sources[embeddedIndex[k]].path = files.Placed()[k].path;
  return true;
}

void PrintNotes(const std::vector<std::string>& notes, const std::string& inputPath, std::ostream& err) {
  for (const std::string& note : notes) err << "rigloft export: " << inputPath << ": note: " << note << "\n";
}

}  // namespace

int ExportAsset(const input::AssetScene& asset, const std::string& inputPath, const std::string& outputUtf8,
                const AssetExportRequest& request, std::ostream& out, std::ostream& err) {
  const std::string written = KFbx::OutputPathFor(outputUtf8);
  if (const int status = CheckOutput(asset, inputPath, written, err); status != kExitSuccess) return status;
  PrintNotes(asset.notes, inputPath, err);
  if (!AssetHasContent(asset)) {
    err << "rigloft export: " << inputPath
        << ": nothing to write: the asset has no mesh with a triangle and no animation; no file was written\n";
    return kExitFailed;
  }

  AssetConversionOptions options;
  options.format = request.format;
  options.bake = request.bake;
  options.normals = request.normals;
  options.outputPath = written;
  ImageFiles images;  // taken back unless the export succeeds
  std::vector<std::string> externalImages;
  if (!PlaceImages(asset, written, request.embedTextures, images, options.images, externalImages, err))
    return kExitFailed;

  const ScopedPins pins(request);
  ExportSession session;
  if (!session.Ready()) throw std::bad_alloc();
  AssetConversionResult result;
  std::vector<std::string> notes;
  std::string error;
  const bool converted = ConvertAsset(asset, session.Manager(), session.Scene(), options, result, notes, error);
  PrintNotes(notes, inputPath, err);
  if (!converted) {
    err << "rigloft export: " << inputPath << ": " << error << "; no file was written\n";
    return kExitFailed;
  }
  // What a success reports is made before the file is written: once it is,
  // nothing may fail (run out of memory) and call the export failed.
  std::string report;
  for (const PlacedImage& image : images.Placed())
    report += "image: " + image.path + (image.created ? "" : " (already there)") + "\n";
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::u8path(written), ec);
  report += "wrote: " + (ec ? written : absolute.u8string()) + "\n";

  KFbxExporter& exporter = session.Exporter();
  exporter.SelectFormat(request.format);
  bool exported = false;
  {
    ProgressLine line(request.progress, err);
    if (line.Active())
      exporter.SetProgressHook(
          [](const std::string& step, double percent) { ProgressLine::Show(step.c_str(), percent); });
    exported = exporter.Initialize(written.c_str()) && exporter.ExportScene(&session.Scene(), &session.Options());
  }
  if (!exported) {
    const std::string& reason = exporter.LastErrorText();
    err << "rigloft export: the export failed: " << written << (reason.empty() ? "" : ": " + reason) << "\n";
    return kExitFailed;
  }
  images.Keep();
  out << report;
  return kExitSuccess;
}

}  // namespace rigloft::tools
