// The audio renderer for DirectSound, WASAPI and waveOut: it queues the frames
// the audio render manager writes and a feeding thread moves them into one
// output back end. The back end is opened with one second of buffer on the
// first frame, started once more than half of it is filled and paused again
// when less than 200 ms remain.
//
// A frame is written to the device only when it fits in the free space, so
// that unplayed audio is never overwritten; a frame the device refuses stays
// first in the queue, and the failure (like a failed start) is answered to the
// next writeOneFrame so that the owner can move to another back end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/renderer/IRkAudioRenderer.h"
#include "media/core/renderer/audio/output/IRkAudioRenderSystem.h"
#include "media/core/renderer/audio/output/RkAudioFrameList.h"
#include "media/core/utils/RkThread.h"
#include "platform/audio/VirtualSoundSystem.h"

class RkAudioRenderWindows : public IRkAudioRenderer {
 public:
  // Types 8 (DirectSound), 9 (WASAPI) and 10 (waveOut); any other has no back end.
  RkAudioRenderWindows(int32_t type, const std::string& deviceId);
  // With a back end of the caller's (tests); `type` is what it reports.
  RkAudioRenderWindows(std::unique_ptr<IRkAudioRenderSystem> backEnd, const std::string& deviceId);
  ~RkAudioRenderWindows() override;
  RkAudioRenderWindows(const RkAudioRenderWindows&) = delete;
  RkAudioRenderWindows& operator=(const RkAudioRenderWindows&) = delete;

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

  // For tests: frames queued, the device buffer size, the state.
  size_t queuedFrames() { return m_frameList.size(); }
  uint32_t deviceBufferFrames();
  int32_t state();

 private:
  void construct(const std::string& deviceId);
  void logSessionVolumes();
  int32_t PutFrame(RkFrame* frame);
  void DoThreadLoop();
  int32_t ThreadDoPausing(std::unique_lock<std::mutex>& lock);
  int32_t ThreadDoProcessData(std::unique_lock<std::mutex>& lock);
  // True when a frame went to the device.
  bool ThreadWriteFrame();
  int64_t nextWaitUs();
  void wakeFeedingThread();
  void resetParams();

  std::mutex m_mutex;
  RkAudioParams m_params;
  std::u16string m_deviceId;
  float m_volume = 1.0f;
  bool m_mute = false;
  std::condition_variable m_cond;
  RkAudioFrameList m_frameList;
  uint32_t m_bufferFrames = 0;
  RkThread m_thread;
  int32_t m_state = 0;
  std::unique_ptr<IRkAudioRenderSystem> m_backEnd;
  // A failed device write or start of the feeding thread, answered to the
  // next writeOneFrame.
  int32_t m_feedError = 0;
  // Handed to the feeding thread; counted from init on.
  platform::audio::ClockUser m_feedClockUser{false};
  platform::audio::PendingWake m_feedWake;
};
