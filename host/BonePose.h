// Posing a bone at a frame from its animation track, as the substitute bone
// plug-in does for "FrameMove:".
//
// Rotation: slerp (input/Rotation.h) between the surrounding rotation keys (shortest arc),
// identity without keys. Translation: rest translation plus the offset
// interpolated linearly between the surrounding position keys. Before the
// first key and after the last the nearest key holds; at a key's own frame
// that key is returned exactly, so a bake at key frames reproduces the keys.
// Key lookup is a binary search: cost per bone is logarithmic in its keys.
#pragma once

#include <array>
#include <vector>

#include "input/HostScene.h"
#include "input/Rotation.h"

namespace rigloft::host {

class BonePose {
 public:
  static input::Quaternion SampleRotation(const std::vector<input::SceneRotationKey>& keys, double frame);
  static input::Vec3 SampleOffset(const std::vector<input::ScenePositionKey>& keys, double frame);

  // 16 floats, row-major, for row vectors (point * matrix): the rotation block
  // of q in rows 0 to 2, the translation in row 3, column 3 = (0, 0, 0, 1).
  static std::array<float, 16> Matrix(const input::Quaternion& q, const input::Vec3& translation);
};

}  // namespace rigloft::host
