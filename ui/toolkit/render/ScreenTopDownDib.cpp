/*
 * Borrows the screen DC only while the bitmap is created, then returns it; the caller owns the
 * bitmap.
 */
#include "ui/toolkit/render/ScreenTopDownDib.h"

#include "ui/toolkit/render/TopDownDib.h"

namespace UiLib {

platform::gdi::HBITMAP CreateScreenTopDownDib(int width, int height, void** bits) {
  platform::gdi::HDC screen = platform::gdi::GetDC(0);
  platform::gdi::HBITMAP bitmap = CreateTopDownDib(screen, width, height, 32, bits);
  if (screen) platform::gdi::ReleaseDC(0, screen);
  return bitmap;
}

}  // namespace UiLib
