// The GDI stand-in: device contexts, top-down 32-bit DIB sections, stretched
// and alpha-blended copies between them, and copies into a window's DC,
// which write the window's surface. Handles are checked: an unknown or
// deleted handle makes a call fail, never crash.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

namespace platform::gdi {

struct DeviceContext;
struct GdiObject;
using HDC = DeviceContext*;
using HBITMAP = GdiObject*;
using HGDIOBJ = GdiObject*;
using HWND = window::WindowId;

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

// A memory DC (the argument may be null or any DC).
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);

// Only top-down 32-bit BI_RGB DIB sections are made (bits: B, G, R, A per
// pixel, rows of 4 x width bytes); anything else gives null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section, uint32_t offset);
// Selects a bitmap into a memory DC; the previous one (or null), or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails for a bitmap still selected into a DC.
bool DeleteObject(HGDIOBJ object);

// The previous mode, 0 on failure. COLORONCOLOR (and the default
// BLACKONWHITE) stretch by nearest texel; HALFTONE averages.
int SetStretchBltMode(HDC dc, int mode);

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop);
// Memory DCs only, SRCCOPY only.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, uint32_t rop);
// Source-over with a premultiplied source (AC_SRC_ALPHA) or a constant alpha;
// memory DCs only.
bool GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                   BLENDFUNCTION blend);

}  // namespace platform::gdi
