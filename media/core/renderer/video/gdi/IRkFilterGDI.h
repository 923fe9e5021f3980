// A filter stage of a GDI layer: reads the layer's picture, writes its own.
#pragma once

class RkTextureGDI;

class IRkFilterGDI {
 public:
  virtual ~IRkFilterGDI() = default;
  virtual bool SetParam(int param, int value) = 0;
  virtual bool Process(RkTextureGDI* input) = 0;
  virtual RkTextureGDI* GetOutputTexture() = 0;
};
