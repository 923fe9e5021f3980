// The binding of a component (JavaScript class EngineComponent): type 1 a
// batch of bounds components, type 2 an animator component, type 3 a
// skinning component.
#pragma once

#include <cstdint>

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineComponent : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineComponent";
  static constexpr uint32_t kBoundsComponents = 1;
  static constexpr uint32_t kAnimatorComponent = 2;
  static constexpr uint32_t kSkinningComponent = 3;

  BindingEngineComponent(EngineContext& context, uint32_t type) : BindingEngineBase(context), type_(type) {}
  // Destroys the engine object of its type.
  ~BindingEngineComponent() override;

  const char* name() const override;
  uint32_t type() const { return type_; }

  static void installClass();

 private:
  uint32_t type_;
};

}  // namespace tarvo::engine
