/*
 * Plays PCM through waveOut from a byte ring. WriteFrames copies audio in and posts a message; the
 * wave thread started by Init hands stretches of the ring to the device, and a completion message
 * frees its bytes and triggers the next stretch. The offsets, byte counts, state and header pool
 * are shared under one recursive mutex, and a ring byte is free, in flight or pending. Create
 * picks the device and Init opens it before Start can succeed. Shutdown resets the device, joins
 * the thread with the mutex released, and closes the handle last.
 */
#include "media/core/renderer/audio/output/RkAudioRenderWaveout.h"

#include <algorithm>
#include <cstring>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/utils/RkCoreLog.h"
#include "platform/threadmsg/ThreadMessageQueue.h"

namespace pa = platform::audio;
namespace tmsg = platform::threadmsg;

namespace {

constexpr const char* kAudioRenderWaveoutTag = "RkAudioRenderWaveout";
constexpr uint32_t kMsgStart = tmsg::WM_USER + 1;
constexpr uint32_t kMsgData = tmsg::WM_USER + 2;
// With 50-ms chunks, three headers keep at most about 150 ms in the device's hands.
constexpr int kHeaderCount = 3;

}  // namespace

RkAudioRenderWaveout::RkAudioRenderWaveout() = default;

// Order matters: the reset makes the device give its headers back, the thread that owns them is
// then joined, and the handle closes last because OnWaveDone still unprepares headers with it.
// After Destroy the handle is null and just the harmless StopThread remains.
RkAudioRenderWaveout::~RkAudioRenderWaveout() {
  if (m_handle) pa::waveOutReset(m_handle);
  StopThread([] {});
  if (m_handle) pa::waveOutClose(m_handle);
}

int32_t RkAudioRenderWaveout::GetType() { return RK_AUDIO_RENDERER_WAVEOUT; }

// The fraction is dropped before scaling, so 0.9 gives silence. A volume of 50 becomes 50 * 65535
// / 100 = 32767, or 0x7FFF, repeated in the low and high halves for the two channels.
uint32_t RkAudioRenderWaveout::volumeWord(float volume) {
  const float v = std::clamp(volume, 0.0f, 100.0f);
  const uint32_t level = static_cast<uint32_t>(v) * 0xFFFFu / 100u;
  return level | (level << 16);
}

// Matches deviceId against the product names of the devices. A null, empty or unmatched id selects
// WAVE_MAPPER, and the choice is stored even when the call reports that there is no device.
int32_t RkAudioRenderWaveout::Create(const char16_t* deviceId) {
  const std::u16string id = deviceId ? std::u16string(deviceId) : std::u16string();
  const uint32_t count = pa::waveOutGetNumDevs();
  uint32_t device = pa::WAVE_MAPPER;
  if (!id.empty()) {
    for (uint32_t i = 0; i < count; ++i) {
      pa::WaveOutCaps caps;
      if (pa::waveOutGetDevCaps(i, &caps) != pa::MMSYSERR_NOERROR) continue;
      if (caps.productName == id) {
        device = i;
        break;
      }
    }
  }
  int32_t result = 0;
  if (count == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWaveoutTag, "waveOut failed: no available device!");
    result = RK_ERROR_WAVEOUT_NO_DEVICE;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWaveoutTag, "Create Waveout: device_guid: %s devcie id: %d",
              rkWideToUtf8(id).c_str(),
              static_cast<int>(device));
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_device = device;
  return result;
}

// Can differ from what Create chose, since the format checks may switch to WAVE_MAPPER.
uint32_t RkAudioRenderWaveout::device() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_device;
}

