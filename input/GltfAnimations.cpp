// Animations: every glTF animation sampled to bone keys.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "input/GltfConvert.h"
#include "input/SceneFile.h"

namespace rigloft::input::gltf {

namespace {

// One channel with its sampler's data copied in. values holds width floats per element, with one
// element per key, or three per key for a cubic spline. ReadChannels lets a channel through only
// with at least one key time and with times that strictly increase, and Sample relies on both.
struct Channel {
  int node;
  int path;           // 0 translation, 1 rotation, 2 scale
  int interpolation;  // 0 linear, 1 step, 2 cubic spline
  std::vector<float> times, values;
  size_t width;
};

// part picks among the three elements of a cubic spline key and must be 0 for the other
// interpolations, which store one. For a spline of width 3, component 0 of the value (part 1) of
// key 2 is at (2 * 3 + 1) * 3 + 0 = 21.
float Sample1(const Channel& ch, size_t component, size_t key, size_t part) {
  // Cubic spline outputs hold in-tangent, value, out-tangent per key.
  const size_t stride = ch.interpolation == 2 ? 3 : 1;
  return ch.values[(key * stride + part) * ch.width + component];
}

// The channel's value at time t into out (3 or 4 components).
void Sample(const Channel& ch, double t, double* out) {
  const size_t keys = ch.times.size();
  const size_t valuePart = ch.interpolation == 2 ? 1 : 0;
  // upper is the first key later than t, so key upper - 1 is at or before t. With times 0, 0.5 and
  // 1, t = 0.5 gives upper = 2: the segment starts at key 1 with u = 0.
  const size_t upper = static_cast<size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin());
  // Outside the keys the nearest end key holds, and a step channel holds the key at or before t.
  // Past this branch key k + 1 exists, which both kinds of interpolation below read.
  if (upper == 0 || upper == keys || ch.interpolation == 1 || keys == 1) {
    const size_t k = upper == 0 ? 0 : upper - 1;
    for (size_t c = 0; c < ch.width; ++c) out[c] = Sample1(ch, c, k, valuePart);
    return;
  }
  const size_t k = upper - 1;
  const double t0 = ch.times[k], t1 = ch.times[k + 1], span = t1 - t0;
  const double u = span > 0 ? (t - t0) / span : 0;
  if (ch.interpolation == 2) {
    // Cubic Hermite blend of two values and the tangents that face each other: the out-tangent of
    // key k (part 2) and the in-tangent of key k + 1 (part 0). Tangents are per second, hence the
    // factor span. At u = 0.5 the values weigh 0.5 each and the tangents 0.125 and -0.125 times
    // span.
    const double u2 = u * u, u3 = u2 * u;
    for (size_t c = 0; c < ch.width; ++c)
      out[c] = (2 * u3 - 3 * u2 + 1) * Sample1(ch, c, k, 1) + (u3 - 2 * u2 + u) * span * Sample1(ch, c, k, 2) +
               (-2 * u3 + 3 * u2) * Sample1(ch, c, k + 1, 1) + (u3 - u2) * span * Sample1(ch, c, k + 1, 0);
    // Blending the four components separately does not keep a quaternion at unit length, so it is
    // normalised; one of zero length becomes the identity (0, 0, 0, 1).
    if (ch.path == 1) {
      const double n = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
      for (size_t c = 0; c < 4; ++c) out[c] = n > 0 ? out[c] / n : (c == 3 ? 1 : 0);
    }
    return;
  }
  // Linear rotation keys go through Slerp, since a blend by component would leave unit length
  // between the keys.
  if (ch.path == 1) {
    const Quaternion q = Slerp(
        {Sample1(ch, 0, k, 0), Sample1(ch, 1, k, 0), Sample1(ch, 2, k, 0), Sample1(ch, 3, k, 0)},
        {Sample1(ch, 0, k + 1, 0), Sample1(ch, 1, k + 1, 0), Sample1(ch, 2, k + 1, 0), Sample1(ch, 3, k + 1, 0)}, u);
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
    return;
  }
  for (size_t c = 0; c < ch.width; ++c)
    out[c] = Sample1(ch, c, k, 0) + (Sample1(ch, c, k + 1, 0) - Sample1(ch, c, k, 0)) * u;
}

// A track that never moves keeps its first and last key (the last one tells
// a bake where the animation ends).
void ThinStillTracks(std::vector<SceneTrack>& tracks) {
  for (SceneTrack& track : tracks) {
    const auto samePosition = [&](const ScenePositionKey& k) {
      const ScenePositionKey& a = track.position.front();
      return k.x == a.x && k.y == a.y && k.z == a.z;
    };
    const auto sameRotation = [&](const SceneRotationKey& k) {
      const SceneRotationKey& a = track.rotation.front();
      return k.x == a.x && k.y == a.y && k.z == a.z && k.w == a.w;
    };
    // Positions and rotations are thinned apart, so a track may end with 2 position keys and 100
    // rotation keys. The comparison is exact: the smallest movement keeps every key.
    if (track.position.size() > 2 && std::all_of(track.position.begin(), track.position.end(), samePosition)) {
      track.position.erase(track.position.begin() + 1, track.position.end() - 1);
      // StartPose reserved room for every frame; this asks to give back what two keys do not need.
      track.position.shrink_to_fit();
    }
    if (track.rotation.size() > 2 && std::all_of(track.rotation.begin(), track.rotation.end(), sameRotation)) {
      track.rotation.erase(track.rotation.begin() + 1, track.rotation.end() - 1);
      track.rotation.shrink_to_fit();
    }
  }
}

}  // namespace

