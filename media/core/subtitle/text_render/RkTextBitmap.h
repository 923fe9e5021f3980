// The plain pixel buffer shared by the subtitle painter and the text renderer.
// Rows are packed: stride = width x bytes per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kRkTextColorTypeNone = 0;
inline constexpr int32_t kRkTextColorTypeRgba8888 = 1;  // premultiplied alpha
inline constexpr int32_t kRkTextColorTypeBgra8888 = 2;
inline constexpr int32_t kRkTextColorTypeRgb565 = 3;

class RkTextBitmap {
 public:
  RkTextBitmap(int32_t width, int32_t height);
  ~RkTextBitmap();
  RkTextBitmap(const RkTextBitmap&) = delete;
  RkTextBitmap& operator=(const RkTextBitmap&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t colorType() const { return colorType_; }
  void setColorType(int32_t colorType) { colorType_ = colorType; }

  uint8_t* getPixels() const { return pixels_; }
  // Frees the old pixels and allocates width x bytes per pixel x height
  // bytes, uninitialised. Does nothing unless width > 0, height > 0 and the
  // colour type has a size.
  void allocPixels();
  int32_t getBytesPerPixel() const;
  size_t getByteSize() const;

 private:
  int32_t width_;
  int32_t height_;
  uint8_t* pixels_ = nullptr;
  int32_t colorType_ = kRkTextColorTypeRgba8888;
};