// WAVE_FORMAT_QUERY asks about the format without opening the device, hence the null handle. The
// raw result goes to mmresult, if given, so that callers can tell a bad format from a device
// failure.
int32_t RkAudioRenderWaveout::TryDeviceWithFormat(uint32_t device, const WAVEFORMATEX* format, uint32_t* mmresult) {
  const uint32_t r = pa::waveOutOpen(nullptr, device, format, 0, 0, pa::WAVE_FORMAT_QUERY);
  if (mmresult) *mmresult = r;
  if (r != pa::MMSYSERR_NOERROR) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "waveOutOpen id = %d failed: %d", static_cast<int>(device),
                static_cast<int>(r));
    return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWaveoutTag, "waveOutOpen id = %d succeeded.", static_cast<int>(device));
  return 0;
}

int32_t RkAudioRenderWaveout::IsAudioParamsSupported(const WAVEFORMATEX* format) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  uint32_t r = 0;
  if (TryDeviceWithFormat(m_device, format, &r) == 0) return 0;
  // A bad format is a final answer from the device; other failures are retried on the mapper. If
  // that works, m_device changes for good, so Init opens the device that accepted the format.
  if (r != pa::WAVERR_BADFORMAT && m_device != pa::WAVE_MAPPER) {
    if (TryDeviceWithFormat(pa::WAVE_MAPPER, format, nullptr) == 0) {
      m_device = pa::WAVE_MAPPER;
      return 0;
    }
  }
  return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
}

// Tries the default format on the chosen device, then on the mapper, and last with the channel
// count the device reports. The caller's format is written on success alone.
int32_t RkAudioRenderWaveout::GetPreferredSupportedAudioParams(WAVEFORMATEX* format) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  WAVEFORMATEX def;
  GetDefaultFormat(&def);
  uint32_t r = 0;
  if (TryDeviceWithFormat(m_device, &def, &r) == 0) {
    *format = def;
    return 0;
  }
  if (r != pa::WAVERR_BADFORMAT && m_device != pa::WAVE_MAPPER) {
    if (TryDeviceWithFormat(pa::WAVE_MAPPER, &def, &r) == 0) {
      m_device = pa::WAVE_MAPPER;
      *format = def;
      return 0;
    }
    if (r != pa::WAVERR_BADFORMAT) return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
  }
  pa::WaveOutCaps caps;
  const uint32_t c = pa::waveOutGetDevCaps(m_device, &caps);
  if (c != pa::MMSYSERR_NOERROR) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "waveOutGetDevCaps faid =  %d failed: %d",
                static_cast<int>(m_device),
                static_cast<int>(c));
    return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
  }
  def.channels = caps.channels;
  if (TryDeviceWithFormat(m_device, &def, nullptr) != 0) return RK_ERROR_WAVEOUT_FORMAT_NOT_SUPPORTED;
  *format = def;
  return 0;
}

