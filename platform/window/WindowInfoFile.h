// The record every window keeps beside its socket, <rt>/windows/<id>.info:
// three lines "class=<class name>", "title=<title>" and "pid=<owner pid>",
// each ended by a newline. Lookups by class or title read it. Internal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/Window.h"

namespace platform::window {

struct WindowInfo {
  std::string className;
  std::string title;
  int64_t pid = 0;
};

// The window id a record's file name carries: "<id>.info" with the id in
// decimal as the window's socket is named (no sign, no leading zero, 1 to
// 2^32 - 1); 0 for any other name.
WindowId windowIdOfInfoName(std::string_view fileName);

// Reads a record. False when the file cannot be read, is larger than a record
// can be, or lacks a whole class, title or pid line (one still being written
// among them) or its pid is not a decimal number.
bool readWindowInfo(const std::string& path, WindowInfo* info);

// Whether the window of a record stands: its owner process is alive and its
// socket exists in `windowsDir`. A record left by an owner that died, or a
// window that no longer listens, does not count.
bool windowRecordStands(const std::string& windowsDir, WindowId id, const WindowInfo& info);

// Reads the record of `id` in the runtime folder and tells whether it stands;
// false when there is none or the runtime folder cannot be used.
bool windowStands(WindowId id);

}  // namespace platform::window
