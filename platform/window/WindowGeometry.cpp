/*
 * Carries out the calls that move, size, show, hide, enable and reorder windows, and answers
 * questions about where they are. The changes of place, size, order and visibility pass through
 * setWindowPos, which offers the request to the window's procedure, applies what comes back, then
 * resizes the surface, activates and reports the result. Window records live in the shared State
 * and are read and changed under its mutex. Messages, focus, capture and activation calls are made
 * after the mutex is released, because handlers may call back into these functions. For that
 * reason a record is looked up anew after a message instead of being kept across it.
 */
#include "platform/window/WindowGeometry.h"

#include <algorithm>

#include "platform/window/ClassWindowState.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowInput.h"

namespace platform::window {
namespace {

using detail::ClassWindow;
using detail::State;

// ShowWindow puts minimised windows here, at the platform's customary off-screen place.
constexpr int kMinimizedPosition = -32000;

// The state a window is to take, handed from ShowWindow to setWindowPos. A null pointer there
// means keep the present state, which is what SetWindowPos and MoveWindow pass.
struct StateChange {
  bool minimized = false;
  bool maximized = false;
};

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// The list that holds the window, front being the top of the order. It points into the shared
// state, so use it only while the mutex is held; null when the parent is no longer found.
std::vector<HWND>* siblingsOf(State& s, ClassWindow& w) {
  if (!w.parent) return &s.topLevel;
  ClassWindow* parent = detail::find(s, w.parent);
  return parent ? &parent->children : nullptr;
}

// Where the first non-topmost window stands in a list.
std::vector<HWND>::iterator afterTopmost(State& s, std::vector<HWND>& list) {
  // Relies on topmost windows standing together at the front: with topmost T1 and T2 in T1, T2, A,
  // B the answer is the place of A. An id that is no longer found ends the walk as well.
  auto at = list.begin();
  while (at != list.end()) {
    ClassWindow* other = detail::find(s, *at);
    if (!other || !(other->exStyle & WS_EX_TOPMOST)) break;
    ++at;
  }
  return at;
}

// Takes the window out of its sibling list and puts it back where insertAfter says, keeping
// WS_EX_TOPMOST in step. It takes no lock, so the caller must hold the state's mutex.
void reorder(State& s, ClassWindow& w, HWND insertAfter) {
  std::vector<HWND>* list = siblingsOf(s, w);
  if (!list) return;
  // Removed first, so that the id can't stand in the list twice and the positions found below
  // don't count the window itself.
  std::erase(*list, w.id);
  const bool topLevel = !w.parent;
  if (topLevel && insertAfter == HWND_TOPMOST) {
    w.exStyle |= WS_EX_TOPMOST;
    list->insert(list->begin(), w.id);
  } else if (topLevel && insertAfter == HWND_NOTOPMOST) {
    w.exStyle &= ~WS_EX_TOPMOST;
    list->insert(afterTopmost(s, *list), w.id);
  } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
    // A topmost window or a child goes to the very front; another top-level window goes just below
    // the topmost group.
    list->insert((w.exStyle & WS_EX_TOPMOST) || !topLevel ? list->begin() : afterTopmost(s, *list), w.id);
  } else if (insertAfter == HWND_BOTTOM) {
    // The bit must go, or a topmost window would stand behind ordinary ones and afterTopmost would
    // no longer find the whole group at the front.
    if (topLevel) w.exStyle &= ~WS_EX_TOPMOST;
    list->push_back(w.id);
  } else {
    // Any other value is the id of the sibling to stand directly below: C after A turns A, B, C
    // into A, C, B.
    auto at = std::find(list->begin(), list->end(), insertAfter);
    list->insert(at == list->end() ? list->begin() : at + 1, w.id);
  }
}

// The nearest monitor is taken, so a rectangle that lies off every screen still gets a work area.
RECT workAreaOf(const RECT& rect) {
  MONITORINFO info;
  GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

// Works in three steps: build the request and offer it in WM_WINDOWPOSCHANGING, apply the answer
// under the mutex, then act on the outcome with the mutex released. False when the window is
// unknown or was destroyed by its own handler in between.
bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags, const StateChange* change) {
  State& s = detail::state();
  WINDOWPOS pos;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    pos.hwnd = window;
    pos.hwndInsertAfter = insertAfter;
    // Parts the caller left out are filled with the present values, so the handler sees the real
    // geometry and not the ignored arguments.
    pos.x = (flags & SWP_NOMOVE) ? w->rect.left : x;
    pos.y = (flags & SWP_NOMOVE) ? w->rect.top : y;
    pos.cx = (flags & SWP_NOSIZE) ? width(w->rect) : std::max(cx, 0);
    pos.cy = (flags & SWP_NOSIZE) ? height(w->rect) : std::max(cy, 0);
    pos.flags = flags;
  }
  if (!(flags & SWP_NOSENDCHANGING)) detail::send(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));

  bool sizeChanged = false, moved = false, activate = false, surface = false, topLevel = false;
  RECT now{};
  {
    std::lock_guard lock(s.mutex);
    // The handler may have destroyed the window, so the earlier pointer can't be used again.
    ClassWindow* w = detail::find(s, window);
    if (!w) return false;
    const RECT before = w->rect;
    const bool wasVisible = w->style & WS_VISIBLE;
    // A new state counts as a size change even if the rectangle stays the same, for instance when
    // a window that already fills the work area is maximised; otherwise SWP_NOCLIENTSIZE would
    // hide the change from the handler.
    const bool stateChanged = change && (change->minimized != w->minimized || change->maximized != w->maximized);
    // Done before the rectangle is stored, because the normalRect test below must see the new
    // state.
    if (change) {
      w->minimized = change->minimized;
      w->maximized = change->maximized;
      w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (w->minimized ? WS_MINIMIZE : 0) |
                 (w->maximized ? WS_MAXIMIZE : 0);
    }
    RECT next = before;
    if (!(pos.flags & SWP_NOMOVE)) {
      next.left = pos.x;
      next.top = pos.y;
    }
    // Uses the flags and sizes in pos, not the arguments, since the handler may have changed them;
    // negative sizes it wrote become 0.
    const int newWidth = (pos.flags & SWP_NOSIZE) ? width(before) : std::max(pos.cx, 0);
    const int newHeight = (pos.flags & SWP_NOSIZE) ? height(before) : std::max(pos.cy, 0);
    next.right = next.left + newWidth;
    next.bottom = next.top + newHeight;
    w->rect = next;
    // Remembers the place to restore to. A minimised or maximised rectangle is left out, or
    // SW_RESTORE would have nothing to go back to.
    if (!w->minimized && !w->maximized) w->normalRect = next;
    sizeChanged = width(next) != width(before) || height(next) != height(before) || stateChanged;
    moved = next.left != before.left || next.top != before.top;
    if (!(pos.flags & SWP_NOZORDER)) reorder(s, *w, pos.hwndInsertAfter);
    if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (pos.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    const bool visible = w->style & WS_VISIBLE;
    if (!sizeChanged) pos.flags |= SWP_NOCLIENTSIZE;
    if (!moved) pos.flags |= SWP_NOCLIENTMOVE;
    // A window needs painting when it was resized or has just appeared; a plain move marks
    // nothing. At 640 x 480 the whole area {0, 0, 640, 480} is marked, with the background to be
    // erased.
    if (visible && (sizeChanged || !wasVisible) && width(next) > 0 && height(next) > 0) {
      w->updatePending = true;
      w->erasePending = true;
      w->update = RECT{0, 0, width(next), height(next)};
    }
    topLevel = !w->parent;
    // Decided under the mutex, carried out below without it. Children, hidden and disabled
    // windows, and the window that is already active are passed over.
    activate = !(pos.flags & SWP_NOACTIVATE) && topLevel && visible && !(w->exStyle & WS_EX_NOACTIVATE) &&
               !(w->style & WS_DISABLED) && s.active != window;
    // An empty rectangle asks for no new surface, so the earlier one isn't resized to nothing.
    surface = sizeChanged && width(next) > 0 && height(next) > 0;
    now = next;
  }
  if (surface) resizeWindow(window, width(now), height(now));
  if (moved && topLevel) moveWindow(window, now.left, now.top);
  detail::wakeOwner(window);
  if (activate) SetActiveWindow(window);
  // Sent last, so the handler finds surface, position and activation already settled. It goes out
  // even when nothing changed; the NOCLIENT flags in pos say so.
  detail::send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  return true;
}

