// The takes of an asset: each animation of an AssetScene becomes one take
// over its span, keying the local translation, rotation (Euler degrees, X Y
// Z, continuous as convert/TakeConversion.h keeps them) and scale curves of
// the nodes its channels move.
//
// Cost: linear in keys (frames x animated nodes when sampled); bounded by
// kMaxAssetKeys so that a short file cannot ask for gigabytes of keys.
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

// Keys the scene may hold in all (animated nodes x frames x channels).
inline constexpr long long kMaxAssetKeys = sizeof(void*) >= 8 ? 96000000LL : 24000000LL;

// Adds one take per animation of asset (named as the animation, made unique
// among takes; an unnamed one "Animation<N>"). nodes[i] is the scene node
// of asset.nodes[i] (null where none is written). False with error when the
// takes cannot be held (kMaxAssetKeys); notes get one line per thing the
// file cannot hold as the asset does.
bool ConvertAssetAnimations(const input::AssetScene& asset, const std::vector<KFbxNode*>& nodes, KFbxScene& scene,
                            const AssetTakeOptions& options, std::vector<std::string>& notes, std::string& error);

}  // namespace rigloft
