// Pens, brushes, rectangles and rectangular regions.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiState.h"

namespace platform::gdi {

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  auto* pen = new GdiObject;
  pen->kind = ObjectKind::Pen;
  pen->style = style;
  pen->penWidth = std::max(width, 1);
  pen->color = color & 0x00FFFFFF;
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(pen);
  return pen;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* brush = new GdiObject;
  brush->kind = ObjectKind::Brush;
  brush->color = color & 0x00FFFFFF;
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(brush);
  return brush;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left -= dc->windowOrigin.x;
  right -= dc->windowOrigin.x;
  top -= dc->windowOrigin.y;
  bottom -= dc->windowOrigin.y;
  int inset = 0;
  if (dc->pen && dc->pen->style != PS_NULL) {
    const int w = std::min({dc->pen->penWidth, (right - left + 1) / 2, (bottom - top + 1) / 2});
    const COLORREF c = dc->pen->color;
    fillDeviceRect(dc, left, top, right, top + w, c);
    fillDeviceRect(dc, left, bottom - w, right, bottom, c);
    fillDeviceRect(dc, left, top + w, left + w, bottom - w, c);
    fillDeviceRect(dc, right - w, top + w, right, bottom - w, c);
    inset = w;
  }
  if (dc->brush && dc->brush->style != NULL_BRUSH_STYLE)
    fillDeviceRect(dc, left + inset, top + inset, right - inset, bottom - inset, dc->brush->color);
  return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto* region = new GdiObject;
  region->kind = ObjectKind::Region;
  if (right > left && bottom > top) region->rects.push_back(RECT{left, top, right, bottom});
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(region);
  return region;
}

}  // namespace platform::gdi
