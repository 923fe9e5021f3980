/*
 * Owns one malloc'd block whose byte count follows from the dimensions and the current colour
 * type, so the colour type has to be set before allocPixels.
 */
#include "media/core/subtitle/text_render/RkTextBitmap.h"

#include <cstdlib>

#include "media/core/utils/RkCoreLog.h"

namespace {
constexpr const char* kTextBitmapTag = "RkPlayerCore.TextRender";
}

RkTextBitmap::RkTextBitmap(int32_t width, int32_t height) : width_(width), height_(height) {
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kTextBitmapTag, "RkTextBitmap constructor");
}

RkTextBitmap::~RkTextBitmap() {
  free(pixels_);
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kTextBitmapTag, "~RkTextBitmap destructor");
}

int32_t RkTextBitmap::getBytesPerPixel() const {
  switch (colorType_) {
    case kRkTextColorTypeRgba8888:
    case kRkTextColorTypeBgra8888:
      return 4;
    case kRkTextColorTypeRgb565:
      return 2;
    default:
      return 0;
  }
}

size_t RkTextBitmap::getByteSize() const {
  // Tested before the casts, which would turn a negative side into a huge size_t.
  if (width_ <= 0 || height_ <= 0) return 0;
  return static_cast<size_t>(width_) * static_cast<size_t>(height_) * static_cast<size_t>(getBytesPerPixel());
}

void RkTextBitmap::allocPixels() {
  if (width_ <= 0 || height_ <= 0 || getBytesPerPixel() == 0) return;
  // The old block goes first, so a failed malloc leaves pixels_ null and callers must check
  // getPixels.
  free(pixels_);
  pixels_ = static_cast<uint8_t*>(malloc(getByteSize()));
}
