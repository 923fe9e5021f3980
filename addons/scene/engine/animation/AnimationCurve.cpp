#include "addons/scene/engine/animation/AnimationCurve.h"

#include <cmath>

#include "addons/scene/engine/animation/TransformPose.h"

namespace tarvo::engine {

namespace {

// A float at or above this has no unsigned 32-bit counterpart.
constexpr float kTwoTo32 = 4294967296.0f;

}  // namespace

float AnimationCurve::evaluate(float t, uint32_t rate) const {
  if (keys_.empty()) return kNotAnimated;
  size_t i = 0;
  bool pastEnd = true;
  for (; i < keys_.size(); ++i) {
    if (static_cast<float>(keys_[i].time) >= t) {
      pastEnd = false;
      break;
    }
  }
  if (pastEnd) i = keys_.size() - 1;
  if (i == 0) return keys_[0].value;
  if (t == std::trunc(t) && t >= 0 && t < kTwoTo32 && keys_[i].time == static_cast<uint32_t>(t)) {
    return keys_[i].value;
  }
  if (pastEnd) return keys_[i].value;

  const Keyframe& k0 = keys_[i - 1];
  const Keyframe& k1 = keys_[i];
  // Keys out of order make the span wrap; they are evaluated as they stand.
  const uint32_t span = k1.time - k0.time;
  if (span == 0) return k0.value;
  if (std::isinf(k0.outTangent) || std::isinf(k1.outTangent)) return k0.value;

  const float u = (t - static_cast<float>(k0.time)) / static_cast<float>(span);
  const float d = static_cast<float>(span) / static_cast<float>(rate);
  const float u2 = u * u;
  const float u3 = u2 * u;
  const float h00 = 2 * u3 - 3 * u2 + 1;
  const float h10 = u3 - 2 * u2 + u;
  const float h01 = 3 * u2 - 2 * u3;
  const float h11 = u3 - u2;
  return h00 * k0.value + h10 * d * k0.outTangent + h01 * k1.value + h11 * d * k1.inTangent;
}

}  // namespace tarvo::engine
