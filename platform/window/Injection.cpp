/*
 * Turns simulated mouse, key, character and touch input into the messages a window would get from
 * real devices. Each function updates the shared state under its lock, picks a target, and then
 * sends or posts with the lock released, since window procedures may need that state themselves.
 * Questions such as WM_NCHITTEST and WM_MOUSEACTIVATE are sent at once, while the input itself is
 * queued. A message loop such as pumpUntilIdle has to run before the target handles it.
 */
#include "platform/window/Injection.h"

#include <cstdlib>

#include "platform/window/ClassWindowState.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/Touch.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"

namespace platform::window {
namespace {

using detail::ClassWindow;
using detail::State;

// Bounds pumpUntilIdle when handlers keep posting new messages.
constexpr int kPumpLimit = 100000;

// Where mouse input goes and which part of the window was hit. Window 0 means that nothing is
// under the point.
struct Target {
  HWND window = 0;
  LRESULT hit = HTNOWHERE;
};

// The messages of one button inside and outside the client area. A 0 marks a message that is not
// delivered.
struct ButtonMessages {
  int key;
  UINT down, up, doubleClick, ncDown, ncUp, ncDoubleClick;
};

ButtonMessages messagesOf(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return {VK_RBUTTON,       WM_RBUTTONDOWN, WM_RBUTTONUP,      WM_RBUTTONDBLCLK,
              WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK};
    case MouseButton::Middle: return {VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 0, 0, 0};
    default:
      return {VK_LBUTTON,       WM_LBUTTONDOWN, WM_LBUTTONUP,      WM_LBUTTONDBLCLK,
              WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK};
  }
}

// The region's rectangles are relative to the window's origin: for a window at (100, 50), the
// screen point (130, 70) is tested as (30, 20). Without a region the whole window counts.
bool inWindowRegion(const ClassWindow& w, POINT screen, POINT origin) {
  if (!w.region) return true;
  for (const RECT& r : *w.region)
    if (detail::pointInRect(r, POINT{screen.x - origin.x, screen.y - origin.y})) return true;
  return false;
}

// The windows under the point in the order they are asked: children before
// their parent, the topmost first; hidden windows and disabled children (and
// what they hold) do not count.
void collect(State& s, ClassWindow& w, POINT screen, std::vector<HWND>& out) {
  // A disabled child is skipped, so the point falls through to its parent. A disabled top-level
  // window stays in the list, so that it blocks the windows behind it.
  if (!(w.style & WS_VISIBLE) || (w.parent && (w.style & WS_DISABLED))) return;
  const POINT origin = detail::clientOrigin(s, w);
  const RECT onScreen{origin.x, origin.y, origin.x + (w.rect.right - w.rect.left),
                      origin.y + (w.rect.bottom - w.rect.top)};
  // Children are visited only when the parent contains the point, so parts of a child outside its
  // parent cannot be hit.
  if (!detail::pointInRect(onScreen, screen) || !inWindowRegion(w, screen, origin)) return;
  for (HWND child : w.children)
    if (ClassWindow* c = detail::find(s, child)) collect(s, *c, screen, out);
  out.push_back(w.id);
}

// A window takes input only if it and all its ancestors are enabled; an unknown window counts as
// not enabled.
bool enabled(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  for (ClassWindow* w = detail::find(s, window); w; w = w->parent ? detail::find(s, w->parent) : nullptr)
    if (w->style & WS_DISABLED) return false;
  return detail::find(s, window) != nullptr;
}

Target hitTest(POINT screen) {
  // The list is made under the lock and asked without it, because WM_NCHITTEST runs the windows'
  // own code.
  std::vector<HWND> candidates;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    for (HWND top : s.topLevel)
      if (ClassWindow* w = detail::find(s, top)) collect(s, *w, screen, candidates);
  }
  for (HWND window : candidates) {
    // A disabled window holds the point without being asked: its input is dropped.
    if (!enabled(window)) return Target{window, HTERROR};
    const LRESULT hit = detail::send(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    // HTTRANSPARENT passes the question to the next window in the list; any other answer settles
    // the target.
    if (hit != HTTRANSPARENT) return Target{window, hit};
  }
  return Target{};
}

// The mouse target: the capture window (client area wherever the cursor is),
// else the window under the point. Disabled windows get no mouse input.
Target mouseTarget(POINT screen, bool* captured) {
  HWND capture = 0;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    capture = s.capture;
  }
  *captured = capture != 0;
  return capture ? Target{capture, HTCLIENT} : hitTest(screen);
}

