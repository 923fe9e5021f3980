// A one-level Direct3D 9 texture with the picture's rotation and aspect ratio
// travelling with it from the frame to the layer.
#pragma once

#include "platform/d3d9/D3D9.h"

class IRkVideoDevice;

class RkTextureD3D9 {
 public:
  RkTextureD3D9() = default;
  ~RkTextureD3D9();
  RkTextureD3D9(const RkTextureD3D9&) = delete;
  RkTextureD3D9& operator=(const RkTextureD3D9&) = delete;

  bool Init(IRkVideoDevice* videoDevice, int width, int height, platform::d3d9::DWORD usage,
            platform::d3d9::D3DFORMAT format, platform::d3d9::D3DPOOL pool);
  bool LockRect(platform::d3d9::D3DLOCKED_RECT* locked);
  void UnlockRect();
  // IID_IDirect3DTexture9 gives the texture, IID_IDirect3DSurface9 its level 0;
  // the caller releases what it receives. Any other id: false.
  bool GetService(const platform::d3d9::IID& iid, void** out);

  int width() const { return width_; }
  int height() const { return height_; }
  int rotation() const { return rotation_; }
  int aspectNum() const { return aspectNum_; }
  int aspectDen() const { return aspectDen_; }
  void setRotation(int degrees) { rotation_ = degrees; }
  void setAspect(int num, int den) {
    aspectNum_ = num;
    aspectDen_ = den;
  }

 private:
  platform::d3d9::IDirect3DTexture9* texture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  platform::d3d9::DWORD usage_ = 0;
  platform::d3d9::D3DFORMAT format_ = platform::d3d9::D3DFMT_UNKNOWN;
  platform::d3d9::D3DPOOL pool_ = platform::d3d9::D3DPOOL_DEFAULT;
  int rotation_ = 0;
  int aspectNum_ = 0;
  int aspectDen_ = 1;
};
