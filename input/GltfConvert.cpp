/*
 * Drives the conversion of a parsed glTF document into the host scene and holds the steps that
 * frame it. Run calls the steps in a fixed order over shared member arrays: Nodes comes first and
 * fills the parents, the parent-first order and the rest transforms, and CheckFinite comes last,
 * over the bones, vertices and keys then in out_.scene. InputFiles lists the paths the asset
 * refers to, and FitHostText shortens names to what the host can hold. A document that breaks a
 * rule ends the run through Fail, which throws.
 */
#include "input/GltfConvert.h"

#include <algorithm>
#include <cmath>

#include "input/SceneFile.h"
#include "platform/Platform.h"

namespace rigloft::input::gltf {

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

std::string FitHostText(const std::string& utf8, size_t capacity, const std::string& what,
                        std::vector<std::string>& notes) {
  std::string cp932;
  // A text that converts whole, fits and holds no NUL is returned as it is, without a note.
  // Whatever fails one of these tests is rebuilt character by character below.
  if (platform::Utf8ToCodePage(platform::kCodePage932, utf8, cp932) && cp932.size() <= capacity &&
      cp932.find('\0') == std::string::npos)
    return utf8;
  std::string out;
  size_t bytes = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the UTF-8 sequence: 0xE3, for instance, starts one of 3
    // bytes. The clamp after it keeps a sequence cut off at the end of the text within bounds.
    size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, utf8.size() - i);
    std::string ch = utf8.substr(i, n), converted;
    i += n;
    if (ch == std::string(1, '\0') || !platform::Utf8ToCodePage(platform::kCodePage932, ch, converted) ||
        converted.empty()) {
      ch = "_";
      converted = "_";
    }
    // The budget counts code page 932 bytes while out collects UTF-8. With capacity 3 and two
    // characters of 2 bytes each, the first brings bytes to 2 and the second would make 4, so one
    // whole character is kept.
    if (bytes + converted.size() > capacity) break;
    bytes += converted.size();
    out += ch;
  }
  notes.push_back(what + ": the name " + Quoted(utf8) + " becomes " + Quoted(out) +
                  " (the host holds names of at most " + std::to_string(capacity) + " bytes in code page 932)");
  return out;
}

// ---------------------------------------------------------------------------
// The node tree and the run
// ---------------------------------------------------------------------------

void Converter::Run() {
  Nodes();
  InputFiles();
  Materials();
  Bones();
  Meshes();
  Tails();
  Animations();
  CheckFinite();
}

// The files besides the asset that it reads (its external buffers) or names
// (its external images, used or not): none of them may be written over.
void Converter::InputFiles() {
  for (const Document::FileName& file : m_.fileNames) out_.inputFiles.push_back({file.path, file.what});
  for (size_t i = 0; i < m_.images.size(); ++i) {
    const Image& image = m_.images[i];
    // An image stored in a buffer view or a data URI has no file of its own to protect.
    if (image.bufferView >= 0 || image.uri.empty() || image.uri.compare(0, 5, "data:") == 0) continue;
    out_.inputFiles.push_back({ExternalImagePath(image.uri), Object("images", i, image.name)});
  }
}