// After a window was hidden or minimised: activation goes to its owner, and
// the focus and capture leave it.
void afterHide(HWND window) {
  State& s = detail::state();
  bool wasActive = false, focusInside = false, captureInside = false;
  HWND owner = 0;
  {
    // Takes a snapshot first, because the calls below change focus, capture and activation
    // themselves.
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) return;
    wasActive = s.active == window;
    focusInside = s.focus && detail::inTree(s, window, s.focus);
    captureInside = s.capture && detail::inTree(s, window, s.capture);
    owner = w->owner;
  }
  if (captureInside) ReleaseCapture();
  if (focusInside) SetFocus(0);
  if (wasActive) {
    SetActiveWindow(0);
    // The owner takes over only if it can be used; a hidden or disabled owner leaves no window
    // active.
    if (owner && IsWindowEnabled(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
  }
}

}  // namespace

namespace detail {

// Like reorder, it expects the caller to hold the state's mutex.
void bringToTop(State& s, ClassWindow& w) { reorder(s, w, HWND_TOP); }

void defaultMinMaxInfo(HWND window, MINMAXINFO* info) {
  // The 1 x 1 rectangle stands in when the window can't be found, so a monitor is still chosen.
  RECT rect{0, 0, 1, 1};
  GetWindowRect(window, &rect);
  const RECT work = workAreaOf(rect);
  info->ptReserved = POINT{};
  // The largest size is that of the work area: a 1920 x 1080 monitor with 40 rows reserved at the
  // bottom gives 1920 x 1040.
  info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  info->ptMaxPosition = POINT{0, 0};
  info->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  info->ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
}

// Holds a requested size within the limits the window's procedure gives. Calls without a size,
// children, windows without WS_THICKFRAME and windows already minimised are left as they are. Call
// it without the mutex, since it locks and sends a message.
void clampToTrackSize(HWND window, WINDOWPOS* pos) {
  if (!pos || (pos->flags & SWP_NOSIZE)) return;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = find(s, window);
    if (!w || w->parent || !(w->style & WS_THICKFRAME) || w->minimized) return;
  }
  MINMAXINFO info;
  defaultMinMaxInfo(window, &info);
  send(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // std::clamp needs its lower bound not to exceed the upper one, and a handler may answer
  // otherwise. With a minimum of 300 and a maximum of 200 the upper bound becomes 300, so the
  // minimum wins.
  pos->cx = std::clamp(pos->cx, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
  pos->cy = std::clamp(pos->cy, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
}

}  // namespace detail

bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return setWindowPos(window, insertAfter, x, y, cx, cy, flags, nullptr);
}

// Keeps the window's order and activation; the 0 for insert-after is ignored because of
// SWP_NOZORDER.
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
  return setWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW),
                      nullptr);
}

