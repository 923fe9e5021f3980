// The names and numbers the launcher shares with the messenger: its window
// classes, the launch message and the messenger's program and switches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher {

// The switch that carries the app id on the launcher's command line (and, in
// front of the id, on the messenger's when the launcher starts it).
inline constexpr const char* kAppIdSwitch = "-launch_appid=";

// The messenger's main window, then its login window; looked up by class alone.
inline constexpr const char* kMainWindowClass = "VantelMainWndForPC";
inline constexpr const char* kLoginWindowClass = "VantelLoginWndForPC";

// wParam of the WM_COPYDATA launch request: a fixed number the messenger
// recognises, not a window handle.
inline constexpr uint64_t kLaunchRequestWParam = 0x2C96;
// The request's "op_type".
inline constexpr const char* kLaunchOperation = "desktop_launch_vantel_app";
// The request is formatted into a buffer of this many bytes, its terminating
// zero included, so the text holds at most one byte less.
inline constexpr size_t kLaunchRequestBuffer = 256;
// How long the messenger's window may take to handle the request.
inline constexpr uint32_t kSendLimitMs = 5000;

// The messenger's program, beside the launcher, and the switch that tells it
// a desktop shortcut started it.
inline constexpr const char* kMessengerProgram = "Vantel.exe";
inline constexpr const char* kDesktopLaunchSwitch = "--vantel_app_desktop_launch";

}  // namespace launcher
