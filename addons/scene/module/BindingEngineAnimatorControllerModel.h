// The binding of an animator controller model (JavaScript class
// EngineAnimatorControllerModel): id, buffer and memoryID over the
// controller's block, and update and setMaskAtIndex. Not counted.
#pragma once

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineAnimatorControllerModel : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineAnimatorControllerModel";
  static constexpr int64_t kWrapSize = 72;

  using BindingEngineBase::BindingEngineBase;
  // Destroys the controller model (and its masks).
  ~BindingEngineAnimatorControllerModel() override;

  static void installClass();
};

}  // namespace tarvo::engine
