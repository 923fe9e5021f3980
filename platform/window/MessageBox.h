// MessageBoxW of the stand-in: nobody is there to answer, so the box is
// recorded (tests read the calls back), written to standard error as one
// line, messagebox caption="..." text="..." (UTF-8; a quote, a backslash and
// a line break escaped as \", \\ and \n), and answered IDOK at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
inline constexpr int IDOK = 1;

// A null text or caption counts as empty (Windows captions it "Error").
PLATFORM_WINDOW_EXPORT int MessageBoxW(WindowId owner, const char16_t* text, const char16_t* caption, uint32_t type);

struct MessageBoxCall {
  WindowId owner = 0;
  std::u16string text;
  std::u16string caption;
  uint32_t type = 0;
};

// The boxes shown so far in this process, oldest first; the clear empties
// the list.
PLATFORM_WINDOW_EXPORT std::vector<MessageBoxCall> recordedMessageBoxes();
PLATFORM_WINDOW_EXPORT void clearRecordedMessageBoxes();

}  // namespace platform::window
