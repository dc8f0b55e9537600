// The pass a writer runs over a scene before writing it: materials and
// textures that meshes use through their layer elements become sources of
// the meshes' nodes (so they join the scene and get their connections), and
// every texture gets a video clip for its image.
//
// Material and texture elements of a mesh on a node end IndexToDirect, with
// every index that points outside the direct array replaced by -1.
#pragma once

namespace rigloft {

class KFbxScene;

void ConnectMeshMaterials(KFbxScene& scene);
// Channels in the order 10, 11, 12, 13, 3, 14, 15, 17, 18, 19, 16, 20 .. 23:
// the order of the textures among a node's sources.
void ConnectMeshTextures(KFbxScene& scene);
void CreateTextureVideos(KFbxScene& scene);

}  // namespace rigloft
