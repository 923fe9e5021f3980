// Reads what a window shows, from any process of the same user.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

struct SurfaceSnapshot {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  uint32_t frameCounter = 0;
  std::vector<uint8_t> pixels;  // height rows of width * 4 bytes (BGRA), no padding

  // The pixel at (x, y) as 0xAARRGGBB.
  PLATFORM_WINDOW_EXPORT uint32_t at(uint32_t x, uint32_t y) const;
};

// A consistent copy of the surface (never half of one present and half of the
// next), or nothing when the window has no surface.
PLATFORM_WINDOW_EXPORT std::optional<SurfaceSnapshot> readSurface(WindowId id);

}  // namespace platform::window
