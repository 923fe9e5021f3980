#include "addons/scene/engine/animation/AnimatorControllerModel.h"

#include <array>
#include <cstring>
#include <optional>
#include <set>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimationClipBinding.h"
#include "addons/scene/engine/animation/AnimationClipModel.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/animation/AnimatorControllerStateModel.h"
#include "addons/scene/engine/animation/ControllerQuaternion.h"
#include "addons/scene/engine/animation/TransformPose.h"
#include "addons/scene/engine/animation/TreeLocks.h"
#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/TransformRecords.h"
#include "addons/scene/engine/entity/TransformSnapshot.h"

namespace tarvo::engine {

namespace cq = controller_quaternion;
using cq::Quaternion;

// Position x, y, z and scale x, y, z: pose components 0 to 5.
inline constexpr uint32_t kChannelCount = 6;

// What the states, a layer or the final result hold for one entity. A
// not-a-number weight means that nothing has contributed to that channel
// (or to the rotation); a weight of 0 means that something did, at weight 0
// (the defaults a state fills in).
struct PoseAccumulator {
  std::array<float, kChannelCount> value{0, 0, 0, 0, 0, 0};
  std::array<float, kChannelCount> weight{kNotAnimated, kNotAnimated, kNotAnimated,
                                          kNotAnimated, kNotAnimated, kNotAnimated};
  Quaternion rotation{0, 0, 0, 0};
  float rotationWeight = kNotAnimated;

