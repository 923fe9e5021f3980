// The host's handle on a player's layered video output: display mode, the
// render thread, layers with their colour filters, and pictures the host
// supplies. The player owns it and it lives as long as the player; it is not
// reference counted. Slot order is fixed (hosts bind by slot), the destructor
// last.
#pragma once

#include <cstdint>

class IRkVideoFrameBuffer;

class IRkPresenter {
 public:
  // 0 external rendering, 1 internal; any other value is taken as 0.
  virtual bool SetMode(int32_t mode) = 0;
  virtual void SetAdapter(int32_t adapter) = 0;
  virtual void SetFPS(uint32_t fps) = 0;
  virtual bool StartRenderThread() = 0;
  virtual bool AddLayer(int32_t layerId) = 0;
  virtual void RemoveLayer(int32_t layerId) = 0;
  virtual bool ShowLayer(int32_t layerId) = 0;
  virtual bool HideLayer(int32_t layerId) = 0;
  // Lays the picture out again after the window changed size.
  virtual void Resize() = 0;
  // Paints the last picture again; false when nothing could be painted.
  virtual bool RePaint() = 0;
  virtual bool SetLayerBlend(int32_t layerId, int32_t value) = 0;
  // The SDK's video gravity (IRkPlayer's numbering).
  virtual bool SetLayerVideoGravity(int32_t layerId, int32_t gravity) = 0;
  // {left, top, right, bottom}; null for the automatic layout.
  virtual bool SetLayerDisplayRect(int32_t layerId, const int32_t* rect) = 0;
  virtual bool SetLayerRotation(int32_t layerId, uint32_t degrees) = 0;
  // Parameters 0 to 3 of the layer's filter type 0.
  virtual bool SetLayerFilterParam0(int32_t layerId, int32_t value) = 0;
  virtual bool SetLayerFilterParam1(int32_t layerId, int32_t value) = 0;
  virtual bool SetLayerFilterParam2(int32_t layerId, int32_t value) = 0;
  virtual bool SetLayerFilterParam3(int32_t layerId, int32_t value) = 0;
  // Filter types 1 to 5; any other value is taken as 0.
  virtual bool AddLayerFilter(int32_t layerId, int32_t filterType) = 0;
  // Always false: the renderer does not say whether it removed anything.
  virtual bool RemoveLayerFilter(int32_t layerId, int32_t filterType) = 0;
  virtual bool SetLayerFilterParam(int32_t layerId, int32_t filterType, int32_t paramIndex, int32_t value) = 0;
  // Copies the buffer's picture (the SDK's pixel formats) into a new frame
  // for the layer; the buffer stays the caller's and is only read. False for
  // a null or unusable buffer, or when the layer refuses the picture.
  virtual bool UpdateLayerData(int32_t layerId, IRkVideoFrameBuffer* buffer) = 0;
  virtual ~IRkPresenter() = default;
};
