// The objects behind GDI handles and the table that checks them. Internal to
// the GDI stand-in: every call takes the table's mutex, checks its handles,
// and only then touches the objects.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace platform::gdi {

enum class ObjectKind { Bitmap, Pen, Brush, Font, Region };

// The style of a brush that paints nothing (the stock NULL_BRUSH).
inline constexpr int NULL_BRUSH_STYLE = 1;

struct GdiObject {
  ObjectKind kind = ObjectKind::Bitmap;
  bool stock = false;  // never deleted
  // Bitmaps: 32 bits a pixel, B, G, R, A. `bits` holds the rows in the
  // order of the DIB section the caller asked for (bottom-up sections keep
  // the bottom row first); pixel() hides the difference.
  int width = 0;
  int height = 0;
  bool bottomUp = false;
  bool section = false;  // a DIB section (its bits are the caller's), not a compatible bitmap
  std::vector<uint8_t> bits;
  DeviceContext* selectedInto = nullptr;
  // Pens and brushes.
  int style = 0;
  int penWidth = 1;
  COLORREF color = 0;
  // Fonts.
  LOGFONTW font{};
  // Regions: a union of rectangles.
  std::vector<RECT> rects;
};

// What SaveDC keeps and RestoreDC puts back.
struct DcState {
  GdiObject* bitmap = nullptr;
  GdiObject* pen = nullptr;    // set at creation: the stock black pen
  GdiObject* brush = nullptr;  // the stock white brush
  GdiObject* font = nullptr;   // the stock GUI font
  POINT windowOrigin{};        // logical point shown at the device's (0, 0)
  POINT viewportOrigin{};      // device point that shows the window origin
  int stretchMode = BLACKONWHITE;
  int bkMode = OPAQUE;
  COLORREF bkColor = 0xFFFFFF;
  COLORREF textColor = 0;
  POINT position{};  // MoveToEx, logical
  bool clipped = false;
  std::vector<RECT> clip;  // device coordinates, when clipped
};

struct DeviceContext : DcState {
  HWND window = 0;  // non-zero for a window DC
  bool screen = false;
  std::vector<DcState> saved;
};

struct Handles {
  std::mutex mutex;
  std::set<DeviceContext*> dcs;
  std::set<GdiObject*> objects;
};

Handles& handles();

// With the mutex held.
bool liveDc(HDC dc);
bool liveObject(HGDIOBJ object);
// A DC that may hold a bitmap: neither a window's nor the screen's.
bool memoryDc(HDC dc);
// A new DC with the stock pen, brush and font selected (not yet listed).
DeviceContext* newDc();
// The stock object of that index, made on first use.
GdiObject* stockObject(int index);

// The pixel at (x, y) of a bitmap, whatever its row order.
uint8_t* pixel(GdiObject& b, int x, int y);
const uint8_t* pixel(const GdiObject& b, int x, int y);

// Logical to device coordinates.
inline int deviceX(const DeviceContext* dc, int x) { return x - dc->windowOrigin.x + dc->viewportOrigin.x; }
inline int deviceY(const DeviceContext* dc, int y) { return y - dc->windowOrigin.y + dc->viewportOrigin.y; }

// The pixels a DC may change inside a device rectangle: its bitmap's, or a
// copy of its window's surface that is written back at the end. at() is
// null outside the target and outside the clip region.
class Canvas {
 public:
  Canvas(HDC dc, RECT area);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return ok_; }
  const RECT& area() const { return area_; }
  uint8_t* at(int x, int y);
  // Even where the clip hides the pixel (reading what lies behind).
  const uint8_t* read(int x, int y) const;

 private:
  HDC dc_;
  RECT area_{};
  bool ok_ = false;
  bool changed_ = false;
  std::vector<uint8_t> windowPixels_;  // window DCs: the area's pixels
  std::vector<uint8_t> visible_;       // 1 where drawing may happen, per area pixel
};

// Writes a rectangle of one colour (B, G, R from the COLORREF, the fourth
// byte 0, as GDI's drawing leaves it), clipped to the target and the clip
// region. Device coordinates.
bool fillDeviceRect(HDC dc, int left, int top, int right, int bottom, COLORREF color);

// Region arithmetic on rectangle lists (device coordinates): the result is
// banded (rows of non-overlapping rectangles), so its area is its pixels.
std::vector<RECT> combineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
RECT boundsOf(const std::vector<RECT>& rects);
int regionType(const std::vector<RECT>& rects);

}  // namespace platform::gdi
