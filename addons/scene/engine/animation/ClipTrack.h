// The ten curves of one clip target and the sample types of the binary clip
// that choose among them.
#pragma once

#include <array>
#include <cstdint>

#include "addons/scene/engine/animation/AnimationCurve.h"
#include "addons/scene/engine/animation/TransformPose.h"

namespace tarvo::engine {

// The sample types of the clip's track table. The Euler names feed the same
// curves as the rotation names; RotationW makes the track's rotation a
// quaternion.
enum class SampleType : uint32_t {
  kPositionX = 1,
  kPositionY = 2,
  kPositionZ = 3,
  kScaleX = 4,
  kScaleY = 5,
  kScaleZ = 6,
  kRotationX = 7,
  kRotationY = 8,
  kRotationZ = 9,
  kRotationW = 10,
  kEulerX = 11,
  kEulerY = 12,
  kEulerZ = 13,
};

struct ClipTrack {
  bool rotationIsQuaternion = false;
  std::array<AnimationCurve, kPoseComponentCount> curves;

  // Appends the record to the curve its sample type names; false, with
  // nothing appended, for a type outside 1..13.
  bool addKeyframe(const Keyframe& key, uint32_t sampleType);
  // Every curve at `t`, with the track's rotation form.
  TransformPose evaluate(float t, uint32_t rate) const;
};

}  // namespace tarvo::engine
