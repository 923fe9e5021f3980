// The record of one batch of bounds components: up to 4095 components,
// built in one allocation, and the memory block of their 28-byte records
// (record i at byte 28 · i), which JavaScript sees as the batch's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "addons/scene/engine/MemoryHandlerRecord.h"
#include "addons/scene/engine/bounds/BoundsComponent.h"

namespace tarvo::engine {

class BoundsComponentBatch : public MemoryHandlerRecord {
 public:
  using MemoryHandlerRecord::MemoryHandlerRecord;

  // Gives the fresh batch its zero-filled block and its `count` components,
  // each under the batch's handler with its position as sub-index. False
  // when no memory is to be had; the batch is then empty.
  bool build(uint32_t count);

  uint32_t count() const { return static_cast<uint32_t>(components_.size()); }
  // The component at `position`, or null past the batch's end.
  BoundsComponent* component(uint32_t position) {
    return position < components_.size() ? &components_[position] : nullptr;
  }
  std::vector<BoundsComponent>& components() { return components_; }

 private:
  std::vector<BoundsComponent> components_;
};

}  // namespace tarvo::engine
