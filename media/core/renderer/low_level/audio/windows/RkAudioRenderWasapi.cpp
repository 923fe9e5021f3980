/*
 * Plays PCM audio on Windows through a shared-mode WASAPI client. Create picks an endpoint and
 * activates the client, Init fixes the format and the buffer, and the caller then pushes frames,
 * using the padding count to see how much of the buffer is free. One mutex guards the client, the
 * ready flag, the block size and the play state, so calls from several threads run one after
 * another. Create has to come first, and writing or setting the volume also needs a successful
 * Init.
 */
#include "media/core/renderer/low_level/audio/windows/RkAudioRenderWasapi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "media/core/renderer/low_level/audio/windows/RkAudioRenderCodes.h"
#include "media/core/renderer/low_level/audio/windows/RkAudioRenderCommon.h"
#include "media/core/renderer/manager/RkRendererType.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace pa = platform::audio;

namespace {

constexpr const char* kTag = "RkAudioRenderWasapi";

// Failure codes are negative as int32_t, while %X expects an unsigned value: -2147467259 is logged
// as 0x80004005.
unsigned hex(int32_t hr) { return static_cast<unsigned>(hr); }

// Used for elapsed times in the log; the steady clock does not jump when the system time is
// changed.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int32_t RkAudioRenderWasapi::GetType() { return RK_AUDIO_RENDERER_WASAPI; }

// The result is in units of 100 ns, rounded down: 480 frames at 48000 Hz give 100000, which is 10
// ms. The cast comes before the multiplication because 480 * 10000000 no longer fits in 32 bits. A
// rate of 0 yields 0 instead of a division by zero.
uint64_t RkAudioRenderWasapi::bufferDuration(uint32_t frames, uint32_t rate) {
  return rate == 0 ? 0 : static_cast<uint64_t>(frames) * 10000000u / rate;
}

// Resolves the id in three steps: as an endpoint id, as a friendly name, and finally as the
// default console endpoint, so an unknown id still gives sound. Null counts as an empty id.
int32_t RkAudioRenderWasapi::Create(const char16_t* deviceId) {
  const std::u16string id = deviceId ? std::u16string(deviceId) : std::u16string();
  std::unique_ptr<pa::MMDeviceEnumerator> enumerator;
  int32_t hr = pa::createDeviceEnumerator(&enumerator);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "Create IMMDeviceEnumerator failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CREATE_FAILED;
  }
  std::unique_ptr<pa::MMDevice> device;
  // An empty id leaves device null without a lookup or a warning and goes straight to the default
  // endpoint.
  if (!id.empty() && enumerator->GetDevice(id, &device) != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kTag, "GetDevice failed: %s", rkWideToUtf8(id).c_str());
    // The designated id may be a friendly name: look it up among the active
    // endpoints before falling back to the default one.
    std::vector<std::unique_ptr<pa::MMDevice>> devices;
    hr = enumerator->EnumAudioEndpoints(pa::eRender, pa::DEVICE_STATE_ACTIVE, &devices);
    // A failed enumeration is not fatal here, since the default endpoint is still tried below.
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "IMMDeviceEnumerator::EnumAudioEndpoints failed: 0x%.8X.", hex(hr));
    } else {
      for (auto& d : devices) {
        std::u16string name;
        // When two endpoints share a friendly name, the first one listed wins.
        if (d->GetFriendlyName(&name) == pa::S_OK && name == id) {
          device = std::move(d);
          break;
        }
      }
    }
    if (!device) RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kTag, "Get audio device %s failed", rkWideToUtf8(id).c_str());
  }
  if (!device) {
    hr = enumerator->GetDefaultAudioEndpoint(pa::eRender, pa::eConsole, &device);
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "GetDefaultAudioEndpoint failed: 0x%.8X.", hex(hr));
      return RK_ERROR_WASAPI_CREATE_FAILED;
    }
  }
  std::unique_ptr<pa::AudioClient> client;
  hr = device->ActivateAudioClient(&client);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "spDevice->Activate failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CREATE_FAILED;
  }
  // The lock is taken only to publish the client, so the device lookup above does not hold up
  // other calls.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_client = std::move(client);
  return 0;
}

// The format must not be null, as its rate is read before anything else. Calling this without a
// client fails with the same code as a rejected format.
int32_t RkAudioRenderWasapi::Init(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int64_t startMs = steadyMs();
  const uint64_t duration = bufferDuration(frames, format->samplesPerSec);
  bool ok = false;
  if (m_client) {
    // The duration is a request that the audio engine may round up, which is why the real size is
    // read back below. The period argument has to be 0 in shared mode.
    int32_t hr = m_client->Initialize(pa::AUDCLNT_SHAREMODE_SHARED, pa::AUDCLNT_STREAMFLAGS_NOPERSIST,
                                      static_cast<int64_t>(duration), 0, format, nullptr);
    uint32_t size = 0;
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "pAudioClient->Initialize failed: 0x%.8X.", hex(hr));
    } else if ((hr = m_client->GetBufferSize(&size)) != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "spAudioClient->GetBufferSize failed: 0x%.8X.", hex(hr));
    } else {
      m_bufferFrames = size;
      ok = true;
    }
    if (!ok) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "InitAudioClient failed");
  }
  if (!ok) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "Init audio client failed: %d ", 0);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "Initialize audio client elapsed %lld ms",
              static_cast<long long>(steadyMs() - startMs));
  if (bufferFrames) *bufferFrames = m_bufferFrames;
  m_blockAlign = format->blockAlign;
  m_format = std::make_shared<WAVEFORMATEX>(*format);
  if (!ok) return RK_ERROR_WASAPI_CREATE_FAILED;
  // Set only after the client has accepted the format; WriteFrames and SetVolume refuse to work
  // until then.
  m_clientReady = true;
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

