/*
 * Lends out a window's DC for one paint cycle, hands regions over to windows and copies a memory
 * DC's pixels into a layered window. A paint starts by taking the update region and ends by
 * releasing the DC kept in the PAINTSTRUCT, so a successful BeginPaint needs its EndPaint. GDI
 * objects are read under the handles() mutex; the calls into the window layer are made while this
 * code does not hold it, on copied rectangles or pixels.
 */
#include "platform/gdi/WindowPaint.h"

#include <cstring>
#include <vector>

#include "platform/gdi/GdiState.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"

namespace platform::gdi {

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  RECT box{};
  bool erase = false;
  if (!window::takeUpdateRegion(window, &box, &erase)) return nullptr;
  HDC dc = GetDC(window);
  if (!dc) return nullptr;
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  paint->rcPaint = box;
  paint->fErase = erase;
  // A nonzero answer means the handler erased the background, so the comparison makes fErase
  // false; 0 leaves it true for the caller.
  if (erase)
    paint->fErase = window::SendMessageW(window, window::WM_ERASEBKGND, reinterpret_cast<window::WPARAM>(dc), 0) == 0;
  return dc;
}

bool EndPaint(HWND window, const PAINTSTRUCT* paint) { return paint && ReleaseDC(window, paint->hdc) == 1; }

int SetWindowRgn(HWND window, HRGN region, bool redraw) {
  std::optional<std::vector<RECT>> rects;
  {
    std::lock_guard lock(handles().mutex);
    if (region) {
      if (!liveObject(region) || region->kind != ObjectKind::Region) return 0;
      rects = region->rects;
    }
  }
  if (!window::setWindowRegion(window, rects, redraw)) return 0;
  if (region) {
    std::lock_guard lock(handles().mutex);
    // The window was given copied rectangles, so the object can go. When setWindowRegion fails,
    // the region stays with the caller.
    handles().objects.erase(region);
    delete region;
  }
  return 1;
}

bool UpdateLayeredWindow(HWND window, HDC, const POINT* position, const window::SIZE* size, HDC source,
                         const POINT* sourcePoint, COLORREF colorKey, const BLENDFUNCTION* blend, uint32_t flags) {
  window::SIZE extent;
  if (size) {
    extent = *size;
  } else {
    RECT client{};
    if (!window::GetClientRect(window, &client)) return false;
    extent = window::SIZE{client.right, client.bottom};
  }
  std::vector<uint8_t> pixels;
  if (source) {
    std::lock_guard lock(handles().mutex);
    if (!memoryDc(source) || !source->bitmap || extent.cx < 1 || extent.cy < 1) return false;
    const GdiObject& b = *source->bitmap;
    const int sx = sourcePoint ? sourcePoint->x : 0, sy = sourcePoint ? sourcePoint->y : 0;
    // The block must lie wholly inside the bitmap: at width 100, sx 40 with cx 60 passes and cx 61
    // fails.
    if (sx < 0 || sy < 0 || sx + extent.cx > b.width || sy + extent.cy > b.height) return false;
    pixels.resize(static_cast<size_t>(extent.cx) * extent.cy * 4);
    for (int row = 0; row < extent.cy; ++row)
      std::memcpy(pixels.data() + static_cast<size_t>(row) * extent.cx * 4, pixel(b, sx, sy + row),
                  static_cast<size_t>(extent.cx) * 4);
  }
  uint8_t blendBytes[4] = {0, 0, 0, 0};
  if (blend) {
    blendBytes[0] = blend->BlendOp;
    blendBytes[1] = blend->BlendFlags;
    blendBytes[2] = blend->SourceConstantAlpha;
    blendBytes[3] = blend->AlphaFormat;
  }
  return window::updateLayeredSurface(window, position, size, pixels.empty() ? nullptr : pixels.data(), extent.cx * 4,
                                      colorKey, blend ? blendBytes : nullptr, flags);
}

}  // namespace platform::gdi
