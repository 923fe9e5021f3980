// Input state of the class windows: keyboard focus, activation (with
// WM_NCACTIVATE and WM_ACTIVATE), mouse capture, mouse tracking (WM_MOUSEHOVER
// on the clock, WM_MOUSELEAVE), key states, the cursor and the caret. One
// desktop for the process: focus, activation and capture are process-wide.
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

// Sends WM_KILLFOCUS to the old focus and WM_SETFOCUS to the new one, first
// activating the new one's top-level window. Null clears the focus. Answers
// the previous focus; 0 (nothing changed) for an unknown window.
PLATFORM_WINDOW_EXPORT HWND SetFocus(HWND window);
PLATFORM_WINDOW_EXPORT HWND GetFocus();
// Top-level windows: the old one gets WM_NCACTIVATE(FALSE) and
// WM_ACTIVATE(WA_INACTIVE), the new one is raised and gets WM_NCACTIVATE(TRUE)
// and WM_ACTIVATE(WA_ACTIVE); DefWindowProcW focuses it.
PLATFORM_WINDOW_EXPORT HWND SetActiveWindow(HWND window);
PLATFORM_WINDOW_EXPORT HWND GetActiveWindow();
// Activates the window unless the system refuses (it does while another
// program holds the foreground): then false and nothing changes.
PLATFORM_WINDOW_EXPORT bool SetForegroundWindow(HWND window);
// Switches the user to the window: a minimised one, when the switch is the
// task switcher's (altTab), is sent WM_SYSCOMMAND SC_RESTORE first; then it is
// activated as by SetForegroundWindow, unless the system refuses the
// foreground. Not a class window of this process: nothing happens.
PLATFORM_WINDOW_EXPORT void SwitchToThisWindow(HWND window, bool altTab);
// Makes every following SetForegroundWindow and SwitchToThisWindow refused,
// or allowed again.
PLATFORM_WINDOW_EXPORT void refuseForegroundForTesting(bool refuse);
PLATFORM_WINDOW_EXPORT HWND GetForegroundWindow();

// Mouse messages go to the capture window wherever the cursor is. Releasing
// sends WM_CAPTURECHANGED to the window that had it.
PLATFORM_WINDOW_EXPORT HWND SetCapture(HWND window);
PLATFORM_WINDOW_EXPORT bool ReleaseCapture();
PLATFORM_WINDOW_EXPORT HWND GetCapture();

struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = 0;
  DWORD dwHoverTime = 0;
};
// TME_HOVER posts WM_MOUSEHOVER once the cursor stayed within 4 x 4 pixels
// for the hover time on the clock (HOVER_DEFAULT: 400 ms); TME_LEAVE posts
// WM_MOUSELEAVE when it leaves the window's client area. Each fires once;
// TME_CANCEL disarms.
PLATFORM_WINDOW_EXPORT bool TrackMouseEvent(TRACKMOUSEEVENT* track);

// 0x8000 (negative as a short) while the key is down; bit 0 toggles with each
// press. Mouse buttons are keys too (VK_LBUTTON ...).
PLATFORM_WINDOW_EXPORT int16_t GetKeyState(int virtualKey);
// Where the injected mouse last was, on the screen.
PLATFORM_WINDOW_EXPORT bool GetCursorPos(POINT* point);

// The system cursors (IDC_ARROW ...) are handles by their ids; a program's
// own cursor resources are not kept (null). SetCursor keeps the shape
// (GetCursor answers it) and answers the previous one.
PLATFORM_WINDOW_EXPORT HCURSOR LoadCursorW(HINSTANCE instance, uint16_t id);
PLATFORM_WINDOW_EXPORT HCURSOR SetCursor(HCURSOR cursor);
PLATFORM_WINDOW_EXPORT HCURSOR GetCursor();

// One caret per thread, hidden when created; ShowCaret and HideCaret nest.
PLATFORM_WINDOW_EXPORT bool CreateCaret(HWND window, void* bitmap, int width, int height);
PLATFORM_WINDOW_EXPORT bool DestroyCaret();
PLATFORM_WINDOW_EXPORT bool SetCaretPos(int x, int y);
PLATFORM_WINDOW_EXPORT bool GetCaretPos(POINT* point);
PLATFORM_WINDOW_EXPORT bool ShowCaret(HWND window);
PLATFORM_WINDOW_EXPORT bool HideCaret(HWND window);

inline constexpr DWORD GUI_CARETBLINKING = 0x00000001;
struct GUITHREADINFO {
  DWORD cbSize = sizeof(GUITHREADINFO);
  DWORD flags = 0;
  HWND hwndActive = 0;
  HWND hwndFocus = 0;
  HWND hwndCapture = 0;
  HWND hwndMenuOwner = 0;
  HWND hwndMoveSize = 0;
  HWND hwndCaret = 0;
  RECT rcCaret{};
};
// For the thread (0: the calling one): the active, focus and capture windows
// that belong to it, and its caret (client coordinates of the caret's window).
PLATFORM_WINDOW_EXPORT bool GetGUIThreadInfo(DWORD threadId, GUITHREADINFO* info);
// 500 ms; the second press of a double click comes within it.
PLATFORM_WINDOW_EXPORT UINT GetDoubleClickTime();

}  // namespace platform::window
