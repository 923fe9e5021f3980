/*
 * Creates and destroys device contexts and bitmaps, selects objects into contexts, and copies,
 * stretches, blends and gradient-fills 32-bit pixels. The contexts and objects made here are
 * entered in the shared sets behind handles(), whose mutex guards them and the screen DPI state. A
 * pixel operation takes that lock, rejects bad handles and arguments, maps logical to device
 * coordinates and only then touches pixels. Source rectangles must lie wholly inside a source
 * bitmap, while destinations are cut to what can be drawn. A bitmap's selectedInto and its
 * context's bitmap pointer refer to each other and have to change together.
 */
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/gdi/GdiState.h"
#include "platform/raster/RowBands.h"
#include "platform/window/WindowPainting.h"

namespace platform::gdi {

namespace {

constexpr int kDefaultDpi = 96;
constexpr long kMaxDpi = 9600;

// x and y count only while `overridden` is set. Values from the environment are parsed on each
// query and not stored here.
struct ScreenDpi {
  bool overridden = false;  // by setScreenDpi
  int x = kDefaultDpi;
  int y = kDefaultDpi;
  bool reported = false;
};

// Reads "N" or "X,Y"; false for anything else.
bool parseDpi(const char* text, int* x, int* y) {
  // The outputs are written only once the whole text has passed: "120,144" gives 120 and 144,
  // "120" gives 120 twice, and "96," fails for want of a second number.
  char* end = nullptr;
  const long first = std::strtol(text, &end, 10);
  // `end` still at the start means that no number was read. A number too large for long comes back
  // from strtol as LONG_MAX, so the upper bound rejects it too.
  if (end == text || first < 1 || first > kMaxDpi) return false;
  long second = first;
  if (*end == ',') {
    const char* rest = end + 1;
    second = std::strtol(rest, &end, 10);
    if (end == rest || second < 1 || second > kMaxDpi) return false;
  }
  // Trailing characters make the whole value invalid, as in "96dpi".
  if (*end != 0) return false;
  *x = static_cast<int>(first);
  *y = static_cast<int>(second);
  return true;
}

// One state for the process. Both users, screenDpi and setScreenDpi, reach it under the handle
// lock, since it has no lock of its own.
ScreenDpi& screenDpiState() {
  static ScreenDpi dpi;
  return dpi;
}

// The screen's dots per inch; called with the handle lock held. The
// environment is read each time, so that it holds from the first query on.
void screenDpi(int* x, int* y) {
  ScreenDpi& dpi = screenDpiState();
  *x = *y = kDefaultDpi;
  // Values given to setScreenDpi win, and the environment is then not looked at.
  if (dpi.overridden) {
    *x = dpi.x;
    *y = dpi.y;
    return;
  }
  const char* text = std::getenv("VANTEL_SCREEN_DPI");
  if (!text || parseDpi(text, x, y)) return;
  *x = *y = kDefaultDpi;
  if (dpi.reported) return;
  // Set before printing and not cleared, so a second bad value is not reported either, even if it
  // differs from the first.
  dpi.reported = true;
  std::fprintf(stderr, "VANTEL_SCREEN_DPI=\"%s\" is not N or X,Y (1 to %ld): the screen keeps %d DPI\n", text, kMaxDpi,
               kDefaultDpi);
}

// Source pixel for destination offset (dx, dy) when stretching sw x sh onto w x h.
inline int sourceIndex(int d, int size, int sourceSize) {
  // Rounds down: stretching 2 pixels onto 4, offsets 0 to 3 give 0, 0, 1, 1. The product is taken
  // in 64 bits because two large sizes can overflow an int.
  return static_cast<int>((static_cast<int64_t>(d) * sourceSize) / size);
}

// At this limit a bitmap takes 16384 x 16384 x 4 = 2^30 bytes, so its byte count still fits an
// int, as GetObjectW's biSizeImage arithmetic needs.
constexpr int kMaxSide = 16384;

// Copies a block of pixels to device (x, y) through the clip.
bool writeBlock(HDC dest, int x, int y, int width, int height, const uint8_t* block) {
  Canvas canvas(dest, RECT{x, y, x + width, y + height});
  if (!canvas.ok()) return false;
  // The area may be smaller than the block, so the block is indexed from the unclipped (x, y). A
  // null from at() skips that pixel.
  const RECT& a = canvas.area();
  for (int row = a.top; row < a.bottom; ++row)
    for (int col = a.left; col < a.right; ++col)
      if (uint8_t* p = canvas.at(col, row))
        std::memcpy(p, block + (static_cast<size_t>(row - y) * width + (col - x)) * 4, 4);
  return true;
}

// The sums are made in 64 bits so that a large x plus w cannot wrap and pass. An empty rectangle
// on the far edge counts as inside.
bool rectInside(const GdiObject& b, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && int64_t{x} + w <= b.width && int64_t{y} + h <= b.height;
}

}  // namespace

// The new context belongs to handles().dcs until ReleaseDC. A null window marks it as the screen
// DC, which BitBlt, GdiAlphaBlend and GradientFill refuse.
HDC GetDC(HWND window) {
  if (window && !window::IsWindow(window)) return nullptr;
  std::lock_guard lock(handles().mutex);
  DeviceContext* dc = newDc();
  dc->window = window;
  dc->screen = !window;
  handles().dcs.insert(dc);
  return dc;
}

int ReleaseDC(HWND window, HDC dc) {
  std::lock_guard lock(handles().mutex);
  // The window must be the one the DC was got for. A memory DC has no window either, so the
  // `screen` test keeps a null window from releasing one.
  if (!liveDc(dc) || dc->window != window || (!window && !dc->screen)) return 0;
  handles().dcs.erase(dc);
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  std::lock_guard lock(handles().mutex);
  DeviceContext* dc = newDc();
  handles().dcs.insert(dc);
  return dc;
}

bool DeleteDC(HDC dc) {
  std::lock_guard lock(handles().mutex);
  if (!memoryDc(dc)) return false;
  // Clears the bitmap's back pointer before the context goes; left set, it would dangle, and
  // neither SelectObject nor DeleteObject would accept the bitmap again.
  if (dc->bitmap) dc->bitmap->selectedInto = nullptr;
  handles().dcs.erase(dc);
  delete dc;
  return true;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t usage, void** bits, void* section, uint32_t) {
  // Cleared before any check, so each failure leaves the caller a null pointer and not a stale
  // one.
  if (bits) *bits = nullptr;
  if (!info || !bits || section || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Widened before negating, because the lowest 32-bit height has no positive counterpart in 32
  // bits.
  const int64_t rows = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth < 1 || rows < 1 || h.biPlanes != 1 || h.biBitCount != 32 ||
      h.biCompression != BI_RGB || h.biWidth > kMaxSide || rows > kMaxSide)
    return nullptr;
  auto* bitmap = new GdiObject;
  bitmap->width = h.biWidth;
  bitmap->height = static_cast<int>(rows);
  bitmap->bottomUp = h.biHeight > 0;
  bitmap->section = true;
  // The caller draws straight through the pointer handed out next, so this vector must not be
  // resized while the bitmap lives.
  bitmap->bits.assign(static_cast<size_t>(bitmap->width) * bitmap->height * 4, 0);
  *bits = bitmap->bits.data();
  // The bitmap is complete before it enters the set, and only from then on does it count as a live
  // handle.
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(bitmap);
  return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto* bitmap = new GdiObject;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits.assign(static_cast<size_t>(width) * height * 4, 0);
  std::lock_guard lock(handles().mutex);
  handles().objects.insert(bitmap);
  return bitmap;
}

// Swaps the object into the slot for its kind and answers the old one. The old object is not
// freed, and a null answer can also mean that the DC had no bitmap before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || !liveObject(object)) return nullptr;
  switch (object->kind) {
    case ObjectKind::Bitmap: {
      if (!memoryDc(dc)) return nullptr;
      if (object->selectedInto && object->selectedInto != dc) return nullptr;  // one DC at a time
      GdiObject* previous = dc->bitmap;
      // Cleared before the new link is set: when the same bitmap is selected again, `previous` is
      // `object`, and the other order would leave it marked as free.
      if (previous) previous->selectedInto = nullptr;
      dc->bitmap = object;
      object->selectedInto = dc;
      return previous;
    }
    // Pens, brushes and fonts carry no back pointer here and may sit in several DCs at once, which
    // is why DeleteObject searches the contexts for them.
    case ObjectKind::Pen: return std::exchange(dc->pen, object);
    case ObjectKind::Brush: return std::exchange(dc->brush, object);
    case ObjectKind::Font: return std::exchange(dc->font, object);
    default: return nullptr;  // regions select as clips, which this stand-in lacks
  }
}

