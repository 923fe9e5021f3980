/*
 * Runs a GDI layer's picture through a colour matrix, brightness and contrast into a texture that
 * the filter owns. SetParam only stores a value and marks the set dirty; the next Process converts
 * all four at once and picks the row kernel. The class takes no lock of its own: the layer makes
 * its calls while holding its lock.
 */
#include "media/core/renderer/video/gdi/RkFilterGDIColor.h"

#include <atomic>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/backend/RkColorMatrix.h"
#include "media/core/utils/RkCoreLog.h"
#include "platform/raster/RowBands.h"

namespace {
constexpr const char* kFilterGDIColorTag = "RkPlayerCore.RkFilterGDIColor";
std::atomic<bool> forceScalar{false};
}  // namespace

RkFilterGDIColor::RkFilterGDIColor(IRkVideoDevice* videoDevice) : videoDevice_(videoDevice) {}

RkFilterGDIColor::~RkFilterGDIColor() = default;

void RkFilterGDIColor::setForceScalar(bool scalar) { forceScalar = scalar; }

bool RkFilterGDIColor::SetParam(int param, int value) {
  switch (param) {
    case kRkColorFilterBrightness:
      brightness_ = value;
      break;
    case kRkColorFilterContrast:
      contrast_ = value;
      break;
    case kRkColorFilterSaturation:
      saturation_ = value;
      break;
    case kRkColorFilterColorShift:
      colorShift_ = value;
      break;
    default:
      return false;
  }
  paramsDirty_ = true;
  return true;
}

RkGdiColorCoefficients RkFilterGDIColor::coefficients(int brightness, int contrast, int saturation, int colorShift) {
  const RkColorMatrix m = rkBuildColorMatrix(saturation, colorShift);
  RkGdiColorCoefficients k{};
  for (int i = 0; i < 16; ++i) k.c[i] = static_cast<int32_t>(m[i] * 128.0f);
  // Widening to 64 bits keeps the product from overflowing. A brightness of 100 becomes 16384,
  // which the kernel's shift by 7 turns into 128 levels.
  k.brightness = static_cast<int32_t>(static_cast<float>(int64_t{brightness} * 128) * 1.28f);
  // Contrast 0 gives 128, a factor of one; 50 gives 192, a factor of 1.5; -100 gives 0, which
  // turns every colour byte into 127.
  k.contrast = static_cast<int32_t>(static_cast<float>(int64_t{contrast} + 100) * 1.28f);
  return k;
}

bool RkFilterGDIColor::Process(RkTextureGDI* input) {
  if (!input) return false;
  const int w = input->width(), h = input->height();
  // The output is reused while the size stays the same. A new size destroys it, so a pointer from
  // GetOutputTexture must not be kept across Process.
  if (!outputTexture_ || outputTexture_->width() != w || outputTexture_->height() != h) {
    outputTexture_.reset(rkCreateTextureGDI(videoDevice_, w, h));
    if (!outputTexture_) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterGDIColorTag, "new RkTextureGDI failed");
      return false;
    }
  }
  if (paramsDirty_) {
    fixed_ = coefficients(brightness_, contrast_, saturation_, colorShift_);
    paramsDirty_ = false;
  }
  // Read once, so that all rows of a picture use the same form even if the switch changes
  // meanwhile.
  const bool scalar = forceScalar;
  // Rows are independent: they are spread over the row-band workers.
  platform::raster::forEachRowBand(0, h, w, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* in = input->bits() + size_t(y) * input->stride();
      uint8_t* out = outputTexture_->bits() + size_t(y) * outputTexture_->stride();
      if (scalar) {
        rkGdiColorRowScalar(in, out, w, fixed_);
      } else {
        rkGdiColorRowSSE2(in, out, w, fixed_);
      }
    }
  });
  return true;
}
