// Texture transforms, materials, textures and images.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "input/GltfAssetReader.h"

namespace rigloft::input::gltf {

namespace {

namespace fs = std::filesystem;

const char* const kSlotNames[kSlots] = {"baseColorTexture", "metallicRoughnessTexture", "normalTexture",
                                        "occlusionTexture", "emissiveTexture"};

const TextureInfo& InfoOf(const Material& m, int slot) {
  const TextureInfo* infos[kSlots] = {&m.baseColor, &m.metallicRoughness, &m.normal, &m.occlusion, &m.emissive};
  return *infos[slot];
}

// The UV set a reference reads: its own, or its transform's in its place.
int UvSetOf(const TextureInfo& info) {
  return info.transform.present && info.transform.texCoord >= 0 ? info.transform.texCoord : info.texCoord;
}

// KHR_texture_transform's T * R * S, with R turning UVs counter-clockwise
// as seen in UV space (v pointing down the image):
//   u' =  cos r * sx * u + sin r * sy * v + ox
//   v' = -sin r * sx * u + cos r * sy * v + oy
UvMap MapOf(const TextureTransform& t) {
  if (!t.present) return {};
  const double c = std::cos(t.rotation), s = std::sin(t.rotation);
  return {{c * t.scale[0], s * t.scale[1], t.offset[0], -s * t.scale[0], c * t.scale[1], t.offset[1]}};
}

bool SameTransform(const TextureTransform& a, const TextureTransform& b) {
  const UvMap x = MapOf(a), y = MapOf(b);
  return x.m == y.m;
}

bool IsIdentity(const UvMap& map) { return map.m == UvMap{}.m; }

// a after b: (a * b)(uv) = a(b(uv)).
UvMap After(const UvMap& a, const UvMap& b) {
  const auto& p = a.m;
  const auto& q = b.m;
  return {{p[0] * q[0] + p[1] * q[3], p[0] * q[1] + p[1] * q[4], p[0] * q[2] + p[1] * q[5] + p[2],
           p[3] * q[0] + p[4] * q[3], p[3] * q[1] + p[4] * q[4], p[3] * q[2] + p[4] * q[5] + p[5]}};
}

bool Invert(const UvMap& a, UvMap& out) {
  const auto& m = a.m;
  const double det = m[0] * m[4] - m[1] * m[3];
  const double size = std::max({std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[3]), std::fabs(m[4])});
  if (!std::isfinite(det) || size == 0 || std::fabs(det) <= 1e-12 * size * size) return false;
  const double i0 = m[4] / det, i1 = -m[1] / det, i3 = -m[3] / det, i4 = m[0] / det;
  out = {{i0, i1, -(i0 * m[2] + i1 * m[5]), i3, i4, -(i3 * m[2] + i4 * m[5])}};
  return true;
}

// The offset, rotation and scale of a map of T * R * S's form (MapOf);
// false when it has a shear no such transform holds, the parts then the
// nearest.
bool PartsOf(const UvMap& map, UvPlan::Slot& slot) {
  const auto& m = map.m;
  const double sx = std::hypot(m[0], m[3]);
  const double r = sx > 0 ? std::atan2(-m[3], m[0]) : 0;
  const double c = std::cos(r), s = std::sin(r);
  const double sy = m[1] * s + m[4] * c;
  slot.offset = {m[2], m[5]};
  slot.rotation = r;
  slot.scale = {sx, sy};
  const double shear = m[1] * c - m[4] * s;  // what of the second column R * S cannot hold
  return std::fabs(shear) <= 1e-9 * std::max({1.0, std::fabs(sx), std::fabs(sy)});
}

// Characters no file name may hold on the systems the product runs on,
// and names that are devices on Windows.
std::string PlainFileName(const std::string& name) {
  std::string out;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out += (c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", ch)) ? '_' : ch;
  }
  // Trailing dots and spaces vanish on Windows; a leading dot hides the file.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (!out.empty() && out[0] == '.') out[0] = '_';
  // Long names are cut at a character boundary, leaving room for a suffix
  // and an extension within the 255 bytes of a file name.
  constexpr size_t kMaxBytes = 200;
  if (out.size() > kMaxBytes) {
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  std::string stem = out.substr(0, out.find('.'));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = std::find_if(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return stem == d; }) !=
                std::end(kDevices);
  device = device || (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                      stem[3] >= '1' && stem[3] <= '9');
  if (device) out = "_" + out;
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && Lower(s.substr(s.size() - end.size())) == end;
}

std::string MimeOf(const std::string& extension) {
  if (extension == ".png") return "image/png";
  if (extension == ".jpg") return "image/jpeg";
  if (extension == ".webp") return "image/webp";
  if (extension == ".ktx2") return "image/ktx2";
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture transforms
// ---------------------------------------------------------------------------

const UvPlan& AssetReader::PlanOf(size_t material) {
  const auto known = plans_.find(material);
  if (known != plans_.end()) return known->second;
  materialUsed_[material] = 1;
  return plans_.emplace(material, MakePlan(material)).first->second;
}

// Per UV set the material's references read: where they agree, their
// transform is the UVs' and they keep none; where they differ, the base
// colour's (else the first's) is the UVs', and each other keeps what takes
// those UVs to its own.
UvPlan AssetReader::MakePlan(size_t index) {
  const Material& material = doc_.materials[index];
  UvPlan plan;
  std::map<int, std::vector<int>> bySet;
  for (int slot = 0; slot < kSlots; ++slot) {
    const TextureInfo& info = InfoOf(material, slot);
    if (info.index < 0) continue;
    plan.slots[static_cast<size_t>(slot)].uvSet = UvSetOf(info);
    bySet[UvSetOf(info)].push_back(slot);
  }
  for (const auto& [set, slots] : bySet) {
    const TextureTransform& first = InfoOf(material, slots[0]).transform;
    const bool agree = std::all_of(slots.begin(), slots.end(),
                                   [&](int s) { return SameTransform(InfoOf(material, s).transform, first); });
    if (agree) {
      if (!IsIdentity(MapOf(first))) plan.applied[set] = MapOf(first);
      continue;
    }
    SplitTransforms(index, set, slots, plan);
  }
  return plan;
}

// Where a material's references on one UV set want different transforms,
// the first's (the base colour's where it is there) goes into the UVs and
// each other keeps what takes those UVs to its own. Where the first's
// cannot be undone (it scales to nothing) or what is left is too large for
// a number, the UVs stay as stored and each keeps its own.
void AssetReader::SplitTransforms(size_t index, int set, const std::vector<int>& slots, UvPlan& plan) {
  const Material& material = doc_.materials[index];
  const int chosen = slots[0];
  const UvMap applied = MapOf(InfoOf(material, chosen).transform);
  UvMap undo;
  bool split = Invert(applied, undo), exact = true;
  std::array<UvPlan::Slot, kSlots> kept = plan.slots;
  for (size_t i = 1; i < slots.size() && split; ++i) {
    UvPlan::Slot& slot = kept[static_cast<size_t>(slots[i])];
    exact = PartsOf(After(MapOf(InfoOf(material, slots[i]).transform), undo), slot) && exact;
    split = std::isfinite(slot.offset[0]) && std::isfinite(slot.offset[1]) && std::isfinite(slot.rotation) &&
            std::isfinite(slot.scale[0]) && std::isfinite(slot.scale[1]);
  }
  std::string others;
  for (size_t i = 1; i < slots.size(); ++i) others += (i > 1 ? ", " : "") + std::string(kSlotNames[slots[i]]);
  const std::string what = Object("materials", index, material.name) + ": its textures on TEXCOORD_" +
                           std::to_string(set) + " have different transforms";
  if (split) {
    plan.applied[set] = applied;
    plan.slots = kept;
    const bool one = slots.size() == 2;
    out_.notes.push_back(what + "; the UVs take " + kSlotNames[chosen] + "'s, and " + others +
                         (one ? " keeps its own" : " keep their own") + " relative to it" +
                         (exact ? "" : " (nearly: a shear is lost)"));
    return;
  }
  for (const int s : slots) {
    const TextureTransform& t = InfoOf(material, s).transform;
    UvPlan::Slot& slot = plan.slots[static_cast<size_t>(s)];
    if (!t.present) continue;
    slot.offset = {t.offset[0], t.offset[1]};
    slot.rotation = t.rotation;
    slot.scale = {t.scale[0], t.scale[1]};
  }
  out_.notes.push_back(what + ", and " + kSlotNames[chosen] +
                       "'s cannot be undone; the UVs stay as stored and each texture keeps its own");
}

// ---------------------------------------------------------------------------
// Materials and textures
// ---------------------------------------------------------------------------

void AssetReader::Materials() {
  for (size_t i = 0; i < doc_.materials.size(); ++i) {
    const Material& g = doc_.materials[i];
    const std::string what = Object("materials", i, g.name);
    AssetMaterial m;
    m.name = g.name;
    if (g.baseColorFactor.size() == 4)
      std::copy(g.baseColorFactor.begin(), g.baseColorFactor.end(), m.baseColor.begin());
    m.metallic = g.metallicFactor;
    m.roughness = g.roughnessFactor;
    if (g.emissiveFactor.size() == 3)
      for (size_t c = 0; c < 3; ++c) m.emissive[c] = g.emissiveFactor[c] * g.emissiveStrength;
    for (double e : m.emissive)
      if (!std::isfinite(e)) Fail(what + ".emissiveFactor: times its emissive strength, not a finite number");
    const std::string pbr = what + ".pbrMetallicRoughness.";
    m.baseColorTexture = RefOf(i, kBaseColorSlot, g.baseColor, pbr + kSlotNames[kBaseColorSlot]);
    m.metallicRoughnessTexture =
        RefOf(i, kMetallicRoughnessSlot, g.metallicRoughness, pbr + kSlotNames[kMetallicRoughnessSlot]);
    m.normalTexture = RefOf(i, kNormalSlot, g.normal, what + "." + kSlotNames[kNormalSlot]);
    m.occlusionTexture = RefOf(i, kOcclusionSlot, g.occlusion, what + "." + kSlotNames[kOcclusionSlot]);
    m.emissiveTexture = RefOf(i, kEmissiveSlot, g.emissive, what + "." + kSlotNames[kEmissiveSlot]);
    if (g.alphaMode == "MASK") m.alpha = AssetMaterial::Alpha::kMask;
    else if (g.alphaMode == "BLEND") m.alpha = AssetMaterial::Alpha::kBlend;
    else if (g.alphaMode != "OPAQUE")
      Fail(what + ".alphaMode: " + Quoted(g.alphaMode) + " is none of OPAQUE, MASK and BLEND");
    m.alphaCutoff = g.alphaCutoff;
    m.doubleSided = g.doubleSided;
    m.unlit = g.unlit;
    out_.materials.push_back(std::move(m));
  }
  for (size_t i = 0; i < doc_.textures.size(); ++i) {
    const Texture& g = doc_.textures[i];
    const std::string what = Object("textures", i, g.name);
    AssetTexture t;
    t.name = g.name;
    if (g.source >= 0 && static_cast<size_t>(g.source) >= doc_.images.size())
      Fail(what + ".source: image " + std::to_string(g.source) + " does not exist (" +
           std::to_string(doc_.images.size()) + " images)");
    if (g.source < 0) out_.notes.push_back(what + ": has no image this reader reads");
    t.image = g.source;
    if (g.sampler >= 0) {
      if (static_cast<size_t>(g.sampler) >= doc_.samplers.size())
        Fail(what + ".sampler: sampler " + std::to_string(g.sampler) + " does not exist (" +
             std::to_string(doc_.samplers.size()) + " samplers)");
      const Sampler& s = doc_.samplers[static_cast<size_t>(g.sampler)];
      t.repeatU = s.wrapS != kClampToEdge;
      t.repeatV = s.wrapT != kClampToEdge;
    }
    out_.textures.push_back(std::move(t));
  }
}

// A material's reference: its texture, the UV set it reads, and the
// transform it keeps: none where its transform went into the UVs, its own
// where no primitive read uses the material (its UVs took nothing).
AssetTextureRef AssetReader::RefOf(size_t material, TextureSlot slot, const TextureInfo& info,
                                   const std::string& where) {
  AssetTextureRef ref;
  if (info.index < 0) return ref;
  if (static_cast<size_t>(info.index) >= doc_.textures.size())
    Fail(where + ": texture " + std::to_string(info.index) + " does not exist (" +
         std::to_string(doc_.textures.size()) + " textures)");
  ref.texture = info.index;
  ref.strength = info.scale;
  UvPlan::Slot kept;
  if (materialUsed_[material]) {
    kept = plans_.at(material).slots[slot];
  } else {
    kept.uvSet = UvSetOf(info);
    if (info.transform.present) {
      const TextureTransform& t = info.transform;
      kept.offset = {t.offset[0], t.offset[1]};
      kept.rotation = t.rotation;
      kept.scale = {t.scale[0], t.scale[1]};
    }
  }
  ref.uvSet = kept.uvSet;
  ref.offset = kept.offset;
  ref.rotation = kept.rotation;
  ref.scale = kept.scale;
  return ref;
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

void AssetReader::Images() {
  for (size_t i = 0; i < doc_.images.size(); ++i) ImageOf(i);
}

// An image: a file beside the asset (its path from the current directory,
// as the asset's folder was reached), or bytes the asset embeds in a buffer
// view or a data URI, with a file name to be written as.
void AssetReader::ImageOf(size_t i) {
  const Image& g = doc_.images[i];
  const std::string what = Object("images", i, g.name);
  AssetImage image;
  image.name = g.name;
  image.mimeType = g.mimeType;
  if (g.bufferView >= 0) {
    size_t length = 0;
    const unsigned char* data = accessors_.View(g.bufferView, length, what);
    budget_.Charge(length, 1, what);
    image.bytes.assign(reinterpret_cast<const char*>(data), length);
  } else if (g.uri.compare(0, 5, "data:") == 0) {
    std::string mime;
    if (!DecodeDataUri(g.uri, image.bytes, &mime)) Fail(what + ".uri: a data URI that is not base64: " + Quoted(g.uri));
    if (image.mimeType.empty()) image.mimeType = mime;
  } else if (g.uri.empty()) {
    Fail(what + ": has neither a uri nor a bufferView");
  } else if (HasScheme(g.uri)) {
    out_.notes.push_back(what + ": " + Quoted(g.uri) + " is not a file; the image is left out");
  } else {
    const std::string decoded = DecodeUri(g.uri);
    if (decoded.find('\0') != std::string::npos) Fail(what + ".uri: " + Quoted(g.uri) + " is no file name");
    image.path = (fs::u8path(baseDir_) / fs::u8path(decoded)).lexically_normal().u8string();
  }
  if (g.bufferView >= 0 || g.uri.compare(0, 5, "data:") == 0) {
    const std::string extension = ImageExtension(image.bytes, image.mimeType);
    if (image.mimeType.empty()) image.mimeType = MimeOf(extension);
    image.fileName = FileNameOf(i, extension);
  }
  out_.images.push_back(std::move(image));
}

// The image's name, else its first named texture's, else "image<N>": a
// plain file name (nothing that names a folder or a device), with the
// extension of its kind, unique within the asset however the file system
// folds case.
std::string AssetReader::FileNameOf(size_t i, const std::string& extension) {
  std::vector<std::string> candidates = {doc_.images[i].name};
  for (const Texture& t : doc_.textures)
    if (t.source == static_cast<int>(i) && !t.name.empty()) {
      candidates.push_back(t.name);
      break;
    }
  std::string stem;
  for (const std::string& c : candidates)
    if (stem.empty()) stem = PlainFileName(c);
  if (stem.empty()) stem = "image" + std::to_string(i);
  // A name that already ends in its kind's extension keeps it.
  const bool named = EndsWith(stem, extension) || (extension == ".jpg" && EndsWith(stem, ".jpeg"));
  std::string ext = extension;
  if (named) {
    ext = stem.substr(stem.rfind('.'));
    stem.resize(stem.rfind('.'));
  }
  for (size_t k = 0;; ++k) {
    const std::string name = stem + (k ? "_" + std::to_string(k) : "") + ext;
    if (fileNames_.insert(Lower(name)).second) return name;
  }
}

}  // namespace rigloft::input::gltf
