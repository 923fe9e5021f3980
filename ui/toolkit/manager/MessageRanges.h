// The window-message families that filters hand on by range: a control that
// takes its share of the window's messages asks these, so that every filter
// draws the same borders.
#pragma once

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib::messages {

inline constexpr UINT kFirstKey = 0x0100;    // WM_KEYDOWN
inline constexpr UINT kLastKey = 0x0109;     // WM_UNICHAR
inline constexpr UINT kFirstMouse = 0x0200;  // WM_MOUSEMOVE
inline constexpr UINT kLastMouse = 0x020E;   // WM_MOUSEHWHEEL

constexpr bool isKey(UINT message) { return message >= kFirstKey && message <= kLastKey; }

constexpr bool isMouse(UINT message) { return message >= kFirstMouse && message <= kLastMouse; }

}  // namespace UiLib::messages
