/*
 * Checks a BGRA frame, writes its rows into a CPU-writable staging texture kept in m_staging, then
 * has the GPU copy that texture over the target. Nothing is drawn, so neither shader nor render
 * target view is involved.
 */
#include "media/d3d11renderer/RkConvertD3D11RGB32.h"

#include <cstring>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kConvertD3D11RGB32Tag = "RkPlayerCore.RkConvertD3D11RGB32";
}  // namespace

RkConvertD3D11RGB32::RkConvertD3D11RGB32(IRkVideoDevice* videoDevice) : m_videoDevice(videoDevice) {}

RkConvertD3D11RGB32::~RkConvertD3D11RGB32() = default;

int RkConvertD3D11RGB32::GetFormat() { return RK_PIX_FMT_BGRA; }

bool RkConvertD3D11RGB32::Convert(RkFrame* frame, RkTextureD3D11* target) {
  if (!frame || !target || !target->texture() || frame->format != RK_PIX_FMT_BGRA) return false;
  // The stride test also turns away negative strides, so the row arithmetic below only walks
  // forward in memory.
  if (frame->width < 1 || frame->height < 1 || !frame->data[0] || frame->linesize[0] < frame->width * 4) return false;
  const uint32_t width = static_cast<uint32_t>(frame->width), height = static_cast<uint32_t>(frame->height);
  if (!rkKeepBgraStagingD3D11(m_videoDevice, m_staging, width, height, kConvertD3D11RGB32Tag)) return false;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (!m_staging->Map(&mapped)) return false;
  auto* out = static_cast<uint8_t*>(mapped.pData);
  if (mapped.RowPitch == static_cast<UINT>(frame->linesize[0])) {
    std::memcpy(out, frame->data[0], static_cast<size_t>(height) * mapped.RowPitch);
  } else {
    // With different pitches only the pixels are copied: a 100-pixel row moves 400 bytes, whatever
    // padding either side has.
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(out + static_cast<size_t>(y) * mapped.RowPitch,
                  frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], static_cast<size_t>(width) * 4);
  }
  m_staging->Unmap();
  // CopyResource needs an unmapped source and a target of the same size and a compatible format;
  // it doesn't scale.
  target->context()->CopyResource(target->texture(), m_staging->texture());
  return true;
}
