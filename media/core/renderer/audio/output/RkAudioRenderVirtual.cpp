/*
 * Stands in for an audio device by running the renderer's state machine and dropping the frames it
 * is given. The state goes from 0 (idle) through init to 1, through play to 2 and between 2 and 3
 * with pause and play; unInit returns to 0 from any state. Separately, a device monitor registered
 * in the constructor reports a new default endpoint, which sets a flag that writeOneFrame turns
 * into an error. m_mutex guards the state and settings, m_changeMutex just the flag.
 */
#include "media/core/renderer/audio/output/RkAudioRenderVirtual.h"

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioDeviceMonitor.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {
constexpr const char* kAudioRenderVirtualTag = "RkAudioRenderVirtual";
}

RkAudioRenderVirtual::RkAudioRenderVirtual() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderVirtualTag, "Constructor.");
  // Endpoint notifications belong to the Core Audio API that came with Vista. Without them the
  // renderer still works but never reports a device change.
  if (!rkIsVistaOrLater()) return;
  int32_t hr = platform::audio::createDeviceEnumerator(&m_enumerator);
  if (hr != platform::audio::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderVirtualTag, "Create IMMDeviceEnumerator failed:0x%.8X ",
                static_cast<unsigned>(hr));
    return;
  }
  m_monitor = new RkAudioDeviceMonitor(this);
  hr = m_enumerator->RegisterEndpointNotificationCallback(m_monitor);
  if (hr != platform::audio::S_OK)
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderVirtualTag, "RegisterEndpointNotificationCallback failed:0x%.8X ",
                static_cast<unsigned>(hr));
}

RkAudioRenderVirtual::~RkAudioRenderVirtual() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderVirtualTag, "Destructor.");
  if (m_enumerator) {
    // Unregistering must come before the delete, or a notification could reach a monitor that is
    // gone. m_monitor is created only when there is an enumerator, so the outer test covers it.
    if (m_monitor) m_enumerator->UnregisterEndpointNotificationCallback(m_monitor);
    delete m_monitor;
    m_monitor = nullptr;
    m_enumerator.reset();
  }
}

int32_t RkAudioRenderVirtual::getRendererType() { return RK_AUDIO_RENDERER_VIRTUAL; }
int32_t RkAudioRenderVirtual::setInterruptCallback(IRkRendererInterruptCallback*) { return 0; }
// Refused openly, whereas the interrupt callback and the options are ignored with a success code.
int32_t RkAudioRenderVirtual::setRenderEventCallback(IRkRenderEventCallback*) {
  return RK_ERROR_GENERAL_NOT_SUPPORTED;
}
int32_t RkAudioRenderVirtual::setRendererOption(int32_t, RkRendererOptionValue) { return 0; }
int32_t RkAudioRenderVirtual::getRendererOption(int32_t, int32_t) { return 0; }

// Accepted in the idle state alone, so parameters cannot change after init.
int32_t RkAudioRenderVirtual::configure(RkRendererParams params) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != 0) return RK_ERROR_GENERAL_INVALID_STATE;
  m_params = params.audioParams;
  return 0;
}

int32_t RkAudioRenderVirtual::init() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != 0) return RK_ERROR_GENERAL_INVALID_STATE;
  m_state = 1;
  return 0;
}

int32_t RkAudioRenderVirtual::unInit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = 0;
  return 0;
}

bool RkAudioRenderVirtual::isInited() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state != 0;
}

int32_t RkAudioRenderVirtual::flush() { return 0; }

// Never looks at the frame and returns at once, without waiting for its playing time. While paused
// it reports success even after a device change; the error shows once play has been called again.
int32_t RkAudioRenderVirtual::writeOneFrame(RkFrame*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state == 0 || m_state == 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderVirtualTag, "Write one frame failed, invalid state:%s.",
                getRkAudioRenderStatusName(m_state));
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (m_state == 3) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderVirtualTag, "Write one frame when state:%s, just return.",
                getRkAudioRenderStatusName(m_state));
    return 0;
  }
  // Taken inside m_mutex. onDefaultDeviceChanged takes this one alone, so a notification does not
  // have to wait for m_mutex and the two cannot deadlock.
  std::lock_guard<std::mutex> change(m_changeMutex);
  return m_deviceChanged ? RK_ERROR_WAVEOUT_NO_DEVICE : 0;
}

int32_t RkAudioRenderVirtual::play() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != 1 && m_state != 3) return RK_ERROR_GENERAL_INVALID_STATE;
  m_state = 2;
  return 0;
}

int32_t RkAudioRenderVirtual::pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != 2) return RK_ERROR_GENERAL_INVALID_STATE;
  m_state = 3;
  return 0;
}

// Negative values are rejected and there is no upper limit. The log shows percent: 0.5 appears as
// 50.
int32_t RkAudioRenderVirtual::setAudioVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderVirtualTag, "SetVolume():  %d", static_cast<int>(volume * 100.0f));
  if (volume < 0.0f) return RK_ERROR_GENERAL_INVALID_ARG;
  m_volume = volume;
  return 0;
}

int32_t RkAudioRenderVirtual::setAudioMute(bool mute) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mute = mute;
  return 0;
}

bool RkAudioRenderVirtual::isMute() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mute;
}

int64_t RkAudioRenderVirtual::getAudioRenderLatencyUs() { return 0; }
// Any format will do, since no sample is ever read.
bool RkAudioRenderVirtual::isAudioParamsSupported(const RkAudioParams*) { return true; }
// Leaves the caller's structure as it was, despite the success code.
int32_t RkAudioRenderVirtual::getPreferredSupportedAudioParams(RkAudioParams*) { return 0; }

// Nothing resets the flag, not even unInit, so the object keeps failing frames while playing until
// it is replaced.
void RkAudioRenderVirtual::onDefaultDeviceChanged() {
  std::lock_guard<std::mutex> lock(m_changeMutex);
  m_deviceChanged = true;
}
