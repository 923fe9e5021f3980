// The binding of a data model (JavaScript class EngineDataModel): type 1 an
// animation clip model, type 2 a skeleton bones inverse model. Both kinds
// come with the animation methods; until then nothing creates one.
#pragma once

#include <cstdint>

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineDataModel : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineDataModel";

  BindingEngineDataModel(EngineContext& context, uint32_t type) : BindingEngineBase(context), type_(type) {}
  ~BindingEngineDataModel() override;

  const char* name() const override;
  uint32_t type() const { return type_; }

  static void installClass();

 private:
  uint32_t type_;
};

}  // namespace tarvo::engine
