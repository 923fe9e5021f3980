/*
 * Drives one of three audio back ends from a queue of decoded frames. writeOneFrame opens the
 * device with the first frame and queues it; a feeding thread moves frames from the queue into the
 * device buffer, starts the device once it is over half full and pauses it when it runs low. play
 * and pause change the state and wake that thread, which does the device work. One mutex guards
 * the state, queue and back end, and the thread gives it up while waiting. Configure first, then
 * init, then play, as each checks the state; unInit gives up the back end for good.
 */
#include "media/core/renderer/audio/output/RkAudioRenderWindows.h"

#include <algorithm>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/renderer/audio/output/RkAudioRenderDsound.h"
#include "media/core/renderer/audio/output/RkAudioRenderWasapi.h"
#include "media/core/renderer/audio/output/RkAudioRenderWaveout.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "platform/audio/Wasapi.h"

namespace {

constexpr const char* kAudioRenderWindowsTag = "RkPlayerCore.RkAudioRenderWindows";
// The list is cleared when the feeding thread falls this far behind.
constexpr size_t kMaxQueuedFrames = 5;
constexpr int64_t kFeedWaitUs = 200000;
constexpr int64_t kMinFeedWaitUs = 1000;

}  // namespace

// An unknown type leaves the back end null. The object still exists, but getRendererType gives -1
// and calls that need a device report that it is not initialized.
RkAudioRenderWindows::RkAudioRenderWindows(int32_t type, const std::string& deviceId) {
  switch (type) {
    case RK_AUDIO_RENDERER_DSOUND: m_backEnd = std::make_unique<RkAudioRenderDsound>(); break;
    case RK_AUDIO_RENDERER_WASAPI: m_backEnd = std::make_unique<RkAudioRenderWasapi>(); break;
    case RK_AUDIO_RENDERER_WAVEOUT: m_backEnd = std::make_unique<RkAudioRenderWaveout>(); break;
    default: break;
  }
  construct(deviceId);
}

RkAudioRenderWindows::RkAudioRenderWindows(std::unique_ptr<IRkAudioRenderSystem> backEnd,
                                           const std::string& deviceId)
    : m_backEnd(std::move(backEnd)) {
  construct(deviceId);
}

void RkAudioRenderWindows::construct(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_backEnd) return;
  // COM apartments have no stand-in: joining one is nothing here.
  m_deviceId = rkUtf8ToWide(deviceId);
  // A failure is logged and not kept: the back end stays, and later calls on it return their own
  // errors.
  const int32_t ret = m_backEnd->Create(m_deviceId.c_str());
  if (ret != 0) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "RkAudioRenderWinAdapter Create failed:%d.",
                            ret);
  resetParams();
  logSessionVolumes();
}

// unInit must come first, since the feeding thread uses the members that are about to be
// destroyed.
RkAudioRenderWindows::~RkAudioRenderWindows() {
  unInit();
  m_frameList.clear();
}

void RkAudioRenderWindows::resetParams() { m_params = RkAudioParams(); }

// The user's session and endpoint volumes are theirs: they are only reported.
void RkAudioRenderWindows::logSessionVolumes() {
  // The endpoints are listed for the log alone, so the work is skipped when that level is off.
  if (!rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) return;
  std::unique_ptr<platform::audio::MMDeviceEnumerator> enumerator;
  if (platform::audio::createDeviceEnumerator(&enumerator) != 0) return;
  std::vector<std::unique_ptr<platform::audio::MMDevice>> devices;
  if (enumerator->EnumAudioEndpoints(platform::audio::eRender, platform::audio::DEVICE_STATE_ACTIVE, &devices) != 0)
    return;
  for (const auto& device : devices) {
    std::u16string name;
    device->GetFriendlyName(&name);
    const platform::audio::SessionVolume v = device->GetSessionVolume();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "device_friendly_name=%s, session mute:%d, master volume:%f",
                rkWideToUtf8(name).c_str(), v.mute ? 1 : 0, static_cast<double>(v.master));
  }
}

