// Turns a frame of one pixel format into a layer's render-target texture
// (A8R8G8B8, default pool, frame size).
#pragma once

struct RkFrame;
class RkTextureD3D9;

class IRkConvertD3D9 {
 public:
  virtual ~IRkConvertD3D9() = default;
  virtual int GetPixelFormat() = 0;
  virtual bool Convert(RkFrame* frame, RkTextureD3D9* target) = 0;
};
