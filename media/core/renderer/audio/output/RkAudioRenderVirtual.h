// The audio renderer without a device: while playing it takes and discards
// every frame, so that playback runs on without sound. Once the default
// output endpoint changes, every frame fails with RK_ERROR_WAVEOUT_NO_DEVICE
// so that the owner moves back to a real device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/core/renderer/IRkAudioRenderer.h"
#include "media/core/renderer/audio/output/IRkAudioDeviceChangeCallback.h"
#include "platform/audio/Wasapi.h"

class RkAudioDeviceMonitor;

class RkAudioRenderVirtual : public IRkAudioRenderer, public IRkAudioDeviceChangeCallback {
 public:
  RkAudioRenderVirtual();
  ~RkAudioRenderVirtual() override;
  RkAudioRenderVirtual(const RkAudioRenderVirtual&) = delete;
  RkAudioRenderVirtual& operator=(const RkAudioRenderVirtual&) = delete;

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
  int32_t play() override;
  int32_t pause() override;
  int32_t setAudioVolume(float volume) override;
  int32_t setAudioMute(bool mute) override;
  bool isMute() override;
  int64_t getAudioRenderLatencyUs() override;
  bool isAudioParamsSupported(const RkAudioParams* params) override;
  int32_t getPreferredSupportedAudioParams(RkAudioParams* params) override;

  void onDefaultDeviceChanged() override;
  // True when endpoint changes are watched (not on systems before Vista).
  bool monitoring() const { return m_monitor != nullptr; }

 private:
  std::mutex m_mutex;
  int32_t m_state = 0;
  RkAudioDeviceMonitor* m_monitor = nullptr;  // deleted directly after unregistering
  std::unique_ptr<platform::audio::MMDeviceEnumerator> m_enumerator;
  std::mutex m_changeMutex;
  bool m_deviceChanged = false;
  float m_volume = 1.0f;
  bool m_mute = false;
  RkAudioParams m_params;
};
