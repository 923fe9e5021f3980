/*
 * Plays PCM through DirectSound by treating one looping secondary buffer as a ring. Create opens a
 * device, Init makes the buffer, and from then on the caller asks GetPaddingFrameCount how much is
 * still queued and tops it up with WriteFrames while Start and Pause run or halt the play cursor.
 * The byte offset of the next write is kept here, and its distance to the play cursor is the
 * padding. m_mutex guards the device, the buffers, the state and both cursors; the helpers
 * InternalInit, ResetLocked, CreateFormatJudgeHandle, DealWithDeviceLost and DealWithDeviceFailed
 * expect it to be held already.
 */
#include "media/core/renderer/audio/output/RkAudioRenderDsound.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/utils/RkCoreLog.h"

namespace pa = platform::audio;

namespace {

constexpr const char* kAudioRenderDsoundTag = "RkAudioRenderDsound";
// DirectSound ties buffer abilities to these creation flags: without CTRLVOLUME the SetVolume call
// fails, without CTRLFX the SetFX call in InternalInit does. GLOBALFOCUS keeps the sound audible
// when another application has the focus, and GETCURRENTPOSITION2 asks for the more accurate play
// cursor on which the padding depends.
constexpr uint32_t kBufferFlags = pa::DSBCAPS_LOCSOFTWARE | pa::DSBCAPS_CTRLVOLUME | pa::DSBCAPS_CTRLFX |
                                  pa::DSBCAPS_STICKYFOCUS | pa::DSBCAPS_GLOBALFOCUS | pa::DSBCAPS_GETCURRENTPOSITION2;

unsigned audioRenderDsoundHex(int32_t hr) { return static_cast<unsigned>(hr); }

// Steady clock, so that a change of the wall clock cannot distort the elapsed times in the log.
int64_t audioRenderDsoundSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RkAudioRenderDsound::RkAudioRenderDsound() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Constructor."); }

RkAudioRenderDsound::~RkAudioRenderDsound() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Destructor.");
  // Both buffers go before the DirectSound8 object that created them; Destroy keeps the same
  // order.
  m_formatJudge.reset();
  m_buffer.reset();
  m_dsound.reset();
}

int32_t RkAudioRenderDsound::GetType() { return RK_AUDIO_RENDERER_DSOUND; }

// Turns a linear amplitude into hundredths of a decibel: 20 * log10(v / 100) dB, times 100. A
// volume of 50 gives 2000 * log10(0.5) = -602.06, cut to -602; 10 gives -2000. Zero and negative
// values have no usable logarithm and map to DSBVOLUME_MIN; the negated comparison sends NaN there
// too.
int32_t RkAudioRenderDsound::volumeToHundredthsDb(float v) {
  if (!(v > 0.0f)) return pa::DSBVOLUME_MIN;
  if (v >= 100.0f) return pa::DSBVOLUME_MAX;
  return static_cast<int32_t>(2000.0 * std::log10(static_cast<double>(v) / 100.0));
}

// Frames between the play cursor and the write offset, going forward round the ring. Both
// positions are in bytes and are divided down to frames first. With 1000 frames of 4 bytes, a
// write offset of 400 and a play cursor of 3600, this is (1000 + 100 - 900) % 1000 = 200. Adding
// bufferFrames before subtracting keeps the unsigned sum from wrapping below zero when the writer
// has already gone round. The result lies in 0 to bufferFrames - 1, and equal positions read as 0.
uint32_t RkAudioRenderDsound::paddingFrames(uint32_t bufferFrames, uint32_t writeOffset, uint32_t playCursor,
                                            uint32_t blockAlign) {
  if (bufferFrames == 0 || blockAlign == 0) return 0;
  return (bufferFrames + writeOffset / blockAlign - playCursor / blockAlign) % bufferFrames;
}

uint32_t RkAudioRenderDsound::writeOffset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writeOffset;
}

