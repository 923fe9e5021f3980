// Brightness, contrast, saturation and colour shift of a layer's picture, as
// a pixel-shader pass into a render-target texture of the filter's own.
#pragma once

#include <memory>

#include "media/core/renderer/video/backend/RkColorMatrix.h"
#include "media/core/renderer/video/d3d9/IRkFilterD3D9.h"
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"
#include "platform/d3d9/D3DX9.h"

class IRkVideoDevice;

// The layer makes its calls to SetParam, Process, DeviceLost and DeviceReset with its own lock
// held, so the plain parameter fields here carry no lock of their own.
class RkFilterD3D9Color : public IRkFilterD3D9 {
 public:
  explicit RkFilterD3D9Color(IRkVideoDevice* videoDevice);
  ~RkFilterD3D9Color() override;
  bool SetParam(int param, int value) override;
  // Runs inside the presenter's open scene, before the back buffer becomes the render target. A
  // false result ends the layer's filter chain for that paint.
  bool Process(RkTextureD3D9* input) override;
  // The filter keeps ownership. The layer uses the result unchecked after a successful Process, so
  // Process may return true only when a texture exists.
  RkTextureD3D9* GetOutputTexture() override { return outputTexture_.get(); }
  void DeviceLost() override;
  void DeviceReset() override;

 private:
  bool CreateResources(int width, int height);
  void ReleaseResources();

  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<RkTextureD3D9> outputTexture_;
  platform::d3d9::IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  platform::d3d9::IDirect3DPixelShader9* pixelShader_ = nullptr;
  platform::d3d9::ID3DXConstantTable* constantTable_ = nullptr;
  platform::d3d9::D3DXHANDLE matrixHandle_ = nullptr;
  platform::d3d9::D3DXHANDLE contrastHandle_ = nullptr;
  platform::d3d9::D3DXHANDLE brightnessHandle_ = nullptr;
  int brightness_ = 0;
  int contrast_ = 0;
  int saturation_ = 0;
  int colorShift_ = 0;
  bool paramsDirty_ = true;
  RkColorMatrix matrix_{};
  bool vertexDirty_ = true;
};
