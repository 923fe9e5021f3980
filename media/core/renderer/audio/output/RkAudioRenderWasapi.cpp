/*
 * Plays PCM through a shared-mode WASAPI client. Create finds an endpoint and activates the
 * client, the format queries can then be asked, and Init fixes the format and buffer size. After
 * that the caller reads the padding, writes what fits and uses Start and Pause; the queue itself
 * lives in the client, so no positions are kept here. Each call on the client is made under
 * m_mutex, and m_clientReady separates a client that merely exists from one that Init has
 * prepared.
 */
#include "media/core/renderer/audio/output/RkAudioRenderWasapi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace pa = platform::audio;

namespace {

constexpr const char* kAudioRenderWasapiTag = "RkAudioRenderWasapi";

unsigned audioRenderWasapiHex(int32_t hr) { return static_cast<unsigned>(hr); }

int64_t audioRenderWasapiSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int32_t RkAudioRenderWasapi::GetType() { return RK_AUDIO_RENDERER_WASAPI; }

// Length of `frames` in the 100-nanosecond units WASAPI uses: 480 frames at 48000 Hz give 480 *
// 10000000 / 48000 = 100000, which is 10 ms. The cast matters, as that product of 4.8 billion no
// longer fits in 32 bits. The division rounds down, and a rate of 0 gives 0 instead of dividing by
// it.
uint64_t RkAudioRenderWasapi::bufferDuration(uint32_t frames, uint32_t rate) {
  return rate == 0 ? 0 : static_cast<uint64_t>(frames) * 10000000u / rate;
}

// Accepts an endpoint id, a friendly name or nothing, and ends at the default console endpoint if
// the first two lead nowhere. An unknown device therefore shows up as a warning in the log and not
// as an error to the caller.
int32_t RkAudioRenderWasapi::Create(const char16_t* deviceId) {
  const std::u16string id = deviceId ? std::u16string(deviceId) : std::u16string();
  std::unique_ptr<pa::MMDeviceEnumerator> enumerator;
  int32_t hr = pa::createDeviceEnumerator(&enumerator);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "Create IMMDeviceEnumerator failed: 0x%.8X.",
                audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CREATE_FAILED;
  }
  std::unique_ptr<pa::MMDevice> device;
  // An empty id short-circuits past both lookups and goes straight to the default endpoint.
  if (!id.empty() && enumerator->GetDevice(id, &device) != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderWasapiTag, "GetDevice failed: %s", rkWideToUtf8(id).c_str());
    // The designated id may be a friendly name: look it up among the active
    // endpoints before falling back to the default one.
    std::vector<std::unique_ptr<pa::MMDevice>> devices;
    hr = enumerator->EnumAudioEndpoints(pa::eRender, pa::DEVICE_STATE_ACTIVE, &devices);
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "IMMDeviceEnumerator::EnumAudioEndpoints failed: 0x%.8X.",
                  audioRenderWasapiHex(hr));
    } else {
      for (auto& d : devices) {
        std::u16string name;
        // The name must match exactly, and if several endpoints share it the first in the list
        // wins.
        if (d->GetFriendlyName(&name) == pa::S_OK && name == id) {
          device = std::move(d);
          break;
        }
      }
    }
    if (!device) RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderWasapiTag, "Get audio device %s failed",
                             rkWideToUtf8(id).c_str());
  }
  if (!device) {
    hr = enumerator->GetDefaultAudioEndpoint(pa::eRender, pa::eConsole, &device);
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "GetDefaultAudioEndpoint failed: 0x%.8X.",
                  audioRenderWasapiHex(hr));
      return RK_ERROR_WASAPI_CREATE_FAILED;
    }
  }
  std::unique_ptr<pa::AudioClient> client;
  hr = device->ActivateAudioClient(&client);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "spDevice->Activate failed: 0x%.8X.",
                audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CREATE_FAILED;
  }
  // Everything slow has been done on locals, so the lock covers just the handover of the client.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_client = std::move(client);
  return 0;
}

