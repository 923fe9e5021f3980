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

// Saves the DC's selected objects, clip region, window and viewport origins,
// colours, background and stretch modes and current position; answers
// the new depth (0 on failure). RestoreDC takes a depth, or -n for the n-th
// most recent; that state and those after it are dropped.
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int saved);
// Logical coordinates map to device ones as device = logical - window
// origin + viewport origin; drawing and blits take logical coordinates.
bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
bool GetWindowOrgEx(HDC dc, POINT* origin);
bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
bool GetViewportOrgEx(HDC dc, POINT* origin);

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// The previous value (0 or CLR_INVALID on failure). A new DC has OPAQUE,
// a white background and black text.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);

// The previous mode, 0 on failure. COLORONCOLOR (and the default
// BLACKONWHITE) stretch by nearest texel; HALFTONE averages.
int SetStretchBltMode(HDC dc, int mode);

// The source may be a memory DC or a window DC (the window's surface); the
// destination too. Rectangles are in each DC's logical coordinates.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop);
// Memory DCs only, SRCCOPY only.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, uint32_t rop);
// Pens, brushes and shapes. Every primitive writes B, G, R and leaves the
// fourth byte 0, as GDI does in a 32-bit DIB; only the blits and blends
// write it. Everything drawn is clipped to the DC's clip region.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;  // 18 on, 6 off (width 1 only; wider pens draw solid)
inline constexpr int PS_DOT = 2;   // 3 on, 3 off
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;  // solid; shapes keep the whole pen inside their rectangle
struct LOGPEN {
  uint32_t lopnStyle;
  POINT lopnWidth;  // x is the width
  COLORREF lopnColor;
};
// A width below 1 counts as 1. Other styles give null.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);

int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Lines from the current position to the point, the point itself left out
// (a pen wider than 1 draws a square of its width at every point of the
// path, the end included).
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
// The pen (every style drawn inside the rectangle, right and bottom
// exclusive) and the brush inside it; a null pen or brush leaves its part
// alone.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
// The same with corners of an ellipse of width x height.
bool RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);

// Regions: unions of rectangles, in device coordinates.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
// Empty when the corners are not in order.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// A rectangle with corners of an ellipse of width x height; right and
// bottom exclusive. A pixel belongs when its centre lies inside the shape.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
// dest = a op b (b unused for RGN_COPY); the type of the result.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int GetRgnBox(HRGN region, RECT* box);
bool PtInRegion(HRGN region, int x, int y);
bool FillRgn(HDC dc, HRGN region, HBRUSH brush);
// The DC's clip: a copy of the region (null removes the clip); the type of
// the new clip.
int SelectClipRgn(HDC dc, HRGN region);
// Combines the clip with the region (a missing clip counts as the whole
// surface; RGN_COPY with null removes it).
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
// 1 with the clip copied into `region`, 0 when the DC has no clip, -1 on
// failure.
int GetClipRgn(HDC dc, HRGN region);
// The bounds of what can be drawn, in logical coordinates.
int GetClipBox(HDC dc, RECT* box);

// Blends. Source-over with a premultiplied source (AC_SRC_ALPHA) or a
// constant alpha; the source is a memory DC, the destination any DC:
// d = s x k / 255 + d x (255 - a) / 255 per byte, each term rounded, where
// k is the constant alpha and a is k (constant only) or the source alpha
// times k / 255.
bool GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                   BLENDFUNCTION blend);
struct TRIVERTEX {
  int32_t x;
  int32_t y;
  uint16_t Red;  // 0x0000 - 0xFF00
  uint16_t Green;
  uint16_t Blue;
  uint16_t Alpha;
};
struct GRADIENT_RECT {
  uint32_t UpperLeft;
  uint32_t LowerRight;
};
inline constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
inline constexpr uint32_t GRADIENT_FILL_RECT_V = 1;
// Rectangle gradients: each channel (alpha too) runs linearly from the first
// vertex's value at the first row (column) to the second's at the last:
// c(i) = (c0 x (n - 1 - i) + c1 x i) / (n - 1) >> 8, truncated.
bool GradientFill(HDC dc, const TRIVERTEX* vertices, uint32_t vertexCount, const void* mesh, uint32_t meshCount,
                  uint32_t mode);

// Text, over fontconfig (platform/fonts), FreeType and HarfBuzz, grey-scale
// anti-aliased and unhinted. A font's pixel size is -lfHeight, or for a
// positive lfHeight the size whose ascent plus descent is lfHeight; weights
// of 600 and more choose a bold face. Ascent and descent are the font's,
// rounded up to whole pixels; the height is their sum. Widths are the sums of
// HarfBuzz's advances (26.6 fixed point, at the pixel size) rounded to the
// nearest pixel; glyphs stand at the rounded pen position. Text pixels blend
// the text colour over what lies there by the glyph's coverage and leave the
// fourth byte 0.
using SIZE = window::SIZE;
struct TEXTMETRICW {
  int32_t tmHeight;
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmInternalLeading;
  int32_t tmExternalLeading;
  int32_t tmAveCharWidth;
  int32_t tmMaxCharWidth;
  int32_t tmWeight;
  int32_t tmOverhang;
  int32_t tmDigitizedAspectX;
  int32_t tmDigitizedAspectY;
  char16_t tmFirstChar;
  char16_t tmLastChar;
  char16_t tmDefaultChar;
  char16_t tmBreakChar;
  uint8_t tmItalic;
  uint8_t tmUnderlined;
  uint8_t tmStruckOut;
  uint8_t tmPitchAndFamily;
  uint8_t tmCharSet;
};
struct ABC {
  int32_t abcA;
  uint32_t abcB;
  int32_t abcC;
};
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
HFONT CreateFontIndirectW(const LOGFONTW* font);
bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* widths);
// At (x, y), the top left of the text's cell; an OPAQUE background mode
// fills the cell with the background colour first.
bool TextOutW(HDC dc, int x, int y, const char16_t* text, int count);
inline constexpr uint32_t ETO_OPAQUE = 0x2;
inline constexpr uint32_t ETO_CLIPPED = 0x4;
// ETO_OPAQUE fills the rectangle with the background colour; ETO_CLIPPED
// keeps the text inside it. The text (may be null) as TextOutW, without the
// cell fill.
bool ExtTextOutW(HDC dc, int x, int y, uint32_t options, const RECT* rect, const char16_t* text, uint32_t count,
                 const int* dx);
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
// Lines of tmHeight each, split at line feeds (DT_SINGLELINE: one line, line
// breaks dropped, DT_VCENTER and DT_BOTTOM place it) and with DT_WORDBREAK
// at blanks where a line would pass the rectangle's width. DT_END_ELLIPSIS
// cuts a line that is too wide and ends it with "...". Without DT_NOPREFIX
// "&&" shows "&" and "&x" shows "x". DT_CALCRECT draws nothing and sets the
// rectangle's right and bottom to the text's extent. Drawing stays inside
// the rectangle unless DT_NOCLIP. Answers the height of the text, 0 on
// failure.
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, uint32_t format);

// UTF-16 units the text functions have shaped since the process started
// (tests see how much measuring a call does).
uint64_t shapedTextUnitsForTesting();

}  // namespace platform::gdi
