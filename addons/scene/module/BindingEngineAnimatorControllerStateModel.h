// The binding of an animator controller state model (JavaScript class
// EngineAnimatorControllerStateModel): id, buffer and memoryID over the
// state's block, no methods. Not counted.
#pragma once

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineAnimatorControllerStateModel : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineAnimatorControllerStateModel";
  static constexpr int64_t kWrapSize = 72;

  using BindingEngineBase::BindingEngineBase;
  // Destroys the state model.
  ~BindingEngineAnimatorControllerStateModel() override;

  static void installClass();
};

}  // namespace tarvo::engine
