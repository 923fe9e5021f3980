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

class EngineContext;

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

  // Runs the layers onto the bound entities. Not built yet: an update
  // writes nothing.
  virtual void update();

  // The handler in the block's first word.
  uint32_t clipBindingHandler() const;

  EngineContext& context() const { return *context_; }
  uint8_t* data() const { return data_; }
  uint32_t layerCount() const { return layerCount_; }
  const std::vector<LayerMask>& masks() const { return masks_; }
  std::vector<LayerMask>& masks() { return masks_; }

 private:
  EngineContext* context_;
  uint8_t* data_;
  uint32_t layerCount_;
  std::vector<LayerMask> masks_;
};

}  // namespace tarvo::engine
