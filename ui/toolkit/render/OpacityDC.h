// Plain GDI drawing blended with an opacity: callers draw into the memory DC
// in the target's coordinates; the destructor blends what they drew (and
// only that) onto the target. The target's pen, brush and font move to the
// memory DC for the drawing and come back afterwards.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace UiLib {

class OpacityDC {
 public:
  // copyBackground: start from the target's pixels (so anti-aliased GDI
  // output mixes with them) rather than black.
  OpacityDC(platform::gdi::HDC target, const platform::gdi::RECT& rect, uint8_t opacity, bool copyBackground);
  virtual ~OpacityDC();
  OpacityDC(const OpacityDC&) = delete;
  OpacityDC& operator=(const OpacityDC&) = delete;

  platform::gdi::HDC GetDC() const { return memory_; }
  operator platform::gdi::HDC() const { return memory_; }

 private:
  platform::gdi::HDC target_;
  platform::gdi::RECT rect_;
  uint8_t opacity_;
  platform::gdi::HDC memory_ = nullptr;
  platform::gdi::HBITMAP dib_ = nullptr;
  platform::gdi::HGDIOBJ oldBitmap_ = nullptr;
  uint8_t* bits_ = nullptr;
  platform::gdi::HGDIOBJ targetPen_ = nullptr;
  platform::gdi::HGDIOBJ targetBrush_ = nullptr;
  platform::gdi::HGDIOBJ targetFont_ = nullptr;
};

}  // namespace UiLib
