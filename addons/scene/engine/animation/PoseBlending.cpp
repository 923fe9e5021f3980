/*
 * Mixes one sampled pose into another and writes the result into an entity's transform record.
 * Blending works in place on the first pose, whose rotation form picks the path: Euler angles mix
 * like positions, while a quaternion is handled as a unit, by interpolation or by addition.
 * Missing components pass through as not-a-number, and the write then skips them.
 */
#include "addons/scene/engine/animation/PoseBlending.h"

#include <cmath>

#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

namespace {

// Below this 1 - cos θ the arc is too short for sin θ to divide by.
constexpr double kSlerpLinearThreshold = 1e-6;

using Quaternion = std::array<float, 4>;

// Four components mean a rotation only together, so one missing component discards the whole
// quaternion.
bool hasMissingComponent(const Quaternion& q) {
  return isMissing(q[0]) || isMissing(q[1]) || isMissing(q[2]) || isMissing(q[3]);
}

float dot4(const Quaternion& a, const Quaternion& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// `rb` is taken by value, so the sign flip below does not reach the caller's quaternion.
Quaternion slerp(const Quaternion& ra, Quaternion rb, float t) {
  float c = dot4(ra, rb);
  // q and -q are the same rotation; flipping one side makes the angle between them at most 90
  // degrees in quaternion space, which is the shorter way round.
  if (c < 0) {
    for (float& v : rb) v = -v;
    c = -c;
  }
  float wa = 1 - t;
  float wb = t;
  // Rounding can also push c just above 1, where acos would give not-a-number; the test is false
  // there too, and the plain weights 1 - t and t stay.
  if (1.0 - static_cast<double>(c) > kSlerpLinearThreshold) {
    const double theta = std::acos(static_cast<double>(c));
    const double s = std::sin(theta);
    wa = static_cast<float>(std::sin((1.0 - t) * theta) / s);
    wb = static_cast<float>(std::sin(t * theta) / s);
  }
  Quaternion out;
  for (int i = 0; i < 4; ++i) out[i] = wa * ra[i] + wb * rb[i];
  return out;
}

// ra plus rb's rotation scaled by t: the same axis, t times its angle, or
// the inverse of that when the two quaternions point apart.
Quaternion addScaledRotation(const Quaternion& ra, const Quaternion& rb, float t) {
  const float dot = dot4(ra, rb);
  Quaternion r = rb;
  // Flipping to a w of zero or more keeps `half` within 0..π/2, so the scaled turn is at most 180
  // degrees before `t` applies.
  if (!(rb[3] > 0)) {
    for (float& v : r) v = -v;
  }
  const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const float half = std::atan2(length, r[3]);
  // A rotation without a vector part turns about no axis: its scaled form
  // is the identity, not the not-a-number a division by its zero length
  // would give.
  std::array<float, 3> axis{0, 0, 0};
  if (length > 0) {
    axis = {r[0] / length, r[1] / length, r[2] / length};
    const float again = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (float& v : axis) v /= again;
  }
  // The 2 and the 0.5 cancel, leaving phi = ±half · t, itself a half angle: a 90 degree turn has
  // half = 45, and t = 0.5 gives phi = 22.5, a 45 degree turn.
  const float phi = 2 * half * t * (dot >= 0 ? 0.5f : -0.5f);
  const float s = std::sin(phi);
  // This is a sum, not a product, so the length is not kept: identity plus identity gives w = 2.
  return {ra[0] + axis[0] * s, ra[1] + axis[1] * s, ra[2] + axis[2] * s, ra[3] + std::cos(phi)};
}

}  // namespace

float lerpComponent(float a, float b, float t) {
  const bool aMissing = isMissing(a);
  const bool bMissing = isMissing(b);
  if (aMissing && bMissing) return kNotAnimated;
  // The present side is still scaled by its weight: b = 4 at t = 0.25 gives 1, not 4.
  if (aMissing) return t * b;
  if (bMissing) return (1 - t) * a;
  return (1 - t) * a + t * b;
}

void blendPose(TransformPose& a, const TransformPose& b, float t, bool additive) {
  // `additive` matters only for quaternions; these components interpolate either way.
  for (uint32_t c = kPositionX; c <= kScaleZ; ++c) a[c] = lerpComponent(a[c], b[c], t);
  if (a.rotationIsQuaternion == 0) {
    for (uint32_t c = kRotationX; c <= kRotationZ; ++c) a[c] = lerpComponent(a[c], b[c], t);
    return;
  }
  const Quaternion ra{a[kRotationX], a[kRotationY], a[kRotationZ], a[kRotationW]};
  const Quaternion rb{b[kRotationX], b[kRotationY], b[kRotationZ], b[kRotationW]};
  Quaternion out;
  if (hasMissingComponent(rb)) {
    out = hasMissingComponent(ra) ? Quaternion{kNotAnimated, kNotAnimated, kNotAnimated, kNotAnimated} : ra;
  } else if (hasMissingComponent(ra)) {
    out = rb;
  } else {
    out = additive ? addScaledRotation(ra, rb, t) : slerp(ra, rb, t);
  }
  for (uint32_t i = 0; i < 4; ++i) a[kRotationX + i] = out[i];
}

void applyPoseToEntity(const TransformPose& pose, Entity& entity) {
  uint8_t* record = entity.record();
  const auto write = [&](uint32_t component, uint32_t offset, uint32_t index) {
    if (!isMissing(pose[component])) writeRecordFloat(record, offset, index, pose[component]);
  };
  if (entity.is3D()) {
    namespace rec = entity3d_record;
    if (!isMissing(pose[kRotationW])) record[rec::kRotationIsQuaternion] = pose.rotationIsQuaternion;
    for (uint32_t i = 0; i < 3; ++i) write(kPositionX + i, rec::kPosition, i);
    for (uint32_t i = 0; i < 3; ++i) write(kScaleX + i, rec::kScale, i);
    write(kRotationW, rec::kRotation, 3);
    for (uint32_t i = 0; i < 3; ++i) write(kRotationX + i, rec::kRotation, i);
  } else {
    namespace rec = entity2d_record;
    write(kPositionX, rec::kPosition, 0);
    write(kPositionY, rec::kPosition, 1);
    write(kScaleX, rec::kScale, 0);
    write(kScaleY, rec::kScale, 1);
    write(kRotationZ, rec::kRotation, 0);
  }
  // The fields must be in the record before the local matrix is rebuilt.
  entity.compose();
  entity.markChanged(false);
}

}  // namespace tarvo::engine
