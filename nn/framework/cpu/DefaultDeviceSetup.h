// The one set-up of a device for running models: the operator definitions
// and graph passes, the CPU reference implementation, the host's PriorBox
// kernel and then the channels-last and channels-first kernels, in that
// order.
#pragma once

#include "nn/framework/runtime/DnnDevice.h"

namespace drav::cpu {

// The PriorBox kernel's key: custom type 0xFEFF, NHWC, CPU, fp32.
inline constexpr DnnKernelKey PriorBoxKernelKey = 0x5847FFFF;

// Writes the slow-path WARNING, gives `device` an initialised CPU reference
// implementation (false with an ERROR line when that fails), registers the
// PriorBox entry when a factory is given, then both kernel families.
bool SetUpDnnDevice(DnnDevice& device, DnnDevice::KernelFactory priorBox, DnnDevice::SupportCheck priorBoxSupport);

}  // namespace drav::cpu
