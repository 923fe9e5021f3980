// IRkPresenter over a core player's own presenter, which lives as long as
// that core player; the adapter that owns this wrapper deletes it first. The
// wrapper adds no lock: the core presenter serialises its own work.
#pragma once

#include "media/api/IRkPresenter.h"

class IRkWindowsPresenter;

class RkPresenter final : public IRkPresenter {
 public:
  // Null is allowed (a core player without a presenter): every operation
  // then does nothing and answers false.
  explicit RkPresenter(IRkWindowsPresenter* presenter) : m_presenter(presenter) {}

  bool SetMode(int32_t mode) override;
  void SetAdapter(int32_t adapter) override;
  void SetFPS(uint32_t fps) override;
  bool StartRenderThread() override;
  bool AddLayer(int32_t layerId) override;
  void RemoveLayer(int32_t layerId) override;
  bool ShowLayer(int32_t layerId) override;
  bool HideLayer(int32_t layerId) override;
  void Resize() override;
  bool RePaint() override;
  bool SetLayerBlend(int32_t layerId, int32_t value) override;
  bool SetLayerVideoGravity(int32_t layerId, int32_t gravity) override;
  bool SetLayerDisplayRect(int32_t layerId, const int32_t* rect) override;
  bool SetLayerRotation(int32_t layerId, uint32_t degrees) override;
  bool SetLayerFilterParam0(int32_t layerId, int32_t value) override;
  bool SetLayerFilterParam1(int32_t layerId, int32_t value) override;
  bool SetLayerFilterParam2(int32_t layerId, int32_t value) override;
  bool SetLayerFilterParam3(int32_t layerId, int32_t value) override;
  bool AddLayerFilter(int32_t layerId, int32_t filterType) override;
  bool RemoveLayerFilter(int32_t layerId, int32_t filterType) override;
  bool SetLayerFilterParam(int32_t layerId, int32_t filterType, int32_t paramIndex, int32_t value) override;
  bool UpdateLayerData(int32_t layerId, IRkVideoFrameBuffer* buffer) override;

 private:
  IRkWindowsPresenter* const m_presenter;
};
