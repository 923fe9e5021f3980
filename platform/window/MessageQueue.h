// Each thread's message queue for the windows it made (on platform/threadmsg):
// GetMessageW, PeekMessageW, TranslateMessage, DispatchMessageW,
// PostQuitMessage, PostMessageW and SendMessageW, WH_GETMESSAGE hooks, timers
// and the clock they run on.
//
// A thread takes, in this order: messages other threads sent to its windows
// (handled inside GetMessageW and PeekMessageW), posted messages, injected
// input (Injection.h), WM_QUIT once PostQuitMessage was called, WM_PAINT for
// a visible window with an update region, WM_TIMER for a timer that is due.
// WM_PAINT is made only while nothing else waits, and WM_TIMER only once the
// clock reached the timer; no time passes unless the clock moves, so a test
// on a manual clock sees timers only when it advances it.
#pragma once

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"
#include "support/Clock.h"

namespace platform::window {

// -1: an error (no queue); 0: WM_QUIT; else 1. Waits (on the clock) for a
// message; the filter takes the window's messages (0: all, (HWND)-1: those of
// no window) within [min, max] (both 0: all).
PLATFORM_WINDOW_EXPORT int GetMessageW(MSG* msg, HWND window, UINT min, UINT max);
// The same without waiting; PM_REMOVE takes the message (WM_PAINT stays until
// the window is validated).
PLATFORM_WINDOW_EXPORT bool PeekMessageW(MSG* msg, HWND window, UINT min, UINT max, UINT remove);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character (letters by
// the shift, caps and control state, digits, space, tab, return, back space,
// escape); being posted, it comes before the next injected input. True when
// it posted one.
PLATFORM_WINDOW_EXPORT bool TranslateMessage(const MSG* msg);
// Hands the message to its window's procedure (WM_TIMER with a timer procedure
// in lParam to that procedure); 0 for no window.
PLATFORM_WINDOW_EXPORT LRESULT DispatchMessageW(const MSG* msg);
PLATFORM_WINDOW_EXPORT void PostQuitMessage(int exitCode);

// A class window of this process gets the message in its owner thread's
// queue; other windows (setWindowProc windows, windows of other processes)
// as PostMessage of WindowMessages.h. A null window posts to the calling
// thread. False for an unknown window.
PLATFORM_WINDOW_EXPORT bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// From the owner thread a direct call of the window procedure; from another
// thread the message waits for the owner thread to handle it, the sender
// handling what others send to it meanwhile. Other windows as SendMessage.
PLATFORM_WINDOW_EXPORT LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_WINDOW_EXPORT bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// The calling thread's queue id (what window threads are known by).
PLATFORM_WINDOW_EXPORT DWORD GetCurrentThreadId();
// The owner thread of a window of this process (0 for others); the process id.
PLATFORM_WINDOW_EXPORT DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

// WH_GETMESSAGE only, for the calling thread (threadId 0 or its own id). The
// hook sees every message GetMessageW or PeekMessageW hands out, with
// wParam PM_REMOVE or PM_NOREMOVE and lParam the MSG, which it may change.
// The most recent hook runs first; CallNextHookEx runs the one after it.
PLATFORM_WINDOW_EXPORT HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId);
PLATFORM_WINDOW_EXPORT bool UnhookWindowsHookEx(HHOOK hook);
PLATFORM_WINDOW_EXPORT LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Window timers: WM_TIMER after `elapseMs` (at least 10) of the clock, then
// every `elapseMs` after the last one was made; a timer that fell behind
// gives one message, not one per period. The same window and id replace the
// timer. Answers the id (1 for id 0), or 0 for an unknown window. Without a
// window a new id of the calling thread is answered.
PLATFORM_WINDOW_EXPORT UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
PLATFORM_WINDOW_EXPORT bool KillTimer(HWND window, UINT_PTR id);
// Milliseconds of the clock.
PLATFORM_WINDOW_EXPORT DWORD GetTickCount();

// The clock queues wait on, timers and hover run on and GetTickCount reads
// (not owned); null restores the steady clock.
PLATFORM_WINDOW_EXPORT void setClock(support::Clock* clock);

}  // namespace platform::window