// Tries one device after another until one opens, so an id that is malformed or no longer present
// leads to another device and a log line, not to a failure. RK_ERROR_DSOUND_CREATE_FAILED comes
// back when every attempt has failed. Init must follow before anything can be played.
int32_t RkAudioRenderDsound::Create(const char16_t* deviceId) {
  const std::u16string id = deviceId ? std::u16string(deviceId) : std::u16string();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Create DirectSound: device_guid = %s",
              rkWideToUtf8(id).c_str());
  std::unique_ptr<pa::DirectSound8> ds;
  // A null or empty id skips this attempt. The else-if below makes sure that a GUID which did not
  // parse is not passed on to directSoundCreate8.
  if (!id.empty()) {
    std::string guid;
    int32_t hr = pa::clsidFromString(id, &guid);
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CLSIDFromString failed: hr = 0x%.8X.",
                  audioRenderDsoundHex(hr));
    } else if ((hr = pa::directSoundCreate8(&guid, &ds)) != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "::DirectSoundCreate8 failed: hr = 0x%.8X.",
                  audioRenderDsoundHex(hr));
    }
  }
  // Reached without an id as well as after a failed one; from here on the caller's choice plays no
  // part.
  if (!ds) {
    std::string guid;
    pa::clsidFromString(u"{00000000-0000-0000-0000-000000000000}", &guid);
    const int32_t hr = pa::directSoundCreate8(&guid, &ds);
    if (hr != pa::S_OK) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag,
                                    "::DirectSoundCreate8 failed: hr = 0x%.8X.", audioRenderDsoundHex(hr));
  }
  // Last resorts, in order: the default playback device, the default voice device, and finally an
  // object built by hand and initialised for default playback. Each runs only if the one before it
  // failed.
  if (!ds) {
    const std::string playback = pa::DSDEVID_DefaultPlayback;
    const std::string voice = pa::DSDEVID_DefaultVoicePlayback;
    int32_t hr = pa::directSoundCreate8(&playback, &ds);
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag,
                  "DirectSoundCreate8 DSDEVID_DefaultPlayback failed: hr = 0x%.8X.",
                  audioRenderDsoundHex(hr));
      if (pa::directSoundCreate8(&voice, &ds) != pa::S_OK) {
        auto instance = std::make_unique<pa::DirectSound8>();
        hr = instance->Initialize(&playback);
        if (hr == pa::S_OK) {
          ds = std::move(instance);
        } else {
          RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "dsound8->Initialize failed: hr = 0x%.8X.",
                      audioRenderDsoundHex(hr));
        }
      }
    }
  }
  if (!ds) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Create DirectSound failed: return %d",
                RK_ERROR_DSOUND_CREATE_FAILED);
    return RK_ERROR_DSOUND_CREATE_FAILED;
  }
  // Priority level is what lets an application set the format of the primary buffer, which the
  // format checks below do. A failure is only logged, since a secondary buffer can still be tried.
  const int32_t hr = ds->SetCooperativeLevel(1, pa::DSSCL_PRIORITY);
  if (hr != pa::S_OK) RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderDsoundTag,
                                  "SetCooperativeLevel failed: hr = 0x%.8X.", audioRenderDsoundHex(hr));
  // The device was opened into a local, so the lock is held just for handing it over and other
  // calls do not wait for the slow part.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dsound = std::move(ds);
  return 0;
}

// Locks and forwards. The work sits in InternalInit because DealWithDeviceFailed needs it while
// already holding m_mutex, and locking a std::mutex twice on one thread is not allowed.
int32_t RkAudioRenderDsound::Init(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return InternalInit(format, frames, bufferFrames);
}

// Builds the secondary buffer and leaves the system stopped. The new buffer replaces m_buffer only
// after it has been created and rewound. `format` must not be null, `bufferFrames` may be.
int32_t RkAudioRenderDsound::InternalInit(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Init: frames = %d", static_cast<int>(frames));
  const int64_t startMs = audioRenderDsoundSteadyMs();
  // Low-rate formats of up to 16 bits get twice the requested length: 480 frames of 16-bit stereo
  // at 16000 Hz become 960 frames, or 3840 bytes. The real length goes out through `bufferFrames`,
  // and callers have to compute free space from that and not from their request.
  if (format->bitsPerSample <= 16 && format->samplesPerSec < 32000) frames *= 2;
  m_format = *format;
  pa::DsBufferDesc desc;
  desc.flags = kBufferFlags;
  desc.bufferBytes = frames * format->blockAlign;
  desc.format = &m_format;
  if (!m_dsound) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CreateSoundBuffer failed: 0x%.8X.", 0u);
    return RK_ERROR_DSOUND_CREATE_FAILED;
  }
  std::unique_ptr<pa::DirectSoundBuffer> buffer;
  int32_t hr = m_dsound->CreateSoundBuffer(desc, &buffer);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CreateSoundBuffer failed: 0x%.8X.",
                audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CREATE_FAILED;
  }
  m_bufferFrames = frames;
  if (bufferFrames) *bufferFrames = frames;
  hr = buffer->SetCurrentPosition(0);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "SetCurrentPosition(0) failed: 0x%.8X.",
                audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CREATE_FAILED;
  }
  m_buffer = std::move(buffer);
  m_blockAlign = m_format.blockAlign;
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  // Effects are optional: if this fails the buffer is still used and Init succeeds.
  hr = m_buffer->SetFX(1);
  if (hr != pa::S_OK) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "SetFX failed! 0x%.8X",
                                  audioRenderDsoundHex(hr));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Init elapsed %lld ms",
              static_cast<long long>(audioRenderDsoundSteadyMs() - startMs));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Init, buffer frames = %d, buffer_frame_size = %d",
              static_cast<int>(frames),
              static_cast<int>(frames * m_blockAlign));
  return 0;
}