// Initialises the client for `format` and reports the buffer length. The format and its block size
// are stored even on failure, but the ready flag and the stopped state are set on success alone.
// `format` must not be null, `bufferFrames` may be.
int32_t RkAudioRenderWasapi::Init(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int64_t startMs = audioRenderWasapiSteadyMs();
  const uint64_t duration = bufferDuration(frames, format->samplesPerSec);
  bool ok = false;
  if (m_client) {
    // Shared mode requires a periodicity of 0. NOPERSIST keeps volume and mute changes of this
    // session from being remembered by the system.
    int32_t hr = m_client->Initialize(pa::AUDCLNT_SHAREMODE_SHARED, pa::AUDCLNT_STREAMFLAGS_NOPERSIST,
                                      static_cast<int64_t>(duration), 0, format, nullptr);
    uint32_t size = 0;
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "pAudioClient->Initialize failed: 0x%.8X.",
                  audioRenderWasapiHex(hr));
    } else if ((hr = m_client->GetBufferSize(&size)) != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "spAudioClient->GetBufferSize failed: 0x%.8X.",
                  audioRenderWasapiHex(hr));
    } else {
      // The size the client really allocated, which may be larger than the requested duration.
      // Callers must work with this figure.
      m_bufferFrames = size;
      ok = true;
    }
    if (!ok) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWasapiTag, "InitAudioClient failed");
  }
  if (!ok) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "Init audio client failed: %d ", 0);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWasapiTag, "Initialize audio client elapsed %lld ms",
              static_cast<long long>(audioRenderWasapiSteadyMs() - startMs));
  if (bufferFrames) *bufferFrames = m_bufferFrames;
  m_blockAlign = format->blockAlign;
  m_format = std::make_shared<WAVEFORMATEX>(*format);
  if (!ok) return RK_ERROR_WASAPI_CREATE_FAILED;
  m_clientReady = true;
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

// Frames queued and not yet played. Buffer length minus this is what WriteFrames can take: with
// 4800 frames and a padding of 4320, 480 are free.
int32_t RkAudioRenderWasapi::GetPaddingFrameCount(uint32_t* frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  const int32_t hr = m_client->GetCurrentPadding(frames);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "GetCurrentPadding failed: 0x%.8X.",
                audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  return 0;
}

// Copies one block into the client's buffer. `data` must hold frames times the block size given to
// Init. The request is all or nothing: if GetBuffer refuses the number of frames, nothing is
// written.
int32_t RkAudioRenderWasapi::WriteFrames(const uint8_t* data, uint32_t frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client || !m_clientReady) return RK_ERROR_WASAPI_CALL_FAILED;
  uint8_t* out = nullptr;
  int32_t hr = m_client->GetBuffer(frames, &out);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "GetBuffer failed: 0x%.8X.", audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  // Widened before multiplying, so that a large block does not overflow 32 bits.
  memcpy(out, data, static_cast<size_t>(frames) * m_blockAlign);
  // Completes the GetBuffer above and queues the frames; WASAPI expects the two in strict pairs,
  // and one lock over both keeps other writers out. Flags of 0 mean ordinary audio data.
  hr = m_client->ReleaseBuffer(frames, 0);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "ReleaseBuffer failed: 0x%.8X.", audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  return 0;
}

int32_t RkAudioRenderWasapi::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  const int64_t startMs = audioRenderWasapiSteadyMs();
  const int32_t hr = m_client->Start();
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "Start failed: 0x%.8X.", audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  m_state = RK_AUDIO_SYSTEM_PLAYING;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWasapiTag, "Start audio client elapsed %lld ms",
              static_cast<long long>(audioRenderWasapiSteadyMs() - startMs));
  return 0;
}