// Parents, an order with parents first (depth first from the roots), and
// every node's rest transform.
void Converter::Nodes() {
  const size_t count = m_.nodes.size();
  parent_.assign(count, -1);
  for (size_t n = 0; n < count; ++n)
    for (int child : m_.nodes[n].children) {
      // The document reader checks just that an index is a non-negative int; whether the node
      // exists is decided here, before the index is used.
      if (child < 0 || static_cast<size_t>(child) >= count)
        Fail(NodeName(n) + ".children: node " + std::to_string(child) + " does not exist (" + std::to_string(count) +
             " nodes)");
      const size_t c = static_cast<size_t>(child);
      // Also catches a child listed twice by the same parent, since parent_ is set by then. With
      // one parent at most, a node is pushed at most once in the walk below.
      if (parent_[c] >= 0)
        Fail(NodeName(c) + ": is a child of both " + NodeName(static_cast<size_t>(parent_[c])) + " and " + NodeName(n));
      parent_[c] = static_cast<int>(n);
    }
  order_.clear();
  order_.reserve(count);
  std::vector<int> stack;
  for (size_t root = 0; root < count; ++root) {
    if (parent_[root] >= 0) continue;
    stack.push_back(static_cast<int>(root));
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      order_.push_back(n);
      const auto& children = m_.nodes[static_cast<size_t>(n)].children;
      // Pushed in reverse so that the first child is popped first: root 0 with children 1 and 2
      // gives the order 0, 1, 2.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  // Nodes on a cycle each have a parent, so no root leads to them or to what hangs below them:
  // with 0 and 1 as each other's child, order_ stays empty although count is 2.
  if (order_.size() != count) {
    std::vector<char> reached(count, 0);
    for (int n : order_) reached[static_cast<size_t>(n)] = 1;
    for (size_t n = 0; n < count; ++n)
      if (!reached[n]) Fail(NodeName(n) + ": its parents form a cycle");
  }

  restT_.assign(count, {0, 0, 0});
  restR_.assign(count, Quaternion{});
  restS_.assign(count, {1, 1, 1});
  restLocal_.assign(count, Mat4{});
  for (size_t n = 0; n < count; ++n) {
    const Node& node = m_.nodes[n];
    // A matrix takes precedence over translation, rotation and scale, which are then not read. The
    // given matrix is kept as the local transform instead of being composed again from its
    // decomposed parts.
    if (node.matrix.size() == 16) {
      Mat4 local;
      for (int i = 0; i < 16; ++i) local.m[i] = node.matrix[static_cast<size_t>(i)];
      if (!IsAffine(local)) Fail(NodeName(n) + ".matrix: not an affine transform");
      bool exact;
      Decompose(local, restT_[n], restR_[n], restS_[n], exact);
      restLocal_[n] = local;
      continue;
    }
    if (node.translation.size() == 3) restT_[n] = {node.translation[0], node.translation[1], node.translation[2]};
    if (node.rotation.size() == 4) {
      const Quaternion q{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
      // Rotations are brought to unit length, so (0, 0, 0, 2) becomes (0, 0, 0, 1). A length near
      // zero has no direction to keep and is refused before the division.
      const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
      if (!std::isfinite(len) || len < 1e-6) Fail(NodeName(n) + ".rotation: not a rotation quaternion");
      restR_[n] = {q.x / len, q.y / len, q.z / len, q.w / len};
    }
    if (node.scale.size() == 3) restS_[n] = {node.scale[0], node.scale[1], node.scale[2]};
    for (double v : restT_[n])
      if (!std::isfinite(v)) Fail(NodeName(n) + ".translation: not a finite number");
    for (double v : restS_[n])
      if (!std::isfinite(v)) Fail(NodeName(n) + ".scale: not a finite number");
    restLocal_[n] = Compose(restT_[n], restR_[n], restS_[n]);
  }
}

// Numbers far from the model's scale (a translation near 1e300) overflow the
// host's single precision: refused, naming what holds them, rather than
// written as infinities.
void Converter::CheckFinite() const {
  const auto finite = [](const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); };
  const auto& scene = out_.scene;
  for (size_t b = 0; b < scene.bones.size(); ++b)
    if (!finite(scene.bones[b].head) || !finite(scene.bones[b].tail))
      Fail(NodeName(static_cast<size_t>(boneNode_[b])) +
           ": its bind position is not a finite number in single precision");
  for (size_t o = 0; o < scene.objects.size(); ++o)
    for (const Vec3& v : scene.objects[o].vertices)
      if (!finite(v))
        Fail(NodeName(static_cast<size_t>(objectNode_[o])) +
             ": a vertex position is not a finite number in single precision");
  for (const SceneAnimation& animation : scene.animations) {
    const std::string what = Object("animations", static_cast<size_t>(animation.set),
                                    m_.animations[static_cast<size_t>(animation.set)].name);
    for (size_t b = 0; b < animation.tracks.size(); ++b) {
      // Tracks run parallel to the scene's bones, so track b belongs to the node boneNode_[b],
      // which the message names.
      const SceneTrack& track = animation.tracks[b];
      const auto bad = [&](int frame) {
        Fail(what + ": " + NodeName(static_cast<size_t>(boneNode_[b])) + " at frame " + std::to_string(frame) +
             ": its pose is not a finite number in single precision");
      };
      for (const ScenePositionKey& k : track.position)
        if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.z)) bad(k.frame);
      for (const SceneRotationKey& k : track.rotation)
        if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.z) || !std::isfinite(k.w)) bad(k.frame);
    }
  }
}

}  // namespace rigloft::input::gltf
