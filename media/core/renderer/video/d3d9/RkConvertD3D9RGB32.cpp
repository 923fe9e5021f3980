/*
 * Copies BGRA frames to the device through a system-memory texture, and supplies the two staging
 * helpers that RkConvertD3D9FFmpeg uses as well. Convert checks the frame, gets a staging texture
 * of its size, fills it under a lock and uploads it. The lock has to end before the upload starts.
 */
#include "media/core/renderer/video/d3d9/RkConvertD3D9RGB32.h"

#include <cstring>
#include <new>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

using namespace platform::d3d9;

// After a failure staging is empty, not half initialised, and *recreated is true, so the caller
// can tell that anything tied to the old size is out of date.
bool rkEnsureStagingTexture(IRkVideoDevice* videoDevice, std::unique_ptr<RkTextureD3D9>& staging, int width, int height,
                            bool* recreated) {
  *recreated = false;
  if (staging && staging->width() == width && staging->height() == height) return true;
  staging.reset(new (std::nothrow) RkTextureD3D9());
  *recreated = true;
  if (!staging || !staging->Init(videoDevice, width, height, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM)) {
    staging.reset();
    return false;
  }
  return true;
}

// UpdateTexture copies from system memory to the default pool without scaling or converting, so
// the two textures have to agree in size and format.
bool rkUploadStaging(IDirect3DDevice9* device, RkTextureD3D9& staging, RkTextureD3D9& target) {
  IDirect3DTexture9* src = nullptr;
  IDirect3DTexture9* dst = nullptr;
  staging.GetService(IID_IDirect3DTexture9, reinterpret_cast<void**>(&src));
  target.GetService(IID_IDirect3DTexture9, reinterpret_cast<void**>(&dst));
  const HRESULT hr = src && dst ? device->UpdateTexture(src, dst) : D3DERR_INVALIDCALL;
  rkSafeRelease(src);
  rkSafeRelease(dst);
  return SUCCEEDED(hr);
}

RkConvertD3D9RGB32::RkConvertD3D9RGB32(IRkVideoDevice* videoDevice)
    : videoDevice_(videoDevice), device_(rkQueryD3D9Device(videoDevice)) {}

RkConvertD3D9RGB32::~RkConvertD3D9RGB32() {
  staging_.reset();
  rkSafeRelease(device_);
}

int RkConvertD3D9RGB32::GetPixelFormat() { return RK_PIX_FMT_BGRA; }

bool RkConvertD3D9RGB32::Convert(RkFrame* frame, RkTextureD3D9* target) {
  if (!frame || !target || !device_ || !frame->data[0] || frame->width < 1 || frame->height < 1) return false;
  const size_t rowBytes = static_cast<size_t>(frame->width) * 4;
  // A line size shorter than a row (other than a bottom-up negative one) is a broken frame.
  if (frame->linesize[0] >= 0 && static_cast<size_t>(frame->linesize[0]) < rowBytes) return false;
  bool recreated = false;
  if (!rkEnsureStagingTexture(videoDevice_, staging_, frame->width, frame->height, &recreated)) return false;
  D3DLOCKED_RECT locked{};
  if (!staging_->LockRect(&locked)) return false;
  if (locked.Pitch == frame->linesize[0]) {
    std::memcpy(locked.pBits, frame->data[0], rowBytes * static_cast<size_t>(frame->height));
  } else {
    // With a negative line size later rows lie at lower addresses, which the signed offset allows:
    // at -7680, row 1 is read 7680 bytes before row 0.
    for (int y = 0; y < frame->height; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                  frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], rowBytes);
  }
  staging_->UnlockRect();
  return rkUploadStaging(device_, *staging_, *target);
}
