// A presenter: numbered layers on one video device, painted into its window.
#pragma once

#include <cstdint>

class IRkVideoLayer;

class IRkWindowsVideoRender {
 public:
  virtual ~IRkWindowsVideoRender() = default;
  // 105 Direct3D 9, 106 GDI, 107 Direct3D 11.
  virtual int GetRenderType() = 0;
  virtual IRkVideoLayer* CreateLayer(int index) = 0;
  virtual IRkVideoLayer* GetLayer(int index) = 0;
  virtual void RemoveLayer(int index) = 0;
  virtual bool Paint() = 0;
  virtual void Resize() = 0;
  virtual bool QueryFlag(uint32_t flag) = 0;
};