// Holds the mutex while starting the thread, so DoThreadLoop cannot read m_threadId or touch the
// ring until setup is done. The thread id must exist before waveOutOpen, which takes it as the
// target of the completion messages.
int32_t RkAudioRenderWaveout::Init(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) {
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  m_format = *format;
  m_threadId = tmsg::allocateThreadId();
  m_waveClockUser = pa::ClockUser();  // counted before the thread runs
  m_thread = RkThread(&RkAudioRenderWaveout::DoThreadLoop, this);
  if (!m_thread.joinable()) {
    tmsg::releaseThreadId(m_threadId);
    m_threadId = 0;
    m_waveClockUser.release();
    return RK_ERROR_WAVEOUT_NO_DEVICE;
  }
  uint32_t r = pa::waveOutOpen(&m_handle, m_device, &m_format, m_threadId, 0, pa::CALLBACK_THREAD);
  if (r != pa::MMSYSERR_NOERROR && m_device != pa::WAVE_MAPPER) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "waveOutOpen failed: device_id: %d failed: %d",
                static_cast<int>(m_device),
                static_cast<int>(r));
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderWaveoutTag, "Retry with WAVE_MAPPER...");
    r = pa::waveOutOpen(&m_handle, pa::WAVE_MAPPER, &m_format, m_threadId, 0, pa::CALLBACK_THREAD);
    if (r != pa::MMSYSERR_NOERROR)
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "waveOutOpen with WAVE_MAPPER failed: %d",
                  static_cast<int>(r));
  }
  if (r == pa::WAVERR_BADFORMAT) {
    const WAVEFORMATEX fallback = pa::makePcmFormat(m_format.samplesPerSec, 2, 16);
    r = pa::waveOutOpen(&m_handle, m_device, &fallback, m_threadId, 0, pa::CALLBACK_THREAD);
  }
  if (r != pa::MMSYSERR_NOERROR) {
    m_handle = nullptr;
    // The thread needs the mutex to get to its end, so joining it with the mutex held would
    // deadlock.
    lock.unlock();
    StopThread([] {});
    return RK_ERROR_WAVEOUT_NO_DEVICE;
  }
  // One second of 16-bit stereo at 48000 Hz is 48000 * 4 = 192000 bytes.
  m_ringSize = frames * m_format.blockAlign;
  if (bufferFrames) *bufferFrames = frames;
  m_ring = std::shared_ptr<uint8_t[]>(new uint8_t[m_ringSize ? m_ringSize : 1]());
  m_free = m_ringSize;
  m_writeOffset = m_readOffset = m_inFlight = 0;
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  // Whole frames are counted first, so a chunk cannot split one: 48000 * 50 / 1000 = 2400 frames,
  // times 4 bytes, is 9600.
  m_chunk = (m_format.samplesPerSec * 50 / 1000) * m_format.blockAlign;
  return 0;
}

// Runs until getMessage returns something other than 1, which the WM_QUIT from StopThread brings
// about. The mutex is taken per message and not held while waiting, so callers can write
// meanwhile.
void RkAudioRenderWaveout::DoThreadLoop() {
  pa::ClockUser clockUser(false);
  uint32_t threadId = 0;
  // The headers live as long as this thread; the pool lends them out.
  std::vector<pa::WaveHeader> headers(kHeaderCount);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    clockUser = std::move(m_waveClockUser);
    threadId = m_threadId;
    m_pool.clear();
    for (pa::WaveHeader& h : headers) m_pool.push_back(&h);
  }
  tmsg::Message msg;
  while (tmsg::getMessage(threadId, &msg) == 1) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (msg.message == pa::WOM_DONE) {
      OnWaveDone(reinterpret_cast<pa::WaveHeader*>(msg.lParam));
    } else if (msg.message == kMsgStart || msg.message == kMsgData) {
      DealWithWriteFrame();
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The pool points into the local headers vector, so it must be empty before that vector goes
    // away.
    m_pool.clear();
  }
  clockUser.release();
}

void RkAudioRenderWaveout::OnWaveDone(pa::WaveHeader* header) {
  if (!header) return;
  // Reset has already zeroed the counts for headers of an older generation. Subtracting such a
  // header's 9600 bytes from an m_inFlight of 0 would wrap around; it is merely unprepared and
  // pooled.
  if (header->user == m_generation) {
    m_inFlight -= header->bufferLength;
    m_free += header->bufferLength;
    m_readOffset = m_ringSize ? (m_readOffset + header->bufferLength) % m_ringSize : 0;
  }
  const uint32_t r = pa::waveOutUnprepareHeader(m_handle, header);
  if (r != pa::MMSYSERR_NOERROR)
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderWaveoutTag, "waveOutUnprepareHeader failed: %d ",
                static_cast<int>(r));
  // Pooled before the next submission, so a header is at hand even if the other two are out. It
  // leaves the pool again only if the submission succeeds.
  m_pool.push_back(header);
  if (m_state == RK_AUDIO_SYSTEM_PLAYING && pendingLocked() > 0 && !m_pool.empty()) {
    const int32_t ret = SubmitWaveBuffer(m_pool.back());
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "SubmitWaveBuffer failed: %d ", ret);
      m_playError = ret;
    } else {
      m_pool.pop_back();
    }
  }
}