int32_t RkAudioRenderWindows::getRendererType() { return m_backEnd ? m_backEnd->GetType() : -1; }
int32_t RkAudioRenderWindows::setInterruptCallback(IRkRendererInterruptCallback*) { return 0; }
int32_t RkAudioRenderWindows::setRenderEventCallback(IRkRenderEventCallback*) {
  return RK_ERROR_GENERAL_NOT_SUPPORTED;
}
int32_t RkAudioRenderWindows::setRendererOption(int32_t, RkRendererOptionValue) { return 0; }
int32_t RkAudioRenderWindows::getRendererOption(int32_t, int32_t) { return 0; }

// Refused after init, because the parameters set the format the device is opened with as well as
// the 200-ms threshold of the feeding thread.
int32_t RkAudioRenderWindows::configure(RkRendererParams params) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != STATUS_IDLE) return RK_ERROR_GENERAL_INVALID_STATE;
  m_params = params.audioParams;
  return 0;
}

// Starts the feeding thread but does not open the device, which waits for the first frame in
// PutFrame. The mutex is held throughout, so the thread sees the finished state when it gets
// going.
int32_t RkAudioRenderWindows::init() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != STATUS_IDLE) return RK_ERROR_GENERAL_INVALID_STATE;
  m_state = STATUS_INITIALIZED;
  m_feedError = 0;
  // Taken before the thread exists and moved into it by DoThreadLoop; if no thread started, it is
  // released here instead.
  m_feedClockUser = platform::audio::ClockUser();
  m_thread = RkThread(&RkAudioRenderWindows::DoThreadLoop, this);
  if (!m_thread.joinable()) m_feedClockUser.release();
  wakeFeedingThread();
  return 0;
}

// Sets the idle state and wakes the thread so that its loop ends, then joins it without the mutex,
// which the thread needs in order to leave its wait. The back end is taken out under the mutex and
// shut down after it is released.
int32_t RkAudioRenderWindows::unInit() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = STATUS_IDLE;
    wakeFeedingThread();
  }
  if (!m_thread.isSameThread(RkThread::currentThread())) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "joining thread\n");
    m_thread.join();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "joined thread\n");
  } else {
    // A thread cannot join itself, so a call from the feeding thread detaches it.
    m_thread.detach();
  }
  std::unique_ptr<IRkAudioRenderSystem> backEnd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_feedWake.clear();
    resetParams();
    // Nothing puts a back end back, so later calls such as flush and setAudioVolume return
    // RK_ERROR_GENERAL_NOT_INITIALIZED.
    backEnd = std::move(m_backEnd);
  }
  m_frameList.clear();
  if (backEnd) {
    backEnd->Reset();
    backEnd->Destroy();
  }
  return 0;
}

bool RkAudioRenderWindows::isInited() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state != STATUS_IDLE;
}

// Drops the queued frames, what the device still holds and any stored feed error, but keeps
// m_state. Playback therefore goes on by itself once enough new audio has come in.
int32_t RkAudioRenderWindows::flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (m_backEnd->GetState() != RK_AUDIO_SYSTEM_UNINITIALIZED) m_backEnd->Reset();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "Flush, state:%s.", getRkAudioRenderStatusName(m_state));
  m_frameList.clear();
  m_feedError = 0;
  return 0;
}

// Expects the mutex to be held by writeOneFrame. With five frames waiting, a sixth clears them and
// is queued alone, which bounds the delay at the cost of a gap.
int32_t RkAudioRenderWindows::PutFrame(RkFrame* frame) {
  if (m_frameList.size() >= kMaxQueuedFrames) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderWindowsTag, "Frame list full, %d frames dropped.",
                static_cast<int>(m_frameList.size()));
    m_frameList.clear();
  }
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (m_backEnd->GetState() == RK_AUDIO_SYSTEM_UNINITIALIZED) {
    // Asks for 1000 ms of audio, so 48000 frames at 48000 Hz. Init may replace m_bufferFrames with
    // the size it really got, and the feeding thread's limits follow that value.
    const uint32_t requested = static_cast<uint32_t>(static_cast<float>(frame->sampleRate) / 1000.0f * 1000.0f);
    m_bufferFrames = requested;
    const WAVEFORMATEX format = rkAudioParamsToWaveFormat(m_params);
    int32_t ret = m_backEnd->Init(&format, requested, &m_bufferFrames);
    // Volume and mute may have been set before the device was open, so the stored values are
    // applied now.
    if (ret == 0) ret = m_backEnd->SetVolume(rkBackEndVolume(m_volume, m_mute));
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "Init failed: %d.", ret);
      return ret;
    }
  }
  m_frameList.put(frame);
  wakeFeedingThread();
  return 0;
}

