/*
 * Bounds a requested size by the virtual screen's metrics, which are read again on each call.
 */
#include "ui/toolkit/manager/WindowSizeLimit.h"

#include <algorithm>

#include "platform/window/Monitors.h"

namespace UiLib {

CUISize MaxWindowSize() {
  namespace win = platform::window;
  // The floor of 1 keeps this limit above ClampWindowSize's lower bound of 0, as std::clamp needs.
  return CUISize(std::clamp(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), 1, kMaxWindowSide),
                 std::clamp(win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN), 1, kMaxWindowSide));
}

CUISize ClampWindowSize(CUISize size) {
  const CUISize limit = MaxWindowSize();
  return CUISize(std::clamp(size.cx, 0, limit.cx), std::clamp(size.cy, 0, limit.cy));
}

}  // namespace UiLib
