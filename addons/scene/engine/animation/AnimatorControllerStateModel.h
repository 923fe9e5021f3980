// One state of an animator controller's layer: a weighted set of clips, each
// sampled at a time JavaScript chooses, and the next state of the layer.
// The controller reads the block; the state model itself does nothing.
//
// Block layout, little-endian:
//   0   f32 state weight, f32 fillDefaults, u32 handler of the next state model
//   12 + 20j   entry j: u32 clip model handler, f32 time, f32 weight,
//              u32 reference clip model handler, f32 reference time
#pragma once

#include <cstdint>

namespace tarvo::engine {

class EngineContext;

class AnimatorControllerStateModel {
 public:
  static constexpr uint32_t kHeaderSize = 12;
  static constexpr uint32_t kEntrySize = 20;

  AnimatorControllerStateModel(EngineContext& context, uint8_t* data, uint32_t entryCount)
      : context_(&context), data_(data), entryCount_(entryCount) {}

  EngineContext& context() const { return *context_; }
  uint8_t* data() const { return data_; }
  uint32_t entryCount() const { return entryCount_; }

 private:
  EngineContext* context_;
  uint8_t* data_;
  uint32_t entryCount_;
};

}  // namespace tarvo::engine
