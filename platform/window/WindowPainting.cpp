/*
 * Keeps one bounding box per class window of what needs repainting, and filters pixels through the
 * window region on their way to the surface. InvalidateRect grows the box and wakes the owner;
 * takeUpdateRegion, or a ValidateRect that covers the box, empties it. This state lives in the
 * shared detail::State and is touched under its mutex, which is released before a message is sent
 * or the surface is read or written. setWindowRegion and updateLayeredSurface record the new state
 * first and then bring the surface in line with it.
 */
#include "platform/window/WindowPainting.h"

#include <algorithm>
#include <vector>

#include "platform/window/ClassWindowState.h"
#include "platform/window/LocalWindows.h"
#include "platform/window/WindowClasses.h"

namespace platform::window {
namespace {

using detail::ClassWindow;
using detail::State;

// The client area is the whole window rectangle moved to the origin, with nothing taken off for a
// frame: {100, 50, 500, 350} gives {0, 0, 400, 300}.
RECT clientOf(const ClassWindow& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

// Rectangles that do not meet give an inverted result, {0, 0, 10, 10} and {20, 0, 30, 10} giving
// {20, 0, 10, 10}, so the result needs an emptyRect test before use.
RECT intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// The box around both, including the gap between them: {0, 0, 10, 10} and {50, 50, 60, 60} give
// {0, 0, 60, 60}.
RECT unite(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// A window counts as visible only if its ancestors are too. The walk also ends, as visible, at a
// parent that is no longer found. Call it with the state mutex held, since it follows live window
// records.
bool visibleChain(State& s, ClassWindow* w) {
  for (; w; w = w->parent ? detail::find(s, w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// Right and bottom edges are exclusive, so adjoining rectangles do not overlap. An empty list
// contains no pixel, which makes it the opposite of having no region at all.
bool inPaintRegion(const std::vector<RECT>& region, int x, int y) {
  for (const RECT& r : region)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// Pixels of the rectangle that lie outside the region become 0.
void maskOutside(const std::vector<RECT>& region, int x, int y, int width, int height, uint8_t* pixels, int stride) {
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      if (!inPaintRegion(region, x + col, y + row))
        std::fill_n(pixels + static_cast<size_t>(row) * stride + static_cast<size_t>(col) * 4, 4, uint8_t{0});
}

}  // namespace

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // A hidden window is a success with nothing recorded; the invalidation is not remembered for
    // when it is shown.
    if (!visibleChain(s, w)) return true;
    const RECT area = rect ? intersect(*rect, clientOf(*w)) : clientOf(*w);
    if (detail::emptyRect(area)) return true;
    // The first area replaces the box instead of being united with it, because an empty box is all
    // zeros and would stretch the result to the origin: {50, 50, 60, 60} would become {0, 0, 60,
    // 60}.
    w->update = w->updatePending ? unite(w->update, area) : area;
    w->updatePending = true;
    // Once asked for, an erase stays pending even if later calls pass false.
    w->erasePending = w->erasePending || erase;
  }
  detail::wakeOwner(window);
  return true;
}

bool ValidateRect(HWND window, const RECT* rect) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return false;
  // All or nothing: with a box of {0, 0, 100, 100}, validating {0, 0, 100, 50} changes nothing and
  // still returns true.
  if (w->updatePending && (!rect || contains(*rect, w->update))) {
    w->updatePending = false;
    w->erasePending = false;
    w->update = RECT{};
  }
  return true;
}

bool GetUpdateRect(HWND window, RECT* rect, bool) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  const bool pending = w && w->updatePending;
  if (rect) *rect = pending ? w->update : RECT{};
  return pending;
}

bool UpdateWindow(HWND window) {
  bool pending = false;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) return false;
    pending = w->updatePending && visibleChain(s, w);
  }
  // Sent after the lock's scope because a procedure that paints calls back into functions that
  // take the same mutex. The box is not cleared here; that is left to the painting code.
  if (pending) detail::send(window, WM_PAINT, 0, 0);
  return true;
}

bool SetLayeredWindowAttributes(HWND window, DWORD colorKey, uint8_t alpha, DWORD flags) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  w->layered.attributesSet = true;
  w->layered.colorKey = colorKey;
  w->layered.alpha = alpha;
  w->layered.attributeFlags = flags;
  return true;
}

std::optional<LayeredWindowState> layeredState(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return std::nullopt;
  const detail::LayeredState& l = w->layered;
  LayeredWindowState out;
  out.attributesSet = l.attributesSet;
  out.colorKey = l.colorKey;
  out.alpha = l.alpha;
  out.attributeFlags = l.attributeFlags;
  out.updates = l.updates;
  out.position = l.position;
  out.size = l.size;
  out.updateFlags = l.updateFlags;
  out.blendOp = l.blendOp;
  out.blendFlags = l.blendFlags;
  out.sourceConstantAlpha = l.blendAlpha;
  out.alphaFormat = l.blendFormat;
  return out;
}

