// Materials and images.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "input/GltfConvert.h"
#include "input/SceneFile.h"
#include "platform/Platform.h"

namespace rigloft::input::gltf {

namespace {

namespace fs = std::filesystem;

std::string FileNamePart(const std::string& name) {
  std::string out;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out += (c < 0x20 || std::strchr("<>:\"/\\|?*", ch)) ? '_' : ch;
  }
  if (out == "." || out == "..") out = "_";
  return out;
}

}  // namespace

// The texture path of an external image, named as the asset's folder was
// given: relative to the current directory, or absolute. The plug-in reads a
// relative texture path from the current directory (as it does the embedded
// images' paths) and makes the FBX's relative path from the output's folder
// itself; a path relative to the output's folder would be taken from the
// wrong place whenever the output is written elsewhere.
std::string Converter::ExternalImagePath(const std::string& uri) const {
  return (fs::u8path(baseDir_) / fs::u8path(DecodeUri(uri))).lexically_normal().u8string();
}

std::string Converter::TexturePath(const Material& material, size_t index, const std::string& hostName) {
  const int t = material.baseColorTexture;
  if (t < 0) return {};
  const std::string what = Object("materials", index, material.name);
  if (static_cast<size_t>(t) >= m_.textures.size())
    Fail(what + ".pbrMetallicRoughness.baseColorTexture: texture " + std::to_string(t) + " does not exist");
  const int source = m_.textures[static_cast<size_t>(t)].source;
  if (source < 0 || static_cast<size_t>(source) >= m_.images.size()) {
    out_.notes.push_back(what + ": its base colour texture has no image this converter can read; no texture");
    return {};
  }
  const Image& image = m_.images[static_cast<size_t>(source)];
  std::string path;
  SceneImageFile embedded;
  if (image.bufferView < 0 && !image.uri.empty() && image.uri.compare(0, 5, "data:") != 0) {
    path = ExternalImagePath(image.uri);
  } else {
    // Embedded: written beside the output, named after the material.
    std::string bytes, mime = image.mimeType;
    if (image.bufferView >= 0) {
      size_t length = 0;
      const unsigned char* data =
          accessors_.View(image.bufferView, length, Object("images", static_cast<size_t>(source), image.name));
      bytes.assign(reinterpret_cast<const char*>(data), length);
    } else if (!DecodeDataUri(image.uri, bytes, mime.empty() ? &mime : nullptr)) {
      out_.notes.push_back(what +
                           ": its base colour image has neither a file nor bytes this converter can read; "
                           "no texture");
      return {};
    }
    const std::string stem = FileNamePart(hostName), ext = ImageExtension(bytes, mime);
    for (int k = 0;; ++k) {
      path = stem + (k ? "_" + std::to_string(k) : "") + ext;
      if (!imageFiles_.count(path)) break;
    }
    embedded.path = (fs::u8path(output_).parent_path() / fs::u8path(path)).u8string();
    embedded.bytes = std::move(bytes);
    embedded.material = static_cast<int>(out_.scene.materials.size());
  }
  std::string cp932;
  if (!platform::Utf8ToCodePage(platform::kCodePage932, path, cp932) ||
      cp932.size() > SceneFile::kTexturePathCapacity) {
    out_.notes.push_back(what + ": the texture path " + Quoted(path) +
                         " does not fit the host (code page 932, at most 259 bytes); no texture");
    return {};
  }
  if (!embedded.path.empty()) {
    imageFiles_.insert(path);
    out_.images.push_back(std::move(embedded));
  }
  return path;
}

// Shading a user would expect from a metallic-roughness material: unlit is
// constant; a fully rough surface has no highlight (Lambert); otherwise
// Phong, the highlight the stronger and tighter the smoother the surface
// (exponent from the GGX width alpha = roughness^2, 2 / alpha^2 - 2), and
// stronger for metals. The base colour is the diffuse colour itself.
void Converter::Materials() {
  for (size_t i = 0; i < m_.materials.size(); ++i) {
    const Material& g = m_.materials[i];
    SceneMaterial h;
    const std::string what = Object("materials", i, g.name);
    h.name = FitHostText(g.name.empty() ? "material" + std::to_string(i) : g.name, SceneFile::kNameCapacity, what,
                         out_.notes);
    const auto factor = [&](size_t k, double fallback) {
      const double v = k < g.baseColorFactor.size() ? g.baseColorFactor[k] : fallback;
      return static_cast<float>(std::isfinite(v) ? std::min(1.0, std::max(0.0, v)) : fallback);
    };
    h.color = {factor(0, 1), factor(1, 1), factor(2, 1)};
    h.alpha = g.alphaMode == "BLEND" ? factor(3, 1) : 1.0f;
    h.diffuse = 1;
    h.ambient = 0;
    double emission = 0;
    for (double e : g.emissiveFactor)
      if (std::isfinite(e)) emission = std::max(emission, e);
    h.emission = static_cast<float>(std::min(1.0, emission));
    const double roughness = std::isfinite(g.roughnessFactor) ? std::min(1.0, std::max(0.0, g.roughnessFactor)) : 1;
    const double metallic = std::isfinite(g.metallicFactor) ? std::min(1.0, std::max(0.0, g.metallicFactor)) : 0;
    if (g.unlit) {
      h.shader = 1;
    } else if (roughness >= 0.9) {
      h.shader = 2;
      h.specular = 0;
    } else {
      h.shader = 3;
      const double alpha = std::max(roughness * roughness, 0.05);
      h.power = static_cast<float>(std::min(128.0, std::max(2.0, 2 / (alpha * alpha) - 2)));
      h.specular = static_cast<float>((1 - roughness) * (0.5 + 0.5 * metallic));
    }
    h.texture = TexturePath(g, i, h.name);
    out_.scene.materials.push_back(std::move(h));
  }
}

}  // namespace rigloft::input::gltf