// Padding is the number of frames queued but not yet played. With a buffer of 1056 frames and a
// padding of 576, 480 more frames can be written.
int32_t RkAudioRenderWasapi::GetPaddingFrameCount(uint32_t* frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  const int32_t hr = m_client->GetCurrentPadding(frames);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "GetCurrentPadding failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  return 0;
}

// The caller must offer no more frames than are free, or GetBuffer fails and nothing is written.
// The data must hold frames times the block size: 480 frames of 4 bytes need 1920 bytes.
int32_t RkAudioRenderWasapi::WriteFrames(const uint8_t* data, uint32_t frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client || !m_clientReady) return RK_ERROR_WASAPI_CALL_FAILED;
  uint8_t* out = nullptr;
  int32_t hr = m_client->GetBuffer(frames, &out);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "GetBuffer failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  memcpy(out, data, static_cast<size_t>(frames) * m_blockAlign);
  // Hands the frames to the engine and closes the GetBuffer call; the next GetBuffer would fail
  // without it. Flags of 0 mean that the data is played as written.
  hr = m_client->ReleaseBuffer(frames, 0);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "ReleaseBuffer failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  return 0;
}

int32_t RkAudioRenderWasapi::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  const int64_t startMs = steadyMs();
  const int32_t hr = m_client->Start();
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "Start failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  m_state = RK_AUDIO_SYSTEM_PLAYING;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "Start audio client elapsed %lld ms", static_cast<long long>(steadyMs() - startMs));
  return 0;
}

// Frames already queued stay in the buffer and play on after the next Start; use Reset to discard
// them.
int32_t RkAudioRenderWasapi::Pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  const int32_t hr = m_client->Stop();
  // S_FALSE means that the client was already stopped, so pausing twice succeeds.
  if (hr != pa::S_OK && hr != pa::S_FALSE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "audio_client_->Stop failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

int32_t RkAudioRenderWasapi::SetVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client || !m_clientReady) return RK_ERROR_WASAPI_NO_STREAM_VOLUME;
  uint32_t count = 0;
  int32_t hr = m_client->GetChannelCount(&count);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "GetChannelCount failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  // Maps 0 to 100 onto 0.0 to 1.0: 50 becomes 0.5, and 150 is limited to 1.0.
  const float level = std::clamp(volume, 0.0f, 100.0f) / 100.0f;
  // SetAllVolumes wants one entry per channel of the stream, so the single level is repeated count
  // times.
  std::vector<float> levels(count, level);
  hr = m_client->SetAllVolumes(count, levels.data());
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "SetAllVolumes failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  return 0;
}

// Discards the queued frames and leaves the stream stopped, so the caller has to call Start again.
// In a state other than playing or stopped it does nothing and reports success.
int32_t RkAudioRenderWasapi::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  if (m_state != RK_AUDIO_SYSTEM_PLAYING && m_state != RK_AUDIO_SYSTEM_STOPPED) return 0;
  int32_t hr;
  // WASAPI refuses to reset a running stream, so it is stopped first.
  if (m_state == RK_AUDIO_SYSTEM_PLAYING) {
    hr = m_client->Stop();
    if (hr != pa::S_OK && hr != pa::S_FALSE) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "Stop failed: 0x%.8X.", hex(hr));
      return RK_ERROR_WASAPI_CALL_FAILED;
    }
    // Recorded before Reset is tried, so that the state is right even if Reset then fails.
    m_state = RK_AUDIO_SYSTEM_STOPPED;
  }
  hr = m_client->Reset();
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "Reset failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  uint32_t padding = 0;
  m_client->GetCurrentPadding(&padding);
  return 0;
}

// Can be called repeatedly or without a client. Playback is stopped before the client is released,
// and clearing the ready flag goes with it.
int32_t RkAudioRenderWasapi::Destroy() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_client) m_client->Stop();
  m_client.reset();
  m_clientReady = false;
  m_format.reset();
  return 0;
}

int32_t RkAudioRenderWasapi::GetState() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

// Returns 0 only for an exact match. If the engine merely offers a similar format (S_FALSE), the
// result is the general error, which the caller can tell apart from an outright refusal.
int32_t RkAudioRenderWasapi::IsAudioParamsSupported(const WAVEFORMATEX* format) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WAVEOUT_NOT_INITIALIZED;
  const int64_t startMs = steadyMs();
  std::unique_ptr<WAVEFORMATEX> closest;
  const int32_t hr = m_client->IsFormatSupported(pa::AUDCLNT_SHAREMODE_SHARED, format, &closest);
  if (hr != pa::S_OK && hr != pa::S_FALSE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "IsFormatSupported failed: 0x%.8X.", hex(hr));
    return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "Check format elapsed %lld ms", static_cast<long long>(steadyMs() - startMs));
  return hr == pa::S_OK ? 0 : RK_ERROR_GENERAL_FAILED;
}

// Probes the default format and returns it when it is accepted as it is. If the engine suggests a
// closer one instead, that suggestion is returned; the output is left untouched on error.
int32_t RkAudioRenderWasapi::GetPreferredSupportedAudioParams(WAVEFORMATEX* format) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WAVEOUT_NOT_INITIALIZED;
  WAVEFORMATEX def;
  GetDefaultFormat(&def);
  std::unique_ptr<WAVEFORMATEX> closest;
  const int32_t hr = m_client->IsFormatSupported(pa::AUDCLNT_SHAREMODE_SHARED, &def, &closest);
  if (hr != pa::S_OK && hr != pa::S_FALSE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "IsFormatSupported failed: 0x%.8X.", hex(hr));
    return RK_ERROR_GENERAL_FAILED;
  }
  *format = (hr == pa::S_FALSE && closest) ? *closest : def;
  return 0;
}
