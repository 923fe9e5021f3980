// Where a layer's picture goes in the window: the layout rules that every
// back end follows (Direct3D 9, GDI, Direct3D 11).
#pragma once

#include <cstdint>

struct RkDisplayRect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The rectangle for a source of sw x sh in a client area of cw x ch under a
// scale mode, or the given display rectangle {left, top, right, bottom} when
// there is one. A source without area gets an empty rectangle (nothing is
// drawn) instead of a division by zero.
RkDisplayRect rkComputeDisplayRect(const int32_t* displayRect, int scaleMode, int64_t cw, int64_t ch, int64_t sw,
                                   int64_t sh);
