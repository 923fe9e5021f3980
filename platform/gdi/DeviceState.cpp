// Stock objects, object queries, saved DC states and the window origin.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiState.h"

namespace platform::gdi {

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(handles().mutex);
  return stockObject(index);
}

// A kind with nothing selected and a type outside the four listed both answer null, so a caller
// cannot tell the two apart.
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

// Dispatches on the object's kind; brushes and regions fall through to 0. A font may be read in
// part, while a pen or bitmap needs room for its whole structure.
int GetObjectW(HGDIOBJ object, int size, void* out) {
  std::lock_guard lock(handles().mutex);
  if (!liveObject(object)) return 0;
  if (object->kind == ObjectKind::Font) {
    if (!out) return static_cast<int>(sizeof(LOGFONTW));
    // A short buffer gets the leading bytes: size 20 copies the first five 32-bit fields, lfHeight
    // to lfWeight. A zero or negative size fails before it can turn into a huge size_t.
    const int n = std::min(size, static_cast<int>(sizeof(LOGFONTW)));
    if (n <= 0) return 0;
    std::memcpy(out, &object->font, static_cast<size_t>(n));
    return n;
  }
  if (object->kind == ObjectKind::Pen) {
    if (!out) return static_cast<int>(sizeof(LOGPEN));
    if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
    const LOGPEN pen{static_cast<uint32_t>(object->style), POINT{object->penWidth, 0}, object->color};
    std::memcpy(out, &pen, sizeof pen);
    return static_cast<int>(sizeof pen);
  }
  if (object->kind != ObjectKind::Bitmap) return 0;
  const int full = object->section ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
  if (!out) return full;
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  // DIBSECTION begins with its BITMAP, so this one value serves both answers: copying only the
  // first sizeof(BITMAP) bytes yields a complete BITMAP. Fields not set below stay zero.
  DIBSECTION d{};
  d.dsBm.bmWidth = object->width;
  d.dsBm.bmHeight = object->height;
  d.dsBm.bmWidthBytes = object->width * 4;
  d.dsBm.bmPlanes = 1;
  d.dsBm.bmBitsPixel = 32;
  // Points into the bitmap's own storage, so the pointer lasts only until the object is deleted.
  d.dsBm.bmBits = object->section ? object->bits.data() : nullptr;
  d.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
  d.dsBmih.biWidth = object->width;
  // Mirrors CreateDIBSection, which takes a positive height as bottom-up: a top-down section of
  // 100 rows answers -100.
  d.dsBmih.biHeight = object->bottomUp ? object->height : -object->height;
  d.dsBmih.biPlanes = 1;
  d.dsBmih.biBitCount = 32;
  d.dsBmih.biCompression = BI_RGB;
  d.dsBmih.biSizeImage = static_cast<uint32_t>(object->width * object->height * 4);
  // A section asked for with a size between the two structures gets just the BITMAP; a larger size
  // never writes more than a DIBSECTION.
  const int n = object->section && size >= static_cast<int>(sizeof(DIBSECTION)) ? static_cast<int>(sizeof(DIBSECTION))
                                                                                : static_cast<int>(sizeof(BITMAP));
  std::memcpy(out, &d, static_cast<size_t>(n));
  return n;
}

int SaveDC(HDC dc) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return 0;
  // Copies only the DcState part of the context. The depth returned is the number RestoreDC takes
  // to come back to this state.
  dc->saved.push_back(static_cast<const DcState&>(*dc));
  return static_cast<int>(dc->saved.size());
}

bool RestoreDC(HDC dc, int saved) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || saved == 0) return false;
  const int depth = static_cast<int>(dc->saved.size());
  // With three saved states, -1 and 3 both give index 2 and 1 gives index 0; -4 gives -1 and is
  // refused below.
  const int index = saved < 0 ? depth + saved : saved - 1;
  if (index < 0 || index >= depth) return false;
  // Taken by value, because the resize that follows destroys this entry along with the later ones.
  const DcState state = dc->saved[static_cast<size_t>(index)];
  dc->saved.resize(static_cast<size_t>(index));
  // Objects deleted since the save are not selected again.
  auto alive = [](GdiObject* o) { return o && liveObject(o) ? o : nullptr; };
  // The current selections are kept before the assignment overwrites them: they are the fallback
  // for saved objects that have since been deleted.
  GdiObject* const bitmap = dc->bitmap;
  GdiObject* const pen = dc->pen;
  GdiObject* const brush = dc->brush;
  GdiObject* const font = dc->font;
  static_cast<DcState&>(*dc) = state;
  // The current bitmap goes back first, so that dc->bitmap and selectedInto still agree if the
  // exchange below does not happen.
  dc->bitmap = bitmap;
  // The saved bitmap returns unless another DC has taken it meanwhile; then the current one stays.
  // A saved null or a deleted bitmap leaves the DC with none.
  if (GdiObject* restored = alive(state.bitmap); restored != bitmap && (!restored || !restored->selectedInto)) {
    if (bitmap) bitmap->selectedInto = nullptr;
    dc->bitmap = restored;
    if (restored) restored->selectedInto = dc;
  }
  // DeleteObject looks at current selections, not at saved states, so a saved pen, brush or font
  // may be gone by now. The current one then stays selected.
  dc->pen = alive(state.pen) ? state.pen : pen;
  dc->brush = alive(state.brush) ? state.brush : brush;
  dc->font = alive(state.font) ? state.font : font;
  return true;
}

// The old origin is written only on success, and a null `previous` is allowed; the getter below
// treats a null pointer as failure.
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

bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return false;
  if (previous) *previous = dc->viewportOrigin;
  dc->viewportOrigin = POINT{x, y};
  return true;
}

bool GetViewportOrgEx(HDC dc, POINT* origin) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !origin) return false;
  *origin = dc->viewportOrigin;
  return true;
}

// 0 is not a valid mode, so as an answer it can only mean failure; an unknown mode leaves the old
// one in place.
int SetBkMode(HDC dc, int mode) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bkMode, mode);
}

int GetBkMode(HDC dc) {
  std::lock_guard lock(handles().mutex);
  return liveDc(dc) ? dc->bkMode : 0;
}

// The top byte is dropped, so 0xFF112233 is stored as 0x00112233. CLR_INVALID therefore cannot be
// stored here and stays distinct as the failure answer.
COLORREF SetBkColor(HDC dc, COLORREF color) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return CLR_INVALID;
  return std::exchange(dc->bkColor, color & 0x00FFFFFF);
}

COLORREF GetBkColor(HDC dc) {
  std::lock_guard lock(handles().mutex);
  return liveDc(dc) ? dc->bkColor : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc)) return CLR_INVALID;
  return std::exchange(dc->textColor, color & 0x00FFFFFF);
}

COLORREF GetTextColor(HDC dc) {
  std::lock_guard lock(handles().mutex);
  return liveDc(dc) ? dc->textColor : CLR_INVALID;
}

}  // namespace platform::gdi
