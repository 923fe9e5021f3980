/*
 * Edits the four edges of a RECT in place, with no check that left stays below right or top below
 * bottom.
 */
#include "ui/toolkit/core/UIRect.h"

#include <algorithm>

namespace UiLib {

CUIRect::CUIRect() : platform::com::RECT{0, 0, 0, 0} {}

CUIRect::CUIRect(const platform::com::RECT& rect) : platform::com::RECT(rect) {}

CUIRect::CUIRect(int32_t l, int32_t t, int32_t r, int32_t b) : platform::com::RECT{l, t, r, b} {}

void CUIRect::Clear() { left = top = right = bottom = 0; }

void CUIRect::Union(const CUIRect& other) {
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  right = std::max(right, other.right);
  bottom = std::max(bottom, other.bottom);
}

// Offset takes its arguments by value, so they survive the change of left and top: {10, 20, 110,
// 70} becomes {0, 0, 100, 50}.
void CUIRect::ResetOffset() { Offset(-left, -top); }

void CUIRect::Offset(int32_t dx, int32_t dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void CUIRect::Deflate(int32_t dx, int32_t dy) {
  left += dx;
  right -= dx;
  top += dy;
  bottom -= dy;
}

}  // namespace UiLib
