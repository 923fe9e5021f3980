// Reads a Direct3D 11 hardware frame back into memory: the video processor
// converts and scales the decoder's picture into a BGRA texture of the asked
// size, which comes back through a staging texture as a new BGRA frame. The
// set-up (processor, output and staging textures) is kept and made again only
// when the device or a size changes. Not for use from two threads at once.
#pragma once

#include "media/core/device/IRkWindowsGpuToCpuConverter.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/D3D11Video.h"

class IRkVideoDevice;

class RkWinD3D11GpuToCpuConverter final : public IRkWindowsGpuToCpuConverter {
 public:
  RkWinD3D11GpuToCpuConverter() = default;
  ~RkWinD3D11GpuToCpuConverter() override;
  int Convert(RkFrame* frame, int width, int height, RkFrame** out) override;
  int GetType() override;

 private:
  bool setUp(platform::d3d11::ID3D11Device* device, int inputWidth, int inputHeight, int outputWidth, int outputHeight);
  void release();
  bool blit(RkFrame* frame);
  RkFrame* readBack();

  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  RkComPtr<platform::d3d11::ID3D11VideoDevice> m_videoDevice;
  RkComPtr<platform::d3d11::ID3D11VideoContext> m_videoContext;
  RkComPtr<platform::d3d11::ID3D11VideoProcessorEnumerator> m_enumerator;
  RkComPtr<platform::d3d11::ID3D11VideoProcessor> m_processor;
  RkComPtr<platform::d3d11::ID3D11Texture2D> m_outputTexture;
  RkComPtr<platform::d3d11::ID3D11VideoProcessorOutputView> m_outputView;
  RkComPtr<platform::d3d11::ID3D11Texture2D> m_stagingTexture;
  // The sizes the set-up was made for.
  int m_inputWidth = 0;
  int m_inputHeight = 0;
  int m_outputWidth = 0;
  int m_outputHeight = 0;
};