// Reports how many frames are queued but not yet played, and also serves as the health check of
// the running buffer: it restores a lost one, rebuilds a failing one and restarts one that has
// stopped by itself.
int32_t RkAudioRenderDsound::GetPaddingFrameCount(uint32_t* frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != RK_AUDIO_SYSTEM_PLAYING && m_state != RK_AUDIO_SYSTEM_STOPPED) return RK_ERROR_DSOUND_NOT_INITIALIZED;
  if (!m_buffer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "GetPaddingFrameCount failed: 0x%.8X.", 0u);
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  uint32_t play = 0, write = 0;
  int32_t hr = m_buffer->GetCurrentPosition(&play, &write);
  if (hr == pa::DSERR_BUFFERLOST) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderDsoundTag,
                "GetCurrentPosition failed, will restore buffer: (DSERR_BUFFERLOST).");
    const int32_t ret = DealWithDeviceLost();
    if (ret != 0) return ret;
    // Restoring brings back the buffer memory but not the audio in it, so writer and play cursor
    // both start again at 0 and the padding comes out as 0, which makes the caller refill.
    m_writeOffset = 0;
    m_buffer->SetCurrentPosition(0);
    play = 0;
  } else if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "GetCurrentPosition failed: 0x%.8X.",
                audioRenderDsoundHex(hr));
    return DealWithDeviceFailed();
  }
  // A cursor that has not moved since the last call may just mean two calls in quick succession,
  // so the buffer status is asked before restarting. After a restore `play` is 0; if the last
  // cursor was elsewhere, this test does not fire until a later call finds the cursor still at 0.
  if (play == m_lastPlayCursor && m_state == RK_AUDIO_SYSTEM_PLAYING) {
    uint32_t status = 0;
    m_buffer->GetStatus(&status);
    if (!(status & pa::DSBSTATUS_PLAYING)) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderDsoundTag, "Invalid dsound status: 0x%.8X", status);
      hr = m_buffer->Play(0, 0, pa::DSBPLAY_LOOPING);
      if (hr != pa::S_OK) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Try to replay failed: 0x%.8X",
                    audioRenderDsoundHex(hr));
        return DealWithDeviceFailed();
      }
    }
  }
  m_lastPlayCursor = play;
  *frames = paddingFrames(m_bufferFrames, m_writeOffset, play, m_blockAlign);
  return 0;
}

// Copies `frames` frames into the ring at the write offset. The length is checked against the
// whole buffer, not against the free part, so the caller must stay within buffer length minus
// padding or it overwrites audio not yet heard. After Destroy the length is 0 and any write fails
// as RK_ERROR_DSOUND_INVALID_WRITE.
int32_t RkAudioRenderDsound::WriteFrames(const uint8_t* data, uint32_t frames) {
  if (!data || frames == 0) return RK_ERROR_DSOUND_INVALID_WRITE;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (frames > m_bufferFrames) return RK_ERROR_DSOUND_INVALID_WRITE;
  if (m_state != RK_AUDIO_SYSTEM_PLAYING && m_state != RK_AUDIO_SYSTEM_STOPPED) return RK_ERROR_DSOUND_NOT_INITIALIZED;
  if (!m_buffer) return RK_ERROR_DSOUND_CALL_FAILED;
  const uint32_t bytes = frames * m_blockAlign;
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // Lock returns two regions when the range runs past the end of the ring: p1 up to the end, p2
  // from the start. p2 stays null when the range fits in one piece.
  int32_t hr = m_buffer->Lock(m_writeOffset, bytes, &p1, &n1, &p2, &n2, 0);
  if (hr == pa::DSERR_BUFFERLOST) {
    const int32_t ret = DealWithDeviceLost();
    if (ret != 0) return ret;
    // One retry after a successful restore; a second loss falls into the general failure below.
    hr = m_buffer->Lock(m_writeOffset, bytes, &p1, &n1, &p2, &n2, 0);
  }
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Lock failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  memcpy(p1, data, n1);
  if (p2 && n2) memcpy(p2, data + n1, n2);
  hr = m_buffer->Unlock(p1, n1, p2, n2);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Unlock failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  // After a wrap the next write begins right behind the second region. In a 4000-byte ring, 800
  // bytes at offset 3600 split into 400 and 400, so the offset becomes 400. A write of 400 bytes
  // there ends exactly at the edge without a second region, and the modulo turns 4000 into 0.
  m_writeOffset = (p2 && n2) ? n2 : (m_writeOffset + n1) % (m_bufferFrames * m_blockAlign);
  return 0;
}

