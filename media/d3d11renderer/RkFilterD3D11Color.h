// Brightness, contrast, saturation and hue (each -100..100 by convention, 0 at
// creation) applied by the colour shader through a 4 x 4 colour matrix.
#pragma once

#include <memory>

#include "media/d3d11renderer/IRkFilterD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "media/d3d11renderer/RkShaderPassD3D11.h"
#include "media/d3d11renderer/RkTextureD3D11.h"
#include "platform/d3d11/ShaderPrograms.h"

// Holds the filter's parameters next to the GPU objects that apply them; the parameters outlive a
// device loss, the objects don't.
class IRkVideoDevice;

class RkFilterD3D11Color : public IRkFilterD3D11 {
 public:
  explicit RkFilterD3D11Color(IRkVideoDevice* videoDevice);
  ~RkFilterD3D11Color() override;

  bool SetParam(int param, int value) override;
  bool Apply(RkTextureD3D11* input) override;
  // The filter keeps ownership. The result is null before the first successful Apply and again
  // after DeviceLost.
  RkTextureD3D11* GetOutputTexture() override { return m_output.get(); }
  void DeviceLost() override;
  void DeviceReset() override;

  // The constant buffer's content for the current parameters.
  platform::d3d11::ColourFilterProgramConstants Constants() const;

 private:
  bool Setup();
  bool CreateTexture(const RkTextureD3D11& input);
  bool FillConstantBuffer();
  void ReleaseObjects();

  // Not owned, and used again by DeviceReset, so it must outlive the filter.
  IRkVideoDevice* m_videoDevice;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  // Follows the size and format of the latest input.
  std::unique_ptr<RkTextureD3D11> m_output;
  RkShaderPassD3D11 m_pass{RkPixelShaderD3D11::Color};
  RkComPtr<platform::d3d11::ID3D11Buffer> m_constantBuffer;
  RkComPtr<platform::d3d11::ID3D11Buffer> m_stagingConstantBuffer;
  platform::d3d11::D3D11_VIEWPORT m_viewport{};
  int m_brightness = 0;
  int m_contrast = 0;
  int m_saturation = 0;
  int m_hue = 0;
  // Starts true because a new constant buffer has no content until the first Apply fills it.
  bool m_dirty = true;
};
