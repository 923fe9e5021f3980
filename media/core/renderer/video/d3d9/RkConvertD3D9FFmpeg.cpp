/*
 * Converts frames of one fixed software format to BGRA on the CPU and uploads them. Convert
 * readies the staging texture, locks it, lets swscale write straight into its memory, unlocks it
 * and copies it to the target. The scaler context is kept between frames of equal size.
 */
#include "media/core/renderer/video/d3d9/RkConvertD3D9FFmpeg.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/video/d3d9/RkConvertD3D9RGB32.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

using namespace platform::d3d9;

RkConvertD3D9FFmpeg::RkConvertD3D9FFmpeg(IRkVideoDevice* videoDevice, int sourceFormat)
    : videoDevice_(videoDevice), device_(rkQueryD3D9Device(videoDevice)), sourceFormat_(sourceFormat) {}

RkConvertD3D9FFmpeg::~RkConvertD3D9FFmpeg() {
  sws_freeContext(sws_);
  staging_.reset();
  rkSafeRelease(device_);
}

bool RkConvertD3D9FFmpeg::Convert(RkFrame* frame, RkTextureD3D9* target) {
  if (!frame || !target || !device_ || frame->width < 1 || frame->height < 1 || frame->format != sourceFormat_)
    return false;
  bool recreated = false;
  if (!rkEnsureStagingTexture(videoDevice_, staging_, frame->width, frame->height, &recreated)) return false;
  if (recreated) {
    // The context is bound to one frame size. If the staging step above fails, staging_ is left
    // empty, so the next call reports a recreation again and a stale context can't survive.
    sws_freeContext(sws_);
    sws_ = nullptr;
  }
  D3DLOCKED_RECT locked{};
  if (!staging_->LockRect(&locked)) return false;
  if (!sws_) {
    const int avFormat = RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(sourceFormat_);
    if (avFormat >= 0)
      sws_ = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(avFormat), frame->width,
                            frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_) {
      staging_->UnlockRect();
      return false;
    }
  }
  uint8_t* dst[4] = {static_cast<uint8_t*>(locked.pBits), nullptr, nullptr, nullptr};
  const int dstStride[4] = {locked.Pitch, 0, 0, 0};
  const int rows = sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  staging_->UnlockRect();
  // sws_scale returns the number of rows written or a negative error, so a partial picture is
  // never uploaded.
  if (rows < frame->height) return false;
  return rkUploadStaging(device_, *staging_, *target);
}