// The answer is whether the window was visible before, not whether the call worked: false is
// normal for a window shown for the first time.
bool ShowWindow(HWND window, int command) {
  State& s = detail::state();
  bool wasVisible = false, minimized = false, maximized = false;
  RECT normal{};
  HWND parent = 0;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    wasVisible = w->style & WS_VISIBLE;
    minimized = w->minimized;
    maximized = w->maximized;
    normal = w->normalRect;
    parent = w->parent;
  }
  if (command == SW_HIDE) {
    if (!wasVisible) return false;
    detail::send(window, WM_SHOWWINDOW, 0, 0);
    setWindowPos(window, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
                 nullptr);
    // Comes after the window is hidden, so activation moves on from a window that no longer shows.
    afterHide(window);
    return true;
  }
  UINT flags = SWP_SHOWWINDOW;
  // Starts as the present state, so commands that don't alter it pass setWindowPos a change that
  // changes nothing.
  StateChange change{minimized, maximized};
  RECT target = normal;
  bool resize = false;
  switch (command) {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE:
      // Goes back to normalRect: a window of 640 x 480 at (100, 100) that was maximised gets
      // exactly that rectangle again. One already in its normal state isn't moved.
      if (minimized || maximized) {
        change = StateChange{false, false};
        resize = true;
      }
      if (command == SW_SHOWNOACTIVATE) flags |= SWP_NOACTIVATE;
      break;
    case SW_SHOWNA: flags |= SWP_NOACTIVATE; break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!minimized) {
        // The maximised state is dropped here, so a later SW_RESTORE leads to the normal
        // rectangle.
        change = StateChange{true, false};
        target = RECT{kMinimizedPosition, kMinimizedPosition, kMinimizedPosition, kMinimizedPosition};
        resize = true;
      }
      if (command != SW_SHOWMINIMIZED) flags |= SWP_NOACTIVATE;
      break;
    case SW_MAXIMIZE:
      if (!maximized) {
        change = StateChange{false, true};
        // A child fills its parent's client area, in the parent's coordinates; a top-level window
        // fills the work area of the monitor its normal rectangle is on, which also holds while it
        // is minimised off-screen.
        if (parent) {
          RECT area{};
          GetClientRect(parent, &area);
          target = area;
        } else {
          target = workAreaOf(normal);
        }
        resize = true;
      }
      break;
    default:  // SW_SHOW
      break;
  }
  if (!wasVisible) detail::send(window, WM_SHOWWINDOW, 1, 0);
  if (!resize) flags |= SWP_NOMOVE | SWP_NOSIZE;
  setWindowPos(window, HWND_TOP, target.left, target.top, width(target), height(target), flags | SWP_NOZORDER, &change);
  // Only on the step into the minimised state; repeating the command doesn't move activation
  // again.
  if (change.minimized && !minimized) afterHide(window);
  return wasVisible;
}