// One animation as it is sampled: its channels, the frames they span, the
// nodes' pose at the frame, and what changing scale costs.
struct Converter::AnimationBuild {
  std::string what;  // the animation, as messages name it
  SceneAnimation out;
  std::vector<Channel> channels;
  // Start reversed, so that the first channel read sets both through min and max. They stay
  // infinite while there is no channel.
  double first = INFINITY, last = -INFINITY;  // key times, in seconds
  int firstFrame = 0, lastFrame = 0;
  // Counts both ends: frames 3 to 5 make 3.
  size_t frames = 0;
  std::vector<char> animated;  // per node: a channel moves it
  std::vector<Vec3d> T, S;     // per node, at the frame
  std::vector<Quaternion> R;
  std::vector<Mat4> global;                         // per node, at the frame
  // posed is the bone's frame at its head as the asset moves it, and inversePosed serves its
  // children. exported is the same bone rebuilt from the rotations and translations that are
  // keyed, without scale.
  std::vector<Mat4> posed, inversePosed, exported;  // per bone, at the frame
  // Scale that changes over time: the joints that have it, and the largest
  // displacement it causes.
  std::vector<char> scaledJoint;
  // scaledJoints counts the flags set in scaledJoint. worstBone and worstFrame mean something only
  // once worst is above 0.
  size_t scaledJoints = 0, worstBone = 0;
  double worst = 0;
  int worstFrame = 0;
};

void Converter::Animations() {
  for (size_t a = 0; a < m_.animations.size(); ++a) AnimationOf(a);
}

// Samples one animation in steps that build on each other: ReadChannels finds the time span,
// FrameSpan turns it into frames, StartPose sizes the arrays by them, and then each frame is posed
// before its bones are keyed.
void Converter::AnimationOf(size_t index) {
  const Animation& anim = m_.animations[index];
  AnimationBuild build;
  build.what = Object("animations", index, anim.name);
  build.out.name = FitHostText(anim.name.empty() ? "animation" + std::to_string(index) : anim.name,
                               SceneFile::kNameCapacity, build.what, out_.notes);
  build.out.set = static_cast<int>(index);

  ReadChannels(anim, build);
  // Must return before FrameSpan: without channels the first and last times are still infinite.
  if (build.channels.empty()) {
    out_.notes.push_back(build.what + ": no channel that moves a node; the animation holds no keys");
    out_.scene.animations.push_back(std::move(build.out));
    return;
  }
  FrameSpan(build);
  StartPose(build);
  for (int f = build.firstFrame; f <= build.lastFrame; ++f) {
    PoseNodes(build, f);
    // Bones go in index order because KeyBone reads what it stored for the parent in this same
    // frame. A parent must therefore have a lower index than its children.
    for (size_t b = 0; b < out_.scene.bones.size(); ++b) KeyBone(build, b, f);
  }
  ThinStillTracks(build.out.tracks);
  NoteChangingScale(build);
  out_.scene.animations.push_back(std::move(build.out));
}