// Works on its own copy of the point, so the caller's screen position stays intact.
LPARAM clientPoint(HWND window, POINT screen) {
  ScreenToClient(window, &screen);
  return MAKELPARAM(screen.x, screen.y);
}

WPARAM heldKeys() {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  return detail::mouseKeyFlags(s);
}

void setKey(State& s, int key, bool down) {
  // Bit 0x80 means held and bit 0x01 flips at each fresh press. From 0 a press gives 0x81, its
  // release 0x01, the next press 0x80 and its release 0. A repeated press while the key is held
  // does not flip the bit again.
  uint8_t& k = s.keys[static_cast<size_t>(key) & 0xFF];
  if (down)
    k = static_cast<uint8_t>(0x80 | ((k & 0x80) ? (k & 0x01) : ((k & 0x01) ^ 0x01)));
  else
    k &= 0x01;
}

// The cursor is over the target now: a window tracking the mouse hears that
// it left, and a hover restarts once the cursor left its rectangle.
void followCursor(POINT screen, const Target& target) {
  // Only noted under the lock; the message is posted once the lock is released.
  HWND leave = 0;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    s.cursor = screen;
    detail::MouseTracking& t = s.tracking;
    const bool overClient = target.window && target.hit == HTCLIENT;
    // Moving from the client area onto the same window's border counts as leaving too.
    if (t.window && (t.flags & TME_LEAVE) && (target.window != t.window || !overClient)) {
      leave = t.window;
      t = detail::MouseTracking{};  // a reported leave ends the tracking
    } else if (t.window == target.window && (t.flags & TME_HOVER) &&
               (std::abs(screen.x - t.hoverOrigin.x) > GetSystemMetrics(SM_CXDOUBLECLK) / 2 ||
                std::abs(screen.y - t.hoverOrigin.y) > GetSystemMetrics(SM_CYDOUBLECLK) / 2)) {
      t.hoverOrigin = screen;
      // The hover time is in milliseconds and the clock in microseconds: 400 becomes 400000.
      t.hoverDueUs = detail::nowUs() + int64_t{t.hoverMs} * 1000;
    }
    s.mouseWindow = overClient ? target.window : 0;
  }
  if (leave) detail::post(leave, WM_MOUSELEAVE, 0, 0);
}

}  // namespace

void injectMouseMove(int x, int y) {
  const POINT screen{x, y};
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    // Set before the hit test, so that code run by WM_NCHITTEST already finds the new position in
    // the state.
    s.cursor = screen;
  }
  bool captured = false;
  const Target target = mouseTarget(screen, &captured);
  followCursor(screen, target);
  // The cursor position and the tracking are up to date by now, even when no window takes the
  // move.
  if (!target.window || (!captured && !enabled(target.window))) return;
  // While a window holds the capture, the cursor shape is left alone.
  if (!captured)
    detail::send(target.window, WM_SETCURSOR, target.window,
                 MAKELPARAM(static_cast<int>(target.hit), static_cast<int>(WM_MOUSEMOVE)));
  // Client moves carry the held keys and client coordinates; the others carry the hit code and
  // screen coordinates.
  if (captured || target.hit == HTCLIENT)
    detail::postInput(target.window, WM_MOUSEMOVE, heldKeys(), clientPoint(target.window, screen));
  else
    detail::postInput(target.window, WM_NCMOUSEMOVE, static_cast<WPARAM>(target.hit), MAKELPARAM(x, y));
}

