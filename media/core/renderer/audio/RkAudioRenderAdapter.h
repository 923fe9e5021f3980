// The audio renderer the audio render manager talks to. It owns one real
// renderer at a time, made by its factory from a list of renderer types, and
// remembers everything the owner configured. When the renderer fails to start,
// to play or to take frames, it moves on to the next type on the list and
// replays the configuration there, so that audio survives a failing output
// device or back end. Calls come from the owner under the owner's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/core/renderer/IRkAudioRenderer.h"
#include "media/core/renderer/IRkRenderEventCallback.h"

class RkAudioRenderAdapter : public IRkAudioRenderer, public IRkRenderEventCallback {
 public:
  // Makes the real renderers. Tests and other owners hand in their own.
  class FactoryWrapper {
   public:
    virtual ~FactoryWrapper() = default;
    // A new renderer (owned by the caller) for the type, or null.
    virtual IRkAudioRenderer* createAudioRender(int32_t type, const std::string& deviceId);
  };

  // Null means the default factory.
  explicit RkAudioRenderAdapter(std::unique_ptr<FactoryWrapper> factory = nullptr);
  ~RkAudioRenderAdapter() override;
  RkAudioRenderAdapter(const RkAudioRenderAdapter&) = delete;
  RkAudioRenderAdapter& operator=(const RkAudioRenderAdapter&) = delete;

  // Set-up by the owner: the types to try, in order (kept as the remaining
  // and the full list), and how many failed writes each type is allowed.
  void setRendererTypes(const std::vector<int32_t>& types);
  void setPerTypeFailBudget(int32_t budget) { m_perTypeBudget = budget; }
  // Replaces the renderer by one of the next remaining type: 0, or
  // RK_ERROR_PLAYER_CREATE_AUDIO_RENDERER_FAILED when none could be made.
  int32_t TryCreateAudioRender();

  int32_t getCurrentType() const { return m_currentType; }
  std::vector<int32_t> getRemainingTypes() const { return {m_remainingTypes.begin(), m_remainingTypes.end()}; }
  static int32_t getInstanceCount();

  // IRkRenderer
  int32_t getRendererType() override;
  int32_t setInterruptCallback(IRkRendererInterruptCallback* callback) override;
  int32_t setRenderEventCallback(IRkRenderEventCallback* callback) override;
  int32_t setRendererOption(int32_t key, RkRendererOptionValue value) override;
  int32_t getRendererOption(int32_t key, int32_t argument) override;
  int32_t configure(RkRendererParams params) override;
  int32_t init() override;
  int32_t unInit() override;
  bool isInited() override;
  int32_t flush() override;
  int32_t writeOneFrame(RkFrame* frame) override;
  // IRkAudioRenderer
  int32_t play() override;
  int32_t pause() override;
  int32_t setAudioVolume(float volume) override;
  int32_t setAudioMute(bool mute) override;
  bool isMute() override;
  int64_t getAudioRenderLatencyUs() override;
  bool isAudioParamsSupported(const RkAudioParams* params) override;
  int32_t getPreferredSupportedAudioParams(RkAudioParams* params) override;
  // IRkRenderEventCallback: the renderer's events, passed on to the owner.
  void onAudioSessionIdChanged(int32_t sessionId) override;

 private:
  enum class Stage { kInit, kPlay, kWrite };

  int32_t TryReConfig();
  int32_t TryRestore(Stage stage, int32_t code);
  void releaseRenderer();

  int32_t m_currentType = -2;
  std::deque<int32_t> m_remainingTypes;
  std::vector<int32_t> m_allTypes;
  RkRendererParams m_params;
  IRkRendererInterruptCallback* m_interruptCallback = nullptr;
  IRkRenderEventCallback* m_ownerEventCallback = nullptr;
  float m_volume = 1.0f;
  bool m_mute = false;
  RkFrame* m_lastFrame = nullptr;  // no reference held: valid during writeOneFrame only
  std::unique_ptr<IRkAudioRenderer> m_renderer;
  std::unique_ptr<FactoryWrapper> m_factory;
  int32_t m_instanceId = 0;
  std::map<int32_t, RkRendererOptionValue> m_options;  // replayed in key order
  bool m_paused = false;
  int32_t m_perTypeBudget = 0;
  int32_t m_writeFailureCount = 0;
  int32_t m_lastSessionId = -1;
};