// Looping play keeps the cursor running round the ring even when nothing new is written, so the
// caller has to keep ahead of it or old audio is heard again.
int32_t RkAudioRenderDsound::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_buffer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Start failed");
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  const int64_t startMs = audioRenderDsoundSteadyMs();
  const int32_t hr = m_buffer->Play(0, 0, pa::DSBPLAY_LOOPING);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Play failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  m_state = RK_AUDIO_SYSTEM_PLAYING;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Start DirectSound elapsed %lld ms",
              static_cast<long long>(audioRenderDsoundSteadyMs() - startMs));
  return 0;
}

// Stops the cursor but keeps it and the write offset where they are, so that Start goes on with
// the queued audio. If Stop fails the buffer is rebuilt, which also ends in the stopped state but
// drops what was queued.
int32_t RkAudioRenderDsound::Pause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Pause(): ");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_buffer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Pause failed");
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  const int32_t hr = m_buffer->Stop();
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Stop() failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return DealWithDeviceFailed();
  }
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

// Takes the back ends' 0 to 100 scale. The buffer carries the volume, so this fails before Init.
int32_t RkAudioRenderDsound::SetVolume(float volume) {
  const int32_t db = volumeToHundredthsDb(volume);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "set volume: %d", db);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_buffer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "SetVolume failed");
    return RK_ERROR_DSOUND_NO_VOLUME_OR_JUDGE;
  }
  const int32_t hr = m_buffer->SetVolume(db);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "SetVolume() failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  return 0;
}

// Rewinds play cursor and write offset together, which makes the padding 0 and abandons queued
// audio. The buffer is stopped first if it was playing, and Start is needed afterwards. The caller
// holds m_mutex.
int32_t RkAudioRenderDsound::ResetLocked() {
  if (!m_buffer) return RK_ERROR_DSOUND_CALL_FAILED;
  int32_t hr;
  if (m_state == RK_AUDIO_SYSTEM_PLAYING && (hr = m_buffer->Stop()) != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Stop failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  if ((hr = m_buffer->SetCurrentPosition(0)) != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "SetCurrentPosition failed: 0x%.8X.",
                audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_CALL_FAILED;
  }
  m_writeOffset = 0;
  m_lastPlayCursor = 0;
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

int32_t RkAudioRenderDsound::Reset() {
  // GetState takes m_mutex itself, so this line has to stay above the lock_guard; below it the
  // thread would deadlock.
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Reset(): state = %d", GetState());
  std::lock_guard<std::mutex> lock(m_mutex);
  // In any other state, such as after Destroy, there is nothing to rewind and that counts as
  // success.
  if (m_state != RK_AUDIO_SYSTEM_PLAYING && m_state != RK_AUDIO_SYSTEM_STOPPED) return 0;
  return ResetLocked();
}

int32_t RkAudioRenderDsound::Destroy() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Destroy(): ");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_buffer) {
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
  }
  m_formatJudge.reset();
  m_buffer.reset();
  m_dsound.reset();
  m_bufferFrames = 0;
  m_blockAlign = 0;
  m_state = RK_AUDIO_SYSTEM_UNINITIALIZED;
  return 0;
}

int32_t RkAudioRenderDsound::GetState() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

