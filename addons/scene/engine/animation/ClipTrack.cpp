/*
 * Sorts keyframes into ten per-component curves by sample type, and samples all ten together into
 * one pose.
 */
#include "addons/scene/engine/animation/ClipTrack.h"

namespace tarvo::engine {

bool ClipTrack::addKeyframe(const Keyframe& key, uint32_t sampleType) {
  const auto type = static_cast<SampleType>(sampleType);
  if (sampleType < static_cast<uint32_t>(SampleType::kPositionX) ||
      sampleType > static_cast<uint32_t>(SampleType::kEulerZ)) {
    return false;
  }
  // Types 1..10 go to curves 0..9; Euler types 11..13 share curves 6..8, so type 12 gives 6 + (12
  // - 11) = 7.
  uint32_t curve = sampleType - 1;
  if (type >= SampleType::kEulerX) curve = kRotationX + (sampleType - static_cast<uint32_t>(SampleType::kEulerX));
  // One W key marks the whole track, in whatever order its keys arrive.
  if (type == SampleType::kRotationW) rotationIsQuaternion = true;
  curves[curve].append(key);
  return true;
}

TransformPose ClipTrack::evaluate(float t, uint32_t rate) const {
  TransformPose pose;
  pose.rotationIsQuaternion = rotationIsQuaternion ? 1 : 0;
  for (uint32_t c = 0; c < kPoseComponentCount; ++c) pose[c] = curves[c].evaluate(t, rate);
  return pose;
}

}  // namespace tarvo::engine