// Fills the device with as many chunks as there are pooled headers and pending bytes. Data
// messages that arrive while stopped do nothing; the message from Start picks that data up later.
void RkAudioRenderWaveout::DealWithWriteFrame() {
  if (m_state != RK_AUDIO_SYSTEM_PLAYING) return;
  while (pendingLocked() > 0 && !m_pool.empty()) {
    const int32_t ret = SubmitWaveBuffer(m_pool.back());
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "SubmitWaveBuffer failed: %d ", ret);
      m_playError = ret;
      return;
    }
    m_pool.pop_back();
  }
}

int32_t RkAudioRenderWaveout::SubmitWaveBuffer(pa::WaveHeader* header) {
  if (m_ringSize == 0) return 0;
  const uint32_t next = (m_readOffset + m_inFlight) % m_ringSize;
  uint32_t run = 0;
  // A header needs contiguous memory, so a run stops at the ring's end. With a 192000-byte ring,
  // next at 187200 and the write offset at 4800, this chunk is 4800 bytes and the following one
  // starts at 0. Equal offsets with bytes pending mean a full ring, which also runs to the end.
  if (pendingLocked() > 0) run = next < m_writeOffset ? m_writeOffset - next : m_ringSize - next;
  const uint32_t length = std::min(m_chunk, run);
  if (length == 0) return 0;
  *header = pa::WaveHeader();
  // The device reads straight from the ring, so these bytes must not be overwritten until
  // OnWaveDone adds them back to m_free.
  header->data = m_ring.get() + next;
  header->bufferLength = length;
  header->user = m_generation;
  uint32_t r = pa::waveOutPrepareHeader(m_handle, header);
  if (r != pa::MMSYSERR_NOERROR) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderWaveoutTag, "waveOutPrepareHeader failed: %d ", static_cast<int>(r));
    return RK_ERROR_WAVEOUT_SUBMIT_FAILED;
  }
  r = pa::waveOutWrite(m_handle, header);
  if (r != pa::MMSYSERR_NOERROR) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderWaveoutTag, "waveOutWrite failed: %d ", static_cast<int>(r));
    // Undoes the prepare, since the header stays in the pool for another try.
    pa::waveOutUnprepareHeader(m_handle, header);
    return RK_ERROR_WAVEOUT_SUBMIT_FAILED;
  }
  m_inFlight += length;
  m_submissions.push_back(length);
  return 0;
}

// Counts pending and in-flight bytes alike. A chunk leaves the count when its header completes, so
// the padding falls in steps of up to 50 ms.
int32_t RkAudioRenderWaveout::GetPaddingFrameCount(uint32_t* frames) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_format.blockAlign == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "format_.nBlockAlign =nullptr");
    return RK_ERROR_WAVEOUT_SUBMIT_FAILED;
  }
  *frames = (m_ringSize - m_free) / m_format.blockAlign;
  return 0;
}

// The caller must have checked the padding first, as ThreadWriteFrame does: the copy does not wait
// for room. With a 192000-byte ring and offset 190080, 4096 bytes split into 1920 at the end and
// 2176 at the start, leaving the offset at 2176.
int32_t RkAudioRenderWaveout::WriteFrames(const uint8_t* data, uint32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == RK_AUDIO_SYSTEM_UNINITIALIZED) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "Invalid status: uninitialized");
    return RK_ERROR_WAVEOUT_NOT_INITIALIZED;
  }
  const uint32_t bytes = frames * m_format.blockAlign;
  const uint32_t first = std::min(bytes, m_ringSize - m_writeOffset);
  memcpy(m_ring.get() + m_writeOffset, data, first);
  if (bytes > first) memcpy(m_ring.get(), data + first, bytes - first);
  m_writeOffset = (m_writeOffset + bytes) % m_ringSize;
  m_free -= std::min(bytes, m_free);
  tmsg::postThreadMessage(m_threadId, kMsgData, 0, 0);
  return 0;
}

