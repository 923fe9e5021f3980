/*
 * Keeps the process-wide input state of the class windows in one State guarded by its mutex:
 * focus, active window, capture, mouse tracking, cursor and caret. Calls that change focus,
 * activation or capture update the state under the lock, release it, and then send the messages,
 * because a window procedure may call back into these functions. After such messages a handle may
 * be gone, so it is looked up again before it is used further. Hover tracking is armed by
 * TrackMouseEvent and completed by postDueHover once its deadline has passed.
 */
#include "platform/window/WindowInput.h"

#include <atomic>

#include "platform/threadmsg/ThreadMessageQueue.h"
#include "platform/window/ClassWindowState.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowGeometry.h"

namespace platform::window {
namespace {

using detail::ClassWindow;
using detail::State;

constexpr DWORD kDefaultHoverMs = 400;
constexpr UINT kDoubleClickMs = 500;

bool knownCursor(uint16_t id) {
  switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_HAND: return true;
    default: return id >= 32512 && id <= 32651;
  }
}

}  // namespace

namespace detail {

// Builds the MK_ flags from the key table, where 0x80 marks a key that is down. It takes no lock,
// so the caller must hold the state's mutex.
WPARAM mouseKeyFlags(State& s) {
  WPARAM flags = 0;
  if (s.keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (s.keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (s.keys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
  if (s.keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (s.keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

// Makes the top-level window above the given one active and answers the previous active window.
// Null deactivates without a successor; an unknown window answers 0 and changes nothing. The
// minimised states are noted under the lock because they travel in the high word of WM_ACTIVATE: a
// click on a minimised window gives MAKEWPARAM(2, 1), which is 0x10002.
HWND activate(HWND window, bool byClick) {
  State& s = state();
  HWND old = 0, top = 0;
  bool oldMinimized = false, topMinimized = false, focusInOld = false;
  {
    std::lock_guard lock(s.mutex);
    if (window && !find(s, window)) return 0;
    top = window ? topLevelOf(s, window) : 0;
    old = s.active;
    // Activating a child of the window that is already active ends here, without messages or a
    // change of z-order.
    if (old == top) return old;
    s.active = top;
    if (ClassWindow* o = find(s, old)) oldMinimized = o->minimized;
    if (ClassWindow* t = find(s, top)) {
      topMinimized = t->minimized;
      bringToTop(s, *t);
    }
    // Focus is cleared here only when no window becomes active. With a new active window, moving
    // the focus is left to the handling of WM_ACTIVATE.
    focusInOld = !top && s.focus && detail::inTree(s, old, s.focus);
  }
  if (old && isClassWindow(old)) {
    send(old, WM_NCACTIVATE, 0, 0);
    send(old, WM_ACTIVATE, MAKEWPARAM(static_cast<int>(WA_INACTIVE), oldMinimized ? 1 : 0), static_cast<LPARAM>(top));
  }
  if (focusInOld) SetFocus(0);
  if (top) {
    send(top, WM_NCACTIVATE, 1, 0);
    send(top, WM_ACTIVATE, MAKEWPARAM(static_cast<int>(byClick ? WA_CLICKACTIVE : WA_ACTIVE), topMinimized ? 1 : 0),
         static_cast<LPARAM>(old));
  }
  return old;
}

// Posts WM_MOUSEHOVER if the tracked window belongs to this thread and its hover time has passed;
// otherwise does nothing. The point is in client coordinates: a cursor at (130, 75) over a client
// origin of (100, 50) gives (30, 25).
void postDueHover(uint32_t thread) {
  State& s = state();
  HWND window = 0;
  WPARAM keys = 0;
  LPARAM point = 0;
  {
    std::lock_guard lock(s.mutex);
    MouseTracking& t = s.tracking;
    ClassWindow* w = find(s, t.window);
    if (!w || w->thread != thread || !(t.flags & TME_HOVER) || t.hoverDueUs < 0 || nowUs() < t.hoverDueUs) return;
    const POINT origin = clientOrigin(s, *w);
    window = t.window;
    keys = mouseKeyFlags(s);
    point = MAKELPARAM(s.cursor.x - origin.x, s.cursor.y - origin.y);
    // Disarmed under the lock before posting, so a second call cannot post the same hover again.
    // Leave tracking, if armed, keeps the window tracked.
    t.flags &= ~TME_HOVER;
    t.hoverDueUs = -1;
    if (!t.flags) t.window = 0;
  }
  post(window, WM_MOUSEHOVER, keys, point);
}

// Answers the due time in microseconds on the nowUs clock, or -1 when this thread has no hover
// pending. The caller must hold the state's mutex, as none is taken here.
int64_t hoverDeadline(State& s, uint32_t thread) {
  const MouseTracking& t = s.tracking;
  ClassWindow* w = find(s, t.window);
  if (!w || w->thread != thread || !(t.flags & TME_HOVER)) return -1;
  return t.hoverDueUs;
}

void cursorAtPostedMouse(HWND window, LPARAM clientPoint) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = find(s, window);
  if (!w) return;
  const POINT origin = clientOrigin(s, *w);
  // The casts to int16_t keep the sign of each half: a low word of 0xFFF6 is -10, so with a client
  // origin at x = 100 the cursor lands at x = 90.
  s.cursor = POINT{origin.x + static_cast<int16_t>(clientPoint & 0xFFFF),
                   origin.y + static_cast<int16_t>((clientPoint >> 16) & 0xFFFF)};
  s.mouseWindow = window;
}

}  // namespace detail

HWND SetFocus(HWND window) {
  State& s = detail::state();
  if (!window) {
    HWND old = 0;
    {
      std::lock_guard lock(s.mutex);
      old = s.focus;
      s.focus = 0;
    }
    // The focus is already 0 when this arrives, so a GetFocus inside the handler does not answer
    // the window losing it.
    if (old) detail::send(old, WM_KILLFOCUS, 0, 0);
    return old;
  }
  bool needActivation = false;
  HWND top = 0, before = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!detail::find(s, window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    top = detail::topLevelOf(s, window);
    needActivation = s.active != top;
    before = s.focus;
  }
  // Activating the top-level window may move the focus to it already; the
  // answer is the focus from before the call.
  if (needActivation) detail::activate(top, false);
  HWND old = 0;
  {
    std::lock_guard lock(s.mutex);
    // The messages sent by activation may have destroyed the window, so it must be found again.
    if (!detail::find(s, window)) return 0;
    old = s.focus;
    // Activation has already focused this window; going on would send it WM_KILLFOCUS and
    // WM_SETFOCUS with itself as the other window.
    if (old == window) return before;
    s.focus = window;
  }
  if (old) detail::send(old, WM_KILLFOCUS, window, 0);
  detail::send(window, WM_SETFOCUS, old, 0);
  return before;
}

HWND GetFocus() {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  return s.focus;
}

HWND SetActiveWindow(HWND window) { return detail::activate(window, false); }

HWND GetActiveWindow() {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  return s.active;
}

namespace {
// Atomic because it is read and written without the state's mutex.
std::atomic<bool> foregroundRefused{false};
}  // namespace

void refuseForegroundForTesting(bool refuse) { foregroundRefused = refuse; }

// Answers true for a class window that is already active too, though activate then sends nothing.
bool SetForegroundWindow(HWND window) {
  if (!detail::isClassWindow(window) || foregroundRefused) return false;
  detail::activate(window, false);
  return true;
}

void SwitchToThisWindow(HWND window, bool altTab) {
  if (!detail::isClassWindow(window)) return;
  // The restore comes before the refusal check, so a minimised window is asked to restore even
  // when it may not become active.
  if (altTab && IsIconic(window)) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  if (foregroundRefused) return;
  detail::activate(window, false);
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND window) {
  State& s = detail::state();
  HWND old = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!detail::find(s, window)) return 0;
    old = s.capture;
    s.capture = window;
  }
  // A window that captures again while holding the capture gets no WM_CAPTURECHANGED.
  if (old && old != window) detail::send(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window));
  return old;
}

bool ReleaseCapture() {
  State& s = detail::state();
  HWND old = 0;
  {
    std::lock_guard lock(s.mutex);
    old = s.capture;
    s.capture = 0;
  }
  if (old) detail::send(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  return s.capture;
}

// Arms or cancels tracking for one window at a time. Calls for the same window add up: TME_HOVER
// followed by TME_LEAVE leaves both armed, and a repeated TME_HOVER restarts the hover time from
// now.
bool TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  State& s = detail::state();
  bool leaveNow = false;
  {
    std::lock_guard lock(s.mutex);
    detail::MouseTracking& t = s.tracking;
    const DWORD wanted = track->dwFlags & (TME_HOVER | TME_LEAVE);
    if (track->dwFlags & TME_CANCEL) {
      // Cancelling removes only the kinds named in dwFlags, and a request for a window that is not
      // tracked succeeds without effect.
      if (t.window == track->hwndTrack) {
        t.flags &= ~wanted;
        if (!(t.flags & TME_HOVER)) t.hoverDueUs = -1;
        if (!t.flags) t.window = 0;
      }
      return true;
    }
    ClassWindow* w = detail::find(s, track->hwndTrack);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Another window's tracking is dropped whole, so its flags and deadline cannot carry over to
    // the new window.
    if (t.window != track->hwndTrack) t = detail::MouseTracking{};
    t.window = track->hwndTrack;
    t.flags |= wanted;
    if (wanted & TME_HOVER) {
      t.hoverMs = track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMs : track->dwHoverTime;
      // Widened before multiplying, since 32 bits would overflow above 4294967 ms. The default 400
      // ms becomes 400000 microseconds.
      t.hoverDueUs = detail::nowUs() + int64_t{t.hoverMs} * 1000;
      t.hoverOrigin = s.cursor;
    }
    // Leave tracking of a window the cursor is not over reports at once.
    const POINT origin = detail::clientOrigin(s, *w);
    // The client area has the size of the window rectangle, placed at the client origin on the
    // screen, to match the cursor's screen coordinates.
    const RECT client{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
                      origin.y + (w->rect.bottom - w->rect.top)};
    if ((wanted & TME_LEAVE) && (s.mouseWindow != t.window || !detail::pointInRect(client, s.cursor))) {
      leaveNow = true;
      t.flags &= ~TME_LEAVE;
      if (!t.flags) t.window = 0;
    }
  }
  if (leaveNow) detail::post(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
  // The deadline may have just changed, and postDueHover works only for the owner's thread, so
  // that thread is woken.
  detail::wakeOwner(track->hwndTrack);
  return true;
}

int16_t GetKeyState(int virtualKey) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  // The mask keeps any argument inside 0 to 255. A stored 0x81, down and toggled, is answered as
  // 0x8001, which is -32767 as a short.
  const uint8_t k = s.keys[static_cast<size_t>(virtualKey) & 0xFF];
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

bool GetCursorPos(POINT* point) {
  if (!point) return false;
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  *point = s.cursor;
  return true;
}

HCURSOR LoadCursorW(HINSTANCE instance, uint16_t id) {
  if (instance || !knownCursor(id)) return nullptr;
  // The handle is the id itself cast to a pointer; it points at no memory and must not be
  // dereferenced.
  return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id));
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  HCURSOR previous = s.cursorShape;
  s.cursorShape = cursor;
  return previous;
}

HCURSOR GetCursor() {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  return s.cursorShape;
}

// Only the thread that owns the window can create its caret. An earlier caret is replaced together
// with its hide count, and a width or height of 0 or less becomes 1.
bool CreateCaret(HWND window, void*, int width, int height) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w || w->thread != detail::currentThread()) return false;
  s.caret = detail::Caret{};
  s.caret.window = window;
  s.caret.rect = RECT{0, 0, width > 0 ? width : 1, height > 0 ? height : 1};
  s.caret.thread = w->thread;
  return true;
}

