// Windows of the stand-in: a window is a non-zero 32-bit id, unique on the
// machine while it lives, with a client rectangle and a BGRA surface in shared
// memory that shows what was last presented into it (layout in README.md).
// Window messages are in WindowMessages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/window/WindowExport.h"

namespace platform::window {

using WindowId = uint32_t;

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class PLATFORM_WINDOW_EXPORT WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates a window of the given client size (each side 1 to 16384) owned by
// this process, with a black surface and its message socket. Its id is below
// 2^31, so that it reads the same as a signed 32-bit handle. Throws
// WindowError when the size is out of range or the surface cannot be made.
PLATFORM_WINDOW_EXPORT WindowId createWindow(int32_t width, int32_t height, std::string_view className = {},
                                             std::string_view title = {});

// Destroys a window of this process: its surface and its socket disappear.
// False for an unknown id.
PLATFORM_WINDOW_EXPORT bool destroyWindow(WindowId id);

// The desktop window: one fixed id that every process knows and no created
// window ever gets. It has no surface and shows nothing; callers that need
// some window before they have their own (device probes) use it.
inline constexpr WindowId kDesktopWindow = 0x00010010;
PLATFORM_WINDOW_EXPORT WindowId GetDesktopWindow();
inline constexpr int32_t kDesktopWidth = 1920;
inline constexpr int32_t kDesktopHeight = 1080;

// True while the window exists (in this process or, through its surface,
// in another one of this user).
PLATFORM_WINDOW_EXPORT bool IsWindow(WindowId id);

// The client rectangle {0, 0, width, height}; false for an unknown window.
PLATFORM_WINDOW_EXPORT bool GetClientRect(WindowId id, Rect* rect);

// The window on the desktop: {left, top, left + width, top + height} with the
// position given by moveWindow (a new window sits at 0, 0; stand-in windows
// have no frame, so this is also the client area on the desktop). The desktop
// window answers {0, 0, kDesktopWidth, kDesktopHeight}. False for an unknown
// window.
PLATFORM_WINDOW_EXPORT bool GetWindowRect(WindowId id, Rect* rect);

// Places the window's top-left corner at (left, top) on the desktop, which
// picks the display it shows on. False for an unknown window.
PLATFORM_WINDOW_EXPORT bool moveWindow(WindowId id, int32_t left, int32_t top);

// Changes the client size (as a user dragging the frame would). The surface
// takes the new size at once, black, until the next present.
PLATFORM_WINDOW_EXPORT bool resizeWindow(WindowId id, int32_t width, int32_t height);

// Shows a BGRA picture: rows of `stride` bytes, top row first. A picture of
// another size than the client area is stretched onto it (nearest texel), as
// the desktop shows a back buffer that no longer matches its window. Counts
// one frame. False for an unknown window or bad arguments.
PLATFORM_WINDOW_EXPORT bool presentToWindow(WindowId id, const uint8_t* pixels, int32_t width, int32_t height,
                                            int32_t stride);

// Shows a BGRA picture of width x height that `write` puts into the window
// itself: write(pixels, stride) fills `height` rows of `stride` bytes, top row
// first, in the window's surface when the sizes match (which saves the copy
// presentToWindow makes), or in memory of its own that is then stretched as
// presentToWindow does. `write` runs while the window stand-in holds its
// lock and must not call into it. Counts one frame. False for an unknown
// window or bad sizes.
PLATFORM_WINDOW_EXPORT bool presentToWindowWith(WindowId id, int32_t width, int32_t height,
                                                const std::function<void(uint8_t* pixels, size_t stride)>& write);

// Copies a BGRA rectangle into the window at (x, y), clipped to the client
// area, and counts one frame (what a blit into the window's DC does).
PLATFORM_WINDOW_EXPORT bool blitToWindow(WindowId id, int32_t x, int32_t y, const uint8_t* pixels, int32_t width,
                                         int32_t height, int32_t stride);

// Name of the window's surface object: "/vantel.<uid>.surface.<id>".
PLATFORM_WINDOW_EXPORT std::string surfaceName(WindowId id);

}  // namespace platform::window
