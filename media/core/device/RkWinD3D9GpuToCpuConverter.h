// Reads DXVA2 frames (NV12 or P010 surfaces) back into BGRA frames through a
// render target and a system-memory copy, scaling on the way.
#pragma once

#include "media/core/device/IRkWindowsGpuToCpuConverter.h"
#include "platform/d3d9/D3D9.h"

class RkWinD3D9GpuToCpuConverter : public IRkWindowsGpuToCpuConverter {
 public:
  RkWinD3D9GpuToCpuConverter() = default;
  ~RkWinD3D9GpuToCpuConverter() override;
  int Convert(RkFrame* frame, int width, int height, RkFrame** out) override;
  int GetType() override { return 1; }

 private:
  void releaseSurfaces();
  bool createSurfaces(int width, int height);

  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  platform::d3d9::IDirect3DSurface9* renderTargetSurface_ = nullptr;
  platform::d3d9::IDirect3DSurface9* systemMemorySurface_ = nullptr;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
};