// Copies each usable channel into build and widens the time span by its keys. A channel without a
// node is skipped with a note; anything else that cannot be sampled stops the conversion through
// Fail. Channels sharing a sampler each get their own copy of its data.
void Converter::ReadChannels(const Animation& anim, AnimationBuild& build) {
  const std::string& what = build.what;
  for (size_t c = 0; c < anim.channels.size(); ++c) {
    const AnimationChannel& gc = anim.channels[c];
    const std::string where = what + ".channels[" + std::to_string(c) + "]";
    // The sign is tested first, since a negative index cast to size_t would turn into a huge one.
    if (gc.sampler < 0 || static_cast<size_t>(gc.sampler) >= anim.samplers.size())
      Fail(where + ".sampler: sampler " + std::to_string(gc.sampler) + " does not exist (" +
           std::to_string(anim.samplers.size()) + " samplers)");
    if (gc.path == "weights") Fail(where + ": morph target weights are not supported");
    if (gc.node < 0) {
      out_.notes.push_back(where + ": targets no node, skipped");
      continue;
    }
    if (static_cast<size_t>(gc.node) >= m_.nodes.size())
      Fail(where + ".target.node: node " + std::to_string(gc.node) + " does not exist (" +
           std::to_string(m_.nodes.size()) + " nodes)");
    Channel ch;
    ch.node = gc.node;
    if (gc.path == "translation") ch.path = 0;
    else if (gc.path == "rotation") ch.path = 1;
    else if (gc.path == "scale") ch.path = 2;
    else Fail(where + ".target.path: " + Quoted(gc.path) + " is not supported");
    const AnimationSampler& gs = anim.samplers[static_cast<size_t>(gc.sampler)];
    const std::string sampler = what + ".samplers[" + std::to_string(gc.sampler) + "]";
    // A missing interpolation means linear, the glTF default.
    if (gs.interpolation == "LINEAR" || gs.interpolation.empty()) ch.interpolation = 0;
    else if (gs.interpolation == "STEP") ch.interpolation = 1;
    else if (gs.interpolation == "CUBICSPLINE") ch.interpolation = 2;
    else Fail(sampler + ".interpolation: " + Quoted(gs.interpolation) + " is not supported");
    const size_t keys = accessors_.Floats(gs.input, {kScalar}, false, ch.times, sampler + ".input");
    if (keys == 0) Fail(sampler + ".input: no key times");
    // Written as a negated "greater than" so that equal times and NaN fail as well as falling
    // ones. The binary search in Sample needs this order.
    for (size_t k = 1; k < keys; ++k)
      if (!(ch.times[k] > ch.times[k - 1]))
        Fail(sampler + ".input: key times do not increase (key " + std::to_string(k) + ")");
    // A rotation is read as four components and may be stored as integers; translation and scale
    // are three floats. width therefore follows from path, which Sample relies on when it touches
    // out[3].
    const size_t values = accessors_.Floats(gs.output, {ch.path == 1 ? kVec4 : kVec3}, ch.path == 1, ch.values,
                                            sampler + ".output", &ch.width);
    // 5 key times need 5 values, or 15 for a cubic spline.
    if (values != keys * (ch.interpolation == 2 ? 3 : 1))
      Fail(sampler + ".output: " + std::to_string(values) + " values for " + std::to_string(keys) + " key times");
    build.first = std::min(build.first, static_cast<double>(ch.times.front()));
    build.last = std::max(build.last, static_cast<double>(ch.times.back()));
    build.channels.push_back(std::move(ch));
  }
}

void Converter::FrameSpan(AnimationBuild& build) const {
  const double fps = kFramesPerSecond, first = build.first, last = build.last;
  // Rounds outwards so that the frames cover all keys, with a small tolerance for times that only
  // miss a frame by float rounding. If the rate were 30, a last key at 0.1f would be 3.00000004
  // frames: the tolerance ends it at frame 3 rather than 4.
  const double f0 = std::floor(first * fps + 1e-6), f1 = std::ceil(last * fps - 1e-6);
  // The negated tests also refuse NaN. Staying within half the range of int keeps the casts below
  // and lastFrame - firstFrame from overflowing.
  if (!(f0 >= std::numeric_limits<int>::min() / 2) || !(f1 <= std::numeric_limits<int>::max() / 2) ||
      f1 - f0 + 1 > static_cast<double>(kMaxFrames))
    Fail(build.what + ": its keys span too long a time (" + std::to_string(first) + " s to " + std::to_string(last) +
         " s)");
  build.firstFrame = static_cast<int>(f0);
  // Keeps the last frame from falling below the first, so frames is at least 1 and its unsigned
  // cast cannot wrap.
  build.lastFrame = std::max(static_cast<int>(f1), build.firstFrame);
  build.frames = static_cast<size_t>(build.lastFrame - build.firstFrame) + 1;
  // Every frame holds a key per bone: bounded before any is made.
  const size_t bones = out_.scene.bones.size();
  // Divides instead of multiplying frames by bones, which could overflow; the test for bones above
  // 0 guards the division.
  if (bones > 0 && build.frames > kMaxAnimationKeys / bones)
    Fail(build.what + ": " + std::to_string(build.frames) + " frames (" + std::to_string(first) + " s to " +
         std::to_string(last) + " s at " + std::to_string(kFramesPerSecond) + " per second) of " +
         std::to_string(bones) + " bones exceed the " + std::to_string(kMaxAnimationKeys) +
         " keys an animation may hold");
}

