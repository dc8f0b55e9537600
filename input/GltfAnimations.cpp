// Animations: every glTF animation sampled to bone keys.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "input/GltfConvert.h"
#include "input/SceneFile.h"

namespace rigloft::input::gltf {

namespace {

struct Channel {
  int node;
  int path;           // 0 translation, 1 rotation, 2 scale
  int interpolation;  // 0 linear, 1 step, 2 cubic spline
  std::vector<float> times, values;
  size_t width;
};

float Sample1(const Channel& ch, size_t component, size_t key, size_t part) {
  // Cubic spline outputs hold in-tangent, value, out-tangent per key.
  const size_t stride = ch.interpolation == 2 ? 3 : 1;
  return ch.values[(key * stride + part) * ch.width + component];
}

// The channel's value at time t into out (3 or 4 components).
void Sample(const Channel& ch, double t, double* out) {
  const size_t keys = ch.times.size();
  const size_t valuePart = ch.interpolation == 2 ? 1 : 0;
  const size_t upper = static_cast<size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin());
  if (upper == 0 || upper == keys || ch.interpolation == 1 || keys == 1) {
    const size_t k = upper == 0 ? 0 : upper - 1;
    for (size_t c = 0; c < ch.width; ++c) out[c] = Sample1(ch, c, k, valuePart);
    return;
  }
  const size_t k = upper - 1;
  const double t0 = ch.times[k], t1 = ch.times[k + 1], span = t1 - t0;
  const double u = span > 0 ? (t - t0) / span : 0;
  if (ch.interpolation == 2) {
    const double u2 = u * u, u3 = u2 * u;
    for (size_t c = 0; c < ch.width; ++c)
      out[c] = (2 * u3 - 3 * u2 + 1) * Sample1(ch, c, k, 1) + (u3 - 2 * u2 + u) * span * Sample1(ch, c, k, 2) +
               (-2 * u3 + 3 * u2) * Sample1(ch, c, k + 1, 1) + (u3 - u2) * span * Sample1(ch, c, k + 1, 0);
    if (ch.path == 1) {
      const double n = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
      for (size_t c = 0; c < 4; ++c) out[c] = n > 0 ? out[c] / n : (c == 3 ? 1 : 0);
    }
    return;
  }
  if (ch.path == 1) {
    const Quaternion q = Slerp({Sample1(ch, 0, k, 0), Sample1(ch, 1, k, 0), Sample1(ch, 2, k, 0), Sample1(ch, 3, k, 0)},
                         {Sample1(ch, 0, k + 1, 0), Sample1(ch, 1, k + 1, 0), Sample1(ch, 2, k + 1, 0),
                          Sample1(ch, 3, k + 1, 0)},
                         u);
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
    return;
  }
  for (size_t c = 0; c < ch.width; ++c)
    out[c] = Sample1(ch, c, k, 0) + (Sample1(ch, c, k + 1, 0) - Sample1(ch, c, k, 0)) * u;
}

}  // namespace

void Converter::Animations() {
  for (size_t a = 0; a < m_.animations.size(); ++a) AnimationOf(a);
}