void injectMouseButton(MouseButton button, bool down, int x, int y) {
  const POINT screen{x, y};
  const ButtonMessages m = messagesOf(button);
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    s.cursor = screen;
    // Changed before the message is built, because heldKeys reads the state after the press or
    // release.
    setKey(s, m.key, down);
  }
  bool captured = false;
  const Target target = mouseTarget(screen, &captured);
  followCursor(screen, target);
  if (!target.window || (!captured && !enabled(target.window))) return;
  // Only a press without capture can activate a window or ask for a cursor.
  if (down && !captured) {
    HWND top = 0;
    bool active = false, noActivate = false;
    {
      State& s = detail::state();
      std::lock_guard lock(s.mutex);
      // Activation concerns the top-level window, even when the press lands on a child.
      top = detail::topLevelOf(s, target.window);
      active = s.active == top;
      if (ClassWindow* w = detail::find(s, top)) noActivate = w->exStyle & WS_EX_NOACTIVATE;
    }
    if (!active) {
      // The answer decides two things separately: whether to activate, and whether the press is
      // swallowed. MA_ACTIVATEANDEAT does both, and MA_NOACTIVATEANDEAT only swallows.
      // WS_EX_NOACTIVATE prevents activation whatever the answer is.
      const LRESULT answer = detail::send(target.window, WM_MOUSEACTIVATE, top,
                                          MAKELPARAM(static_cast<int>(target.hit), static_cast<int>(m.down)));
      if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && !noActivate) detail::activate(top, true);
      if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
    }
    detail::send(target.window, WM_SETCURSOR, target.window,
                 MAKELPARAM(static_cast<int>(target.hit), static_cast<int>(m.down)));
  }
  const bool client = captured || target.hit == HTCLIENT;
  UINT message = 0;
  if (down) {
    bool doubleClick = false;
    {
      State& s = detail::state();
      std::lock_guard lock(s.mutex);
      detail::LastClick& last = s.lastClick;
      ClassWindow* w = detail::find(s, target.window);
      const int64_t now = detail::nowUs();
      // A double click needs a class with CS_DBLCLKS and an earlier press of the same button on
      // the same window, close enough in time and place. With a double-click time of 500 the
      // second press may come up to 500000 microseconds later.
      doubleClick = w && (w->cls->style & CS_DBLCLKS) && last.valid && last.window == target.window &&
                    last.downMessage == m.down && now - last.timeUs <= int64_t{GetDoubleClickTime()} * 1000 &&
                    std::abs(screen.x - last.point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::abs(screen.y - last.point.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      if (doubleClick)
        last.valid = false;  // a third press starts again
      else
        last = detail::LastClick{target.window, m.down, now, screen, true};
    }
    // The second press arrives as the double-click message in place of the plain press, not in
    // addition to it.
    message = client ? (doubleClick ? m.doubleClick : m.down) : (doubleClick ? m.ncDoubleClick : m.ncDown);
  } else {
    message = client ? m.up : m.ncUp;
  }
  // Ends here for the middle button outside the client area, whose messages are 0.
  if (!message) return;
  if (client)
    detail::postInput(target.window, message, heldKeys(), clientPoint(target.window, screen));
  else
    detail::postInput(target.window, message, static_cast<WPARAM>(target.hit), MAKELPARAM(x, y));
}

void injectMouseWheel(int delta, int x, int y) {
  const POINT screen{x, y};
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    s.cursor = screen;
  }
  bool captured = false;
  const Target target = mouseTarget(screen, &captured);
  followCursor(screen, target);
  if (!target.window || !enabled(target.window)) return;
  // The wheel goes to the mouse target, not to the focus window. The held keys are in the low
  // word, the delta in the high word, and the position stays in screen coordinates.
  detail::postInput(target.window, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(heldKeys()), delta), MAKELPARAM(x, y));
}