// Answers whether the window was disabled before, so false also stands for an unknown window.
bool EnableWindow(HWND window, bool enable) {
  State& s = detail::state();
  bool wasDisabled = false, focusInside = false, captureInside = false;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) return false;
    wasDisabled = w->style & WS_DISABLED;
    // Nothing to do when the state already fits: no message is sent and focus stays.
    if (wasDisabled == !enable) return wasDisabled;
    w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    // A disabled window must not keep the input, and that includes focus or capture held by a
    // window inside it.
    focusInside = !enable && s.focus && detail::inTree(s, window, s.focus);
    captureInside = !enable && s.capture && detail::inTree(s, window, s.capture);
  }
  if (focusInside) SetFocus(0);
  if (captureInside) ReleaseCapture();
  detail::send(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  return w && !(w->style & WS_DISABLED);
}

bool IsWindowVisible(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return false;
  // Climbs through the parents, so a child with WS_VISIBLE inside a hidden parent answers false.
  // Owners aren't looked at.
  for (; w; w = w->parent ? detail::find(s, w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

bool IsZoomed(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  return w && w->maximized;
}

bool IsIconic(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  return w && w->minimized;
}

bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  // The caller must set length before the call; it is checked before the window is.
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  placement->flags = 0;
  // The rectangle given below is the one to restore to, so for a minimised or maximised window it
  // differs from GetWindowRect.
  placement->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = w->normalRect;
  return true;
}

// Windows with a class record are answered from it; for others the overload taking a Rect is
// asked, after the mutex is released. The client area is the whole window, as no frame is
// subtracted.
bool GetClientRect(HWND window, RECT* rect) {
  if (!rect) return false;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    if (ClassWindow* w = detail::find(s, window)) {
      *rect = RECT{0, 0, width(w->rect), height(w->rect)};
      return true;
    }
  }
  Rect r;
  if (!GetClientRect(window, &r)) return false;
  *rect = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
  if (!rect) return false;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    if (ClassWindow* w = detail::find(s, window)) {
      // The stored rectangle of a child is relative to its parent, so the screen position comes
      // from clientOrigin and only the size from the record.
      const POINT origin = detail::clientOrigin(s, *w);
      *rect = RECT{origin.x, origin.y, origin.x + width(w->rect), origin.y + height(w->rect)};
      return true;
    }
  }
  Rect r;
  if (!GetWindowRect(window, &r)) return false;
  *rect = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

// Subtracting the window's corner is enough because the client area starts there: with the window
// at (100, 50), screen point (130, 70) becomes (30, 20). On failure the point is left unchanged.
bool ScreenToClient(HWND window, POINT* point) {
  RECT r;
  if (!point || !GetWindowRect(window, &r)) return false;
  point->x -= r.left;
  point->y -= r.top;
  return true;
}

bool ClientToScreen(HWND window, POINT* point) {
  RECT r;
  if (!point || !GetWindowRect(window, &r)) return false;
  point->x += r.left;
  point->y += r.top;
  return true;
}

// Answers 0 for an unknown window, an unknown relation and a step past either end of the list:
// among 5, 9, 12 the next of 9 is 12 and the next of 12 is 0.
HWND GetWindow(HWND window, UINT relation) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return 0;
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  std::vector<HWND>* list = siblingsOf(s, *w);
  if (!list || list->empty()) return 0;
  auto at = std::find(list->begin(), list->end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return at == list->end() || at + 1 == list->end() ? 0 : *(at + 1);
    case GW_HWNDPREV: return at == list->end() || at == list->begin() ? 0 : *(at - 1);
    default: return 0;
  }
}

// A child answers its parent, a top-level window its owner; 0 can mean neither exists or that the
// window is unknown.
HWND GetParent(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return 0;
  return w->parent ? w->parent : w->owner;
}

}  // namespace platform::window
