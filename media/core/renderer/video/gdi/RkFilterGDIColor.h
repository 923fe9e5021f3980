// Brightness, contrast, saturation and colour shift of a GDI layer's picture,
// in fixed point (coefficients x 128).
#pragma once

#include <memory>

#include "media/core/renderer/video/gdi/IRkFilterGDI.h"
#include "media/core/renderer/video/gdi/RkFilterGDIColorKernel.h"
#include "media/core/renderer/video/gdi/RkTextureGDI.h"

class IRkVideoDevice;

class RkFilterGDIColor : public IRkFilterGDI {
 public:
  explicit RkFilterGDIColor(IRkVideoDevice* videoDevice);
  ~RkFilterGDIColor() override;
  bool SetParam(int param, int value) override;
  bool Process(RkTextureGDI* input) override;
  RkTextureGDI* GetOutputTexture() override { return outputTexture_.get(); }

  // The fixed-point form of the parameters, as Process uses them.
  static RkGdiColorCoefficients coefficients(int brightness, int contrast, int saturation, int colorShift);
  // Test switch: run the scalar form on every pixel instead of the vector form.
  static void setForceScalar(bool scalar);

 private:
  IRkVideoDevice* videoDevice_;
  std::unique_ptr<RkTextureGDI> outputTexture_;
  int brightness_ = 0;
  int contrast_ = 0;
  int saturation_ = 0;
  int colorShift_ = 0;
  bool paramsDirty_ = true;
  RkGdiColorCoefficients fixed_{{}, 0, 128};
};
