// The pass a writer runs over a scene before writing it, after the written
// names are made: materials and textures that meshes use through their
// layer elements become sources of the meshes' nodes (so they join the
// scene and get their connections), and every texture gets a video clip for
// its image. Every file format reads the scene as this pass leaves it.
//
// Material and texture elements of a mesh on a node end IndexToDirect, with
// every index that points outside the direct array replaced by -1. A mesh
// that several nodes show has its materials and textures connected to each
// of them, in the same order.
#pragma once

namespace rigloft {

class KFbxScene;
class WrittenNames;

// The three steps below, in their order.
void RunPreWritePass(KFbxScene& scene, const WrittenNames& names);

void ConnectMeshMaterials(KFbxScene& scene);
// Channels in the order 10, 11, 12, 13, 3, 14, 15, 17, 18, 19, 16, 20 .. 23:
// the order of the textures among a node's sources.
void ConnectMeshTextures(KFbxScene& scene);
// A texture without a video gets one named after its media name or, without
// one, its written name.
void CreateTextureVideos(KFbxScene& scene, const WrittenNames& names);

}  // namespace rigloft