// Accepts frames after play. While paused it returns 0 without queueing, so the caller sees
// success although that frame will not be heard.
int32_t RkAudioRenderWindows::writeOneFrame(RkFrame* frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state == STATUS_IDLE || m_state == STATUS_INITIALIZED) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "Write one frame failed, invalid state:%s.",
                getRkAudioRenderStatusName(m_state));
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (m_state == STATUS_PAUSED) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "Write one frame when state:%s, just return.",
                getRkAudioRenderStatusName(m_state));
    return 0;
  }
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "Write one frame failed, frame is nullptr!");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  if (!frame->planes) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "Write one frame failed, extendedData is nullptr!");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  if (frame->samples <= 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag,
                "Write one frame failed, sampleRate:%d, channels:%d, channelLayout:%s, nbSamples:%d, format:%s.",
                frame->sampleRate, frame->channels, getRkChannelLayoutName(frame->channelLayout), frame->samples,
                getRkSampleFormatName(frame->format));
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // Failures to write or start on the feeding thread leave the state unchanged and surface here,
  // once. The frame passed with this call is not queued.
  if (m_feedError != 0) {
    const int32_t ret = m_feedError;
    m_feedError = 0;
    return ret;
  }
  return PutFrame(frame);
}

// The device starts later, in ThreadDoProcessData, when its buffer is more than half full.
int32_t RkAudioRenderWindows::play() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != STATUS_INITIALIZED && m_state != STATUS_PAUSED) return RK_ERROR_GENERAL_INVALID_STATE;
  m_state = STATUS_PLAYED;
  wakeFeedingThread();
  return 0;
}

// Marks the state; the feeding thread pauses the device in ThreadDoPausing.
int32_t RkAudioRenderWindows::pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != STATUS_PLAYED) return RK_ERROR_GENERAL_INVALID_STATE;
  m_state = STATUS_PAUSED;
  wakeFeedingThread();
  return 0;
}

int32_t RkAudioRenderWindows::setAudioVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "setAudioVolume: %d", static_cast<int>(volume * 100.0f));
  // Stored before the back end is asked, so the value survives an error from a device that is not
  // open yet, and PutFrame applies it after Init.
  m_volume = volume;
  return m_backEnd->SetVolume(rkBackEndVolume(m_volume, m_mute));
}

int32_t RkAudioRenderWindows::setAudioMute(bool mute) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "setAudioMute:%d, status:%s.", mute ? 1 : 0,
              getRkAudioRenderStatusName(m_state));
  // Kept apart from m_volume, so unmuting brings back the last volume.
  m_mute = mute;
  return m_backEnd->SetVolume(rkBackEndVolume(m_volume, m_mute));
}

bool RkAudioRenderWindows::isMute() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mute;
}

// Adds the queued frames to what the device still holds: 24000 padding frames at 48000 Hz add
// 500000 us. If the padding cannot be read, the queue alone is counted.
int64_t RkAudioRenderWindows::getAudioRenderLatencyUs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  int64_t latency = m_frameList.totalDurationUs();
  if (!m_backEnd) return latency;
  uint32_t padding = 0;
  if (m_backEnd->GetPaddingFrameCount(&padding) == 0 && padding > 0 && m_params.sampleRate > 0)
    latency += static_cast<int64_t>(padding) * 1000000 / m_params.sampleRate;
  return latency;
}

