// The GDI video renderer (type 106): takes BGRA only.
#pragma once

#include "media/core/renderer/video/backend/RkVideoRenderBase.h"

class RkVideoRenderGDI : public RkVideoRenderBase {
 public:
  int32_t getRendererType() override;
  int32_t getSupportedPixelFormats(std::vector<int32_t>* formats) override;

 protected:
  int acceptedDeviceType() const override;
  IRkWindowsVideoRender* createPresenter(IRkVideoDevice* target) override;
};