bool DestroyCaret() {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  if (!s.caret.window || s.caret.thread != detail::currentThread()) return false;
  s.caret = detail::Caret{};
  return true;
}

bool SetCaretPos(int x, int y) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  if (!s.caret.window || s.caret.thread != detail::currentThread()) return false;
  RECT& r = s.caret.rect;
  // Moves the caret and keeps its size: (0, 0, 2, 16) moved to (10, 5) becomes (10, 5, 12, 21).
  r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  return true;
}

bool GetCaretPos(POINT* point) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  if (!point || !s.caret.window || s.caret.thread != detail::currentThread()) return false;
  *point = POINT{s.caret.rect.left, s.caret.rect.top};
  return true;
}

bool ShowCaret(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  // A caret that is already showing makes this fail, so the count never drops below zero and extra
  // calls cannot offset a later HideCaret. A null window stands for whichever window has the
  // caret.
  if (!s.caret.window || (window && window != s.caret.window) || s.caret.hideCount == 0) return false;
  --s.caret.hideCount;
  return true;
}

bool HideCaret(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  if (!s.caret.window || (window && window != s.caret.window)) return false;
  ++s.caret.hideCount;
  return true;
}

bool GetGUIThreadInfo(DWORD threadId, GUITHREADINFO* info) {
  if (!info || info->cbSize != sizeof(GUITHREADINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  uint32_t thread = threadId;
  // Thread 0 means the thread of the active window; the calling thread is used only when no window
  // is active.
  if (!thread) {
    ClassWindow* active = detail::find(s, s.active);
    thread = active ? active->thread : detail::currentThread();
  }
  // Answers the handle only if its window belongs to the thread asked about, so windows of other
  // threads are reported as 0.
  auto ownedBy = [&](HWND window) {
    ClassWindow* w = detail::find(s, window);
    return w && w->thread == thread ? window : HWND{0};
  };
  const DWORD size = info->cbSize;
  *info = GUITHREADINFO{};
  info->cbSize = size;
  info->hwndActive = ownedBy(s.active);
  info->hwndFocus = ownedBy(s.focus);
  info->hwndCapture = ownedBy(s.capture);
  if (s.caret.window && s.caret.thread == thread) {
    info->hwndCaret = s.caret.window;
    info->rcCaret = s.caret.rect;
    if (s.caret.hideCount == 0) info->flags |= GUI_CARETBLINKING;
  }
  return true;
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }

}  // namespace platform::window