bool takeUpdateRegion(HWND window, RECT* box, bool* erase) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  // Box and flags are read and cleared under one lock, so an invalidation from another thread
  // lands either in this box or in the next one and is not lost between the two.
  if (box) *box = w && w->updatePending ? w->update : RECT{};
  if (erase) *erase = w && w->erasePending;
  if (!w) return false;
  w->updatePending = false;
  w->erasePending = false;
  w->update = RECT{};
  return true;
}

bool writeWindowPixels(HWND window, int x, int y, const uint8_t* pixels, int width, int height, int stride) {
  if (!pixels || width < 1 || height < 1 || stride < width * 4) return false;
  // Stays empty both for a window without a region and for one that is not a class window; both
  // then take the direct blit. The region is copied so that the masking below runs without the
  // mutex.
  std::optional<std::vector<RECT>> region;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    if (ClassWindow* w = detail::find(s, window)) {
      if (w->minimized) return true;  // no client area to show it in
      region = w->region;
    }
  }
  if (!region) return blitToWindow(window, x, y, pixels, width, height, stride);
  // The caller's pixels are const, so masking works on a tightly packed copy: with width 3 and
  // stride 16, each row shrinks to 12 bytes.
  std::vector<uint8_t> masked(static_cast<size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row)
    std::copy_n(pixels + static_cast<size_t>(row) * stride, static_cast<size_t>(width) * 4,
                masked.data() + static_cast<size_t>(row) * width * 4);
  maskOutside(*region, x, y, width, height, masked.data(), width * 4);
  return blitToWindow(window, x, y, masked.data(), width, height, width * 4);
}

bool readWindowPixels(HWND window, int x, int y, int width, int height, uint8_t* out, int stride) {
  if (!out || width < 1 || height < 1 || stride < width * 4) return false;
  return readSurfacePixels(window, x, y, width, height, out, stride);
}

bool setWindowRegion(HWND window, const std::optional<std::vector<RECT>>& rects, bool) {
  RECT client{};
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) return false;
    w->region = rects;
    client = clientOf(*w);
  }
  // Removing a region ends here: pixels it had cleared are not brought back and stay 0 until
  // something is drawn over them.
  if (!rects || detail::emptyRect(client)) return true;
  // What the region leaves out turns transparent now; later writes keep it so.
  const int width = client.right, height = client.bottom;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  readSurfacePixels(window, 0, 0, width, height, pixels.data(), width * 4);
  maskOutside(*rects, 0, 0, width, height, pixels.data(), width * 4);
  return blitToWindow(window, 0, 0, pixels.data(), width, height, width * 4);
}

std::optional<std::vector<RECT>> windowRegion(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  // No value means either an unknown window or one without a region.
  return w ? w->region : std::nullopt;
}

bool updateLayeredSurface(HWND window, const POINT* position, const SIZE* size, const uint8_t* pixels, int stride,
                          DWORD colorKey, const uint8_t blend[4], DWORD flags) {
  RECT now{};
  bool resized = false, moved = false;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    // Child windows are refused as well, even with WS_EX_LAYERED.
    if (!w || !(w->exStyle & WS_EX_LAYERED) || w->parent) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // The new rectangle is built in a copy, so a bad size below returns with the window unchanged.
    // For {10, 10, 110, 60}, position (30, 20) gives {30, 20, 130, 70}, and size 200 x 80 then
    // gives {30, 20, 230, 100}.
    RECT r = w->rect;
    if (position) {
      moved = position->x != r.left || position->y != r.top;
      r = RECT{position->x, position->y, position->x + (r.right - r.left), position->y + (r.bottom - r.top)};
    }
    if (size) {
      if (size->cx < 1 || size->cy < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      resized = size->cx != r.right - r.left || size->cy != r.bottom - r.top;
      r.right = r.left + size->cx;
      r.bottom = r.top + size->cy;
    }
    w->rect = r;
    // The normal rectangle follows only in the normal state; while minimized or maximized it keeps
    // its earlier value.
    if (!w->minimized && !w->maximized) w->normalRect = r;
    detail::LayeredState& l = w->layered;
    l.updates++;
    l.position = POINT{r.left, r.top};
    l.size = SIZE{r.right - r.left, r.bottom - r.top};
    l.colorKey = colorKey;
    l.updateFlags = flags;
    // A null blend leaves the values of the previous update in place.
    if (blend) {
      l.blendOp = blend[0];
      l.blendFlags = blend[1];
      l.blendAlpha = blend[2];
      l.blendFormat = blend[3];
    }
    now = r;
  }
  // The resize comes before the pixel write because the pixels are laid out for the new size.
  if (resized) resizeWindow(window, now.right - now.left, now.bottom - now.top);
  if (moved) moveWindow(window, now.left, now.top);
  if (!pixels) return true;
  return writeWindowPixels(window, 0, 0, pixels, now.right - now.left, now.bottom - now.top, stride);
}

}  // namespace platform::window