// Needs no init, just a back end. The waveOut one may switch to the default device while
// answering, which affects the device opened later.
bool RkAudioRenderWindows::isAudioParamsSupported(const RkAudioParams* params) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_backEnd || !params) return false;
  const WAVEFORMATEX format = rkAudioParamsToWaveFormat(*params);
  return m_backEnd->IsAudioParamsSupported(&format) == 0;
}

int32_t RkAudioRenderWindows::getPreferredSupportedAudioParams(RkAudioParams* params) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (!params) return RK_ERROR_GENERAL_INVALID_ARG;
  WAVEFORMATEX format;
  const int32_t ret = m_backEnd->GetPreferredSupportedAudioParams(&format);
  // The caller's parameters are left untouched on failure.
  if (ret == 0) *params = rkWaveFormatToAudioParams(format);
  return ret;
}

uint32_t RkAudioRenderWindows::deviceBufferFrames() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bufferFrames;
}

int32_t RkAudioRenderWindows::state() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

// Holds the mutex from start to end apart from the waits inside the two passes, so a pass sees a
// steady state. An error ends the loop and makes the renderer idle, after which writes are
// refused; an earlier stored error is not overwritten.
void RkAudioRenderWindows::DoThreadLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  platform::audio::ClockUser clockUser = std::move(m_feedClockUser);
  if (!m_backEnd) return;
  int32_t ret = 0;
  for (;;) {
    if (m_state == STATUS_IDLE) {
      ret = 0;
      break;
    }
    if (m_state == STATUS_PAUSED) {
      ret = ThreadDoPausing(lock);
    } else {
      ret = ThreadDoProcessData(lock);
    }
    if (ret != 0) break;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "Exit worker thread loop.\n");
  m_feedWake.clear();
  if (ret != 0) {
    m_state = STATUS_IDLE;
    if (m_feedError == 0) m_feedError = ret;
  }
}

// Pauses the device on the first pass after pause; later passes find it no longer playing and just
// wait. A wake-up, for example from play or unInit, ends the wait early.
int32_t RkAudioRenderWindows::ThreadDoPausing(std::unique_lock<std::mutex>& lock) {
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (m_backEnd->GetState() == RK_AUDIO_SYSTEM_PLAYING) {
    uint32_t padding = 0;
    const int32_t ret = m_backEnd->GetPaddingFrameCount(&padding);
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "GetPaddingFrameCount failed: %d\n", ret);
      return ret;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag,
                "going to pause. and paddingframes = %d, total_frame = %d\r\n",
                static_cast<int>(padding), static_cast<int>(m_bufferFrames));
    m_backEnd->Pause();
  }
  support::Clock& clock = platform::audio::soundSystem().clock();
  if (!m_feedWake.isSet()) clock.waitUntil(m_cond, lock, clock.nowUs() + platform::audio::kIdleWaitUs);
  m_feedWake.clear();
  return 0;
}

int32_t RkAudioRenderWindows::ThreadDoProcessData(std::unique_lock<std::mutex>& lock) {
  support::Clock& clock = platform::audio::soundSystem().clock();
  // A wake-up that came before the wait (the thread starting late, say) is
  // not lost: the pass runs at once.
  if (!m_feedWake.isSet()) clock.waitUntil(m_cond, lock, clock.nowUs() + nextWaitUs());
  m_feedWake.clear();
  // The state may have changed while the mutex was released for the wait, so DoThreadLoop gets to
  // choose the pass again.
  if (m_state == STATUS_IDLE || m_state == STATUS_PAUSED) return 0;
  // Every queued frame that fits goes in now: a pass that comes late must not
  // leave frames behind for the 5-frame bound to drop.
  while (m_backEnd && m_frameList.size() > 0 && ThreadWriteFrame()) {
  }
  if (m_state == STATUS_PLAYED && m_backEnd->GetState() == RK_AUDIO_SYSTEM_STOPPED) {
    uint32_t padding = 0;
    // With 48000 buffer frames the device starts above 24000, or 500 ms. Starting well above the
    // 200-ms pause limit below keeps it from switching on and off with each frame. The same
    // threshold applies after pause.
    if (m_backEnd->GetPaddingFrameCount(&padding) == 0 && padding > (m_bufferFrames >> 1)) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag, "Start SoundOut, padding_frames = %d\r\n",
                  static_cast<int>(padding));
      const int32_t ret = m_backEnd->Start();
      if (ret != 0) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "Start failed: %d", ret);
        // Not returned, so the loop goes on and the next pass tries again, while writeOneFrame
        // reports the error.
        m_feedError = ret;
      }
    }
  }
  if (!m_backEnd) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (m_backEnd->GetState() == RK_AUDIO_SYSTEM_PLAYING) {
    uint32_t padding = 0;
    const int32_t ret = m_backEnd->GetPaddingFrameCount(&padding);
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "GetPaddingFrameCount failed: %d", ret);
      return ret;
    }
    // At 48000 Hz this is 48000 * 200 / 1000 = 9600 frames.
    const uint32_t low = static_cast<uint32_t>(m_params.sampleRate) * 200 / 1000;
    if (padding < low) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWindowsTag,
                  "padding_frames is not enough ,pause soundout padding_frames = %d",
                  static_cast<int>(padding));
      // Pauses the device alone: m_state stays STATUS_PLAYED, so the block above restarts it once
      // the buffer has filled again.
      m_backEnd->Pause();
    }
  }
  return 0;
}

