// The GDI stand-in: device contexts, top-down 32-bit DIB sections, stretched
// and alpha-blended copies between them, and copies into a window's DC,
// which write the window's surface. Handles are checked: an unknown or
// deleted handle makes a call fail, never crash.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

namespace platform::gdi {

struct DeviceContext;
struct GdiObject;
using HDC = DeviceContext*;
using HBITMAP = GdiObject*;
using HGDIOBJ = GdiObject*;
using HPEN = GdiObject*;
using HBRUSH = GdiObject*;
using HFONT = GdiObject*;
using HRGN = GdiObject*;
using HWND = window::WindowId;
using POINT = window::POINT;
using RECT = window::RECT;
// 0x00BBGGRR.
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr uint8_t AC_SRC_OVER = 0x00;
inline constexpr uint8_t AC_SRC_ALPHA = 0x01;

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // negative: rows top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  uint32_t bmiColors[1];
};

struct BITMAP {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  uint32_t dsBitfields[3];
  void* dshSection;
  uint32_t dsOffset;
};

struct LOGFONTW {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char16_t lfFaceName[32];
};

struct BLENDFUNCTION {
  uint8_t BlendOp;
  uint8_t BlendFlags;
  uint8_t SourceConstantAlpha;
  uint8_t AlphaFormat;
};

// The DC of a window: a target for BitBlt that writes the window's surface.
// A null window gives the screen DC, which draws nothing and answers the
// screen's device capabilities.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
// LOGPIXELSX and LOGPIXELSY of any DC: the screen's dots per inch. Other
// capabilities answer 0.
int GetDeviceCaps(HDC dc, int index);
// The screen's dots per inch: 96 unless a test sets them, or a program's
// environment does with VANTEL_SCREEN_DPI ("N" or "X,Y", each 1 to 9600; any
// other value is reported on standard error once and leaves 96).
void setScreenDpi(int x, int y);

// A memory DC (the argument may be null or any DC), with the stock black
// pen, white brush and GUI font selected and no bitmap.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);

// Only 32-bit BI_RGB DIB sections are made (bits: B, G, R, A per pixel, rows
// of 4 x width bytes, the top row first for a negative height and the bottom
// row first for a positive one); anything else gives null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section, uint32_t offset);
// A 32-bit bitmap of the size, black (null below 1 x 1 or above 16384 a side).
// Its bits are the stand-in's: GetObjectW answers no bits pointer for it.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Selects a bitmap into a memory DC, or a pen, brush or font into any DC;
// the previous object of that kind (or null), or null on failure. A bitmap
// is in one DC at a time.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails for an object still selected into a DC. Stock objects stay (true).
bool DeleteObject(HGDIOBJ object);

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int DEFAULT_GUI_FONT = 17;
// The GUI font is "DejaVu Sans" at 12 pixels (lfHeight -12), normal weight.
HGDIOBJ GetStockObject(int index);

inline constexpr uint32_t OBJ_PEN = 1;
inline constexpr uint32_t OBJ_BRUSH = 2;
inline constexpr uint32_t OBJ_FONT = 6;
inline constexpr uint32_t OBJ_BITMAP = 7;
// The object of that kind selected into the DC.
HGDIOBJ GetCurrentObject(HDC dc, uint32_t type);
// A bitmap answers BITMAP (or DIBSECTION when the size allows; bmBits is
// null for compatible bitmaps), a font LOGFONTW. The bytes written, 0 on
// failure; a null `out` answers the size needed.
int GetObjectW(HGDIOBJ object, int size, void* out);

// Saves the DC's selected objects, window origin and stretch mode; answers
// the new depth (0 on failure). RestoreDC takes a depth, or -n for the n-th
// most recent; that state and those after it are dropped.
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int saved);
// The logical point that the device's (0, 0) shows; drawing and blits take
// logical coordinates.
bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
bool GetWindowOrgEx(HDC dc, POINT* origin);

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
// Solid and null pens; a width below 1 counts as 1.
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// Frames the rectangle with the pen inside its edges (right and bottom
// exclusive) and fills the rest with the brush; a null pen or brush leaves
// its part alone. Pixels get B, G, R and a fourth byte of 0.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);

// A rectangular region (empty when the corners are not in order).
HRGN CreateRectRgn(int left, int top, int right, int bottom);

// The previous mode, 0 on failure. COLORONCOLOR (and the default
// BLACKONWHITE) stretch by nearest texel; HALFTONE averages.
int SetStretchBltMode(HDC dc, int mode);

// The source may be a memory DC or a window DC (the window's surface); the
// destination too. Rectangles are in each DC's logical coordinates.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop);
// Memory DCs only, SRCCOPY only.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, uint32_t rop);
// Source-over with a premultiplied source (AC_SRC_ALPHA) or a constant alpha;
// memory DCs only.
bool GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                   BLENDFUNCTION blend);

}  // namespace platform::gdi
