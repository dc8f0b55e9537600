// The takes of an asset: each animation of an AssetScene becomes one take
// over its span, keying the local translation, rotation (Euler degrees, X Y
// Z, continuous as convert/TakeConversion.h keeps them) and scale curves of
// the nodes its channels move.
//
// Takes. One per animation, in the asset's order, named as the animation
// (UTF-8 as it is; "Animation<N>" for animations[N] without a name), made
// unique among the scene's takes with NameRegistry's rule, "Default" (the
// scene's own take) reserved so that an animation of that name gets
// "Default_1". The takes are listed in the file in the asset's order.
//
// Span. From the first key time to the last of the animation's channels
// (those on written nodes), in frames of 1 / framesPerSecond s: a key time
// within float32's resolution of a frame (one step of the float at that
// time) is on that frame, any other rounds outward (the first down, the last
// up). A float32 key at 3.4166667 s is frame 205 at 60 fps, not 206. The
// take's info holds the span (local and reference alike).
//
// Keys. For now every take is sampled: a key at every frame of the span, at
// exactly frame / framesPerSecond s, on each path a channel of the take
// moves ("Lcl Translation", "Lcl Rotation", "Lcl Scaling", three curves
// each). A path is evaluated from its channel as glTF defines it: LINEAR
// (spherical for rotations, the short way round), STEP (holds each key until
// the next) or CUBICSPLINE (Hermite, tangents scaled by the key interval,
// rotations normalised); before the first key and after the last it holds
// that key. Key times within float32's resolution of a frame count as on it,
// so a STEP key meant for a frame takes effect on it. A curve whose keys are
// all equal keeps only its first and last key. Paths no channel of a take
// moves get no curve there; CompleteTakes (run at the end) then gives the
// node rest keys in every take where another take moves it.
//
// Bake (options.bake): every written node gets its translation and rotation
// curves, and its scale curves where any animation of the asset scales it
// (six or nine curves), with a key at every frame of every take; paths no
// channel moves hold the node's rest (AssetNode::local).
//
// Input. nodes[i] is the scene node of asset.nodes[i] (null, or missing at
// the end of the list, where none is written); the nodes' "Lcl" properties
// hold the asset's rest transform, which rest keys copy. A channel of a node
// that is not written, or of no node (-1), is skipped with a note.
//
// Errors (false, error naming the animation and channel, the scene and
// notes untouched: everything is checked before the first take is made): a
// node index outside asset.nodes, a path or interpolation outside its enum,
// a channel without key times, values not matching the key count (3 or 4
// floats a key, three times that for cubic splines), a key time or value
// that is not a finite number, key times that go back, a key time beyond
// kMaxAssetSeconds, a span over kMaxAssetTakeFrames frames, keys over
// kMaxAssetKeys in all, framesPerSecond outside 1 ... 1000.
//
// Notes (appended to notes, one line each, only on success): channels
// skipped, a second channel of one node's path in one animation (the later
// one is kept), takes renamed to be unique, animations that move nothing the
// file holds (their take holds no keys).
//
// Cost: linear in keys (frames x curves, plus the key times); bounded by
// kMaxAssetKeys before any key is allocated, so that a short file cannot ask
// for gigabytes of keys. Scratch: 24 bytes a frame of the longest take, and
// the key times of the channels as doubles. A failed allocation throws
// std::bad_alloc out of here, with part of the takes made: the caller then
// fails the whole export.
#pragma once

#include <string>
#include <vector>

#include "input/Asset.h"

namespace rigloft {

class KFbxNode;
class KFbxScene;

struct AssetTakeOptions {
  bool bake = false;  // every frame of every node of the tree, as the plug-in bakes
  int framesPerSecond = 60;
};

// Keys the scene may hold in all (frames x curves, every take): 64 bytes
// each, 6 GiB at the bound in a 64-bit process, 1.5 GiB in a 32-bit one.
inline constexpr long long kMaxAssetKeys = sizeof(void*) >= 8 ? 96000000LL : 24000000LL;
// The longest take, in frames (a stray key far past the animation's end is
// refused rather than sampled).
inline constexpr long long kMaxAssetTakeFrames = 10000000LL;
// Key times beyond this many seconds from 0 (either way) are refused: the
// file's times (ticks) hold about twice that.
inline constexpr double kMaxAssetSeconds = 1e8;

// Adds one take per animation of asset, as described above. False with
// error when the takes cannot be made; true (possibly with notes) otherwise.
bool ConvertAssetAnimations(const input::AssetScene& asset, const std::vector<KFbxNode*>& nodes, KFbxScene& scene,
                            const AssetTakeOptions& options, std::vector<std::string>& notes, std::string& error);

}  // namespace rigloft