bool DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(handles().mutex);
  if (!liveObject(object)) return false;
  if (object->stock) return true;
  if (object->selectedInto) return false;
  // Only current selections block deletion. An object held just by a saved state can go, and
  // RestoreDC checks for that.
  for (DeviceContext* dc : handles().dcs)
    if (dc->pen == object || dc->brush == object || dc->font == object) return false;
  handles().objects.erase(object);
  delete object;
  return true;
}

int SetStretchBltMode(HDC dc, int mode) {
  std::lock_guard lock(handles().mutex);
  // Accepts 1 to 4, and a refused mode changes nothing. StretchBlt tells only HALFTONE apart from
  // the rest.
  if (!liveDc(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int GetDeviceCaps(HDC dc, int index) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || (index != LOGPIXELSX && index != LOGPIXELSY)) return 0;
  int x = 0, y = 0;
  screenDpi(&x, &y);
  return index == LOGPIXELSX ? x : y;
}

void setScreenDpi(int x, int y) {
  std::lock_guard lock(handles().mutex);
  ScreenDpi& dpi = screenDpiState();
  dpi.overridden = true;
  dpi.x = x;
  dpi.y = y;
}

// Copies without scaling, by one of three ways out: the window's surface, a clipped write through
// writeBlock, or plain row copies into the destination bitmap.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop) {
  std::lock_guard lock(handles().mutex);
  if (rop != SRCCOPY || !liveDc(dest) || !liveDc(source) || dest->screen || source->screen || width < 0 || height < 0)
    return false;
  if (!source->window && !source->bitmap) return false;
  // Device coordinates.
  x = deviceX(dest, x);
  y = deviceY(dest, y);
  sx = deviceX(source, sx);
  sy = deviceY(source, sy);
  // A source rectangle that leaves the bitmap fails the whole call, whereas a destination that
  // hangs over the edge is cut further down.
  if (source->bitmap && !rectInside(*source->bitmap, sx, sy, width, height)) return false;
  // An empty copy succeeds, but only after the handles and the source rectangle have been checked.
  if (width == 0 || height == 0) return true;
  // A top-down bitmap shown in a window goes to the window's surface straight
  // from its rows: a frame-sized copy less on every present.
  if (source->bitmap && !source->bitmap->bottomUp && dest->window && !dest->clipped) {
    const GdiObject& src = *source->bitmap;
    // The stride is the full row of the source bitmap, not of the copied part. Bottom-up bitmaps
    // cannot come this way, as their rows lie in the opposite order.
    return window::writeWindowPixels(dest->window, x, y, pixel(src, sx, sy), width, height, src.width * 4);
  }
  // The source rows first: source and destination may be the same bitmap.
  std::vector<uint8_t> copy(static_cast<size_t>(width) * height * 4);
  if (source->window) {
    if (!window::readWindowPixels(source->window, sx, sy, width, height, copy.data(), width * 4)) return false;
  } else {
    // Goes row by row because the bitmap may be wider than the block or stored bottom-up; the copy
    // is tightly packed with its top row first.
    for (int row = 0; row < height; ++row)
      std::memcpy(copy.data() + static_cast<size_t>(row) * width * 4, pixel(*source->bitmap, sx, sy + row),
                  static_cast<size_t>(width) * 4);
  }
  if (dest->window && !dest->clipped)
    return window::writeWindowPixels(dest->window, x, y, copy.data(), width, height, width * 4);
  if (!dest->window && !dest->bitmap) return false;
  if (dest->clipped || dest->window) return writeBlock(dest, x, y, width, height, copy.data());
  GdiObject& dst = *dest->bitmap;
  // Cuts the columns to the bitmap: x = -3 and width 10 on a bitmap 5 wide give left 3 and right
  // 8, so block columns 3 to 7 land on 0 to 4.
  const int left = std::max(0, -x), right = std::min(width, dst.width - x);
  if (left >= right) return true;
  for (int row = std::max(0, -y); row < height && y + row < dst.height; ++row)
    std::memcpy(pixel(dst, x + left, y + row), copy.data() + (static_cast<size_t>(row) * width + left) * 4,
                static_cast<size_t>(right - left) * 4);
  return true;
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                uint32_t rop) {
  std::lock_guard lock(handles().mutex);
  if (rop != SRCCOPY || !liveDc(dest) || !liveDc(source) || dest->window || !dest->bitmap || !source->bitmap ||
      width < 1 || height < 1 || sw < 1 || sh < 1)
    return false;
  x = deviceX(dest, x);
  y = deviceY(dest, y);
  sx = deviceX(source, sx);
  sy = deviceY(source, sy);
  GdiObject& src = *source->bitmap;
  // Stretching a bitmap onto itself is refused, because rows are read from the source while others
  // are being written and, unlike in BitBlt, no copy is made first.
  if (!rectInside(src, sx, sy, sw, sh) || &src == dest->bitmap) return false;
  // Through a clip: stretched into a block of its own, then copied.
  GdiObject block;
  const bool clipped = dest->clipped;
  if (clipped) {
    block.width = width;
    block.height = height;
    block.bits.assign(static_cast<size_t>(width) * height * 4, 0);
  }
  // Under a clip the stretch fills the private block from (0, 0), and outX and outY keep the real
  // position for writeBlock at the end.
  GdiObject& dst = clipped ? block : *dest->bitmap;
  const int outX = x, outY = y;
  if (clipped) x = y = 0;
  const bool average = dest->stretchMode == HALFTONE;
  // The destination columns drawn and, per column, the source columns it
  // takes (the first, and one past the last for HALFTONE); the same for
  // every row, so they are worked out once.
  const int firstCol = std::max(0, -x), endCol = std::min(width, dst.width - x);
  // Offsets into the stretched rectangle, not bitmap positions, so a part cut off at the left or
  // top does not shift the scaling.
  const int firstRow = std::max(0, -y), endRow = std::min(height, dst.height - y);
  if (firstCol >= endCol || firstRow >= endRow) return true;
  std::vector<int> scol(static_cast<size_t>(endCol - firstCol)), scolEnd(scol.size());
  for (int col = firstCol; col < endCol; ++col) {
    // Example for 5 source columns onto 2: column 0 takes source columns 0 and 1, column 1 takes 2
    // to 4.
    scol[col - firstCol] = sx + sourceIndex(col, width, sw);
    // At least one source column is taken. When enlarging, the next column's start may equal this
    // one's, and an empty range would make the average divide by zero.
    scolEnd[col - firstCol] = sx + std::max(sourceIndex(col + 1, width, sw), scol[col - firstCol] - sx + 1);
  }
  // Columns one to one: each row is a plain copy.
  const bool straight = !average && sw == width;
  // Each row writes only its own destination row and otherwise reads shared data, so the bands do
  // not depend on one another or on their order.
  raster::forEachRowBand(firstRow, endRow, endCol - firstCol, [&](int bandFirst, int bandEnd) {
    for (int row = bandFirst; row < bandEnd; ++row) {
      const int srow = sy + sourceIndex(row, height, sh);
      const int srowEnd = sy + std::max(sourceIndex(row + 1, height, sh), srow - sy + 1);
      uint8_t* out = pixel(dst, x + firstCol, y + row);
      if (straight) {
        std::memcpy(out, pixel(src, scol[0], srow), static_cast<size_t>(endCol - firstCol) * 4);
        continue;
      }
      const uint8_t* line = pixel(src, 0, srow);
      for (size_t i = 0; i < scol.size(); ++i, out += 4) {
        if (!average) {
          std::memcpy(out, line + static_cast<size_t>(scol[i]) * 4, 4);
          continue;
        }
        uint32_t sum[4] = {0, 0, 0, 0};
        uint32_t n = 0;
        for (int yy = srow; yy < srowEnd; ++yy) {
          const uint8_t* p = pixel(src, scol[i], yy);
          for (int xx = scol[i]; xx < scolEnd[i]; ++xx, ++n, p += 4)
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
        // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
      }
    }
  });
  if (clipped) return writeBlock(dest, outX, outY, width, height, block.bits.data());
  return true;
}

bool GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                   BLENDFUNCTION blend) {
  std::lock_guard lock(handles().mutex);
  if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 || !liveDc(dest) || !liveDc(source) || dest->screen ||
      !source->bitmap || width < 1 || height < 1 || sw < 1 || sh < 1)
    return false;
  x = deviceX(dest, x);
  y = deviceY(dest, y);
  sx = deviceX(source, sx);
  sy = deviceY(source, sy);
  GdiObject& src = *source->bitmap;
  // As in StretchBlt, the source may not be the destination's own bitmap, since blending reads
  // pixels as it writes.
  if (!rectInside(src, sx, sy, sw, sh) || &src == dest->bitmap) return false;
  Canvas canvas(dest, RECT{x, y, x + width, y + height});
  if (!canvas.ok()) return false;
  const uint32_t constant = blend.SourceConstantAlpha;
  const bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
  const RECT& area = canvas.area();
  for (int row = area.top; row < area.bottom; ++row) {
    // Measured from the unclipped y, as the column is from x, so clipping hides part of the
    // picture without rescaling it.
    const int srow = sy + sourceIndex(row - y, height, sh);
    for (int col = area.left; col < area.right; ++col) {
      uint8_t* d = canvas.at(col, row);
      if (!d) continue;
      const uint8_t* s = pixel(src, sx + sourceIndex(col - x, width, sw), srow);
      // Source channels scaled by the constant alpha; with per-pixel alpha the
      // source is premultiplied, so the destination keeps 1 - alpha of itself.
      uint32_t sc[4];
      // With constant 128, a source byte of 200 becomes (25600 + 127) / 255 = 100. Over a
      // destination byte of 100 with a = 128, 50 is added, giving 150.
      for (int c = 0; c < 4; ++c) sc[c] = (s[c] * constant + 127) / 255;
      // Index 3 is the alpha byte, already scaled by the constant. The cap at 255 below matters
      // when a colour byte exceeds its alpha, which a premultiplied source should not have.
      const uint32_t a = perPixel ? sc[3] : constant;
      for (int c = 0; c < 4; ++c)
        d[c] = static_cast<uint8_t>(std::min<uint32_t>(255, sc[c] + (d[c] * (255 - a) + 127) / 255));
    }
  }
  return true;
}

