// The Direct3D 11 video renderer (type 107): its presenter comes from the
// renderer library, loaded on first use and kept for the process.
#pragma once

#include "media/core/renderer/video/backend/RkVideoRenderBase.h"

class RkVideoRenderD3D11 : public RkVideoRenderBase {
 public:
  int32_t getRendererType() override;
  // 0, 28, 174.
  int32_t getSupportedPixelFormats(std::vector<int32_t>* formats) override;

 protected:
  int acceptedDeviceType() const override;
  IRkWindowsVideoRender* createPresenter(IRkVideoDevice* target) override;
};
