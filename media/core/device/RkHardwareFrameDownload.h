// Downloads a hardware frame into a BGRA frame with the converter that fits
// its pixel format, keeping that converter in the caller's holder.
#pragma once

#include <memory>

#include "media/core/device/IRkWindowsGpuToCpuConverter.h"

struct RkFrame;

using RkGpuToCpuConverterHolder = std::unique_ptr<IRkWindowsGpuToCpuConverter>;

// 0 and a new frame in `out`, or RK_ERROR_GENERAL_FAILED (software frames,
// unknown formats, a missing renderer library, a failed conversion).
int downloadHardwareFrame(RkGpuToCpuConverterHolder& holder, RkFrame* frame, int width, int height, RkFrame** out);
void releaseGpuToCpuConverter(RkGpuToCpuConverterHolder& holder);
