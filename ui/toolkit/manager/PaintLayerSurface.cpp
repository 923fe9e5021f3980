/*
 * Keeps a bitmap selected into a memory DC from one paint to the next: Resize swaps it for one of
 * the new size, and the replaced bitmap is put back first, because GDI does not delete a bitmap
 * still selected into a DC.
 */
#include "ui/toolkit/manager/PaintLayerSurface.h"

#include "ui/toolkit/render/TopDownDib.h"

namespace UiLib {

namespace gdi = platform::gdi;

PaintLayerSurface::PaintLayerSurface(HDC reference) : dc_(gdi::CreateCompatibleDC(reference)) {}

PaintLayerSurface::~PaintLayerSurface() {
  if (dc_ && bitmap_) gdi::SelectObject(dc_, replaced_);
  if (bitmap_) gdi::DeleteObject(bitmap_);
  if (dc_) gdi::DeleteDC(dc_);
}

void PaintLayerSurface::Resize(int width, int height) {
  if (bitmap_ && width == width_ && height == height_) return;
  if (bitmap_) {
    gdi::SelectObject(dc_, replaced_);
    gdi::DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  void* bits = nullptr;
  bitmap_ = CreateTopDownDib(dc_, width, height, 32, &bits);
  if (bitmap_) replaced_ = gdi::SelectObject(dc_, bitmap_);
  width_ = width;
  height_ = height;
}

}  // namespace UiLib
