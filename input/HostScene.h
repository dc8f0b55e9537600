// The substitute host's document as read from a scene file: plain data, texts
// in UTF-8, every index already checked against its list. SceneFile builds it;
// HostDocument (host functions) and BonePlugin (bone records) serve it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rigloft::input {

using Vec3 = std::array<float, 3>;

struct SceneMaterial {
  std::string name;
  Vec3 color{1, 1, 1};
  float diffuse = 0.8f, ambient = 0.6f, emission = 0, specular = 0, power = 5, alpha = 1;
  int shader = 3;
  bool vertexColor = false;
  std::string texture;
};

// How the modeller shades an object (MQObj_GetShading answers the number).
enum class Shading : uint32_t { kFlat = 0, kSmooth = 1 };

// The modeller's smoothing angle for new objects, in degrees.
constexpr float kDefaultSmoothAngle = 59.5f;

// Faces are stored flat, one array per attribute for the whole object, so a
// mesh of a million faces costs a handful of allocations, not three per face.
// Face f owns corners [faceStart[f], faceStart[f + 1]) of the corner arrays.
struct SceneObject {
  std::string name;
  bool visible = true;
  Shading shading = Shading::kSmooth;
  float smoothAngle = kDefaultSmoothAngle;  // 0 to 180
  std::vector<Vec3> vertices;
  std::vector<uint32_t> faceStart{0};          // face count + 1 entries; the first is 0
  std::vector<int> faceMaterial;               // one per face: material index or -1
  std::vector<int> cornerVertex;               // corner -> vertex index, host order
  std::vector<std::array<float, 2>> cornerUv;  // one per corner
  std::vector<uint32_t> cornerColor;           // one per corner, 0xAABBGGRR

  size_t FaceCount() const { return faceMaterial.size(); }
  size_t FaceBegin(size_t face) const { return faceStart[face]; }
  size_t FaceCorners(size_t face) const { return faceStart[face + 1] - faceStart[face]; }

  // Appends a face; uv and colors hold one entry per corner, or are null for
  // (0, 0) and opaque white.
  void AddFace(const int* vertex, size_t corners, int material, const std::array<float, 2>* uv = nullptr,
               const uint32_t* colors = nullptr) {
    cornerVertex.insert(cornerVertex.end(), vertex, vertex + corners);
    if (uv) cornerUv.insert(cornerUv.end(), uv, uv + corners);
    else cornerUv.resize(cornerUv.size() + corners, {0, 0});
    if (colors) cornerColor.insert(cornerColor.end(), colors, colors + corners);
    else cornerColor.resize(cornerColor.size() + corners, 0xFFFFFFFFu);
    faceMaterial.push_back(material);
    faceStart.push_back(static_cast<uint32_t>(cornerVertex.size()));
  }
};

struct SceneBone {
  std::string name;
  int parent = -1;  // always an earlier bone, or -1
  Vec3 head{0, 0, 0}, tail{0, 0, 0};
};

struct SceneInfluence {
  int bone = 0;
  float weight = 0;
};

struct SceneSkin {
  std::string name;
  int object = 0;
  std::vector<Vec3> vertices;                        // empty: the object's own positions
  std::vector<std::vector<SceneInfluence>> weights;  // empty: no weights; else one list (<= 4) per vertex
};

struct ScenePositionKey {
  int frame = 0;
  float x = 0, y = 0, z = 0;
};

struct SceneRotationKey {
  int frame = 0;
  float x = 0, y = 0, z = 0, w = 1;
};

struct SceneTrack {
  std::vector<ScenePositionKey> position;  // strictly increasing frames
  std::vector<SceneRotationKey> rotation;  // strictly increasing frames, unit quaternions
};

struct SceneAnimation {
  std::string name;
  int set = 0;
  std::vector<SceneTrack> tracks;  // track k belongs to bone k; at most one per bone
};

struct HostScene {
  std::vector<SceneMaterial> materials;
  std::vector<SceneObject> objects;
  std::vector<SceneBone> bones;
  std::vector<SceneSkin> skins;
  std::vector<SceneAnimation> animations;
};

}  // namespace rigloft::input