// Needs the frame count from FrameSpan. The pose starts from the rest values, so a node with only
// a rotation channel keeps its rest translation and scale in every frame.
void Converter::StartPose(AnimationBuild& build) const {
  const size_t nodes = m_.nodes.size(), bones = out_.scene.bones.size();
  build.animated.assign(nodes, 0);
  for (const Channel& ch : build.channels) build.animated[static_cast<size_t>(ch.node)] = 1;
  build.T = restT_;
  build.S = restS_;
  build.R = restR_;
  build.global.resize(nodes);
  build.posed.resize(bones);
  build.inversePosed.resize(bones);
  build.out.tracks.resize(bones);
  for (SceneTrack& track : build.out.tracks) {
    track.position.reserve(build.frames);
    track.rotation.reserve(build.frames);
  }
  build.scaledJoint.assign(bones, 0);
  build.exported.resize(bones);
}

void Converter::PoseNodes(AnimationBuild& build, int frame) const {
  // FrameSpan rounded outwards, so the end frames can lie outside the keys; their time is clamped
  // to the animation's span. A first key at 0.01 s is thus what frame 0 samples.
  const double t = std::min(std::max(frame / static_cast<double>(kFramesPerSecond), build.first), build.last);
  for (const Channel& ch : build.channels) {
    // Sample fills the channel's width, 3 or 4 as its path asks: zeros only
    // keep the compiler from fearing the rest.
    double v[4] = {0, 0, 0, 0};
    Sample(ch, t, v);
    const size_t n = static_cast<size_t>(ch.node);
    if (ch.path == 0) build.T[n] = {v[0], v[1], v[2]};
    else if (ch.path == 2) build.S[n] = {v[0], v[1], v[2]};
    else build.R[n] = {v[0], v[1], v[2], v[3]};
  }
  // order_ has to put parents before children: a child multiplies by its parent's global matrix,
  // which must already be this frame's. Nodes no channel moves take their rest matrix as it is but
  // still follow their parents.
  for (int n : order_) {
    const size_t i = static_cast<size_t>(n);
    const Mat4 local = build.animated[i] ? Compose(build.T[i], build.R[i], build.S[i]) : restLocal_[i];
    build.global[i] = parent_[i] >= 0 ? Mul(build.global[static_cast<size_t>(parent_[i])], local) : local;
  }
}

