// BGRA frames: copied as they are, alpha included, through a staging texture
// into the target.
#pragma once

#include <memory>

#include "media/d3d11renderer/IRkConvertD3D11.h"
#include "media/d3d11renderer/RkTextureD3D11.h"

class IRkVideoDevice;

class RkConvertD3D11RGB32 : public IRkConvertD3D11 {
 public:
  explicit RkConvertD3D11RGB32(IRkVideoDevice* videoDevice);
  ~RkConvertD3D11RGB32() override;

  int GetFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D11* target) override;

 private:
  IRkVideoDevice* m_videoDevice;
  std::unique_ptr<RkTextureD3D11> m_staging;
};