int32_t RkAudioRenderWaveout::Start() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == RK_AUDIO_SYSTEM_STOPPED) {
    // Posting before the state changes is fine, because the wave thread needs the mutex held here
    // to handle the message. A failed post leaves the state stopped.
    if (!tmsg::postThreadMessage(m_threadId, kMsgStart, 0, 0)) return RK_ERROR_WAVEOUT_NO_DEVICE;
    m_state = RK_AUDIO_SYSTEM_PLAYING;
    return 0;
  }
  return m_state == RK_AUDIO_SYSTEM_PLAYING ? 0 : RK_ERROR_WAVEOUT_NOT_INITIALIZED;
}

// Stops further submissions without halting the device: chunks already handed over play out, and
// pending bytes stay in the ring for the next Start.
int32_t RkAudioRenderWaveout::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == RK_AUDIO_SYSTEM_PLAYING) m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

int32_t RkAudioRenderWaveout::SetVolume(float volume) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_handle) return RK_ERROR_WAVEOUT_NOT_INITIALIZED;
  const uint32_t r = pa::waveOutSetVolume(m_handle, volumeWord(volume));
  if (r != pa::MMSYSERR_NOERROR) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "waveOutSetVolume failed: %d ", static_cast<int>(r));
    return RK_ERROR_WAVEOUT_SUBMIT_FAILED;
  }
  return 0;
}

int32_t RkAudioRenderWaveout::Reset() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == RK_AUDIO_SYSTEM_UNINITIALIZED) return 0;
  const uint32_t r = pa::waveOutReset(m_handle);
  if (r != pa::MMSYSERR_NOERROR) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderWaveoutTag, "waveOutReset failed: %d ",
                                             static_cast<int>(r));
  // The completions caused by waveOutReset reach the wave thread later, so the new generation
  // marks them as stale before the counts start again from zero.
  ++m_generation;
  m_readOffset = m_writeOffset = m_inFlight = 0;
  m_free = m_ringSize;
  m_state = RK_AUDIO_SYSTEM_STOPPED;
  return 0;
}

// Moves the thread and its id out under the mutex, so a second call finds nothing to stop, then
// joins without it because the thread locks it for each message. The callback runs between the
// quit message and the join.
void RkAudioRenderWaveout::StopThread(const std::function<void()>& whileJoining) {
  RkThread thread;
  uint32_t id = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    thread = std::move(m_thread);
    id = m_threadId;
    m_threadId = 0;
  }
  if (thread.joinable()) {
    tmsg::postThreadMessage(id, tmsg::WM_QUIT, 0, 0);
    whileJoining();
    thread.join();
  }
  // Released after the join, since the thread reads its messages through this id until it ends.
  if (id) tmsg::releaseThreadId(id);
}

int32_t RkAudioRenderWaveout::Destroy() {
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  // The device must not complete headers into a ring that is going away.
  if (m_handle) pa::waveOutReset(m_handle);
  // Released for the join; the handle and ring stay in place until the thread has finished with
  // them.
  lock.unlock();
  StopThread([] {});
  lock.lock();
  if (m_handle) pa::waveOutClose(m_handle);
  m_handle = nullptr;
  m_ring.reset();
  m_ringSize = m_free = m_chunk = 0;
  m_state = RK_AUDIO_SYSTEM_UNINITIALIZED;
  return 0;
}

int32_t RkAudioRenderWaveout::GetState() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state;
}

// One lock covers the whole snapshot, so ringSize - freeBytes - inFlight gives the pending bytes
// of a single moment.
RkAudioRenderWaveout::Accounting RkAudioRenderWaveout::accounting() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return {m_ringSize, m_chunk, m_writeOffset, m_readOffset, m_inFlight, m_free, m_generation};
}

std::vector<uint32_t> RkAudioRenderWaveout::submissions() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_submissions;
}

// Returns to 3 when the device holds no headers and the thread runs, and is 0 once the thread has
// ended.
size_t RkAudioRenderWaveout::poolSize() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pool.size();
}
