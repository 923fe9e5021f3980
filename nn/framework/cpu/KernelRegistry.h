// What the CPU reference device registers: the layout-free kernels for any
// data kind and for fp32, then one family of layouts (channels before or
// after the spatial axes) with the layout-free sets again. Each entry pairs
// a factory with a support check that compares the operator's kernel kind.
// Kinds whose kernels are not built yet have no entry.
#pragma once

#include "nn/framework/runtime/DnnDevice.h"

namespace drav::cpu {

void RegisterLayoutFreeKernels(DnnDevice& device);
void RegisterLayoutFreeFloatKernels(DnnDevice& device);
void RegisterNCSKernels(DnnDevice& device);
void RegisterNSCKernels(DnnDevice& device);

// The operator's kernel kind: its OperatorKind, or for Custom its type id
// plus 256.
int32_t GetKernelKind(const DnnOperator& op);

}  // namespace drav::cpu
