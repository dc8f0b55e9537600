// Animations: each one's channels on the scene's nodes, with their key
// times and values as stored.
#include <set>
#include <utility>

#include "input/GltfAssetReader.h"

namespace rigloft::input::gltf {

namespace {

// Gives "1 channel" but "0 channels" and "2 channels".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Channels of morph target weights (read by no one yet), of no node, and of
// nodes outside the scene read are dropped, with a note each kind; an
// animation left with no channel is left out.
void AssetReader::Animations() {
  for (size_t a = 0; a < doc_.animations.size(); ++a) {
    const Animation& anim = doc_.animations[a];
    const std::string what = Object("animations", a, anim.name);
    AssetAnimation out;
    out.name = anim.name;
    size_t weights = 0, untargeted = 0, outside = 0;
    // The node and path pairs kept so far in this animation; dropped channels never enter it.
    std::set<std::pair<int, std::string>> moved;
    for (size_t c = 0; c < anim.channels.size(); ++c) {
      const AnimationChannel& gc = anim.channels[c];
      const std::string where = what + ".channels[" + std::to_string(c) + "]";
      // A negative index becomes a huge one in the cast and fails here too. The test comes before
      // any channel is dropped, so even a weights channel must name an existing sampler.
      if (static_cast<size_t>(gc.sampler) >= anim.samplers.size())
        Fail(where + ".sampler: sampler " + std::to_string(gc.sampler) + " does not exist (" +
             std::to_string(anim.samplers.size()) + " samplers)");
      if (gc.path == "weights") {
        ++weights;
        continue;
      }
      if (gc.path != "translation" && gc.path != "rotation" && gc.path != "scale")
        Fail(where + ".target.path: " + Quoted(gc.path) + " is not supported");
      if (gc.node < 0) {
        ++untargeted;
        continue;
      }
      const size_t node = static_cast<size_t>(gc.node);
      if (node >= doc_.nodes.size())
        Fail(where + ".target.node: node " + std::to_string(gc.node) + " does not exist (" +
             std::to_string(doc_.nodes.size()) + " nodes)");
      // sceneNode_ maps a document node to its index in the scene read, negative when the node is
      // not part of it.
      if (sceneNode_[node] < 0) {
        ++outside;
        continue;
      }
      // insert reports false in second when the pair is already there. Two channels for the
      // rotation of one node are refused, while its rotation and its scale may each have one.
      if (!moved.insert({gc.node, gc.path}).second)
        Fail(where + ": the " + gc.path + " of " + NodeName(node) + " is animated by an earlier channel too");
      AssetChannel channel;
      // ChannelOf indexes samplers and sceneNode_ without checks of its own, so it may only be
      // called once the tests above have passed.
      ChannelOf(anim, c, what, channel);
      out.channels.push_back(std::move(channel));
    }
    if (weights)
      out_.notes.push_back(what + ": " + Count(weights, "channel", "channels") +
                           " of morph target weights dropped (morph targets are not read)");
    if (untargeted)
      out_.notes.push_back(what + ": " + Count(untargeted, "channel", "channels") + " of no node skipped");
    if (outside)
      out_.notes.push_back(what + ": " + Count(outside, "channel", "channels") +
                           " of nodes outside the scene read dropped");
    // Also covers an animation that had no channels to begin with. The notes on dropped channels
    // come first and give the reason.
    if (out.channels.empty()) {
      out_.notes.push_back(what + ": moves no node of the scene read; left out");
      continue;
    }
    out_.animations.push_back(std::move(out));
  }
}

// One channel: its node and path, its sampler's interpolation, its key
// times (finite, each after the one before) and values (floats; a rotation
// given as normalized integers is read as the numbers they stand for).
void AssetReader::ChannelOf(const Animation& anim, size_t c, const std::string& what, AssetChannel& out) {
  // Fills out from a channel that Animations has checked. Times and values are each charged to the
  // budget before they are read, and are kept as stored: nothing is sampled to frames here.
  const AnimationChannel& gc = anim.channels[c];
  const AnimationSampler& gs = anim.samplers[static_cast<size_t>(gc.sampler)];
  const std::string sampler = what + ".samplers[" + std::to_string(gc.sampler) + "]";
  // The result names nodes by their index in the scene, not in the document.
  out.node = sceneNode_[static_cast<size_t>(gc.node)];
  const bool rotation = gc.path == "rotation";
  out.path = gc.path == "translation" ? AssetChannel::Path::kTranslation
             : rotation               ? AssetChannel::Path::kRotation
                                      : AssetChannel::Path::kScale;
  if (gs.interpolation == "LINEAR") out.interpolation = AssetChannel::Interpolation::kLinear;
  else if (gs.interpolation == "STEP") out.interpolation = AssetChannel::Interpolation::kStep;
  else if (gs.interpolation == "CUBICSPLINE") out.interpolation = AssetChannel::Interpolation::kCubicSpline;
  else Fail(sampler + ".interpolation: " + Quoted(gs.interpolation) + " is none of LINEAR, STEP and CUBICSPLINE");

  const std::string input = sampler + ".input";
  // Charged at 4 bytes a float before Floats fills the vector. A sampler used by several channels
  // is read, and charged, once for each.
  budget_.Charge(accessors_.Get(gs.input, input).count, 4, accessors_.Named(gs.input, input));
  const size_t keys = accessors_.Floats(gs.input, {kScalar}, false, out.times, input);
  // Starting at 1 makes no comparison for a single key. The negated test refuses equal times as
  // well as falling ones.
  for (size_t k = 1; k < keys; ++k)
    if (!(out.times[k] > out.times[k - 1])) Fail(input + ": key times do not increase (key " + std::to_string(k) + ")");

  const std::string output = sampler + ".output";
  const Accessor& values = accessors_.Get(gs.output, output);
  const int type = rotation ? kVec4 : kVec3;
  // Floats is told below to accept integers for rotations, normalised or not, so plain integers
  // have to be refused here. Translation and scale pass false and are left to Floats.
  if (rotation && values.componentType != kFloat && !values.normalized)
    Fail(accessors_.Named(gs.output, output) + ": component type " + std::to_string(values.componentType) +
         ", not normalized, where rotations are floats or normalized integers");
  // 100 rotations are charged as 100 * 4 * 4 = 1600 bytes, whatever their stored component type,
  // because they are held as floats.
  budget_.Charge(values.count, ComponentCount(type) * 4, accessors_.Named(gs.output, output));
  const size_t count = accessors_.Floats(gs.output, {type}, rotation, out.values, output);
  const size_t perKey = out.interpolation == AssetChannel::Interpolation::kCubicSpline ? 3 : 1;
  // 10 key times need 10 values, or 30 for a cubic spline, whose in-tangents and out-tangents stay
  // in values beside the key values.
  if (count != keys * perKey)
    Fail(output + ": " + std::to_string(count) + " values for " + std::to_string(keys) + " key times" +
         (perKey == 3 ? " (a cubic spline has three a key)" : ""));
}

}  // namespace rigloft::input::gltf
