// Pens, brushes, lines, rectangles, rounded rectangles, regions and clips.
#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiState.h"
#include "platform/window/WindowGeometry.h"

namespace platform::gdi {
namespace {

// The object is not in the table yet, so it can be filled in without the mutex; listed() then
// publishes it.
GdiObject* newObject(ObjectKind kind) {
  auto* object = new GdiObject;
  object->kind = kind;
  return object;
}

// This takes the mutex itself and must not be called with it held, since std::mutex is not
// recursive.
GdiObject* listed(GdiObject* object) {
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(object);
  return object;
}

bool liveRegion(HRGN region) { return liveObject(region) && region->kind == ObjectKind::Region; }

bool paintsBrush(const GdiObject* brush) {
  return brush && brush->kind == ObjectKind::Brush && brush->style != NULL_BRUSH_STYLE;
}

bool paintsPen(const GdiObject* pen) { return pen && pen->style != PS_NULL; }

// The rows of a rectangle with elliptic corners: a pixel is inside when its
// centre is.
std::vector<RECT> roundRectRows(int left, int top, int right, int bottom, int width, int height) {
  std::vector<RECT> rows;
  if (right <= left || bottom <= top) return rows;
  // The corner diameters are limited to the rectangle's size, and negative ones become 0, which
  // gives square corners.
  const double rx = std::min(std::max(width, 0), right - left) / 2.0;
  const double ry = std::min(std::max(height, 0), bottom - top) / 2.0;
  for (int y = top; y < bottom; ++y) {
    const double cy = y + 0.5;
    double dy = 0;
    if (cy < top + ry)
      dy = top + ry - cy;
    else if (cy > bottom - ry)
      dy = cy - (bottom - ry);
    int from = left, to = right;
    if (dy > 0 && rx > 0 && ry > 0) {
      // For a 10 by 10 rectangle at the origin with diameters of 10, row 0 has dy = 4.5 and dx
      // about 2.18, so from is 3 and to is 7: four pixels. The max keeps rounding from handing
      // sqrt a negative number.
      const double dx = rx * std::sqrt(std::max(0.0, 1.0 - (dy / ry) * (dy / ry)));
      from = static_cast<int>(std::ceil(left + rx - dx - 0.5));
      to = static_cast<int>(std::floor(right - rx + dx - 0.5)) + 1;
    }
    if (to > from) rows.push_back(RECT{from, y, to, y + 1});
  }
  // Combining with an empty list merges equal neighbouring rows, so square corners give one
  // rectangle and regionType calls it simple.
  return combineRects(rows, {}, RGN_OR);
}

// Each rectangle opens its own Canvas, so on a window DC each one costs a read and a write back.
void fillRects(HDC dc, const std::vector<RECT>& rects, COLORREF color) {
  for (const RECT& r : rects) fillDeviceRect(dc, r.left, r.top, r.right, r.bottom, color);
}

// Everything a DC can show, in device coordinates: the bitmap or the
// window's client area.
RECT surfaceRect(HDC dc) {
  // A DC with neither bitmap nor window gets an empty rectangle.
  if (dc->bitmap) return RECT{0, 0, dc->bitmap->width, dc->bitmap->height};
  RECT client{0, 0, 0, 0};
  if (dc->window) window::GetClientRect(dc->window, &client);
  return RECT{0, 0, client.right - client.left, client.bottom - client.top};
}

// One pen stamp: a pixel for width 1, a square of the width centred on the
// point otherwise.
void stamp(Canvas& canvas, int x, int y, int width, const uint8_t* bgra) {
  // Width 3 covers offsets -1 to 1. An even width leans up and left: 4 covers -2 to 1.
  const int from = -(width / 2);
  for (int dy = from; dy < from + width; ++dy)
    for (int dx = from; dx < from + width; ++dx)
      if (uint8_t* p = canvas.at(x + dx, y + dy)) std::copy_n(bgra, 4, p);
}

}  // namespace

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL && style != PS_INSIDEFRAME)
    return nullptr;
  GdiObject* pen = newObject(ObjectKind::Pen);
  pen->style = style;
  // A width of zero or less becomes one pixel.
  pen->penWidth = std::max(width, 1);
  pen->color = color & 0x00FFFFFF;
  return listed(pen);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject* brush = newObject(ObjectKind::Brush);
  brush->color = color & 0x00FFFFFF;
  return listed(brush);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen || !rect || !liveObject(brush) || brush->kind != ObjectKind::Brush) return 0;
  // A brush that paints nothing is still a success.
  if (!paintsBrush(brush)) return 1;
  // The corners are not swapped here as in Rectangle, so a reversed rectangle paints nothing.
  fillDeviceRect(dc, deviceX(dc, rect->left), deviceY(dc, rect->top), deviceX(dc, rect->right),
                 deviceY(dc, rect->bottom), brush->color);
  return 1;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return false;
  if (previous) *previous = dc->position;
  // The position is stored in logical units, so moving an origin before the next LineTo also moves
  // where that line starts.
  dc->position = POINT{x, y};
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen) return false;
  const POINT from = dc->position;
  // The position moves before the pen is looked at, so a null pen still advances a chain of lines.
  dc->position = POINT{x, y};
  GdiObject* pen = dc->pen;
  if (!paintsPen(pen)) return true;
  int x0 = deviceX(dc, from.x), y0 = deviceY(dc, from.y);
  const int x1 = deviceX(dc, x), y1 = deviceY(dc, y);
  const int width = pen->penWidth;
  // The pen width is added on each side because a stamp reaches past the line's own points;
  // without it thick lines would be cut at their edges.
  Canvas canvas(dc, RECT{std::min(x0, x1) - width, std::min(y0, y1) - width, std::max(x0, x1) + width + 1,
                         std::max(y0, y1) + width + 1});
  if (!canvas.ok()) return false;
  const uint8_t bgra[4] = {static_cast<uint8_t>((pen->color >> 16) & 0xFF),
                           static_cast<uint8_t>((pen->color >> 8) & 0xFF), static_cast<uint8_t>(pen->color & 0xFF), 0};
  // Dashes and dots only for cosmetic (one-pixel) pens.
  int on = 0, period = 0;
  // Dashes are 18 pixels on and 6 off, dots 3 on and 3 off. The pattern starts afresh with each
  // call, as step starts at 0.
  if (width == 1 && pen->style == PS_DASH) on = 18, period = 24;
  if (width == 1 && pen->style == PS_DOT) on = 3, period = 6;
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  // Bresenham's line, with the end point left out so that a following line can start there. From
  // (0, 0) to (4, 2) the error starts at 2 and the pixels are (0, 0), (1, 1), (2, 1) and (3, 2).
  for (int step = 0; x0 != x1 || y0 != y1; ++step) {
    if (period == 0 || step % period < on) stamp(canvas, x0, y0, width, bgra);
    // Both tests below must use this value from before either update, or diagonal steps would come
    // out wrong.
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
  return true;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = deviceX(dc, left);
  right = deviceX(dc, right);
  top = deviceY(dc, top);
  bottom = deviceY(dc, bottom);
  int inset = 0;
  if (paintsPen(dc->pen)) {
    // The border is at most half the size, rounded up: a pen of 5 on a rectangle 3 wide and 20
    // high is cut to 2, so the strips meet without leaving the rectangle.
    const int w = std::min({dc->pen->penWidth, (right - left + 1) / 2, (bottom - top + 1) / 2});
    const COLORREF c = dc->pen->color;
    fillDeviceRect(dc, left, top, right, top + w, c);
    fillDeviceRect(dc, left, bottom - w, right, bottom, c);
    // The sides run between the top and bottom strips, so the corners are not painted twice.
    fillDeviceRect(dc, left, top + w, left + w, bottom - w, c);
    fillDeviceRect(dc, right - w, top + w, right, bottom - w, c);
    inset = w;
  }
  if (paintsBrush(dc->brush))
    fillDeviceRect(dc, left + inset, top + inset, right - inset, bottom - inset, dc->brush->color);
  return true;
}

