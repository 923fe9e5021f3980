// The video output control of the Windows player: the rendering mode, and the
// render manager's renderer and layers reached by layer id. Every operation
// that needs the manager, its renderer or a layer answers false (or does
// nothing) without it.
#include <memory>

#include "media/core/player/RkEnhancementVideoRenderManager.h"
#include "media/core/player/RkWindowsPlayer.h"
#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/utils/RkCoreLog.h"

namespace {
constexpr const char* kWindowsPresenterTag = "RkPlayerCore.RkWindowsPlayer";
}  // namespace

// Common path of the calls that act on an existing layer. The layer is looked up by id inside the
// renderer callback on each call, so no layer pointer is kept between calls. The result is
// whatever `op` returns, or false when the manager, the renderer or the layer is absent. The
// template is defined in this source file, so code in another source file could not instantiate
// it.
template <class Op>
bool RkWindowsPlayer::withLayer(int32_t id, Op&& op) {
  if (!m_renderManager) return false;
  return m_renderManager->withRenderer([&](IRkWindowsVideoRender* renderer) {
    IRkVideoLayer* layer = renderer ? renderer->GetLayer(id) : nullptr;
    return layer ? op(*layer) : false;
  });
}

bool RkWindowsPlayer::SetMode(int32_t mode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "SetMode : %d", mode);
  // Once a prepare has been requested the mode is fixed: even a call that asks for the current
  // mode gets false.
  if (m_prepareRequested) return false;
  if (mode == 0) {
    if (m_renderManager) {
      // The host's frame callbacks go back to the core before the manager goes.
      m_corePlayer->setVideoFrameCallback(m_renderManager->videoFrameCallback());
      m_corePlayer->setSubtitleFrameCallback(m_renderManager->subtitleFrameCallback());
      // From here on the layer calls find no manager and answer false or do nothing, until a
      // nonzero mode attaches a new one.
      m_renderManager.reset();
    }
    // Also reached when there was no manager to drop, so repeating mode 0 succeeds without
    // touching the core's callbacks.
    return true;
  }
  // Every nonzero mode is treated alike: SetMode(1) followed by SetMode(2) keeps the manager that
  // is already there, with its renderer and layers.
  if (m_renderManager) return true;
  if (attachRenderManager(true)) return true;
  // The core kept its earlier callbacks.
  return false;
}

void RkWindowsPlayer::SetAdapter(int32_t adapter) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "SetAdapter : %d", adapter);
  // Without a manager the value is only logged, not remembered, so it has to be given again once
  // one is attached. SetFPS follows the same rule.
  if (m_renderManager) m_renderManager->SetAdapter(adapter);
}

void RkWindowsPlayer::SetFPS(uint32_t fps) {
  // The cast matches the %d format and affects the log line only; the manager receives the
  // unsigned value.
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "SetFPS : %d", static_cast<int>(fps));
  if (m_renderManager) m_renderManager->SetFPS(fps);
}

bool RkWindowsPlayer::StartRenderThread() { return m_renderManager && m_renderManager->StartRenderThread(); }

bool RkWindowsPlayer::AddLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "AddLayer : %d", id);
  if (!m_renderManager) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsPresenterTag,
                "AddLayer failed because the enhancement_video_render_manager_ptr_ is nullptr");
    return false;
  }
  // This goes to the renderer directly because withLayer would fail for an id that has no layer
  // yet. Success means that CreateLayer returned a layer.
  return m_renderManager->withRenderer(
      [id](IRkWindowsVideoRender* renderer) { return renderer && renderer->CreateLayer(id) != nullptr; });
}

void RkWindowsPlayer::RemoveLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "RemoveLayer : %d", id);
  if (!m_renderManager) return;
  m_renderManager->withRenderer([id](IRkWindowsVideoRender* renderer) {
    if (renderer) renderer->RemoveLayer(id);
    // The callback has to return a bool, but RemoveLayer returns nothing, so this value is
    // dropped.
    return true;
  });
}

bool RkWindowsPlayer::ShowLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "ShowLayer : %d", id);
  // Show gives no result of its own, so true here means that the layer was found and told to show.
  return withLayer(id, [](IRkVideoLayer& layer) {
    layer.Show();
    return true;
  });
}

bool RkWindowsPlayer::HideLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPresenterTag, "HideLayer : %d", id);
  return withLayer(id, [](IRkVideoLayer& layer) {
    layer.Hide();
    return true;
  });
}

bool RkWindowsPlayer::AddLayerFilter(int32_t id, int32_t filterType) {
  // Unlike show and hide, the layer's own answer is passed on, so false can mean either a missing
  // layer or a filter that was not added.
  return withLayer(id, [filterType](IRkVideoLayer& layer) { return layer.AddFilter(filterType); });
}

void RkWindowsPlayer::RemoveLayerFilter(int32_t id, int32_t filterType) {
  withLayer(id, [filterType](IRkVideoLayer& layer) {
    layer.RemoveFilter(filterType);
    return true;
  });
}

void RkWindowsPlayer::Resize() {
  if (!m_renderManager) return;
  // Resizing concerns the renderer as a whole, so no layer id is looked up.
  m_renderManager->withRenderer([](IRkWindowsVideoRender* renderer) {
    if (renderer) renderer->Resize();
    return true;
  });
}

bool RkWindowsPlayer::RePaint() { return m_renderManager && m_renderManager->RePaint(); }

bool RkWindowsPlayer::SetLayerBlend(int32_t id, int32_t value) {
  return withLayer(id, [value](IRkVideoLayer& layer) {
    // Any nonzero value turns blending on: 1, 2 and -1 all enable it, and only 0 disables it.
    layer.SetBlend(value != 0);
    return true;
  });
}

bool RkWindowsPlayer::SetLayerScaleMode(int32_t id, int32_t mode) {
  return withLayer(id, [mode](IRkVideoLayer& layer) {
    layer.SetScaleMode(static_cast<RkScaleMode>(mode));
    return true;
  });
}

bool RkWindowsPlayer::SetLayerDisplayRect(int32_t id, const int32_t* rect) {
  return withLayer(id, [rect](IRkVideoLayer& layer) {
    layer.SetDisplayRect(rect);
    return true;
  });
}

bool RkWindowsPlayer::SetLayerRotation(int32_t id, int32_t degrees) {
  return withLayer(id, [degrees](IRkVideoLayer& layer) {
    layer.SetRotation(static_cast<uint32_t>(degrees));
    return true;
  });
}

bool RkWindowsPlayer::SetLayerFilterParam(int32_t id, int32_t filterType, int32_t param, int32_t value) {
  // False covers both a missing layer and a parameter that the layer did not accept.
  return withLayer(id, [&](IRkVideoLayer& layer) { return layer.SetFilterParam(filterType, param, value); });
}

bool RkWindowsPlayer::UpdateLayerData(int32_t id, RkFrame* frame) {
  return withLayer(id, [frame](IRkVideoLayer& layer) { return layer.UpdateData(frame); });
}