// Makes a primary buffer that is used for nothing but trying formats. DirectSound wants no format
// in the description of a primary buffer, hence none is set. Needs Create first and returns a
// platform HRESULT, which the callers turn into their own error code.
int32_t RkAudioRenderDsound::CreateFormatJudgeHandle() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "CreateFormatJudgeHandle");
  if (!m_dsound) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CreateSoundBuffer failed: hr 0x%.8X.", 0u);
    return pa::E_FAIL;
  }
  pa::DsBufferDesc desc;
  desc.flags = pa::DSBCAPS_PRIMARYBUFFER;
  const int32_t hr = m_dsound->CreateSoundBuffer(desc, &m_formatJudge);
  if (hr != pa::S_OK) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CreateSoundBuffer failed: hr 0x%.8X.",
                                  audioRenderDsoundHex(hr));
  return hr;
}

// Tests a format by setting it on the primary buffer, which is created on first use and kept until
// Destroy. Works between Create and Init, as no secondary buffer is involved.
int32_t RkAudioRenderDsound::IsAudioParamsSupported(const WAVEFORMATEX* format) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Check format supported");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_formatJudge) {
    const int32_t hr = CreateFormatJudgeHandle();
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CreateFormatJudgeHandle failed: hr 0x%.8X.",
                  audioRenderDsoundHex(hr));
      return RK_ERROR_DSOUND_NO_VOLUME_OR_JUDGE;
    }
  }
  const int32_t hr = m_formatJudge->SetFormat(format);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "The specified format is not suportted .%.8X.",
                audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_FORMAT_NOT_SUPPORTED;
  }
  return 0;
}

// Offers the default format if the primary buffer accepts it, otherwise the format that buffer has
// at the moment. In the second case `format` is blanked first, so it holds no caller data if
// GetFormat then fails.
int32_t RkAudioRenderDsound::GetPreferredSupportedAudioParams(WAVEFORMATEX* format) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Check format supported");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_formatJudge) {
    const int32_t hr = CreateFormatJudgeHandle();
    if (hr != pa::S_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "CreateFormatJudgeHandle failed: hr 0x%.8X.",
                  audioRenderDsoundHex(hr));
      return RK_ERROR_DSOUND_NO_VOLUME_OR_JUDGE;
    }
  }
  WAVEFORMATEX def;
  GetDefaultFormat(&def);
  if (m_formatJudge->SetFormat(&def) == pa::S_OK) {
    *format = def;
    return 0;
  }
  *format = WAVEFORMATEX();
  uint32_t size = 0;
  int32_t hr = m_formatJudge->GetFormat(nullptr, 0, &size);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "GetFormat failed: hr = 0x%.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_FORMAT_NOT_SUPPORTED;
  }
  hr = m_formatJudge->GetFormat(format, size < 18 ? 18 : size, nullptr);
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "GetFormat failed: hr = %.8X.", audioRenderDsoundHex(hr));
    return RK_ERROR_DSOUND_FORMAT_NOT_SUPPORTED;
  }
  return 0;
}

// Asks DirectSound to give a lost buffer its memory back. A separate code for "still lost" lets
// the caller tell a passing condition from a real failure. Contents and positions are left to the
// caller, which holds m_mutex.
int32_t RkAudioRenderDsound::DealWithDeviceLost() {
  const int32_t hr = m_buffer ? m_buffer->Restore() : pa::E_FAIL;
  if (hr != pa::S_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Restore failed: 0x%.8X.", audioRenderDsoundHex(hr));
    return hr == pa::DSERR_BUFFERLOST ? RK_ERROR_DSOUND_BUFFER_STILL_LOST : RK_ERROR_DSOUND_CALL_FAILED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "Restore buffer succeeded.");
  return 0;
}

// Replaces a failing buffer with a new one in the same format. On success the system is stopped,
// even if it was playing, so Start must be called again. The caller holds m_mutex.
int32_t RkAudioRenderDsound::DealWithDeviceFailed() {
  // A copy, because InternalInit assigns to m_format through the pointer it is given.
  const WAVEFORMATEX format = m_format;
  const int32_t ret = InternalInit(&format, m_bufferFrames, nullptr);
  if (ret != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderDsoundTag, "Recreate sound buffer failed: qr = %d", ret);
    return ret;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderDsoundTag, "RecreateBuffer succeeded.");
  // InternalInit does not touch the write offset or the last play cursor; they still describe the
  // old buffer until this call zeroes them.
  return ResetLocked();
}
