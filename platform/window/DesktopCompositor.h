// The desktop as a screen would show it: the visible top-level windows of a
// window's z-order painted bottom to top over a grey desktop, each inside its
// window region, with its layered attributes: a colour key (pixels of that
// colour let the desktop through), a constant alpha, and the per-pixel
// premultiplied alpha of UpdateLayeredWindow pictures. Programs that show
// what their windows look like together (shadows and all) take it from here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/WindowTypes.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

struct DesktopPicture {
  int left = 0, top = 0, width = 0, height = 0;  // screen coordinates
  std::vector<uint8_t> rgb;                      // rows of width * 3
};

inline constexpr uint8_t kDesktopGrey = 0x80;

// The windows beside `any` (itself included), cropped to the union of the
// visible ones grown by `margin`; empty when none is visible.
PLATFORM_WINDOW_EXPORT DesktopPicture composeDesktop(HWND any, int margin = 8);

}  // namespace platform::window
