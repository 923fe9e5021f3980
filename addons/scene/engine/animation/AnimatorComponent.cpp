#include "addons/scene/engine/animation/AnimatorComponent.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "addons/scene/common/LogLines.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimationClipModel.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/animation/PoseBlending.h"
#include "addons/scene/engine/animation/TreeLocks.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

namespace {

template <class T>
T readAnimatorField(const uint8_t* data, uint64_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

struct ActiveEntry {
  AnimationClipModel* clip;
  float time;
  float weight;
  uint64_t start;  // the first entity handler the entry's targets drive
};

struct WeightedPose {
  TransformPose pose;
  float weightSum;
};

// Components 6 to 9 divided by their length, whatever the pose's rotation
// form. A missing component, or a length that cannot divide, leaves all
// four missing, so that the rotation is not written.
void normaliseRotation(TransformPose& pose) {
  float squared = 0;
  for (uint32_t c = kRotationX; c <= kRotationW; ++c) squared += pose[c] * pose[c];
  const double length = std::sqrt(static_cast<double>(squared));
  const bool usable = std::isfinite(length) && length > 0;
  for (uint32_t c = kRotationX; c <= kRotationW; ++c) {
    pose[c] = usable ? static_cast<float>(pose[c] / length) : kNotAnimated;
  }
}

}  // namespace

void AnimatorComponent::update() {
  affectedEntity_ = nullptr;
  AnimationObjectRegistry& registry = context_->animationObjectRegistry();
  std::vector<ActiveEntry> active;
  uint64_t start = 0;
  for (uint64_t i = 0; i < clipEntryCount_; ++i) {
    const uint8_t* entry = data_ + kClipEntrySize * i;
    AnimationClipModel* clip = registry.getAnimationClipModel(readAnimatorField<uint32_t>(entry, 0));
    if (clip == nullptr) {
      logClipModelNotFound();
      return;
    }
    const float time = readAnimatorField<float>(entry, 4);
    const float weight = readAnimatorField<float>(entry, 8);
    if (weight > 0 && weight <= 1) active.push_back({clip, time, weight, start});
    start += clip->ensureParsed().targetCount();
  }
  if (active.empty()) return;

  const EntitySystem& entities = context_->entitySystem();
  const uint8_t* handlers = data_ + uint64_t{kClipEntrySize} * clipEntryCount_;
  // The entity that handler position `position` names, or null (also past
  // the handler array).
  const auto entityAt = [&](uint64_t position) -> Entity* {
    if (position >= entityCount_) return nullptr;
    return entities.findEntity(readAnimatorField<uint32_t>(handlers, kEntityHandlerSize * position));
  };
  // The cached frame, or `scratch` filled afresh.
  const auto sample = [](const ActiveEntry& entry, PoseMap& scratch) -> const PoseMap& {
    // A whole time is a frame number (a negative one wraps modulo 2^32
    // before the clip's own wrap) and goes through the frame cache.
    if (std::isfinite(entry.time) && entry.time == std::trunc(entry.time)) {
      const double wrapped = std::fmod(static_cast<double>(entry.time), 4294967296.0);
      return entry.clip->sampleFrame(static_cast<uint32_t>(static_cast<int64_t>(wrapped)));
    }
    scratch = entry.clip->sampleTime(entry.time);
    return scratch;
  };
  PoseMap scratch;

  TreeLocks::Holder tree(registry.treeLocks());
  const auto write = [&](const TransformPose& pose, Entity& entity) {
    tree.holdFor(&entity);
    applyPoseToEntity(pose, entity);
    if (affectedEntity_ == nullptr) affectedEntity_ = &entity;
  };

  if (active.size() == 1) {
    const ActiveEntry& entry = active.front();
    for (const auto& [k, pose] : sample(entry, scratch)) {
      if (Entity* entity = entityAt(entry.start + k)) write(pose, *entity);
    }
    return;
  }

  const bool additive = active.size() > 2;
  std::map<uint32_t, WeightedPose> blended;
  for (const ActiveEntry& entry : active) {
    for (const auto& [k, pose] : sample(entry, scratch)) {
      const uint64_t position = entry.start + k;
      if (position >= entityCount_) continue;
      const auto handler = readAnimatorField<uint32_t>(handlers, kEntityHandlerSize * position);
      auto found = blended.find(handler);
      if (found == blended.end()) {
        blended.emplace(handler, WeightedPose{pose, entry.weight});
        continue;
      }
      WeightedPose& into = found->second;
      into.weightSum += entry.weight;
      blendPose(into.pose, pose, entry.weight / into.weightSum, additive);
    }
  }
  for (auto& [handler, weighted] : blended) {
    normaliseRotation(weighted.pose);
    if (Entity* entity = entities.findEntity(handler)) write(weighted.pose, *entity);
  }
}

}  // namespace tarvo::engine
