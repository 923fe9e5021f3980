// Update regions and what reaches a class window's surface. A window keeps
// the bounding box of what was invalidated; its thread makes WM_PAINT for it
// once nothing else waits (MessageQueue.h). BeginPaint and EndPaint, GetDC,
// SetWindowRgn and UpdateLayeredWindow are GDI's (platform/gdi): they meet the
// window through the calls at the end of this file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

// A null rectangle means the whole client area. Invalidating a hidden window
// or an empty rectangle does nothing. Child windows have update regions of
// their own.
PLATFORM_WINDOW_EXPORT bool InvalidateRect(HWND window, const RECT* rect, bool erase);
// Takes the rectangle out of the update region: the whole region when it is
// null or holds the region's bounding box (the stand-in keeps only the box).
PLATFORM_WINDOW_EXPORT bool ValidateRect(HWND window, const RECT* rect);
// The bounding box of the update region (client coordinates); false when
// there is none. With erase, a pending erase sends WM_ERASEBKGND.
PLATFORM_WINDOW_EXPORT bool GetUpdateRect(HWND window, RECT* rect, bool erase);
// Sends WM_PAINT at once when the window has an update region.
PLATFORM_WINDOW_EXPORT bool UpdateWindow(HWND window);

// Needs WS_EX_LAYERED; the values are kept for the window (layeredState).
PLATFORM_WINDOW_EXPORT bool SetLayeredWindowAttributes(HWND window, DWORD colorKey, uint8_t alpha, DWORD flags);

// What the layered-window calls recorded for a window.
struct LayeredWindowState {
  bool attributesSet = false;
  DWORD colorKey = 0;
  uint8_t alpha = 0;
  DWORD attributeFlags = 0;
  int updates = 0;  // UpdateLayeredWindow calls
  POINT position;   // the last update's screen position
  SIZE size;
  DWORD updateFlags = 0;
  uint8_t blendOp = 0;
  uint8_t blendFlags = 0;
  uint8_t sourceConstantAlpha = 0;
  uint8_t alphaFormat = 0;
};
PLATFORM_WINDOW_EXPORT std::optional<LayeredWindowState> layeredState(HWND window);

// For GDI. Takes the update region for BeginPaint: its bounding box and
// whether an erase was asked for; the region is empty afterwards. False for
// an unknown window (the box is then empty).
PLATFORM_WINDOW_EXPORT bool takeUpdateRegion(HWND window, RECT* box, bool* erase);
// Writes BGRA pixels to the client area at (x, y), clipped to the client area
// and the window region, as one frame of the surface. Class windows and the
// windows of Window.h alike.
PLATFORM_WINDOW_EXPORT bool writeWindowPixels(HWND window, int x, int y, const uint8_t* pixels, int width, int height,
                                              int stride);
// Reads the client area's pixels at (x, y) into `out` (rows of `stride`);
// pixels outside the client area read as 0.
PLATFORM_WINDOW_EXPORT bool readWindowPixels(HWND window, int x, int y, int width, int height, uint8_t* out,
                                             int stride);
// The window region in window coordinates (a union of rectangles); none
// removes it. What lies outside becomes transparent black and stays so, and
// hit testing ignores it.
PLATFORM_WINDOW_EXPORT bool setWindowRegion(HWND window, const std::optional<std::vector<RECT>>& rects, bool redraw);
PLATFORM_WINDOW_EXPORT std::optional<std::vector<RECT>> windowRegion(HWND window);
// UpdateLayeredWindow after GDI read its source: moves and sizes the window
// (null point or size: unchanged), writes the pixels (width x height of the
// new size) with their alpha and keeps the blend. Fails without WS_EX_LAYERED.
PLATFORM_WINDOW_EXPORT bool updateLayeredSurface(HWND window, const POINT* position, const SIZE* size,
                                                 const uint8_t* pixels, int stride, DWORD colorKey,
                                                 const uint8_t blend[4], DWORD flags);

}  // namespace platform::window
