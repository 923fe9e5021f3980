// Window classes and procedures: RegisterClassW and RegisterClassExW,
// CreateWindowExW with the creation parameter and the platform's message
// order, DestroyWindow, DefWindowProcW with the defaults programs rely on,
// CallWindowProcW, window longs and properties. Windows made here are
// owned by the thread that creates them: their messages go through that
// thread's queue (MessageQueue.h), and messages other processes write to
// their socket join it too.
//
// Creation sends WM_GETMINMAXINFO (top-level windows), WM_NCCREATE,
// WM_NCCALCSIZE, WM_CREATE, WM_SIZE and WM_MOVE, then shows a WS_VISIBLE
// window as ShowWindow(SW_SHOW) does. Destruction sends WM_DESTROY to the
// window and then its children, and WM_NCDESTROY to the children before the
// window's own, which is the last message it gets. Owned pop-ups are
// destroyed before their owner.
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

// The calling thread's last error (ERROR_... of WindowConstants.h).
PLATFORM_WINDOW_EXPORT DWORD GetLastError();
PLATFORM_WINDOW_EXPORT void SetLastError(DWORD code);

// Class names compare without regard to the case of ASCII letters. A class
// is known by its name and instance; the built-in classes ("tooltips_class32")
// belong to no instance and are found with any. A name already registered for
// the instance fails with ERROR_CLASS_ALREADY_EXISTS. The atom, or 0.
PLATFORM_WINDOW_EXPORT ATOM RegisterClassW(const WNDCLASSW* windowClass);
PLATFORM_WINDOW_EXPORT ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while
// windows of the class live.
PLATFORM_WINDOW_EXPORT bool UnregisterClassW(const char16_t* className, HINSTANCE instance);
// The class of that instance, else a built-in class; ERROR_CLASS_DOES_NOT_EXIST.
PLATFORM_WINDOW_EXPORT bool GetClassInfoExW(HINSTANCE instance, const char16_t* className, WNDCLASSEXW* out);

// Null when the class is unknown (ERROR_CANNOT_FIND_WND_CLASS), the parent
// of a child is not a window, or WM_NCCREATE answers 0 or WM_CREATE -1 (the
// window is then destroyed). CW_USEDEFAULT places a top-level window at
// (0, 0) and gives it 640 x 480. A non-child window with a parent is owned
// by the parent's top-level window.
PLATFORM_WINDOW_EXPORT HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                                            DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                                            HINSTANCE instance, void* param);
// Only the owner thread may destroy a window (ERROR_ACCESS_DENIED).
PLATFORM_WINDOW_EXPORT bool DestroyWindow(HWND window);

// WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE and
// SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE show the window so; WM_WINDOWPOSCHANGED
// sends WM_SIZE and WM_MOVE; WM_ACTIVATE focuses an activated window;
// WM_NCACTIVATE answers TRUE; WM_MOUSEACTIVATE, WM_SETCURSOR, WM_MOUSEWHEEL
// and WM_CONTEXTMENU of a child go to its parent first (then MA_ACTIVATE, the
// class cursor for the client area); WM_RBUTTONUP sends WM_CONTEXTMENU;
// WM_NCHITTEST answers HTCLIENT inside the window; WM_PAINT validates;
// WM_PRINT sends WM_ERASEBKGND and WM_PRINTCLIENT as its flags ask (a
// hidden window with PRF_CHECKVISIBLE prints nothing); WM_GETMINMAXINFO
// keeps the defaults; WM_SETICON and WM_GETICON keep the window's icons;
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH its title; WM_CANCELMODE
// releases the capture. Everything else answers 0.
PLATFORM_WINDOW_EXPORT LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_WINDOW_EXPORT LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GWLP_WNDPROC, GWLP_USERDATA, GWL_STYLE, GWL_EXSTYLE, GWLP_ID, GWLP_HINSTANCE,
// GWLP_HWNDPARENT. Set answers the previous value; 0 for an unknown window
// or index (ERROR_INVALID_WINDOW_HANDLE, ERROR_INVALID_PARAMETER). Changing
// the styles changes no geometry (callers follow with SWP_FRAMECHANGED).
PLATFORM_WINDOW_EXPORT LONG_PTR GetWindowLongPtrW(HWND window, int index);
PLATFORM_WINDOW_EXPORT LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// Window properties: names compare exactly. Remove answers the value it removed.
PLATFORM_WINDOW_EXPORT bool SetPropW(HWND window, const char16_t* name, HANDLE value);
PLATFORM_WINDOW_EXPORT HANDLE GetPropW(HWND window, const char16_t* name);
PLATFORM_WINDOW_EXPORT HANDLE RemovePropW(HWND window, const char16_t* name);

}  // namespace platform::window
