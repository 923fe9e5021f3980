// What the message code needs of the windows this process owns. Internal.
#pragma once

#include <memory>

#include "platform/window/Window.h"

namespace platform::window {

class WindowMessageServer;

// The receiving side of a window of this process; null for any other id.
std::shared_ptr<WindowMessageServer> localMessageServer(WindowId id);

// Copies pixels of a window of this process's surface (see WindowSurface::read).
bool readSurfacePixels(WindowId id, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out, int32_t stride);

}  // namespace platform::window
