// Turns one kind of frame into an RGB texture: the target has the frame's
// width and height, B8G8R8A8 (R10G10B10A2 for P010 hardware frames), and both
// shader-resource and render-target views.
#pragma once

struct RkFrame;
class RkTextureD3D11;

class IRkConvertD3D11 {
 public:
  virtual ~IRkConvertD3D11() = default;
  // The frame format the converter takes (the core's pixel format).
  virtual int GetFormat() = 0;
  virtual bool Convert(RkFrame* frame, RkTextureD3D11* target) = 0;
};