// Adds one position and one rotation key for bone b. It gets the bone's posed frame from the node
// matrices, takes it relative to the parent's posed frame, and keeps only the rotation and
// translation of the result.
void Converter::KeyBone(AnimationBuild& build, size_t b, int frame) const {
  const SceneBone& bone = out_.scene.bones[b];
  const size_t node = static_cast<size_t>(boneNode_[b]);
  // The skinning matrix without the static scale folded into the
  // positions, at the (folded) head.
  const double unscale = 1 / boneScale_[b];
  const Mat4 skinning = Mul(build.global[node], inverseBind_[node]);
  // Read from right to left: move to the head, undo the static scale, then skin. A boneScale_ of
  // 0.01 gives an unscale of 100.
  build.posed[b] = Mul(Mul(skinning, Compose({0, 0, 0}, {}, {unscale, unscale, unscale})),
                       Translation(bone.head[0], bone.head[1], bone.head[2]));
  // A bone scaled to zero along an axis has no inverse; its children then use Mat4{} in its place,
  // so nothing is left over from the frame before.
  if (!InvertAffine(build.posed[b], build.inversePosed[b])) build.inversePosed[b] = Mat4{};
  const Mat4 local =
      bone.parent >= 0 ? Mul(build.inversePosed[static_cast<size_t>(bone.parent)], build.posed[b]) : build.posed[b];
  Vec3d translation, scale;
  Quaternion q;
  bool exact;
  Decompose(local, translation, q, scale, exact);
  // A scale within 0.001 of 1 counts as none: 1.0005 passes, 1.002 does not. The flag makes each
  // joint count once, however many frames are scaled.
  for (double s : scale)
    if (std::fabs(s - 1) > 1e-3) exact = false;
  if (!exact && !build.scaledJoint[b]) {
    build.scaledJoint[b] = 1;
    ++build.scaledJoints;
  }
  MeasureDisplacement(build, b, frame, translation, q);
  const Vec3 parentHead = bone.parent >= 0 ? out_.scene.bones[static_cast<size_t>(bone.parent)].head : Vec3{0, 0, 0};
  SceneTrack& track = build.out.tracks[b];
  // q and -q are the same rotation. Taking the sign nearer to the previous key keeps interpolation
  // between the two from going the long way round.
  if (!track.rotation.empty()) {
    const SceneRotationKey& p = track.rotation.back();
    if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  }
  ScenePositionKey pk{frame, 0, 0, 0};
  float* offset[3] = {&pk.x, &pk.y, &pk.z};
  // The key holds the offset from the rest position, not the position: a head at 5 under a parent
  // head at 3 rests at 2, so a translation of 2.5 gives 0.5. The subtraction is done in double
  // before narrowing.
  for (size_t c = 0; c < 3; ++c)
    *offset[c] = static_cast<float>(translation[c] - (static_cast<double>(bone.head[c]) - parentHead[c]));
  track.position.push_back(pk);
  track.rotation.push_back(
      {frame, static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)});
}

void Converter::MeasureDisplacement(AnimationBuild& build, size_t b, int frame, const Vec3d& translation,
                                    const Quaternion& q) const {
  // Where the bone's vertices go as exported (rotation and translation
  // only) against where the asset puts them: at the head and a reach
  // away along each axis.
  const SceneBone& bone = out_.scene.bones[b];
  // Chains onto the parent's exported matrix of this frame, so scale lost in a parent shows up in
  // the error of its children too.
  build.exported[b] = bone.parent >= 0
                          ? Mul(build.exported[static_cast<size_t>(bone.parent)], Compose(translation, q, {1, 1, 1}))
                          : Compose(translation, q, {1, 1, 1});
  const Mat4& posed = build.posed[b];
  const Mat4& exported = build.exported[b];
  const double reach = boneReach_[b];
  for (int point = 0; point < 7; ++point) {
    double x[3] = {0, 0, 0};
    // Point 0 is the head; the other six are pairs along x, y and z. Point 3 gives index 1 and
    // +reach on y, point 4 index 1 and -reach.
    if (point) x[(point - 1) / 2] = (point % 2 ? reach : -reach);
    double d2 = 0;
    for (int r = 0; r < 3; ++r) {
      double d = posed.at(r, 3) - exported.at(r, 3);
      for (int c = 0; c < 3; ++c) d += (posed.at(r, c) - exported.at(r, c)) * x[c];
      d2 += d * d;
    }
    // Only a larger distance replaces the worst, so ties keep the earliest frame and bone.
    if (std::sqrt(d2) > build.worst) {
      build.worst = std::sqrt(d2);
      build.worstFrame = frame;
      build.worstBone = b;
    }
  }
}

void Converter::NoteChangingScale(const AnimationBuild& build) {
  if (!build.scaledJoints) return;
  std::string names;
  size_t listed = 0;
  // Names at most three joints and counts the others: five scaled joints give three names and "and
  // 2 more".
  for (size_t b = 0; b < out_.scene.bones.size() && listed < 3; ++b)
    if (build.scaledJoint[b]) names += (listed++ ? ", " : "") + NodeName(static_cast<size_t>(boneNode_[b]));
  if (build.scaledJoints > listed) names += " and " + std::to_string(build.scaledJoints - listed) + " more";
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.6g (%.3g%% of the model's size)", build.worst,
                100 * build.worst / ModelSize());
  out_.notes.push_back(build.what + ": joints scale or shear over time, which bones cannot hold (" + names +
                       "); the export keeps their rotation and translation, and its vertices are off by up to " +
                       amount + ", at frame " + std::to_string(build.worstFrame) + " near " +
                       NodeName(static_cast<size_t>(boneNode_[build.worstBone])));
}

}  // namespace rigloft::input::gltf
