// Copies a hardware-decoded frame back into memory as a BGRA frame (snapshots,
// frame callbacks).
#pragma once

struct RkFrame;

class IRkWindowsGpuToCpuConverter {
 public:
  virtual ~IRkWindowsGpuToCpuConverter() = default;
  // 0 and a new BGRA frame of the requested size in `out` (the frame's own
  // size when either requested side is below 1), or RK_ERROR_GENERAL_FAILED.
  virtual int Convert(RkFrame* frame, int width, int height, RkFrame** out) = 0;
  // 1 for the Direct3D 9 converter, 2 for the Direct3D 11 one.
  virtual int GetType() = 0;
};
