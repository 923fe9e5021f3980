/*
 * Turns a Direct3D 9 decoder surface into a BGRA frame in three steps: the GPU stretches it into a
 * render target, that target is copied to a system-memory surface, and the locked rows are copied
 * into a new frame. Both surfaces and a device reference persist between calls and are replaced
 * together. Convert() relies on them belonging to the same device as the source.
 */
#include "media/core/device/RkWinD3D9GpuToCpuConverter.h"

#include <cstring>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

using namespace platform::d3d9;

RkWinD3D9GpuToCpuConverter::~RkWinD3D9GpuToCpuConverter() { releaseSurfaces(); }

// Also cleans up after a half-finished createSurfaces(), since null pointers are skipped. Zero
// sizes make any later request count as too large.
void RkWinD3D9GpuToCpuConverter::releaseSurfaces() {
  rkSafeRelease(renderTargetSurface_);
  rkSafeRelease(systemMemorySurface_);
  rkSafeRelease(device_);
  surfaceWidth_ = surfaceHeight_ = 0;
}

// Needs `device_` set and both surface pointers null. On failure the render target may already
// exist, so the caller must call releaseSurfaces().
bool RkWinD3D9GpuToCpuConverter::createSurfaces(int width, int height) {
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device_->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                                    D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)))
    return false;
  const HRESULT hr = texture->GetSurfaceLevel(0, &renderTargetSurface_);
  // The surface keeps its parent texture alive, so the texture's own reference is no longer
  // needed.
  texture->Release();
  if (FAILED(hr)) {
    renderTargetSurface_ = nullptr;
    return false;
  }
  // GetRenderTargetData() requires a system-memory surface with the same size and format as the
  // render target.
  if (FAILED(device_->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_A8R8G8B8,
                                                  D3DPOOL_SYSTEMMEM, &systemMemorySurface_, nullptr))) {
    systemMemorySurface_ = nullptr;
    return false;
  }
  surfaceWidth_ = width;
  surfaceHeight_ = height;
  return true;
}

int RkWinD3D9GpuToCpuConverter::Convert(RkFrame* frame, int width, int height, RkFrame** out) {
  if (!frame || !out) return RK_ERROR_GENERAL_FAILED;
  IRkVideoDevice* videoDevice = frame->videoDevice;
  auto* source = reinterpret_cast<IDirect3DSurface9*>(frame->data[3]);
  if (!videoDevice || !source || videoDevice->GetDeviceType() != RK_VIDEO_DEVICE_D3D9) return RK_ERROR_GENERAL_FAILED;
  D3DSURFACE_DESC desc{};
  if (FAILED(source->GetDesc(&desc))) return RK_ERROR_GENERAL_FAILED;
  const bool convertible = (desc.Format == D3DFMT_NV12 && videoDevice->IsNV12ConversionSupported()) ||
                           (desc.Format == D3DFMT_P010 && videoDevice->IsP010ConversionSupported());
  if (!convertible || frame->width < 1 || frame->height < 1) return RK_ERROR_GENERAL_FAILED;
  // One side below 1 replaces both: 640x0 for a 1920x1080 frame gives 1920x1080.
  if (width < 1 || height < 1) {
    width = frame->width;
    height = frame->height;
  }

  IDirect3DDevice9* device = rkQueryD3D9Device(videoDevice);
  if (!device) return RK_ERROR_GENERAL_FAILED;
  // New surfaces for a new device, and for an output larger than the ones we
  // have: keeping the first size for good would fail every later larger request.
  if (!device_ || device != device_ || width > surfaceWidth_ || height > surfaceHeight_) {
    releaseSurfaces();
    // Takes over the reference that the query added; the reuse branch below gives it back instead.
    device_ = device;
    if (!createSurfaces(width, height)) {
      releaseSurfaces();
      return RK_ERROR_GENERAL_FAILED;
    }
  } else {
    device->Release();
  }

  // The decoder surface may be larger than the picture, for example 1088 rows for 1080, so only
  // the visible part is read.
  const RECT sourceRect{0, 0, frame->width, frame->height};
  const RECT destRect{0, 0, width, height};
  if (FAILED(device_->StretchRect(source, &sourceRect, renderTargetSurface_, &destRect, D3DTEXF_LINEAR)) ||
      FAILED(device_->GetRenderTargetData(renderTargetSurface_, systemMemorySurface_)))
    return RK_ERROR_GENERAL_FAILED;

  RkFrame* result = rkFrameAllocVideo(RK_PIX_FMT_BGRA, width, height);
  D3DLOCKED_RECT locked{};
  // Without a result frame the lock is never attempted, so this exit has nothing to unlock.
  if (!result || FAILED(systemMemorySurface_->LockRect(&locked, nullptr, 0))) {
    rkFrameRelease(result);
    *out = nullptr;
    return RK_ERROR_GENERAL_FAILED;
  }
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (locked.Pitch == result->linesize[0]) {
    std::memcpy(result->data[0], locked.pBits, rowBytes * static_cast<size_t>(height));
  } else {
    // Each side advances by its own pitch: a 320-wide output from 640-wide surfaces takes 1280
    // bytes out of rows of at least 2560.
    for (int y = 0; y < height; ++y)
      std::memcpy(result->data[0] + static_cast<size_t>(y) * result->linesize[0],
                  static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, rowBytes);
  }
  systemMemorySurface_->UnlockRect();
  *out = result;
  return 0;
}
