// BGRA frames copied into a system-memory texture, then uploaded.
#pragma once

#include <memory>

#include "media/core/renderer/video/d3d9/IRkConvertD3D9.h"
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"

class IRkVideoDevice;

class RkConvertD3D9RGB32 : public IRkConvertD3D9 {
 public:
  explicit RkConvertD3D9RGB32(IRkVideoDevice* videoDevice);
  ~RkConvertD3D9RGB32() override;
  int GetPixelFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D9* target) override;

 private:
  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<RkTextureD3D9> staging_;
};

// Makes sure `staging` is a system-memory A8R8G8B8 texture of the given size;
// true when it was (re)created or already fit. `recreated` tells which.
bool rkEnsureStagingTexture(IRkVideoDevice* videoDevice, std::unique_ptr<RkTextureD3D9>& staging, int width, int height,
                            bool* recreated);
// Uploads a staging texture into the target texture.
bool rkUploadStaging(platform::d3d9::IDirect3DDevice9* device, RkTextureD3D9& staging, RkTextureD3D9& target);
