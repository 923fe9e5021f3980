// Monitors and system metrics. One monitor of 1920 x 1080 with a work area of
// 1920 x 1040 (a task bar along the bottom) unless a test sets a list; the
// first monitor of the list is the primary one, which the screen metrics
// describe.
#pragma once

#include <vector>

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor{};
  RECT rcWork{};
  DWORD dwFlags = 0;
};

struct MONITORINFOEXW : MONITORINFO {
  MONITORINFOEXW() { cbSize = sizeof(MONITORINFOEXW); }
  char16_t szDevice[32] = {};
};

// The monitor that holds the point, or (by the flags) none, the primary one
// or the nearest one.
PLATFORM_WINDOW_EXPORT HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// The monitor with the largest share of the rectangle.
PLATFORM_WINDOW_EXPORT HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// By the window's rectangle (its normal rectangle while minimised).
PLATFORM_WINDOW_EXPORT HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// Fills MONITORINFO, or MONITORINFOEXW ("\\.\DISPLAY1" ...) when cbSize says so.
PLATFORM_WINDOW_EXPORT bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXMAXTRACK = 59;
inline constexpr int SM_CYMAXTRACK = 60;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
// Screen sizes follow the primary monitor; icons are 32 and 16, the
// double-click rectangle 4 x 4, the caption 23; unknown indexes answer 0.
PLATFORM_WINDOW_EXPORT int GetSystemMetrics(int index);

struct MonitorSpec {
  RECT monitor{};
  RECT work{};
};
// Replaces the monitors (an empty list restores the single default one).
PLATFORM_WINDOW_EXPORT void setMonitorsForTesting(const std::vector<MonitorSpec>& monitors);

// Per-monitor DPI awareness of the process (what shcore's entry sets): a
// negative result is a failure, as the system's error codes are. It
// succeeds (0) unless a test made it fail with `failDpiAwarenessForTesting`.
inline constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;
inline constexpr int kDpiAwarenessFailed = -2147024891;  // access denied, as the system answers
PLATFORM_WINDOW_EXPORT int SetProcessDpiAwareness(int awareness);
// The awareness set last (0 while unset).
PLATFORM_WINDOW_EXPORT int processDpiAwareness();
PLATFORM_WINDOW_EXPORT void failDpiAwarenessForTesting(bool fail);

}  // namespace platform::window
