/*
 * Picks a converter by the frame's pixel format and hands the frame to it. The holder carries the
 * converter from call to call, so its resources are reused until a frame of the other kind
 * arrives. Direct3D 11 converters come from the renderer library, Direct3D 9 ones are built here.
 */
#include "media/core/device/RkHardwareFrameDownload.h"

#include <new>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/device/RkWinD3D9GpuToCpuConverter.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {
constexpr int kD3D9ConverterType = 1;
constexpr int kD3D11ConverterType = 2;
}  // namespace

int downloadHardwareFrame(RkGpuToCpuConverterHolder& holder, RkFrame* frame, int width, int height, RkFrame** out) {
  if (!frame) return RK_ERROR_GENERAL_FAILED;
  if (frame->format == RK_PIX_FMT_D3D11) {
    if (holder && holder->GetType() != kD3D11ConverterType) holder.reset();
    if (!holder) {
      auto create = reinterpret_cast<RkCreateWinD3D11GpuToCpuConverterFn>(
          rkDX11RendererModuleCache().symbol("CreateWinD3D11GpuToCpuConverter", true));
      if (create) holder.reset(create());
      // Covers both a missing entry point and a factory that returned null; the holder stays
      // empty, so the next call starts over.
      if (!holder) return RK_ERROR_GENERAL_FAILED;
    }
  } else if (frame->format == RK_PIX_FMT_DXVA2_VLD) {
    if (holder && holder->GetType() != kD3D9ConverterType) holder.reset();
    if (!holder) {
      holder.reset(new (std::nothrow) RkWinD3D9GpuToCpuConverter());
      if (!holder) return RK_ERROR_GENERAL_FAILED;
    }
  } else {
    return RK_ERROR_GENERAL_FAILED;
  }
  return holder->Convert(frame, width, height, out);
}

void releaseGpuToCpuConverter(RkGpuToCpuConverterHolder& holder) { holder.reset(); }
