// Where class windows are and how they show: SetWindowPos with its flags and
// z-order (HWND_TOPMOST keeps a window above the others), ShowWindow with
// minimised, maximised and normal states, EnableWindow, the owner and child
// relations, placements and coordinate mapping. Stand-in windows have no
// frame: the window rectangle is the client area on the screen.
//
// SetWindowPos sends WM_WINDOWPOSCHANGING (whose WINDOWPOS the procedure may
// change), then WM_WINDOWPOSCHANGED, which DefWindowProcW turns into WM_SIZE
// and WM_MOVE. A size change invalidates the whole client area and resizes
// the window's surface. Minimising parks the window at (-32000, -32000) with
// a client area of 0 x 0 (the surface keeps its last picture); maximising
// fills the work area of the window's monitor.
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

PLATFORM_WINDOW_EXPORT bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                                         UINT flags);
PLATFORM_WINDOW_EXPORT bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
// Answers whether the window was visible before.
PLATFORM_WINDOW_EXPORT bool ShowWindow(HWND window, int command);
// Sends WM_ENABLE when the state changes; disabling takes the focus away from
// the window and its children. Answers whether the window was disabled before.
PLATFORM_WINDOW_EXPORT bool EnableWindow(HWND window, bool enable);
PLATFORM_WINDOW_EXPORT bool IsWindowEnabled(HWND window);
// Visible with every ancestor.
PLATFORM_WINDOW_EXPORT bool IsWindowVisible(HWND window);
PLATFORM_WINDOW_EXPORT bool IsZoomed(HWND window);
PLATFORM_WINDOW_EXPORT bool IsIconic(HWND window);
PLATFORM_WINDOW_EXPORT bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// For class windows; other windows answer as Window.h's calls do.
PLATFORM_WINDOW_EXPORT bool GetClientRect(HWND window, RECT* rect);
PLATFORM_WINDOW_EXPORT bool GetWindowRect(HWND window, RECT* rect);
PLATFORM_WINDOW_EXPORT bool ScreenToClient(HWND window, POINT* point);
PLATFORM_WINDOW_EXPORT bool ClientToScreen(HWND window, POINT* point);
// GW_OWNER, GW_CHILD (topmost child), GW_HWNDFIRST, GW_HWNDLAST, GW_HWNDNEXT,
// GW_HWNDPREV (among siblings, topmost first); 0 when there is none.
PLATFORM_WINDOW_EXPORT HWND GetWindow(HWND window, UINT relation);
// The parent of a child window, the owner of an owned one.
PLATFORM_WINDOW_EXPORT HWND GetParent(HWND window);

}  // namespace platform::window
