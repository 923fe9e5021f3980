// One player's audio render manager: the frame sink at the end of the audio
// path. For every frame it runs A/V sync on the writer's thread, then renders
// the frame through an audio render adapter (which owns the real renderer and
// moves between renderer types when one fails), hands a copy to the frame
// output, and reports first-frame, format, error and position events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/renderer/IRkRenderEventCallback.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/audio/RkAudioRenderAdapter.h"
#include "media/core/renderer/avsync/IRkAVSyncInterface.h"

class RkAudioFormatConverter;

class RkAudioRenderManager : public IRkAudioRenderManager, public IRkRenderEventCallback {
 public:
  enum State : int32_t { STATE_IDLE = 0, STATE_INITIALIZED = 1, STATE_RUNNING = 2, STATE_PAUSED = 3 };

  // `syncManager` may be null (no A/V sync); not owned. `factory` makes the
  // renderers (null: the adapter's own).
  RkAudioRenderManager(IRkAVSyncInterface* syncManager, int32_t playerId,
                       std::function<std::unique_ptr<RkAudioRenderAdapter::FactoryWrapper>()> factory = nullptr);
  ~RkAudioRenderManager() override;
  RkAudioRenderManager(const RkAudioRenderManager&) = delete;
  RkAudioRenderManager& operator=(const RkAudioRenderManager&) = delete;

  int32_t writeFrame(RkFrameWrapper* wrapper) override;
  void unblockCurrentWrite() override;
  void setEventCallback(IRkAudioRenderManagerEventCallback* callback) override;
  void setFrameOutputCallback(IRkAudioFrameCallback* callback) override;
  void setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) override;
  void setAVDataEventCallback(IRkAVDataEventCallback* callback) override;
  void setInterruptCallback(IRkRendererInterruptCallback* callback) override;
  int32_t init(const RkAudioRenderManagerConfig& config) override;
  int32_t unInit() override;
  void flush() override;
  int32_t play() override;
  int32_t pause() override;
  int32_t setAudioVolume(float volume) override;
  void setAudioMute(bool mute) override;
  void onAudioSessionIdChanged(int32_t sessionId) override;

  // The renderer type list for a configured list (built-in order when empty).
  static std::vector<int32_t> buildAudioRendererTypeList(const std::vector<int32_t>& configured);
  static const char* getStateName(int32_t state);

  // For tests: the adapter in use (null without renderer).
  RkAudioRenderAdapter* renderer() { return m_renderer.get(); }
  RkAudioParams rendererParams();

 private:
  struct CreateParams {
    std::vector<int32_t> types;
    RkAudioParams audioParams;
    int32_t perTypeBudget = 0;
  };

  CreateParams makeCreateParams(const RkAudioParams& params) const;
  int32_t createAndInitRenderer(const CreateParams& params);
  void applyRendererSettings();
  void unInitAndReleaseRenderer();
  void frameParamsChangedCheck(const RkAudioParams& params);
  void setUpConverter(std::unique_ptr<RkAudioFormatConverter>& converter, const RkAudioParams& target);
  int32_t processAfterSync(RkFrameWrapper* wrapper, int64_t latencyUs, const RkAVSyncResult& result);
  int32_t renderOneFrame(RkFrame* frame);
  void outputFrame(RkFrame* frame);
  void dealWithAVDataEvents(RkFrameWrapper* wrapper);
  void printDataStatInfo(RkFrameWrapper* wrapper, const RkAVSyncResult& result);
  static RkAudioParams audioParamsFromFrame(const RkFrame* frame);

  std::string m_logTag;
  int32_t m_state = STATE_IDLE;
  RkAudioRenderManagerConfig m_config;
  IRkAVSyncInterface* m_syncManager;
  std::unique_ptr<RkAudioRenderAdapter> m_renderer;
  RkAudioParams m_currentParams;
  RkAudioParams m_rendererParams;
  bool m_firstFrameRendered = false;
  float m_volume = 1.0f;
  bool m_mute = false;
  int32_t m_renderFailCount = 0;
  std::mutex m_mutex;
  IRkAudioRenderManagerEventCallback* m_eventCallback = nullptr;
  IRkAudioFrameCallback* m_frameOutputCallback = nullptr;
  IRkPostProcessFrameCallback* m_postProcessCallback = nullptr;
  IRkAVDataEventCallback* m_avDataEventCallback = nullptr;
  IRkRendererInterruptCallback* m_interruptCallback = nullptr;
  std::unique_ptr<RkAudioFormatConverter> m_renderConverter;
  std::unique_ptr<RkAudioFormatConverter> m_outputConverter;
  int64_t m_totalCount = 0, m_renderCount = 0, m_skipCount = 0, m_abortCount = 0;
  int64_t m_lastStatPrintUs = 0;
  bool m_statPrinted = false;
  int32_t m_lastWriteResult = 0;
  int32_t m_postProcessFlags = 0;
  std::function<std::unique_ptr<RkAudioRenderAdapter::FactoryWrapper>()> m_factory;
};
