/*
 * Paints the visible windows of one z-order into a single RGB picture. It first lists them from
 * the top and measures their union, then blends their surfaces from the bottom up, so that each
 * window covers those below it. Colours stay in floating point until the end, which keeps rounding
 * errors from adding up over several layers.
 */
#include "platform/window/DesktopCompositor.h"

#include <algorithm>

#include "platform/window/MessageQueue.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"

namespace platform::window {

DesktopPicture composeDesktop(HWND any, int margin) {
  std::vector<HWND> order;  // topmost first
  // Starting from the first sibling makes the result the same whichever window of the z-order is
  // given.
  for (HWND w = GetWindow(any, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
    if (IsWindowVisible(w)) order.push_back(w);
  DesktopPicture picture;
  if (order.empty()) return picture;
  RECT all{};
  bool first = true;
  for (HWND w : order) {
    RECT r{};
    GetWindowRect(w, &r);
    // An empty rectangle would stretch the union to a place where nothing is shown.
    if (r.right <= r.left || r.bottom <= r.top) continue;
    if (first) all = r, first = false;
    all = RECT{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
               std::max(all.bottom, r.bottom)};
  }
  // A union of {100, 50, 300, 150} with a margin of 8 gives left 92, top 42, width 216 and height
  // 116.
  picture.left = all.left - margin;
  picture.top = all.top - margin;
  picture.width = all.right - all.left + 2 * margin;
  picture.height = all.bottom - all.top + 2 * margin;
  std::vector<double> canvas(size_t(picture.width) * picture.height * 3, kDesktopGrey);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const HWND w = *it;
    RECT r{};
    GetWindowRect(w, &r);
    auto surface = readSurface(w);
    // A window without a surface paints nothing, though its rectangle has already counted towards
    // the picture's size.
    if (!surface) continue;
    const auto layered = layeredState(w);
    const auto region = windowRegion(w);
    const bool keyed = layered && layered->attributesSet && (layered->attributeFlags & 0x1);
    const bool constant = layered && layered->attributesSet && (layered->attributeFlags & 0x2);
    const bool perPixel = layered && layered->updates > 0 && layered->alphaFormat != 0;
    // The two constant alphas multiply, and each counts as opaque when it was not set.
    const double windowAlpha = (constant ? layered->alpha : 255) / 255.0 *
                               (layered && layered->updates > 0 ? layered->sourceConstantAlpha / 255.0 : 1.0);
    for (uint32_t y = 0; y < surface->height; ++y)
      for (uint32_t x = 0; x < surface->width; ++x) {
        if (region) {
          // The region's rectangles are relative to the window, as x and y are; a pixel needs to
          // lie in only one of them.
          bool inside = false;
          for (const RECT& part : *region)
            if (int(x) >= part.left && int(x) < part.right && int(y) >= part.top && int(y) < part.bottom) inside = true;
          if (!inside) continue;
        }
        const int px = r.left + int(x) - picture.left, py = r.top + int(y) - picture.top;
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
        const uint8_t* s = surface->pixels.data() + size_t(y) * surface->width * 4 + size_t(x) * 4;
        if (keyed) {
          // Surface bytes run blue, green, red, while a COLORREF has red lowest: red 0x11, green
          // 0x22 and blue 0x33 make 0x332211.
          const uint32_t colour = uint32_t(s[2]) | uint32_t(s[1]) << 8 | uint32_t(s[0]) << 16;  // COLORREF
          if (colour == (layered->colorKey & 0xFFFFFF)) continue;
        }
        double* d = canvas.data() + (size_t(py) * picture.width + size_t(px)) * 3;
        for (int c = 0; c < 3; ++c) {
          const double source = s[2 - c];  // R, G, B
          if (perPixel) {
            // Premultiplied: colour + destination * (1 - alpha), all scaled.
            d[c] = source * windowAlpha + d[c] * (1 - s[3] / 255.0 * windowAlpha);
          } else {
            // With an alpha of 0.5, a source of 200 over a grey of 128 gives 100 + 64 = 164.
            d[c] = source * windowAlpha + d[c] * (1 - windowAlpha);
          }
        }
      }
  }
  picture.rgb.resize(canvas.size());
  // Adding 0.5 before the cut to an integer rounds to the nearest value; the clamp keeps sums
  // outside 0 to 255 from wrapping in the byte.
  for (size_t i = 0; i < canvas.size(); ++i)
    picture.rgb[i] = uint8_t(std::min(255.0, std::max(0.0, canvas[i] + 0.5)));
  return picture;
}

}  // namespace platform::window
