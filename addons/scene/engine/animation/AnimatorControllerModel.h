// An animator controller: layers of weighted states that drive the entities
// of one clip binding, and one entity mask per layer. The registry builds it
// over the block it allocated and runs its update.
//
// Block layout, little-endian:
//   0          u32 handler of the animation clip binding, all ones for none
//   4 + 12i    layer i: u32 mode (0 override, 1 additive, else off),
//              f32 layer weight, u32 handler of its first state model
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tarvo::engine {

class AnimationClipBinding;
class AnimatorControllerStateModel;
class EngineContext;
struct PoseAccumulator;

class AnimatorControllerModel {
 public:
  static constexpr uint32_t kHeaderSize = 4;
  static constexpr uint32_t kLayerSize = 12;
  // The binding handler that names no binding.
  static constexpr uint32_t kNoBinding = 0xFFFFFFFF;
  // Entity handler to weight; an empty mask leaves every entity at weight 1.
  using LayerMask = std::map<uint32_t, float>;

  AnimatorControllerModel(EngineContext& context, uint8_t* data, uint32_t layerCount)
      : context_(&context), data_(data), layerCount_(layerCount), masks_(layerCount) {}
  virtual ~AnimatorControllerModel() = default;
  AnimatorControllerModel(const AnimatorControllerModel&) = delete;
  AnimatorControllerModel& operator=(const AnimatorControllerModel&) = delete;

  // Runs the layers onto the bound entities that have a default value: each
  // layer mixes its chain of weighted states (each a weighted set of clips
  // sampled at the block's times, masked per entity), finishes by its mode,
  // and the layers combine in order, an override layer replacing what it
  // covers and an additive one adding onto it. Every channel that something
  // contributed to is written; the rotation as a quaternion. A chain that
  // comes back to a state already visited ends there, and an entity whose
  // resulting quaternion is not finite (nothing but zero or not-a-number to
  // normalise) keeps its rotation. Unknown handlers are skipped.
  virtual void update();

  // Replaces mask `index` with `count` (entity handler u32, weight f32)
  // pairs read from `data + offset` (the first pair of a handler wins).
  // False, with nothing changed, for an index past the layers. The caller
  // makes sure the pairs lie inside its bytes.
  bool setMaskAtIndex(uint32_t index, const void* data, uint32_t offset, uint32_t count);

  // The handler in the block's first word.
  uint32_t clipBindingHandler() const;
  // The binding that handler names, or null (also for kNoBinding).
  AnimationClipBinding* getClipBinding() const;

  EngineContext& context() const { return *context_; }
  uint8_t* data() const { return data_; }
  uint32_t layerCount() const { return layerCount_; }
  const std::vector<LayerMask>& masks() const { return masks_; }
  std::vector<LayerMask>& masks() { return masks_; }

 private:
  EngineContext* context_;
  uint8_t* data_;
  using PoseResult = std::map<uint32_t, PoseAccumulator>;
  // One state's weighted, masked sum of its clips' poses per entity.
  PoseResult evaluateState(const AnimationClipBinding& binding, const AnimatorControllerStateModel& state,
                           bool additive, const LayerMask& mask) const;

  uint32_t layerCount_;
  std::vector<LayerMask> masks_;
};

}  // namespace tarvo::engine
