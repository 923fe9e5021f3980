/*
 * Describes an uncompressed bitmap in a zeroed header and has GDI allocate its pixels.
 */
#include "ui/toolkit/render/TopDownDib.h"

namespace UiLib {

platform::gdi::HBITMAP CreateTopDownDib(platform::gdi::HDC dc, int width, int height, int bitCount, void** bits) {
  namespace gdi = platform::gdi;
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // The minus sign puts the top row first in memory; a positive height would store rows bottom up.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
  info.bmiHeader.biCompression = gdi::BI_RGB;
  return gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace UiLib
