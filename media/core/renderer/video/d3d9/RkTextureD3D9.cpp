/*
 * Creates a one-level Direct3D 9 texture, maps it for the CPU and hands out COM references to it
 * or its surface. Init has to succeed first: until then LockRect and GetService return false and
 * UnlockRect does nothing. The device is borrowed just for the creation, while the texture is held
 * until the next Init or the destructor.
 */
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/utils/RkCoreLog.h"

using namespace platform::d3d9;

namespace {
constexpr const char* kTextureD3D9Tag = "RkPlayerCore.RkTextureD3D9";
}

RkTextureD3D9::~RkTextureD3D9() { rkSafeRelease(texture_); }

bool RkTextureD3D9::Init(IRkVideoDevice* videoDevice, int width, int height, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool) {
  rkSafeRelease(texture_);
  IDirect3DDevice9* device = rkQueryD3D9Device(videoDevice);
  if (!device) return false;
  // A zero or negative size never reaches CreateTexture, where the cast would turn -1 into
  // 4294967295; it takes the common failure path as D3DERR_INVALIDCALL.
  const HRESULT hr = width > 0 && height > 0
                         ? device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, usage, format,
                                                 pool, &texture_, nullptr)
                         : D3DERR_INVALIDCALL;
  device->Release();
  if (FAILED(hr)) {
    texture_ = nullptr;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTextureD3D9Tag, "CreateTexture failed, hr = 0x%08X", static_cast<unsigned>(hr));
    return false;
  }
  width_ = width;
  height_ = height;
  usage_ = usage;
  format_ = format;
  pool_ = pool;
  return true;
}

bool RkTextureD3D9::LockRect(D3DLOCKED_RECT* locked) {
  if (!texture_) return false;
  const HRESULT hr = texture_->LockRect(0, locked, nullptr, 0);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTextureD3D9Tag, "LockRect failed, hr = 0x%08X", static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

void RkTextureD3D9::UnlockRect() {
  if (texture_) texture_->UnlockRect(0);
}

bool RkTextureD3D9::GetService(const IID& iid, void** out) {
  if (!texture_ || !out) return false;
  if (iid == IID_IDirect3DTexture9) {
    texture_->QueryInterface(IID_IDirect3DTexture9, out);
    return true;
  }
  if (iid == IID_IDirect3DSurface9) {
    // GetSurfaceLevel already adds a reference for the caller, so the surface is passed on without
    // another AddRef.
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(texture_->GetSurfaceLevel(0, &surface))) return false;
    *out = surface;
    return true;
  }
  return false;
}