// Stopping a client does not flush it, so the frames already queued are played after the next
// Start.
int32_t RkAudioRenderWasapi::Pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  const int32_t hr = m_client->Stop();
  // S_FALSE means the stream was stopped already, which is as good as success here.
  if (hr != pa::S_OK && hr != pa::S_FALSE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "audio_client_->Stop failed: 0x%.8X.",
                audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

// Takes 0 to 100, clamped, and applies it as a linear factor of 0 to 1, with no decibel conversion
// as in the DirectSound back end. Needs a successful Init, because the volume belongs to the
// stream.
int32_t RkAudioRenderWasapi::SetVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client || !m_clientReady) return RK_ERROR_WASAPI_NO_STREAM_VOLUME;
  uint32_t count = 0;
  int32_t hr = m_client->GetChannelCount(&count);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "GetChannelCount failed: 0x%.8X.", audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  const float level = std::clamp(volume, 0.0f, 100.0f) / 100.0f;
  // SetAllVolumes wants one level per channel: a volume of 50 on a stereo stream becomes {0.5,
  // 0.5}.
  std::vector<float> levels(count, level);
  hr = m_client->SetAllVolumes(count, levels.data());
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "SetAllVolumes failed: 0x%.8X.", audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  return 0;
}

// Drops the queued frames and leaves the stream stopped, so Start is needed afterwards. A missing
// client is an error, but a state other than playing or stopped simply returns success.
int32_t RkAudioRenderWasapi::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WASAPI_CALL_FAILED;
  if (m_state != RK_AUDIO_SYSTEM_PLAYING && m_state != RK_AUDIO_SYSTEM_STOPPED) return 0;
  int32_t hr;
  // WASAPI refuses to reset a running stream, so it is stopped first. The state is updated right
  // away and stays correct even if the Reset below fails.
  if (m_state == RK_AUDIO_SYSTEM_PLAYING) {
    hr = m_client->Stop();
    if (hr != pa::S_OK && hr != pa::S_FALSE) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "Stop failed: 0x%.8X.", audioRenderWasapiHex(hr));
      return RK_ERROR_WASAPI_CALL_FAILED;
    }
    m_state = RK_AUDIO_SYSTEM_STOPPED;
  }
  hr = m_client->Reset();
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "Reset failed: 0x%.8X.", audioRenderWasapiHex(hr));
    return RK_ERROR_WASAPI_CALL_FAILED;
  }
  uint32_t padding = 0;
  m_client->GetCurrentPadding(&padding);
  return 0;
}

// The result of Stop is ignored, as the client is released either way. A second call finds no
// client and does no harm; Create and Init are needed before playing again.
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

// Gives three kinds of answer: 0 if the format is taken as it is, RK_ERROR_GENERAL_FAILED if the
// client could only suggest a similar one, and RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED if the query
// itself failed. The suggestion is discarded here. Needs Create but not Init.
int32_t RkAudioRenderWasapi::IsAudioParamsSupported(const WAVEFORMATEX* format) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WAVEOUT_NOT_INITIALIZED;
  const int64_t startMs = audioRenderWasapiSteadyMs();
  std::unique_ptr<WAVEFORMATEX> closest;
  const int32_t hr = m_client->IsFormatSupported(pa::AUDCLNT_SHAREMODE_SHARED, format, &closest);
  if (hr != pa::S_OK && hr != pa::S_FALSE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "IsFormatSupported failed: 0x%.8X.",
                audioRenderWasapiHex(hr));
    return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWasapiTag, "Check format elapsed %lld ms",
              static_cast<long long>(audioRenderWasapiSteadyMs() - startMs));
  return hr == pa::S_OK ? 0 : RK_ERROR_GENERAL_FAILED;
}

// Asks about the default format and returns it if accepted. On S_FALSE the client's closest match
// is returned instead, or the default if no match came with it. On an error `format` is left
// unchanged.
int32_t RkAudioRenderWasapi::GetPreferredSupportedAudioParams(WAVEFORMATEX* format) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_client) return RK_ERROR_WAVEOUT_NOT_INITIALIZED;
  WAVEFORMATEX def;
  GetDefaultFormat(&def);
  std::unique_ptr<WAVEFORMATEX> closest;
  const int32_t hr = m_client->IsFormatSupported(pa::AUDCLNT_SHAREMODE_SHARED, &def, &closest);
  if (hr != pa::S_OK && hr != pa::S_FALSE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWasapiTag, "IsFormatSupported failed: 0x%.8X.",
                audioRenderWasapiHex(hr));
    return RK_ERROR_GENERAL_FAILED;
  }
  *format = (hr == pa::S_FALSE && closest) ? *closest : def;
  return 0;
}
