// The imaging kit: one decoded picture held as a device-independent bitmap
// (the 40-byte header with a positive height, 4 zero bytes, then bottom-up
// 24-bit BGR rows padded to 4 bytes), with the geometry operations, the
// resampler and the encoders the image service uses. Pictures above
// kMaxPixels are refused before their pixels are allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/imaging/ImageType.h"
#include "platform/imaging/RgbImage.h"

namespace platform::imaging {

class KitImage {
 public:
  static constexpr size_t kHeaderBytes = 40;
  // The header and the 4 bytes after it, where the pixel rows begin.
  static constexpr size_t kBitsOffset = 44;

  KitImage() = default;

  // Decodes the rest of an open file as `type` (kTypeUnknown detects, GIF
  // too) and remembers a JPEG's EXIF orientation. False, holding nothing,
  // when the file cannot be decoded.
  bool Decode(std::FILE* file, int type);
  bool DecodeBytes(const unsigned char* bytes, size_t size, int type);

  bool IsValid() const { return !dib_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes per stored row: width x 3 rounded up to a multiple of 4.
  uint32_t EffWidth() const { return stride_; }
  // The bitmap, header first; null when empty. Its size is DibSize().
  const uint8_t* GetDIB() const { return dib_.empty() ? nullptr : dib_.data(); }
  size_t DibSize() const { return dib_.size(); }
  // The first stored row (the bottom one).
  const uint8_t* GetBits() const { return dib_.empty() ? nullptr : dib_.data() + kBitsOffset; }
  // 1 to 8 from the last decoded JPEG's EXIF block, else 0.
  int GetExifOrientation() const { return exifOrientation_; }
  const std::string& lastError() const { return error_; }

  // Keeps columns left..right-1 and rows top..bottom-1 (rows counted from
  // the top); the rectangle is clipped to the picture.
  bool Crop(int left, int top, int right, int bottom);
  // Top-bottom.
  bool Flip();
  // Left-right.
  bool Mirror();
  // A quarter turn counter-clockwise / clockwise.
  bool RotateLeft();
  bool RotateRight();
  // Mode 1: each output pixel averages the source pixels it covers where the
  // size shrinks, and interpolates bilinearly where it grows.
  bool Resample(int newWidth, int newHeight, int mode);
  // Writes BMP, JPEG or PNG to a UTF-8 path.
  bool Save(const std::string& path, int type) const;

  // The picture as top-down RGB, and replacing it.
  RgbImage ToRgb() const;
  bool SetRgb(const RgbImage& image);

 private:
  bool quarterTurn(bool clockwise);

  int width_ = 0;
  int height_ = 0;
  uint32_t stride_ = 0;
  int exifOrientation_ = 0;
  std::vector<uint8_t> dib_;
  std::string error_;
};

// Test hooks: make every later Resample or Save fail (false restores them).
void failResampling(bool fail);
void failSaving(bool fail);

}  // namespace platform::imaging
