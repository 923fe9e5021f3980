// One picture on a presenter: the latest frame it was given, converted on the
// painting thread, filtered, laid out in the window and drawn.
#pragma once

#include <cstdint>

#include "media/core/utils/RkMediaEnums.h"

struct RkFrame;

// Filter slots of a layer; only the colour filter has a class.
inline constexpr int kRkVideoFilterColor = 0;
inline constexpr int kRkVideoFilterSlots = 6;

// Parameters of the colour filter.
inline constexpr int kRkColorFilterBrightness = 0;
inline constexpr int kRkColorFilterContrast = 1;
inline constexpr int kRkColorFilterSaturation = 2;
inline constexpr int kRkColorFilterColorShift = 3;

class IRkVideoLayer {
 public:
  virtual ~IRkVideoLayer() = default;
  virtual void SetBlend(bool blend) = 0;
  virtual void SetScaleMode(RkScaleMode mode) = 0;
  // {left, top, right, bottom}, or null to lay out by the scale mode again.
  virtual void SetDisplayRect(const int32_t* rect) = 0;
  // Degrees added to the frame's own rotation; 90 turns clockwise.
  virtual void SetRotation(uint32_t degrees) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool AddFilter(int type) = 0;
  virtual void RemoveFilter(int type) = 0;
  virtual bool SetFilterParam(int type, int param, int value) = 0;
  // Keeps a reference on the newest frame only; a frame replaced before the
  // next Prepare is never drawn.
  virtual bool UpdateData(RkFrame* frame) = 0;
  virtual bool Prepare() = 0;
  virtual bool HasContent() = 0;
  virtual void Invalidate() = 0;
  virtual void DeviceLost() = 0;
  virtual void DeviceReset() = 0;
};

class IRkVideoLayerD3D9 : public IRkVideoLayer {
 public:
  virtual bool Paint() = 0;
};
