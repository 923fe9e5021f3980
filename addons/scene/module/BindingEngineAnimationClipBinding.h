// The binding of an animation clip binding (JavaScript class
// EngineAnimationClipBinding): its id, and updateBinding and
// writeDefaultValues. Counted under "unknown" when made, never uncounted.
#pragma once

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineAnimationClipBinding : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineAnimationClipBinding";
  static constexpr int64_t kWrapSize = 72;

  using BindingEngineBase::BindingEngineBase;
  // Destroys the clip binding.
  ~BindingEngineAnimationClipBinding() override;

  static void installClass();
};

}  // namespace tarvo::engine
