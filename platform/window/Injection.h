// Input as a user would give it, for tests and demonstrations, and a loop
// that runs the calling thread's messages until nothing is left.
//
// Mouse input is at screen points: the window is the capture window, else the
// topmost visible, enabled window under the point (children before their
// parent, the window region respected) whose WM_NCHITTEST does not answer
// HTTRANSPARENT. The window gets WM_SETCURSOR (without a capture), then the
// client or non-client message with MK_ flags and the point. A press
// activates the window as its WM_MOUSEACTIVATE answer says; a second press
// of the same button on the same window of a CS_DBLCLKS class within the
// double-click time and 4 x 4 pixels becomes a double click. Disabled windows
// get nothing. Keys go to the focus window. The injection happens at once (hit
// test, activation, capture); the messages wait in the window thread's queue.
#pragma once

#include <vector>

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

enum class MouseButton { Left, Right, Middle };

PLATFORM_WINDOW_EXPORT void injectMouseMove(int x, int y);
PLATFORM_WINDOW_EXPORT void injectMouseButton(MouseButton button, bool down, int x, int y);
// One notch is WHEEL_DELTA (120); negative turns towards the user.
PLATFORM_WINDOW_EXPORT void injectMouseWheel(int delta, int x, int y);
// WM_KEYDOWN (repeat count 1) or WM_KEYUP to the focus window; the key state
// follows. TranslateMessage makes the characters.
PLATFORM_WINDOW_EXPORT void injectKey(int virtualKey, bool down);
// WM_CHAR to the focus window.
PLATFORM_WINDOW_EXPORT void injectChar(char16_t character);

struct TouchContact {
  int x = 0;  // screen pixels
  int y = 0;
  DWORD id = 0;
  DWORD flags = 0;  // TOUCHEVENTF_DOWN, _MOVE or _UP
};
// One WM_TOUCH frame to the touch window under the first contact; false when
// there is none.
PLATFORM_WINDOW_EXPORT bool injectTouches(const std::vector<TouchContact>& contacts);

// Runs the calling thread's messages (sent, posted, input, paint, due timers)
// until none is left, never waiting. False when it stopped after 100,000
// messages (a window that never validates its paint).
PLATFORM_WINDOW_EXPORT bool pumpUntilIdle();

}  // namespace platform::window
