// Rectangle arithmetic of the manager and the control base (right and bottom
// exclusive, as everywhere in the toolkit).
#pragma once

#include <algorithm>

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib::rects {

inline bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline bool contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

inline RECT intersection(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

}  // namespace UiLib::rects
