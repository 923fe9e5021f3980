// A 32-bit top-down DIB section selected into a memory DC: pixels B, G, R, A
// in rows of 4 x width bytes.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

class IRkVideoDevice;

class RkTextureGDI {
 public:
  // Check valid(): a texture without bits is a failed creation.
  RkTextureGDI(IRkVideoDevice* videoDevice, int width, int height);
  ~RkTextureGDI();
  RkTextureGDI(const RkTextureGDI&) = delete;
  RkTextureGDI& operator=(const RkTextureGDI&) = delete;

  bool valid() const { return dc_ && bitmap_ && bits_; }
  platform::gdi::HDC dc() const { return dc_; }
  uint8_t* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }
  int rotation() const { return rotation_; }
  int aspectNum() const { return aspectNum_; }
  int aspectDen() const { return aspectDen_; }
  void setRotation(int degrees) { rotation_ = degrees; }
  void setAspect(int num, int den) {
    aspectNum_ = num;
    aspectDen_ = den;
  }

 private:
  platform::gdi::HDC dc_ = nullptr;
  uint8_t* bits_ = nullptr;
  platform::gdi::HBITMAP bitmap_ = nullptr;
  platform::gdi::HGDIOBJ previous_ = nullptr;
  int width_;
  int height_;
  int rotation_ = 0;
  int aspectNum_ = 0;
  int aspectDen_ = 1;
};

// Creates a texture; null when it cannot be made.
RkTextureGDI* rkCreateTextureGDI(IRkVideoDevice* videoDevice, int width, int height);
