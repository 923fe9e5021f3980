// One pooled copy of a picture for the video renderer (FramePool.h). Filled
// on the live-streaming library's thread, drawn on the main thread; one
// thread at a time holds it.
#pragma once

#include <cstdint>
#include <memory>

namespace liveplayer {

inline constexpr int32_t kFrameFormatNone = 0;
inline constexpr int32_t kFrameFormatBgra = 1;
inline constexpr int32_t kFrameFormatI420 = 2;

// The bytes an I420 picture of that size has: the integer part of
// width x height x 1.5; -1 when the size is not above 0 or the count does
// not fit 32 bits (such a picture is refused, never wrapped to a small one).
int64_t i420Length(int32_t width, int32_t height);

class VideoFrameBuffer {
 public:
  // Copies an I420 picture: format 2, its size, its bytes. Refuses (false,
  // the buffer unchanged) sizes or lengths not above 0 and, with the line
  // "newFrame check data len error!" in the debug log, a length that is not
  // the picture's I420 length. The allocation is kept and only grows.
  bool newFrame(int32_t width, int32_t height, const uint8_t* data, int32_t length);

  int32_t format() const { return format_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t capacity() const { return capacity_; }
  const uint8_t* data() const { return data_.get(); }
  int32_t length() const { return length_; }

 private:
  int32_t format_ = kFrameFormatNone;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> data_;
  int32_t length_ = 0;
};

}  // namespace liveplayer
