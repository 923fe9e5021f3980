// The binding of a component batch (JavaScript class EngineComponent): type
// 1 a batch of bounds components; the animation kinds 2 and 3 come with the
// animation methods.
#pragma once

#include <cstdint>

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineComponent : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineComponent";
  static constexpr uint32_t kBoundsComponents = 1;

  BindingEngineComponent(EngineContext& context, uint32_t type) : BindingEngineBase(context), type_(type) {}
  // Destroys the batch of its type.
  ~BindingEngineComponent() override;

  const char* name() const override;
  uint32_t type() const { return type_; }

  static void installClass();

 private:
  uint32_t type_;
};

}  // namespace tarvo::engine
