// The default handling of class windows' messages.
#include <algorithm>
#include <cstring>

#include "platform/window/ClassWindowState.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"

namespace platform::window {
namespace {

using detail::ClassWindow;
using detail::State;

// A copy of what the default handling needs to know of a window. The handlers read it after the
// state lock is released, so they can send messages without holding that lock.
struct Facts {
  bool known = false;
  HWND parent = 0;
  bool child = false;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  HCURSOR classCursor = nullptr;
  RECT rect{};    // on the screen
  POINT origin;   // client origin on the screen
  RECT client{};  // client coordinates
};

// Fills the copy under the state lock. For an unknown window everything keeps its default and
// known stays false, so callers test known before they trust a rectangle or the origin.
Facts factsOf(HWND window) {
  Facts f;
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return f;
  f.known = true;
  f.parent = w->parent;
  f.child = w->parent != 0;
  f.visible = w->style & WS_VISIBLE;
  f.minimized = w->minimized;
  f.maximized = w->maximized;
  f.classCursor = w->cls->cursor;
  f.origin = detail::clientOrigin(s, *w);
  // The size comes from the stored rectangle, the place from the client origin. A rectangle {10,
  // 20, 110, 70} gives the client {0, 0, 100, 50}, and with an origin of (300, 200) the screen
  // rectangle {300, 200, 400, 250}. The client area thus covers the whole window.
  f.client = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  f.rect = RECT{f.origin.x, f.origin.y, f.origin.x + f.client.right, f.origin.y + f.client.bottom};
  return f;
}

// Breaks one finished position change up into WM_SIZE and then WM_MOVE, each left out when its
// flag says that nothing changed.
LRESULT onWindowPosChanged(HWND window, const WINDOWPOS& pos) {
  const Facts f = factsOf(window);
  if (!f.known) return 0;
  if (!(pos.flags & SWP_NOCLIENTSIZE)) {
    // Minimized is tested first, so a window with both marks reports SIZE_MINIMIZED.
    const WPARAM kind = f.minimized ? SIZE_MINIMIZED : f.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    detail::send(window, WM_SIZE, kind, MAKELPARAM(f.client.right, f.client.bottom));
  }
  if (!(pos.flags & SWP_NOCLIENTMOVE)) {
    POINT moved = f.origin;
    if (f.child) {
      // Read afresh because the WM_SIZE handler has run since the facts were copied. If it
      // destroyed the window, the zero rectangle stands and the position sent is (0, 0).
      RECT own{};
      // A child's WM_MOVE is in its parent's client coordinates.
      State& s = detail::state();
      std::lock_guard lock(s.mutex);
      if (ClassWindow* w = detail::find(s, window)) own = w->rect;
      moved = POINT{own.left, own.top};
    }
    detail::send(window, WM_MOVE, 0, MAKELPARAM(moved.x, moved.y));
  }
  return 0;
}

// Keeps the title for WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH. Lengths are in UTF-16 units
// without the terminator; a null text sets an empty title.
LRESULT onText(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return 0;
  if (message == WM_SETTEXT) {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    w->title = text ? std::u16string(text) : std::u16string();
    return 1;
  }
  if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(w->title.size());
  auto* out = reinterpret_cast<char16_t*>(lParam);
  if (!out || wParam == 0) return 0;
  // The buffer size in wParam counts the terminator: with 5 and a title of 9 units, 4 are copied,
  // the zero goes to index 4 and the answer is 4. The test for 0 above keeps the subtraction from
  // wrapping.
  const size_t n = std::min<size_t>(w->title.size(), wParam - 1);
  std::memcpy(out, w->title.data(), n * sizeof(char16_t));
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT onIcon(HWND window, UINT message, WPARAM which, LPARAM icon) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return 0;
  // Any kind other than ICON_BIG uses the small slot.
  HICON& slot = which == ICON_BIG ? w->bigIcon : w->smallIcon;
  // Read before the slot is overwritten, so WM_SETICON answers the icon it replaced and WM_GETICON
  // the current one.
  HICON previous = slot;
  if (message == WM_SETICON) slot = reinterpret_cast<HICON>(icon);
  return reinterpret_cast<LRESULT>(previous);
}

}  // namespace

// The answers a window gives when its own procedure leaves a message alone. Several cases send
// further messages or call window functions, which can run window procedures again before this
// call returns.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_NCACTIVATE: return 1;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before
      // comparing: 0xF063 counts as 0xF060, SC_CLOSE.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: detail::send(window, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_WINDOWPOSCHANGING: detail::clampToTrackSize(window, reinterpret_cast<WINDOWPOS*>(lParam)); return 0;
    case WM_WINDOWPOSCHANGED:
      return lParam ? onWindowPosChanged(window, *reinterpret_cast<const WINDOWPOS*>(lParam)) : 0;
    case WM_ACTIVATE: {
      const Facts f = factsOf(window);
      // A window that is being deactivated or is minimized does not take the focus.
      if (LOWORD(wParam) != WA_INACTIVE && f.known && !f.minimized) SetFocus(window);
      return 0;
    }
    case WM_MOUSEACTIVATE: {
      const Facts f = factsOf(window);
      // The parent is asked first and any answer but 0 wins. A parent that also ends up here asks
      // its own parent, so the question climbs to the top-level window.
      if (f.child) {
        const LRESULT parentAnswer = detail::send(f.parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (parentAnswer) return parentAnswer;
      }
      return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
      const Facts f = factsOf(window);
      // A parent that answers non-zero has dealt with the cursor, so the class cursor must not
      // replace it.
      if (f.child && detail::send(f.parent, WM_SETCURSOR, wParam, lParam)) return 1;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && f.classCursor) {
        SetCursor(f.classCursor);
        return 1;
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU: {
      const Facts f = factsOf(window);
      // Passed up unchanged: both messages carry screen coordinates, which mean the same to the
      // parent.
      if (f.child) return detail::send(f.parent, message, wParam, lParam);
      return 0;
    }
    case WM_RBUTTONUP: {
      // The button message has client coordinates but WM_CONTEXTMENU carries screen ones, hence
      // the conversion.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(window, &p);
      detail::send(window, WM_CONTEXTMENU, window, MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_NCHITTEST: {
      const Facts f = factsOf(window);
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      return f.known && detail::pointInRect(f.rect, p) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCCALCSIZE: return 0;
    // A window left invalid would be asked to paint again and again.
    case WM_PAINT: ValidateRect(window, nullptr); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_PRINT: {
      const Facts f = factsOf(window);
      if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(window)) return 0;
      if (!f.known) return 0;
      // The background goes first, since erasing after the client area would cover it.
      if (lParam & PRF_ERASEBKGND) detail::send(window, WM_ERASEBKGND, wParam, 0);
      if (lParam & PRF_CLIENT) detail::send(window, WM_PRINTCLIENT, wParam, lParam);
      return 0;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return onText(window, message, wParam, lParam);
    case WM_SETICON:
    case WM_GETICON: return onIcon(window, message, wParam, lParam);
    case WM_CANCELMODE:
      // The capture is released only if this window holds it; another window's capture stays.
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    default: return 0;
  }
}

}  // namespace platform::window
