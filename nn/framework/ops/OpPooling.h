// The window-pooling definitions (Pooling1D, Pooling2D, Pooling3D; the last
// has no shape rule) and the pooling vocabulary GlobalPooling shares.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OpCounters.h"

namespace drav {

// "Avg", "Max"; "Invalid" past 1.
const char* GetPoolingKindName(uint32_t poolingKind);
// What one window position costs: Avg one addition, Max one comparison.
DnnOpCounters GetPoolingCost(uint32_t poolingKind);
// The record check the pooling kinds share after their window: kind 0..1.
bool IsPoolingKindValid(uint32_t poolingKind);

void RegisterPoolingDefinitions();

}  // namespace drav
