/*
 * Converts software frames to BGRA on the CPU and uploads them through a staging texture. Convert
 * checks the frame, keeps a staging texture of the frame's size, scales straight into its mapped
 * memory and copies it to the target on the GPU. The staging texture and the scaler persist
 * between frames and must agree in size, so the scaler is dropped whenever the texture is remade.
 */
#include "media/d3d11renderer/RkConvertD3D11FFmpeg.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaRecords.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kConvertD3D11FFmpegTag = "RkPlayerCore.RkConvertD3D11FFmpeg";
}  // namespace

RkConvertD3D11FFmpeg::RkConvertD3D11FFmpeg(IRkVideoDevice* videoDevice, int sourceFormat)
    : m_videoDevice(videoDevice), m_sourceFormat(sourceFormat) {}

RkConvertD3D11FFmpeg::~RkConvertD3D11FFmpeg() {
  FreeScaler();
  m_staging.reset();
}

void RkConvertD3D11FFmpeg::FreeScaler() {
  sws_freeContext(m_scaler);
  m_scaler = nullptr;
}

int RkConvertD3D11FFmpeg::GetFormat() { return m_sourceFormat; }

bool RkConvertD3D11FFmpeg::Convert(RkFrame* frame, RkTextureD3D11* target) {
  if (!frame || !target || !target->texture() || frame->format != m_sourceFormat) return false;
  if (frame->width < 1 || frame->height < 1) return false;
  // FFmpeg's numbering is reached by name, never by cast: it moves between releases.
  const int avFormat = RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(m_sourceFormat);
  // A negative result means there is no matching FFmpeg format; it becomes -1 planes and is
  // rejected below.
  const int planes = avFormat >= 0 ? av_pix_fmt_count_planes(static_cast<AVPixelFormat>(avFormat)) : -1;
  if (planes < 1 || planes > 4) return false;
  // Bottom-up frames with a negative line size are refused here too.
  for (int i = 0; i < planes; ++i)
    if (!frame->data[i] || frame->linesize[i] <= 0) return false;
  const uint32_t width = static_cast<uint32_t>(frame->width), height = static_cast<uint32_t>(frame->height);
  bool remade = false;
  if (!rkKeepBgraStagingD3D11(m_videoDevice, m_staging, width, height, kConvertD3D11FFmpegTag, &remade)) {
    FreeScaler();
    return false;
  }
  // The scaler is made for one size; a new size makes a new one.
  if (remade) FreeScaler();
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (!m_staging->Map(&mapped)) return false;
  if (!m_scaler) {
    m_scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(avFormat), frame->width,
                              frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_scaler) {
      // Every path out after a successful Map has to unmap first.
      m_staging->Unmap();
      return false;
    }
  }
  // BGRA is a single packed plane, so only entry 0 is filled. The stride is the driver's RowPitch,
  // which may exceed width * 4.
  uint8_t* destination[4] = {static_cast<uint8_t*>(mapped.pData), nullptr, nullptr, nullptr};
  const int destinationStride[4] = {static_cast<int>(mapped.RowPitch), 0, 0, 0};
  const int rows = sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
  // Unmapped before the copy, since Direct3D cannot copy from a mapped resource.
  m_staging->Unmap();
  if (rows != frame->height) return false;
  target->context()->CopyResource(target->texture(), m_staging->texture());
  return true;
}
