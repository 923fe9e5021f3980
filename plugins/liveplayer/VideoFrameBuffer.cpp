/*
 * Checks an I420 picture's stated length against its dimensions and only then copies it into a
 * reusable heap block, so a refused picture leaves the previous one in place.
 */
#include "plugins/liveplayer/VideoFrameBuffer.h"

#include <cstring>
#include <limits>

#include "plugins/liveplayer/DebugLog.h"

namespace liveplayer {

int64_t i420Length(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return -1;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels > std::numeric_limits<int32_t>::max()) return -1;
  // A double holds every count that gets this far exactly, so only a half is cut off: 3 x 3 gives
  // 13.5, returned as 13.
  const auto length = static_cast<int64_t>(static_cast<double>(pixels) * 1.5);
  return length > std::numeric_limits<int32_t>::max() ? -1 : length;
}

bool VideoFrameBuffer::newFrame(int32_t width, int32_t height, const uint8_t* data, int32_t length) {
  if (width <= 0 || height <= 0 || length <= 0 || !data) return false;
  // The -1 of a refused size can't match, as length is above 0 here.
  if (i420Length(width, height) != length) {
    debugLog("newFrame check data len error!");
    return false;
  }
  format_ = kFrameFormatI420;
  width_ = width;
  height_ = height;
  if (capacity_ < length) {
    data_.reset();
    data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    capacity_ = length;
  }
  std::memcpy(data_.get(), data, static_cast<size_t>(length));
  length_ = length;
  return true;
}

}  // namespace liveplayer