void injectKey(int virtualKey, bool down) {
  HWND target = 0;
  bool wasDown = false, alt = false, system = false;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    // Read before setKey overwrites it, as it tells a repeat from a first press. Alt is read
    // afterwards, so pressing Alt itself already counts as held.
    wasDown = s.keys[static_cast<size_t>(virtualKey) & 0xFF] & 0x80;
    setKey(s, virtualKey, down);
    alt = s.keys[VK_MENU] & 0x80;
    // Without a focus window, keys go to the active one; with neither, only the key state changes.
    target = s.focus ? s.focus : s.active;
    // Keys with Alt held, and keys while no window has the focus, are the
    // system's.
    system = alt || virtualKey == VK_MENU || !s.focus;
  }
  if (!target) return;
  uint32_t bits = 1;  // repeat count
  if (alt) bits |= 1u << 29;
  if (down && wasDown) bits |= 1u << 30;
  // Bit 29 stands for Alt, bit 30 for a key that was down before and bit 31 for a release. Without
  // Alt, a first press gives 0x00000001, a repeat 0x40000001 and a release 0xC0000001.
  if (!down) bits |= (1u << 30) | (1u << 31);
  const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // Going through int32_t extends the sign, so a release gives a negative LPARAM on 64-bit builds
  // too.
  detail::postInput(target, message, static_cast<WPARAM>(virtualKey), static_cast<LPARAM>(static_cast<int32_t>(bits)));
}

// Queues the character alone, without key messages or a change of key state; with no focus window
// it is dropped.
void injectChar(char16_t character) {
  HWND target = 0;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    target = s.focus;
  }
  if (target) detail::postInput(target, WM_CHAR, character, 1);
}

bool injectTouches(const std::vector<TouchContact>& contacts) {
  if (contacts.empty()) return false;
  // The first contact chooses the window for the whole frame, wherever the others lie.
  const Target target = hitTest(POINT{contacts.front().x, contacts.front().y});
  HWND window = 0;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    // Climbs from the window that was hit to the nearest one marked for touch, so a child without
    // the mark leaves the touch to its parent.
    for (ClassWindow* w = detail::find(s, target.window); w; w = w->parent ? detail::find(s, w->parent) : nullptr)
      if (w->touch) {
        window = w->id;
        break;
      }
  }
  if (!window || !enabled(window)) return false;
  std::vector<TOUCHINPUT> frame;
  const DWORD time = GetTickCount();
  for (size_t i = 0; i < contacts.size(); ++i) {
    TOUCHINPUT input;
    // Touch positions are in hundredths of a pixel: 25 becomes 2500.
    input.x = contacts[i].x * 100;
    input.y = contacts[i].y * 100;
    input.dwID = contacts[i].id;
    input.dwFlags = contacts[i].flags | (i == 0 ? TOUCHEVENTF_PRIMARY : 0);
    input.dwTime = time;
    frame.push_back(input);
  }
  // Taken before the frame is moved away, after which its size can no longer be relied on.
  const size_t count = frame.size();
  HTOUCHINPUT handle = detail::storeTouchInputs(std::move(frame));
  detail::postInput(window, WM_TOUCH, count, reinterpret_cast<LPARAM>(handle));
  return true;
}

// Handles queued messages, including those posted meanwhile, until none is left. False means the
// limit was reached first.
bool pumpUntilIdle() {
  for (int n = 0; n < kPumpLimit; ++n) {
    MSG m;
    if (!PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) return true;
    if (m.message == WM_QUIT) {
      // Taking WM_QUIT from the queue uses it up, so it is posted again with the same exit code.
      PostQuitMessage(static_cast<int>(m.wParam));  // the loop that runs next ends too
      return true;
    }
    // May queue a WM_CHAR for a key press, which a later turn of this loop picks up.
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return false;
}

}  // namespace platform::window
