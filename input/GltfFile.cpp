/*
 * Recognises glTF content and turns it into a SceneImport, reporting failures as a message that
 * starts with the display path. Parse reads the content into a local Document, from which a
 * Converter fills a local SceneImport. The caller's result is assigned only after both steps and
 * the final file check succeed.
 */
#include "input/GltfFile.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include "input/GltfConvert.h"
#include "input/JsonCursor.h"
#include "platform/Platform.h"

namespace rigloft::input {

static_assert(GltfFile::kFramesPerSecond == gltf::Converter::kFramesPerSecond, "one frame rate");

namespace {

// 1 glTF, 0 not, -1 undecided (the text ended or broke before a key decided).
int Sniff(std::string_view content) {
  if (content.size() >= 4 && content.compare(0, 4, "glTF") == 0) return 1;
  try {
    JsonCursor c(content);
    const JsonCursor::Value top = c.Next();
    if (top.kind != JsonCursor::Kind::Object) return 0;
    bool first = true;
    std::string_view key;
    while (c.NextMember(first, key)) {
      if (key == "asset") return 1;
      if (key == "format") return 0;
      // Skipping the whole value keeps a nested "asset" or "format" key from deciding.
      c.Skip(c.Next());
    }
    return 0;
  } catch (const JsonFailure&) {
  }
  return -1;
}

}  // namespace

bool GltfFile::IsGltf(std::string_view content) {
  constexpr size_t kHead = 65536;
  const int kind = Sniff(content.substr(0, kHead));
  // A 300-byte broken text gives -1 and is refused here; a 70000-byte one cut inside a long string
  // at 65536 goes on to the full scan.
  if (kind >= 0 || content.size() <= kHead) return kind == 1;
  // The deciding key lies beyond the beginning (a glTF whose buffers come
  // first, embedded).
  return Sniff(content) == 1;
}

bool GltfFile::Parse(std::string_view content, const std::string& displayPath, const std::string& outputUtf8,
                     SceneImport& result, std::string& error, InputFailure* failure) {
  // Also set on success, so it has meaning only when false is returned.
  if (failure) *failure = InputFailure::kBadInput;
  if (content.size() > 0xFFFFFFFFu) {
    error = displayPath + ": larger than 4 GB, which glTF does not allow";
    return false;
  }
  try {
    std::string baseDir = std::filesystem::u8path(displayPath).parent_path().u8string();
    // A bare "hero.gltf" has no parent path, so its folder is the current directory.
    if (baseDir.empty()) baseDir = ".";
    gltf::Document doc;
    gltf::ReadDocument(content, baseDir, doc);
    SceneImport import;
    gltf::Converter(doc, baseDir, outputUtf8, import).Run();
    // Checked after Run, because the conversion may still read buffer bytes from the files.
    if (doc.Changed()) gltf::Fail("a buffer file changed while it was being read");
    result = std::move(import);
    return true;
  } catch (const gltf::Error& e) {
    error = displayPath + ": " + e.message;
  } catch (const std::bad_alloc&) {
    // Must precede the std::exception handler, which would otherwise catch it as bad input.
    error = displayPath + ": out of memory converting the asset";
    if (failure) *failure = InputFailure::kSystem;
  } catch (const platform::ConverterUnavailable& e) {
    error = displayPath + ": " + e.what();
    if (failure) *failure = InputFailure::kSystem;
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (what.size() > 200) what = what.substr(0, 200) + "...";
    error = displayPath + ": not a readable glTF 2.0 asset: " + what;
  }
  return false;
}

}  // namespace rigloft::input
