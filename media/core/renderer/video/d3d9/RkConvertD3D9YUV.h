// Planar YUV 4:2:0 frames converted on the device: three L8 plane textures
// drawn through the YUV pixel shader with a BT.601 or BT.709 matrix.
#pragma once

#include <memory>

#include "media/core/renderer/video/d3d9/IRkConvertD3D9.h"
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"
#include "platform/d3d9/D3DX9.h"

class IRkVideoDevice;

class RkConvertD3D9YUV : public IRkConvertD3D9 {
 public:
  explicit RkConvertD3D9YUV(IRkVideoDevice* videoDevice);
  ~RkConvertD3D9YUV() override;
  int GetPixelFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D9* target) override;

  // Made right after construction by the layer; a failure fails the creation.
  bool CreateVertexBuffer();
  bool CreatePixelShader();

 private:
  bool CreateTextures(int width, int height);
  void DestroyTextures();
  bool FillVertexBuffer(int width, int height);
  bool CopyData(RkFrame* frame);
  bool Draw(RkFrame* frame, RkTextureD3D9* target);

  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<RkTextureD3D9> planes_[3];        // default pool
  std::unique_ptr<RkTextureD3D9> stagingPlanes_[3]; // system memory
  platform::d3d9::IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  platform::d3d9::IDirect3DPixelShader9* pixelShader_ = nullptr;
  platform::d3d9::ID3DXConstantTable* constantTable_ = nullptr;
  platform::d3d9::D3DXHANDLE matrixHandle_ = nullptr;
  bool vertexDirty_ = true;
};
