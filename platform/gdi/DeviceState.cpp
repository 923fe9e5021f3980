// Stock objects, object queries, saved DC states and the window origin.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiState.h"

namespace platform::gdi {

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(handles().mutex);
  return stockObject(index);
}

HGDIOBJ GetCurrentObject(HDC dc, uint32_t type) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
  }
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  std::lock_guard lock(handles().mutex);
  if (!liveObject(object)) return 0;
  if (object->kind == ObjectKind::Font) {
    if (!out) return static_cast<int>(sizeof(LOGFONTW));
    const int n = std::min(size, static_cast<int>(sizeof(LOGFONTW)));
    if (n <= 0) return 0;
    std::memcpy(out, &object->font, static_cast<size_t>(n));
    return n;
  }
  if (object->kind != ObjectKind::Bitmap) return 0;
  const int full = object->section ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
  if (!out) return full;
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  DIBSECTION d{};
  d.dsBm.bmWidth = object->width;
  d.dsBm.bmHeight = object->height;
  d.dsBm.bmWidthBytes = object->width * 4;
  d.dsBm.bmPlanes = 1;
  d.dsBm.bmBitsPixel = 32;
  d.dsBm.bmBits = object->section ? object->bits.data() : nullptr;
  d.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
  d.dsBmih.biWidth = object->width;
  d.dsBmih.biHeight = object->bottomUp ? object->height : -object->height;
  d.dsBmih.biPlanes = 1;
  d.dsBmih.biBitCount = 32;
  d.dsBmih.biCompression = BI_RGB;
  d.dsBmih.biSizeImage = static_cast<uint32_t>(object->width * object->height * 4);
  const int n = object->section && size >= static_cast<int>(sizeof(DIBSECTION)) ? static_cast<int>(sizeof(DIBSECTION))
                                                                                : static_cast<int>(sizeof(BITMAP));
  std::memcpy(out, &d, static_cast<size_t>(n));
  return n;
}

int SaveDC(HDC dc) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return 0;
  dc->saved.push_back(SavedDc{dc->bitmap, dc->pen, dc->brush, dc->font, dc->windowOrigin, dc->stretchMode});
  return static_cast<int>(dc->saved.size());
}

bool RestoreDC(HDC dc, int saved) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || saved == 0) return false;
  const int depth = static_cast<int>(dc->saved.size());
  const int index = saved < 0 ? depth + saved : saved - 1;
  if (index < 0 || index >= depth) return false;
  const SavedDc state = dc->saved[static_cast<size_t>(index)];
  dc->saved.resize(static_cast<size_t>(index));
  // Objects deleted since the save are not selected again.
  auto alive = [](GdiObject* o) { return o && liveObject(o) ? o : nullptr; };
  if (GdiObject* bitmap = alive(state.bitmap); bitmap != dc->bitmap && (!bitmap || !bitmap->selectedInto)) {
    if (dc->bitmap) dc->bitmap->selectedInto = nullptr;
    dc->bitmap = bitmap;
    if (bitmap) bitmap->selectedInto = dc;
  }
  if (GdiObject* pen = alive(state.pen)) dc->pen = pen;
  if (GdiObject* brush = alive(state.brush)) dc->brush = brush;
  if (GdiObject* font = alive(state.font)) dc->font = font;
  dc->windowOrigin = state.windowOrigin;
  dc->stretchMode = state.stretchMode;
  return true;
}

bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return false;
  if (previous) *previous = dc->windowOrigin;
  dc->windowOrigin = POINT{x, y};
  return true;
}

bool GetWindowOrgEx(HDC dc, POINT* origin) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !origin) return false;
  *origin = dc->windowOrigin;
  return true;
}

}  // namespace platform::gdi
