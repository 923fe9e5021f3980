// A GDI+ bitmap held in memory: 32-bit ARGB pixels that callers set, read
// or reach in place through LockBits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"

namespace platform::gdiplus {

inline constexpr int PixelFormat32bppARGB = 0x0026200A;

enum ImageLockMode : uint32_t {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
};

struct Rect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

struct BitmapData {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Stride = 0;  // bytes from one row to the next
  int PixelFormat = 0;
  void* Scan0 = nullptr;
};

class Bitmap {
 public:
  // Every pixel starts as 0 (transparent black). Only 32-bit ARGB is known;
  // another format, or a size of 0 or below, leaves an empty bitmap whose
  // status is InvalidParameter.
  Bitmap(int width, int height, int format = PixelFormat32bppARGB);

  uint32_t GetWidth() const { return static_cast<uint32_t>(width_); }
  uint32_t GetHeight() const { return static_cast<uint32_t>(height_); }
  Status GetLastStatus() const { return status_; }
  // Colours are 0xAARRGGBB.
  Status SetPixel(int x, int y, uint32_t argb);
  Status GetPixel(int x, int y, uint32_t* argb) const;
  // The pixels of `rect` in place (rows top-down); one lock at a time.
  Status LockBits(const Rect* rect, uint32_t flags, int format, BitmapData* data);
  Status UnlockBits(BitmapData* data);

 private:
  int width_ = 0;
  int height_ = 0;
  Status status_ = Ok;
  bool locked_ = false;
  std::vector<uint32_t> pixels_;
};

}  // namespace platform::gdiplus
