// A size with the layout of SIZE (cx, cy).
#pragma once

#include <cstdint>

namespace UiLib {

class CUISize {
 public:
  CUISize() = default;
  CUISize(int32_t width, int32_t height) : cx(width), cy(height) {}

  int32_t cx = 0;
  int32_t cy = 0;
};

}  // namespace UiLib
