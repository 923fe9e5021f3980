// The video output control of a Windows player: rendering mode, the present
// thread and the layers it draws. Obtained from the player (getPresenter); it
// is no object of its own, and destroying it destroys the player. Slot order
// is fixed: hosts and the remote player stub rely on it.
#pragma once

#include <cstdint>

struct RkFrame;

class IRkWindowsPresenter {
 public:
  virtual ~IRkWindowsPresenter() = default;
  // 0 external rendering (frames go to the host's callbacks), other values
  // internal rendering. Refused from the first prepare until stop.
  virtual bool SetMode(int32_t mode) = 0;
  virtual void SetAdapter(int32_t adapter) = 0;
  virtual void SetFPS(uint32_t fps) = 0;
  virtual bool StartRenderThread() = 0;
  virtual bool AddLayer(int32_t id) = 0;
  virtual void RemoveLayer(int32_t id) = 0;
  virtual bool ShowLayer(int32_t id) = 0;
  virtual bool HideLayer(int32_t id) = 0;
  virtual bool AddLayerFilter(int32_t id, int32_t filterType) = 0;
  virtual void RemoveLayerFilter(int32_t id, int32_t filterType) = 0;
  virtual void Resize() = 0;
  virtual bool RePaint() = 0;
  virtual bool SetLayerBlend(int32_t id, int32_t value) = 0;
  virtual bool SetLayerScaleMode(int32_t id, int32_t mode) = 0;
  // {left, top, right, bottom}; null for the automatic layout.
  virtual bool SetLayerDisplayRect(int32_t id, const int32_t* rect) = 0;
  virtual bool SetLayerRotation(int32_t id, int32_t degrees) = 0;
  virtual bool SetLayerFilterParam(int32_t id, int32_t filterType, int32_t param, int32_t value) = 0;
  virtual bool UpdateLayerData(int32_t id, RkFrame* frame) = 0;
};
