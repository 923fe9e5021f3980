// A filter a layer runs over its converted picture: it renders its input into
// an output texture of the input's size and format.
#pragma once

class RkTextureD3D11;

class IRkFilterD3D11 {
 public:
  virtual ~IRkFilterD3D11() = default;
  // False for a parameter the filter does not have (nothing changes).
  virtual bool SetParam(int param, int value) = 0;
  virtual bool Apply(RkTextureD3D11* input) = 0;
  virtual RkTextureD3D11* GetOutputTexture() = 0;
  // Drops every Direct3D object; the parameters stay.
  virtual void DeviceLost() = 0;
  // Takes the device again; the next Apply rebuilds the rest.
  virtual void DeviceReset() = 0;
};
