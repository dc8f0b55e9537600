// The host document's materials as scene materials and textures.
//
// ConvertMaterials fills one entry per host material (a Lambert material for
// shading models 1 and 2, a Phong one otherwise) and then the default Phong
// material as the last entry. ConvertTextures fills one entry per host
// material: a texture for a material with a texture path, null otherwise.
// Both draw names from the same registry, so names are given in the order:
// materials, the default material, textures ("<material>_tex"). Names and
// paths are converted to UTF-8 before they are made unique.
//
// The objects belong to the manager; they join the scene when a mesh node
// uses them (the writer's pre-write pass). An entry is null when its object
// could not be created.
#pragma once

#include <vector>

#include "hostapi/MQInterface.h"

namespace rigloft {

class KFbxSdkManager;
class KFbxSurfaceMaterial;
class KFbxTexture;
class NameRegistry;

void ConvertMaterials(std::vector<KFbxSurfaceMaterial*>& materials, NameRegistry& materialNames,
                      KFbxSdkManager& manager, MQDocument document);
void ConvertTextures(std::vector<KFbxTexture*>& textures, NameRegistry& materialNames, KFbxSdkManager& manager,
                     MQDocument document);

}  // namespace rigloft
