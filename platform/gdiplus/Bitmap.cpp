/*
 * Keeps the pixels in one vector, row after row from the top, so pixel (x, y) sits at y * width +
 * x. The setter, the getter and the lock reach the same storage: a lock copies nothing and hands
 * out a pointer into the vector. A size or format that the constructor refuses leaves the vector
 * empty and both sizes 0, so every later access is refused too.
 */
#include "platform/gdiplus/Bitmap.h"

namespace platform::gdiplus {

Bitmap::Bitmap(int width, int height, int format) {
  if (format != PixelFormat32bppARGB || width <= 0 || height <= 0) {
    status_ = InvalidParameter;
    return;
  }
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

Status Bitmap::SetPixel(int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return InvalidParameter;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = argb;
  return Ok;
}

Status Bitmap::GetPixel(int x, int y, uint32_t* argb) const {
  if (!argb || x < 0 || y < 0 || x >= width_ || y >= height_) return InvalidParameter;
  *argb = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  return Ok;
}

Status Bitmap::LockBits(const Rect* rect, uint32_t, int format, BitmapData* data) {
  if (!data || format != PixelFormat32bppARGB || locked_ || pixels_.empty()) return InvalidParameter;
  const Rect area = rect ? *rect : Rect{0, 0, width_, height_};
  if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || area.X + area.Width > width_ ||
      area.Y + area.Height > height_)
    return InvalidParameter;
  data->Width = static_cast<uint32_t>(area.Width);
  data->Height = static_cast<uint32_t>(area.Height);
  // The stride spans a row of the whole bitmap even when the lock covers part of it: a bitmap 3
  // pixels wide gives 12 bytes for any rectangle.
  data->Stride = width_ * 4;
  data->PixelFormat = format;
  data->Scan0 = &pixels_[static_cast<size_t>(area.Y) * static_cast<size_t>(width_) + static_cast<size_t>(area.X)];
  locked_ = true;
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  if (!data || !locked_) return InvalidParameter;
  locked_ = false;
  return Ok;
}

}  // namespace platform::gdiplus
