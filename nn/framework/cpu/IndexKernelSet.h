// The kernels of the index-mapping (Gather, ScatterND, Tile, Expand),
// channel-rearranging, resampling, Permute and ReLayout operators for one
// layout: the layout-free ones (any data kind) under NoLayout, the
// channels-first fp32 ones under NCHW and the channels-last ones under NHWC.
#pragma once

#include "nn/framework/runtime/DnnDevice.h"

namespace drav::cpu {

void RegisterIndexKernels(DnnDevice& device, TensorLayoutKind layout);

}  // namespace drav::cpu