void Converter::AnimationOf(size_t index) {
  const Animation& anim = m_.animations[index];
  const std::string what = Object("animations", index, anim.name);
  SceneAnimation out;
  out.name = FitHostText(anim.name.empty() ? "animation" + std::to_string(index) : anim.name,
                         SceneFile::kNameCapacity, what, out_.notes);
  out.set = static_cast<int>(index);

  std::vector<Channel> channels;
  double first = INFINITY, last = -INFINITY;
  for (size_t c = 0; c < anim.channels.size(); ++c) {
    const AnimationChannel& gc = anim.channels[c];
    const std::string where = what + ".channels[" + std::to_string(c) + "]";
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
    if (gs.interpolation == "LINEAR" || gs.interpolation.empty()) ch.interpolation = 0;
    else if (gs.interpolation == "STEP") ch.interpolation = 1;
    else if (gs.interpolation == "CUBICSPLINE") ch.interpolation = 2;
    else Fail(sampler + ".interpolation: " + Quoted(gs.interpolation) + " is not supported");
    const size_t keys = accessors_.Floats(gs.input, {kScalar}, false, ch.times, sampler + ".input");
    if (keys == 0) Fail(sampler + ".input: no key times");
    for (size_t k = 1; k < keys; ++k)
      if (!(ch.times[k] > ch.times[k - 1]))
        Fail(sampler + ".input: key times do not increase (key " + std::to_string(k) + ")");
    const size_t values =
        accessors_.Floats(gs.output, {ch.path == 1 ? kVec4 : kVec3}, ch.path == 1,
                          ch.values, sampler + ".output", &ch.width);
    if (values != keys * (ch.interpolation == 2 ? 3 : 1))
      Fail(sampler + ".output: " + std::to_string(values) + " values for " + std::to_string(keys) + " key times");
    first = std::min(first, static_cast<double>(ch.times.front()));
    last = std::max(last, static_cast<double>(ch.times.back()));
    channels.push_back(std::move(ch));
  }
  if (channels.empty()) {
    out_.notes.push_back(what + ": no channel that moves a node; the animation holds no keys");
    out_.scene.animations.push_back(std::move(out));
    return;
  }
  const double fps = kFramesPerSecond;
  const double f0 = std::floor(first * fps + 1e-6), f1 = std::ceil(last * fps - 1e-6);
  if (!(f0 >= std::numeric_limits<int>::min() / 2) || !(f1 <= std::numeric_limits<int>::max() / 2) ||
      f1 - f0 + 1 > static_cast<double>(kMaxFrames))
    Fail(what + ": its keys span too long a time (" + std::to_string(first) + " s to " + std::to_string(last) + " s)");
  const int firstFrame = static_cast<int>(f0), lastFrame = std::max(static_cast<int>(f1), firstFrame);
  const size_t frames = static_cast<size_t>(lastFrame - firstFrame) + 1;

  const size_t nodes = m_.nodes.size(), bones = out_.scene.bones.size();
  // Every frame holds a key per bone: bounded before any is made.
  if (bones > 0 && frames > kMaxAnimationKeys / bones)
    Fail(what + ": " + std::to_string(frames) + " frames (" + std::to_string(first) + " s to " + std::to_string(last) +
         " s at " + std::to_string(kFramesPerSecond) + " per second) of " + std::to_string(bones) +
         " bones exceed the " + std::to_string(kMaxAnimationKeys) + " keys an animation may hold");
  std::vector<char> animated(nodes, 0);
  for (const Channel& ch : channels) animated[static_cast<size_t>(ch.node)] = 1;
  std::vector<Vec3d> T = restT_, S = restS_;
  std::vector<Quaternion> R = restR_;
  std::vector<Mat4> global(nodes), posed(bones), inversePosed(bones);
  out.tracks.resize(bones);
  for (SceneTrack& track : out.tracks) {
    track.position.reserve(frames);
    track.rotation.reserve(frames);
  }
  // Scale that changes over time: the joints that have it, and the largest
  // displacement it causes.
  std::vector<char> scaledJoint(bones, 0);
  size_t scaledJoints = 0, worstBone = 0;
  double worst = 0;
  int worstFrame = 0;
  std::vector<Mat4> exported(bones);
  for (int f = firstFrame; f <= lastFrame; ++f) {
    const double t = std::min(std::max(f / fps, first), last);
    for (const Channel& ch : channels) {
      double v[4];
      Sample(ch, t, v);
      const size_t n = static_cast<size_t>(ch.node);
      if (ch.path == 0) T[n] = {v[0], v[1], v[2]};
      else if (ch.path == 2) S[n] = {v[0], v[1], v[2]};
      else R[n] = {v[0], v[1], v[2], v[3]};
    }
    for (int n : order_) {
      const size_t i = static_cast<size_t>(n);
      const Mat4 local = animated[i] ? Compose(T[i], R[i], S[i]) : restLocal_[i];
      global[i] = parent_[i] >= 0 ? Mul(global[static_cast<size_t>(parent_[i])], local) : local;
    }
    for (size_t b = 0; b < bones; ++b) {
      const SceneBone& bone = out_.scene.bones[b];
      const size_t node = static_cast<size_t>(boneNode_[b]);
      // The skinning matrix without the static scale folded into the
      // positions, at the (folded) head.
      const double unscale = 1 / boneScale_[b];
      posed[b] = Mul(Mul(Mul(global[node], inverseBind_[node]), Compose({0, 0, 0}, {}, {unscale, unscale, unscale})),
                     Translation(bone.head[0], bone.head[1], bone.head[2]));
      if (!InvertAffine(posed[b], inversePosed[b])) inversePosed[b] = Mat4{};
      const Mat4 local = bone.parent >= 0 ? Mul(inversePosed[static_cast<size_t>(bone.parent)], posed[b]) : posed[b];
      Vec3d translation, scale;
      Quaternion q;
      bool exact;
      Decompose(local, translation, q, scale, exact);
      for (double s : scale)
        if (std::fabs(s - 1) > 1e-3) exact = false;
      if (!exact && !scaledJoint[b]) {
        scaledJoint[b] = 1;
        ++scaledJoints;
      }
      // Where the bone's vertices go as exported (rotation and translation
      // only) against where the asset puts them: at the head and a reach
      // away along each axis.
      exported[b] = bone.parent >= 0 ? Mul(exported[static_cast<size_t>(bone.parent)], Compose(translation, q, {1, 1, 1}))
                                     : Compose(translation, q, {1, 1, 1});
      const double reach = boneReach_[b];
      for (int point = 0; point < 7; ++point) {
        double x[3] = {0, 0, 0};
        if (point) x[(point - 1) / 2] = (point % 2 ? reach : -reach);
        double d2 = 0;
        for (int r = 0; r < 3; ++r) {
          double d = posed[b].at(r, 3) - exported[b].at(r, 3);
          for (int c = 0; c < 3; ++c) d += (posed[b].at(r, c) - exported[b].at(r, c)) * x[c];
          d2 += d * d;
        }
        if (std::sqrt(d2) > worst) {
          worst = std::sqrt(d2);
          worstFrame = f;
          worstBone = b;
        }
      }
      const Vec3 parentHead = bone.parent >= 0 ? out_.scene.bones[static_cast<size_t>(bone.parent)].head : Vec3{0, 0, 0};
      SceneTrack& track = out.tracks[b];
      if (!track.rotation.empty()) {
        const SceneRotationKey& p = track.rotation.back();
        if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
      }
      ScenePositionKey pk{f, 0, 0, 0};
      float* offset[3] = {&pk.x, &pk.y, &pk.z};
      for (size_t c = 0; c < 3; ++c)
        *offset[c] = static_cast<float>(translation[c] - (static_cast<double>(bone.head[c]) - parentHead[c]));
      track.position.push_back(pk);
      track.rotation.push_back({f, static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                static_cast<float>(q.w)});
    }
  }
  // A track that never moves keeps its first and last key (the last one
  // tells a bake where the animation ends).
  for (SceneTrack& track : out.tracks) {
    const auto samePosition = [&](const ScenePositionKey& k) {
      const ScenePositionKey& a = track.position.front();
      return k.x == a.x && k.y == a.y && k.z == a.z;
    };
    const auto sameRotation = [&](const SceneRotationKey& k) {
      const SceneRotationKey& a = track.rotation.front();
      return k.x == a.x && k.y == a.y && k.z == a.z && k.w == a.w;
    };
    if (track.position.size() > 2 && std::all_of(track.position.begin(), track.position.end(), samePosition)) {
      track.position.erase(track.position.begin() + 1, track.position.end() - 1);
      track.position.shrink_to_fit();
    }
    if (track.rotation.size() > 2 && std::all_of(track.rotation.begin(), track.rotation.end(), sameRotation)) {
      track.rotation.erase(track.rotation.begin() + 1, track.rotation.end() - 1);
      track.rotation.shrink_to_fit();
    }
  }
  if (scaledJoints) {
    std::string names;
    size_t listed = 0;
    for (size_t b = 0; b < bones && listed < 3; ++b)
      if (scaledJoint[b]) names += (listed++ ? ", " : "") + NodeName(static_cast<size_t>(boneNode_[b]));
    if (scaledJoints > listed) names += " and " + std::to_string(scaledJoints - listed) + " more";
    char amount[64];
    std::snprintf(amount, sizeof amount, "%.6g (%.3g%% of the model's size)", worst, 100 * worst / ModelSize());
    out_.notes.push_back(what + ": joints scale or shear over time, which bones cannot hold (" + names +
                         "); the export keeps their rotation and translation, and its vertices are off by up to " +
                         amount + ", at frame " + std::to_string(worstFrame) + " near " +
                         NodeName(static_cast<size_t>(boneNode_[worstBone])));
  }
  out_.scene.animations.push_back(std::move(out));
}


}  // namespace rigloft::input::gltf