bool RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = deviceX(dc, left);
  right = deviceX(dc, right);
  top = deviceY(dc, top);
  bottom = deviceY(dc, bottom);
  const std::vector<RECT> outer = roundRectRows(left, top, right, bottom, width, height);
  int w = 0;
  if (paintsPen(dc->pen)) w = std::min({dc->pen->penWidth, (right - left + 1) / 2, (bottom - top + 1) / 2});
  // The corner diameters shrink by twice the border so that the curves stay parallel: 20 with a
  // border of 2 leaves 16. Diameters that go below zero become square corners.
  const std::vector<RECT> inner =
      roundRectRows(left + w, top + w, right - w, bottom - w, width - 2 * w, height - 2 * w);
  // The border is the outer shape less the inner one, so pen and brush cover separate pixels.
  if (w > 0) fillRects(dc, combineRects(outer, inner, RGN_DIFF), dc->pen->color);
  if (paintsBrush(dc->brush)) fillRects(dc, inner, dc->brush->color);
  return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  GdiObject* region = newObject(ObjectKind::Region);
  // Reversed or empty bounds make a valid empty region; CreateRoundRectRgn swaps reversed corners
  // instead.
  if (right > left && bottom > top) region->rects.push_back(RECT{left, top, right, bottom});
  return listed(region);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  GdiObject* region = newObject(ObjectKind::Region);
  region->rects = roundRectRows(left, top, right, bottom, width, height);
  return listed(region);
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  std::lock_guard lock(handles().mutex);
  // The destination must already be a live region. It may also be a source, because combineRects
  // builds a new list before the assignment.
  if (!liveRegion(dest) || !liveRegion(a) || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    dest->rects = a->rects;
  } else {
    // The second source is checked only here, as a copy does not use it.
    if (!liveRegion(b)) return ERROR;
    dest->rects = combineRects(a->rects, b->rects, mode);
  }
  return regionType(dest->rects);
}