  static PoseAccumulator contributedNothingAtZero() {
    PoseAccumulator zero;
    zero.weight.fill(0);
    zero.rotationWeight = 0;
    return zero;
  }
};

namespace {

enum LayerMode : uint32_t {
  kOverride = 0,
  kAdditive = 1,
};

template <class T>
T readControllerField(const uint8_t* data, uint64_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// A weight sum plus w, where a sum nothing contributed to counts as 0.
float addWeight(float sum, float w) { return (isMissing(sum) ? 0.0f : sum) + w; }

// The default of an entity: its stored snapshot, else the identity. A copy,
// since asking a snapshot for a rotation form it lacks fills that form in,
// and the binding is shared with other controllers updating meanwhile.
TransformSnapshot defaultOf(const AnimationClipBinding& binding, Handler entity) {
  const TransformSnapshot* stored = binding.defaultValue(entity);
  return stored != nullptr ? *stored : TransformSnapshot::identity();
}

float defaultChannel(const TransformSnapshot& snapshot, uint32_t channel) {
  return channel < 3 ? snapshot.position[channel] : snapshot.scale[channel - 3];
}

// The pose's rotation as a quaternion; Euler angles that the pose lacks
// come from the default when the state fills defaults, else there is none.
std::optional<Quaternion> rotationOf(const TransformPose& pose, bool fillDefaults, TransformSnapshot& fallback) {
  if (pose.rotationIsQuaternion != 0) {
    for (uint32_t c = kRotationX; c <= kRotationW; ++c) {
      if (isMissing(pose[c])) return std::nullopt;
    }
    return Quaternion{pose[kRotationX], pose[kRotationY], pose[kRotationZ], pose[kRotationW]};
  }
  std::array<float, 3> angles{pose[kRotationX], pose[kRotationY], pose[kRotationZ]};
  const int present = !isMissing(angles[0]) + !isMissing(angles[1]) + !isMissing(angles[2]);
  if (present == 3) return cq::fromEuler(angles[0], angles[1], angles[2]);
  if (!fillDefaults) return std::nullopt;
  if (present == 0) return fallback.quaternion();
  const std::array<float, 3>& euler = fallback.euler();
  for (int i = 0; i < 3; ++i) {
    if (isMissing(angles[i])) angles[i] = euler[i];
  }
  return cq::fromEuler(angles[0], angles[1], angles[2]);
}

// sum + σ·scale·q, σ turning q onto the sum's side.
void addRotation(Quaternion& sum, const Quaternion& q, float scale) {
  const float sign = cq::dot(sum, q) < 0 ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) sum[i] += sign * scale * q[i];
}

// (W·x, W·y, W·z, w) of q, normalised: q's rotation scaled by the weight.
Quaternion scaledRotation(const Quaternion& q, float weight) {
  return cq::normalised({weight * q[0], weight * q[1], weight * q[2], q[3]});
}

}  // namespace

uint32_t AnimatorControllerModel::clipBindingHandler() const { return readControllerField<uint32_t>(data_, 0); }

AnimationClipBinding* AnimatorControllerModel::getClipBinding() const {
  const Handler handler = clipBindingHandler();
  if (handler == kNoBinding) return nullptr;
  return context_->animationObjectRegistry().getAnimationClipBinding(handler);
}

bool AnimatorControllerModel::setMaskAtIndex(uint32_t index, const void* data, uint32_t offset, uint32_t count) {
  if (index >= layerCount_) return false;
  LayerMask& mask = masks_[index];
  mask.clear();
  const auto* pairs = static_cast<const uint8_t*>(data) + offset;
  for (uint64_t k = 0; k < count; ++k) {
    mask.emplace(readControllerField<uint32_t>(pairs, 8 * k), readControllerField<float>(pairs, 8 * k + 4));
  }
  return true;
}

AnimatorControllerModel::PoseResult AnimatorControllerModel::evaluateState(const AnimationClipBinding& binding,
                                                                           const AnimatorControllerStateModel& state,
                                                                           bool additive, const LayerMask& mask) const {
  PoseResult result;
  AnimationObjectRegistry& registry = context_->animationObjectRegistry();
  const EntitySystem& entities = context_->entitySystem();
  const auto& targets = binding.targets();
  const uint8_t* header = state.data();
  // Any value but 0.0, not-a-number included, fills defaults.
  const bool fillDefaults = !(readControllerField<float>(header, 4) == 0.0f);

  for (uint64_t j = 0; j < state.entryCount(); ++j) {
    const uint8_t* entry =
        header + AnimatorControllerStateModel::kHeaderSize + AnimatorControllerStateModel::kEntrySize * j;
    const auto clipHandler = readControllerField<uint32_t>(entry, 0);
    const auto time = readControllerField<float>(entry, 4);
    const auto entryWeight = readControllerField<float>(entry, 8);
    if (entryWeight == 0) continue;
    const auto list = targets.find(clipHandler);
    if (list == targets.end()) continue;
    AnimationClipModel* clip = registry.getAnimationClipModel(clipHandler);
    if (clip == nullptr) continue;
    const PoseMap poses = clip->sampleTime(time);

    // The reference poses of an additive layer, by entity handler: the
    // reference clip at its time, or the entry's own clip at time 0.
    std::map<Handler, TransformPose> references;
    if (additive) {
      const auto referenceHandler = readControllerField<uint32_t>(entry, 12);
      const auto referenceList = targets.find(referenceHandler);
      AnimationClipModel* referenceClip =
          referenceList != targets.end() ? registry.getAnimationClipModel(referenceHandler) : nullptr;
      const PoseMap referencePoses = referenceClip != nullptr
                                         ? referenceClip->sampleTime(readControllerField<float>(entry, 16))
                                         : clip->sampleTime(0);
      const AnimationClipBinding::TargetList& resolve =
          referenceList != targets.end() ? referenceList->second : list->second;
      for (const auto& [k, pose] : referencePoses) {
        if (k >= resolve.size()) continue;
        const Entity* entity = entities.findEntity(resolve[k]);
        if (entity != nullptr && entity->is3D()) references.emplace(resolve[k], pose);
      }
    }

    for (const auto& [k, sampled] : poses) {
      const Entity3D* target = binding.getTarget(clipHandler, k);
      if (target == nullptr) continue;
      const Handler h = target->handler();
      float maskWeight = 1;
      if (const auto masked = mask.find(h); masked != mask.end()) {
        maskWeight = masked->second;
        if (maskWeight == 0) continue;
      }
      // Only entities with a stored default are animated.
      if (binding.defaultValue(h) == nullptr) continue;
      TransformSnapshot fallback = defaultOf(binding, h);
      TransformPose pose = sampled;
      std::optional<Quaternion> rotation = rotationOf(pose, fillDefaults, fallback);
      if (const auto reference = references.find(h); reference != references.end()) {
        const TransformPose& base = reference->second;
        for (uint32_t c = 0; c < kChannelCount; ++c) {
          if (!isMissing(pose[c]) && !isMissing(base[c])) pose[c] -= base[c];
        }
        const std::optional<Quaternion> baseRotation = rotationOf(base, fillDefaults, fallback);
        if (rotation && baseRotation) rotation = cq::product(*rotation, cq::conjugate(*baseRotation));
      }
      const float w = maskWeight * entryWeight;
      PoseAccumulator& into = result[h];
      for (uint32_t c = 0; c < kChannelCount; ++c) {
        if (isMissing(pose[c])) continue;
        into.value[c] += pose[c] * w;
        into.weight[c] = addWeight(into.weight[c], w);
      }
      if (rotation) {
        into.rotationWeight = addWeight(into.rotationWeight, w);
        addRotation(into.rotation, *rotation, w);
      }
    }
  }

  if (fillDefaults && !additive) {
    for (const auto& [h, snapshot] : binding.defaultValues()) {
      if (result.count(h) != 0) continue;
      if (const auto masked = mask.find(h); masked != mask.end() && masked->second == 0) continue;
      result.emplace(h, PoseAccumulator::contributedNothingAtZero());
    }
  }
  return result;
}

void AnimatorControllerModel::update() {
  const AnimationClipBinding* binding = getClipBinding();
  // Without an entity system there is no entity to write (and a worker may
  // not create one).
  if (binding == nullptr || !context_->hasEntitySystem()) return;
  AnimationObjectRegistry& registry = context_->animationObjectRegistry();
  PoseResult combined;

  for (uint32_t i = 0; i < layerCount_; ++i) {
    const uint8_t* layer = data_ + kHeaderSize + uint64_t{kLayerSize} * i;
    const auto mode = readControllerField<uint32_t>(layer, 0);
    const auto layerWeight = readControllerField<float>(layer, 4);
    const auto firstState = readControllerField<uint32_t>(layer, 8);
    if ((mode != kOverride && mode != kAdditive) || firstState == kNoBinding) continue;
    const bool additive = mode == kAdditive;

    // The chain of states, ending at a handler that names no state model or
    // at the first state met a second time.
    std::set<const AnimatorControllerStateModel*> visited;
    PoseResult mixed;
    for (const AnimatorControllerStateModel* state = registry.getAnimatorControllerStateModel(firstState);
         state != nullptr && visited.insert(state).second;
         state = registry.getAnimatorControllerStateModel(readControllerField<uint32_t>(state->data(), 8))) {
      const auto stateWeight = readControllerField<float>(state->data(), 0);
      if (stateWeight == 0) continue;
      for (const auto& [h, s] : evaluateState(*binding, *state, additive, masks_[i])) {
        PoseAccumulator& into = mixed[h];
        for (uint32_t c = 0; c < kChannelCount; ++c) {
          if (isMissing(s.weight[c])) continue;
          if (s.weight[c] == 0) {
            // A filled-in default: it contributes nothing but marks the
            // channel as covered, so that the layer's finish gives it the
            // default.
            into.weight[c] = addWeight(into.weight[c], 0);
            continue;
          }
          into.value[c] += s.value[c] * stateWeight;
          into.weight[c] = addWeight(into.weight[c], s.weight[c] * stateWeight);
        }
        if (isMissing(s.rotationWeight)) continue;
        if (isMissing(into.rotationWeight)) into.rotationWeight = 0;
        if (s.rotationWeight == 0) continue;
        addRotation(into.rotation, s.rotation, s.rotationWeight * stateWeight);
        into.rotationWeight += s.rotationWeight * stateWeight;
      }
    }

    for (auto& [h, a] : mixed) {
      TransformSnapshot fallback = defaultOf(*binding, h);
      if (additive) {
        if (!isMissing(a.rotationWeight)) a.rotation = scaledRotation(a.rotation, a.rotationWeight);
      } else {
        for (uint32_t c = 0; c < kChannelCount; ++c) {
          if (!isMissing(a.weight[c]) && a.weight[c] < 1) a.value[c] += (1 - a.weight[c]) * defaultChannel(fallback, c);
        }
        if (!isMissing(a.rotationWeight)) {
          if (a.rotationWeight < 1) addRotation(a.rotation, fallback.quaternion(), 1 - a.rotationWeight);
          a.rotation = cq::normalised(a.rotation);
        }
      }

      // Combine into the final record.
      PoseAccumulator& r = combined[h];
      const float w = layerWeight;
      for (uint32_t c = 0; c < kChannelCount; ++c) {
        if (isMissing(a.weight[c])) continue;
        if (isMissing(r.weight[c])) r.weight[c] = 0;
        const float d = defaultChannel(fallback, c);
        if (!additive) {
          r.value[c] = w < 1 ? a.value[c] * w + d * (1 - w) : a.value[c] * w;
        } else if (i > 0) {
          r.value[c] = a.value[c] * w + r.value[c];
        } else {
          r.value[c] = a.value[c] * w + (c < 3 ? d : d * (1 - w));
        }
      }
      if (isMissing(a.rotationWeight)) continue;
      const bool untouched = isMissing(r.rotationWeight);
      if (untouched) r.rotationWeight = 0;
      const Quaternion& d = fallback.quaternion();
      if (!additive) {
        if (w < 1) {
          const float sign = cq::dot(d, a.rotation) >= 0 ? 1.0f : -1.0f;
          Quaternion mix;
          for (int k = 0; k < 4; ++k) mix[k] = d[k] + (sign * a.rotation[k] - d[k]) * w;
          r.rotation = cq::normalised(mix);
        } else {
          r.rotation = scaledRotation(a.rotation, w);
        }
      } else if (i > 0) {
        if (untouched) r.rotation = d;
        r.rotation = cq::product(scaledRotation(a.rotation, w), r.rotation);
      } else {
        r.rotation = cq::product(scaledRotation(a.rotation, w), d);
      }
    }
  }

  EntitySystem& entities = context_->entitySystem();
  TreeLocks::Holder tree(registry.treeLocks());
  namespace rec = entity3d_record;
  for (const auto& [h, r] : combined) {
    Entity* entity = entities.findEntity(h);
    if (entity == nullptr || !entity->is3D()) continue;
    tree.holdFor(entity);
    uint8_t* record = entity->record();
    for (uint32_t c = 0; c < kChannelCount; ++c) {
      if (isMissing(r.weight[c])) continue;
      writeRecordFloat(record, c < 3 ? rec::kPosition : rec::kScale, c % 3, r.value[c]);
    }
    // A rotation normalised from nothing (a zero or not-a-number sum) is
    // not finite; writing it would spoil the world matrices below it.
    if (!isMissing(r.rotationWeight) && cq::isFinite(r.rotation)) {
      for (uint32_t k = 0; k < 4; ++k) writeRecordFloat(record, rec::kRotation, k, r.rotation[k]);
      record[rec::kRotationIsQuaternion] = 1;
    }
    entity->compose();
    entity->markChanged(false);
  }
}

}  // namespace tarvo::engine
