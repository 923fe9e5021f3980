// A rectangle with the layout of RECT (left, top, right, bottom).
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

namespace UiLib {

class CUIRect : public platform::com::RECT {
 public:
  CUIRect();
  CUIRect(const platform::com::RECT& rect);
  CUIRect(int32_t l, int32_t t, int32_t r, int32_t b);

  void Clear();
  int32_t GetWidth() const { return right - left; }
  int32_t GetHeight() const { return bottom - top; }
  // The smallest rectangle holding both; an empty one counts as any other.
  void Union(const CUIRect& other);
  // Moves the rectangle to the origin, keeping its size.
  void ResetOffset();
  void Offset(int32_t dx, int32_t dy);
  // Moves each side inwards: left and right by dx, top and bottom by dy.
  void Deflate(int32_t dx, int32_t dy);
};

}  // namespace UiLib
