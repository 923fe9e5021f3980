// Mixing sampled poses and writing a pose into an entity. A not-a-number
// component means "not animated" throughout: mixing treats it as absent and
// the write leaves the entity's field alone. None of these allocates or
// locks; the caller keeps two workers off one entity.
#pragma once

#include "addons/scene/engine/animation/TransformPose.h"

namespace tarvo::engine {

class Entity;

// (1 - t)·a + t·b, with a missing side contributing nothing: t·b, (1 - t)·a,
// or not-a-number when both are missing.
float lerpComponent(float a, float b, float t);

// Mixes `b` into `a` at `t`. Position and scale mix component by component.
// A Euler `a` mixes its three angles the same way and keeps component 9. A
// quaternion `a` takes `b`'s rotation whole when its own has a missing
// component (and becomes all missing when both have one), keeps its own when
// only `b`'s has one, and otherwise takes the spherical interpolation along
// the shorter arc (not normalised) or, with `additive`, adds `b`'s rotation
// scaled by `t` (inverted when the two point apart) component by component.
// `a`'s rotation form stays; `b`'s is not consulted.
void blendPose(TransformPose& a, const TransformPose& b, float t, bool additive);

// Writes the animated components into the entity's transform record (a 2D
// entity takes position x, y, scale x, y and component 8 as its rotation),
// then rebuilds its local matrix and marks it changed (not its descendants).
void applyPoseToEntity(const TransformPose& pose, Entity& entity);

}  // namespace tarvo::engine
