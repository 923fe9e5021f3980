// The value sets the SDK's frame buffers show: the core's pixel formats,
// sample formats and channel layouts that the SDK names, every other value
// read as "none" (-1, or 0 for a layout). Built once, on first use.
#pragma once

#include <cstdint>

namespace rk_lorvex {

// -1, 0 YUV420P, 2 RGB24, 3 BGR24, 26 RGBA, 28 BGRA and 37 RGB565LE keep their
// value; anything else gives -1.
int32_t mapCorePixelFormat(int32_t corePixelFormat);
// -1 and 0 to 11 keep their value; anything else (the undecoded 50 included) gives -1.
int32_t mapCoreSampleFormat(int32_t coreSampleFormat);
// A layout the core knows keeps its mask; any other gives 0.
uint64_t mapCoreChannelLayout(uint64_t coreChannelLayout);

}  // namespace rk_lorvex
