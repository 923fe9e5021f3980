// The binding of a data model (JavaScript class EngineDataModel): type 1 an
// animation clip model, type 2 a skeleton bones inverse model; any other
// type holds nothing (id 0).
#pragma once

#include <cstdint>

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineDataModel : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineDataModel";
  static constexpr uint32_t kAnimationClip = 1;
  static constexpr uint32_t kBonesInverse = 2;

  BindingEngineDataModel(EngineContext& context, uint32_t type) : BindingEngineBase(context), type_(type) {}
  // Destroys the model of its type.
  ~BindingEngineDataModel() override;

  const char* name() const override;
  uint32_t type() const { return type_; }

  static void installClass();

 private:
  uint32_t type_;
};

}  // namespace tarvo::engine
