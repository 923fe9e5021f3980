// Frames of every other software format: converted on the CPU by libswscale
// into a BGRA staging texture, then copied into the target.
#pragma once

#include <memory>

#include "media/d3d11renderer/IRkConvertD3D11.h"
#include "media/d3d11renderer/RkTextureD3D11.h"

class IRkVideoDevice;
struct SwsContext;

class RkConvertD3D11FFmpeg : public IRkConvertD3D11 {
 public:
  RkConvertD3D11FFmpeg(IRkVideoDevice* videoDevice, int sourceFormat);
  ~RkConvertD3D11FFmpeg() override;

  int GetFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D11* target) override;

 private:
  void FreeScaler();

  IRkVideoDevice* m_videoDevice;
  int m_sourceFormat;
  SwsContext* m_scaler = nullptr;
  std::unique_ptr<RkTextureD3D11> m_staging;
};
