// The paint layer's snapshot surface: a memory DC holding a 32-bit top-down
// DIB section of the window's client size.
#pragma once

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class PaintLayerSurface {
 public:
  // A DC compatible with `reference`; the bitmap comes with Resize.
  explicit PaintLayerSurface(HDC reference);
  ~PaintLayerSurface();
  PaintLayerSurface(const PaintLayerSurface&) = delete;
  PaintLayerSurface& operator=(const PaintLayerSurface&) = delete;

  // Makes the bitmap of that size (a new one when the size changed).
  void Resize(int width, int height);
  HDC GetDC() const { return dc_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HBITMAP replaced_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace UiLib
