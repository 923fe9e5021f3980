// The Activation operator's definition: its record check and four rules.
#pragma once

#include "nn/framework/runtime/OperatorParams.h"

namespace drav {

// The record check the fused activations share: kind 0..19, then constA and
// constB finite.
bool IsActivationRecordValid(const ActivationParams& activation);

void RegisterActivationDefinition();

}  // namespace drav
