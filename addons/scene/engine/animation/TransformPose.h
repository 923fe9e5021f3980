// The pose of one clip target: ten transform components, each a value or the
// quiet not-a-number that marks a component nothing animates. Consumers skip
// such components, so a pose can animate position alone and leave the rest
// of an entity's transform as it was.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>

namespace tarvo::engine {

// The component numbers of a pose, also the curve numbers of a clip track.
enum PoseComponent : uint32_t {
  kPositionX = 0,
  kPositionY = 1,
  kPositionZ = 2,
  kScaleX = 3,
  kScaleY = 4,
  kScaleZ = 5,
  kRotationX = 6,
  kRotationY = 7,
  kRotationZ = 8,
  kRotationW = 9,
};
inline constexpr uint32_t kPoseComponentCount = 10;

// The one bit pattern the engine writes for "not animated".
inline constexpr uint32_t kNotAnimatedBits = 0x7FC00000;
inline constexpr float kNotAnimated = std::bit_cast<float>(kNotAnimatedBits);

// Any not-a-number counts as missing; infinities are values.
inline bool isMissing(float value) { return value != value; }

struct TransformPose {
  uint8_t rotationIsQuaternion = 0;  // components 6..9 are a quaternion (x, y, z, w), else Euler angles in 6..8
  std::array<float, kPoseComponentCount> components{kNotAnimated, kNotAnimated, kNotAnimated, kNotAnimated,
                                                    kNotAnimated, kNotAnimated, kNotAnimated, kNotAnimated,
                                                    kNotAnimated, kNotAnimated};

  float& operator[](uint32_t component) { return components[component]; }
  float operator[](uint32_t component) const { return components[component]; }
};

// The poses of a clip's targets by target index, walked in ascending index.
using PoseMap = std::map<uint32_t, TransformPose>;

}  // namespace tarvo::engine
