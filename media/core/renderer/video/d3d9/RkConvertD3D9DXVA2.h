// Frames of the DXVA2 decoder (NV12 or P010 surfaces of the same device)
// blitted into the layer's texture by a video processor, or by StretchRect
// where the adapter converts the format itself.
#pragma once

#include "media/core/renderer/video/d3d9/IRkConvertD3D9.h"
#include "platform/d3d9/Dxva2.h"

class IRkVideoDevice;

class RkConvertD3D9DXVA2 : public IRkConvertD3D9 {
 public:
  explicit RkConvertD3D9DXVA2(IRkVideoDevice* videoDevice);
  ~RkConvertD3D9DXVA2() override;
  int GetPixelFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D9* target) override;

 private:
  bool CheckParam(int format, int width, int height);
  bool CreateVideoProcessorService(int format, int width, int height);
  bool Process(RkFrame* frame, platform::d3d9::IDirect3DSurface9* source, RkTextureD3D9* target);

  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  platform::d3d9::IDirectXVideoProcessor* videoProcessor_ = nullptr;
  int surfaceFormat_ = -1;
  int width_ = 0;
  int height_ = 0;
};
