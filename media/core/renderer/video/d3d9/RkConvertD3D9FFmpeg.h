// Any other software pixel format: swscale to BGRA into a system-memory
// texture, then uploaded.
#pragma once

#include <memory>

#include "media/core/renderer/video/d3d9/IRkConvertD3D9.h"
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"

class IRkVideoDevice;
struct SwsContext;

class RkConvertD3D9FFmpeg : public IRkConvertD3D9 {
 public:
  RkConvertD3D9FFmpeg(IRkVideoDevice* videoDevice, int sourceFormat);
  ~RkConvertD3D9FFmpeg() override;
  int GetPixelFormat() override { return sourceFormat_; }
  bool Convert(RkFrame* frame, RkTextureD3D9* target) override;

 private:
  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<RkTextureD3D9> staging_;
  int sourceFormat_;
  SwsContext* sws_ = nullptr;
};