int GetRgnBox(HRGN region, RECT* box) {
  std::lock_guard lock(handles().mutex);
  if (!liveRegion(region) || !box) return ERROR;
  *box = boundsOf(region->rects);
  return regionType(region->rects);
}

bool PtInRegion(HRGN region, int x, int y) {
  std::lock_guard lock(handles().mutex);
  if (!liveRegion(region)) return false;
  // Right and bottom edges are outside: a region from 0 to 10 does not contain x = 10.
  for (const RECT& r : region->rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

bool FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen || !liveRegion(region) || !liveObject(brush) || brush->kind != ObjectKind::Brush)
    return false;
  // Region rectangles are device coordinates, so the DC's origins are not applied, unlike in
  // FillRect.
  if (paintsBrush(brush)) fillRects(dc, region->rects, brush->color);
  return true;
}

int SelectClipRgn(HDC dc, HRGN region) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || (region && !liveRegion(region))) return ERROR;
  // No region removes the clip, while an empty region hides everything.
  if (!region) {
    dc->clipped = false;
    dc->clip.clear();
    return SIMPLEREGION;
  }
  dc->clipped = true;
  // The clip is a copy, so the caller may change or delete the region afterwards.
  dc->clip = region->rects;
  return regionType(dc->clip);
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
  // The copy mode is passed on before locking because SelectClipRgn takes the same mutex. It is
  // also the one mode that allows a null region.
  if (mode == RGN_COPY) return SelectClipRgn(dc, region);
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !liveRegion(region) || mode < RGN_AND || mode > RGN_DIFF) return ERROR;
  // Without a clip the whole surface is the starting point, so a difference has something to cut
  // from.
  const std::vector<RECT> base = dc->clipped ? dc->clip : std::vector<RECT>{surfaceRect(dc)};
  dc->clip = combineRects(base, region->rects, mode);
  dc->clipped = true;
  return regionType(dc->clip);
}

int GetClipRgn(HDC dc, HRGN region) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !liveRegion(region)) return -1;
  // With no clip the answer is 0 and the caller's region keeps its old contents.
  if (!dc->clipped) return 0;
  region->rects = dc->clip;
  return 1;
}

int GetClipBox(HDC dc, RECT* box) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !box) return ERROR;
  // A clip may reach past the surface, so it is cut to what can be shown.
  const std::vector<RECT> visible =
      dc->clipped ? combineRects(dc->clip, {surfaceRect(dc)}, RGN_AND) : std::vector<RECT>{surfaceRect(dc)};
  const RECT b = boundsOf(visible);
  // This undoes deviceX and deviceY: with a window origin of 10 and a viewport origin of 0, device
  // 0 is logical 10.
  const int dx = dc->windowOrigin.x - dc->viewportOrigin.x, dy = dc->windowOrigin.y - dc->viewportOrigin.y;
  *box = RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
  return regionType(visible);
}

}  // namespace platform::gdi
