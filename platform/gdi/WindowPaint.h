// The GDI side of painting class windows (platform/window): BeginPaint and
// EndPaint around a window's update region, the window region, and layered
// windows updated from a DC.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace platform::gdi {

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  bool fErase = false;
  RECT rcPaint{};
  bool fRestore = false;
  bool fIncUpdate = false;
  uint8_t rgbReserved[32] = {};
};

// Takes the window's update region (rcPaint is its bounding box, empty when
// there was none) and answers a DC of the window. When an erase was asked
// for, WM_ERASEBKGND goes out first and fErase tells whether it was left
// undone. Null for an unknown window.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);

// The window region: after a successful call the window owns it (the region
// object is gone); null removes the region. Nonzero on success.
int SetWindowRgn(HWND window, HRGN region, bool redraw);

inline constexpr uint32_t ULW_ALPHA = 0x02;
// Needs WS_EX_LAYERED. Moves and sizes the window (null: unchanged) and
// writes the source DC's pixels from `sourcePoint` (null: 0, 0), alpha and
// all, as the window's picture; the blend and flags are kept with the window.
bool UpdateLayeredWindow(HWND window, HDC screen, const POINT* position, const window::SIZE* size, HDC source,
                         const POINT* sourcePoint, COLORREF colorKey, const BLENDFUNCTION* blend, uint32_t flags);

}  // namespace platform::gdi