bool GradientFill(HDC dc, const TRIVERTEX* vertices, uint32_t vertexCount, const void* mesh, uint32_t meshCount,
                  uint32_t mode) {
  std::lock_guard lock(handles().mutex);
  if (!liveDc(dc) || dc->screen || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
    return false;
  const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
  for (uint32_t m = 0; m < meshCount; ++m) {
    // The meshes are handled one after another, so a bad index fails the call but leaves the
    // earlier rectangles painted.
    if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount) return false;
    const TRIVERTEX& a = vertices[rects[m].UpperLeft];
    const TRIVERTEX& b = vertices[rects[m].LowerRight];
    // Ordering the corners first lets the two vertices name any pair of opposite corners.
    const int left = deviceX(dc, std::min(a.x, b.x)), right = deviceX(dc, std::max(a.x, b.x));
    const int top = deviceY(dc, std::min(a.y, b.y)), bottom = deviceY(dc, std::max(a.y, b.y));
    Canvas canvas(dc, RECT{left, top, right, bottom});
    if (!canvas.ok()) return false;
    // The first vertex's colour at the first row (column), the second's at
    // the last, whichever corner each vertex names.
    const bool vertical = mode == GRADIENT_FILL_RECT_V;
    const TRIVERTEX& first = (vertical ? a.y <= b.y : a.x <= b.x) ? a : b;
    const TRIVERTEX& last = &first == &a ? b : a;
    // Taken from the whole rectangle, not the clipped area, so the colours stay in place when part
    // of it is hidden.
    const int64_t n = vertical ? bottom - top : right - left;
    // Blue, green, red, alpha is the byte order of a pixel in memory, so index c serves both the
    // colour and the destination byte.
    const uint16_t c0[4] = {first.Blue, first.Green, first.Red, first.Alpha};
    const uint16_t c1[4] = {last.Blue, last.Green, last.Red, last.Alpha};
    const RECT& area = canvas.area();
    for (int row = area.top; row < area.bottom; ++row) {
      for (int col = area.left; col < area.right; ++col) {
        uint8_t* d = canvas.at(col, row);
        if (!d) continue;
        const int64_t i = vertical ? row - top : col - left;
        for (int c = 0; c < 4; ++c) {
          // Over 5 rows from 0 to 0xFF00, row 2 gives 65280 x 2 / 4 = 32640, and the shift makes
          // it 127. A single row or column takes the first colour, which avoids dividing by zero.
          const int64_t value = n > 1 ? (c0[c] * (n - 1 - i) + c1[c] * i) / (n - 1) : c0[c];
          d[c] = static_cast<uint8_t>(value >> 8);
        }
      }
    }
  }
  return true;
}

}  // namespace platform::gdi
