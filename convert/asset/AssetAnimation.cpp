#include "convert/asset/AssetAnimation.h"

namespace rigloft {

// Not yet converted: an asset's animations make no takes.
bool ConvertAssetAnimations(const input::AssetScene&, const std::vector<KFbxNode*>&, KFbxScene&,
                            const AssetTakeOptions&, std::vector<std::string>&, std::string&) {
  return true;
}

}  // namespace rigloft