// With the renderer lock held.
void RkAudioRenderWindows::wakeFeedingThread() {
  if (m_thread.joinable()) m_feedWake.set();
  m_cond.notify_all();
}

// At most 200 ms, and no longer than until the playing device is down to its
// last 200 ms: paused later, a DirectSound buffer would run dry and replay
// stale audio (and WASAPI would play silence) before the next pass.
int64_t RkAudioRenderWindows::nextWaitUs() {
  if (!m_backEnd || m_params.sampleRate <= 0 || m_backEnd->GetState() != RK_AUDIO_SYSTEM_PLAYING) return kFeedWaitUs;
  uint32_t padding = 0;
  if (m_backEnd->GetPaddingFrameCount(&padding) != 0) return kFeedWaitUs;
  const uint32_t low = static_cast<uint32_t>(m_params.sampleRate) * 200 / 1000;
  // Must come before the unsigned subtraction below, which would wrap if padding were smaller than
  // low.
  if (padding <= low) return kMinFeedWaitUs;
  // With 14400 frames left at 48000 Hz, 4800 lie above the limit and the wait is 100 ms. With
  // 28800 left the result is 400 ms, cut to 200.
  const int64_t untilLowUs = static_cast<int64_t>(padding - low) * 1000000 / m_params.sampleRate;
  return std::clamp(untilLowUs, kMinFeedWaitUs, kFeedWaitUs);
}

// Returns true when the front frame has been written and removed, which lets the loop in
// ThreadDoProcessData go on. On false the frame stays at the front for a later pass.
bool RkAudioRenderWindows::ThreadWriteFrame() {
  RkFrame* frame = m_frameList.front();
  if (!frame) return false;
  uint32_t padding = 0;
  int32_t ret = m_backEnd->GetPaddingFrameCount(&padding);
  if (ret != 0) return false;  // the playing step below meets the same failure
  // Equal DirectSound cursors read as an empty buffer: never fill it completely.
  const uint32_t reserve = m_backEnd->GetType() == RK_AUDIO_RENDERER_DSOUND ? 1 : 0;
  const uint32_t frames = static_cast<uint32_t>(frame->samples);
  // The first test keeps the subtraction from wrapping. With 48000 buffer frames and a padding of
  // 47000, a 1024-frame block does not fit into the remaining 1000 and waits.
  if (padding >= m_bufferFrames || frames + reserve > m_bufferFrames - padding) return false;  // kept for later
  // Just the first plane is passed on, so multichannel samples have to be interleaved.
  ret = m_backEnd->WriteFrames(frame->planes[0], frames);
  if (ret != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWindowsTag, "WriteFrames failed: %d", ret);
    m_feedError = ret;
    return false;
  }
  // The frame is released right after the write, so a back end must have finished with the samples
  // when WriteFrames returns.
  rkFrameRelease(m_frameList.take());
  return true;
}
