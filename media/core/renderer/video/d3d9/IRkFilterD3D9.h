// A pass over a layer's picture into a texture of the filter's own.
#pragma once

class RkTextureD3D9;

class IRkFilterD3D9 {
 public:
  virtual ~IRkFilterD3D9() = default;
  virtual bool SetParam(int param, int value) = 0;
  virtual bool Process(RkTextureD3D9* input) = 0;
  virtual RkTextureD3D9* GetOutputTexture() = 0;
  virtual void DeviceLost() = 0;
  virtual void DeviceReset() = 0;
};
