/*
 * Plays waveOut headers in virtual time. The free functions check their arguments and pass the
 * work to a WaveOutDevice, whose own thread runs pump and finishes each header once the sound
 * system's clock reaches its end. A header is prepared, written, captured, marked done and posted
 * back as WOM_DONE, after which it can be written again or unprepared. The queue, the start time
 * of its head and the queue bits in the header flags change under the device's mutex_, because
 * callers, the pump thread and advanceToNow share them. A device can be closed only when its queue
 * is empty.
 */
#include "platform/audio/WaveOut.h"


#include "platform/audio/DirectSound.h"
#include "platform/threadmsg/ThreadMessageQueue.h"

namespace platform::audio {
namespace {

// The numbered devices: the active endpoints that have a waveOut face.
std::vector<EndpointConfig> waveOutEndpoints() {
  // The device number is an index into what is left after the erase, so it can shift when
  // endpoints come, go or lose their waveOut face.
  std::vector<EndpointConfig> devices = soundSystem().activeEndpoints();
  std::erase_if(devices, [](const EndpointConfig& e) { return !e.hasWaveOut; });
  return devices;
}

std::optional<EndpointConfig> deviceEndpoint(uint32_t device) {
  VirtualSoundSystem& s = soundSystem();
  // Handled before the range check, which would refuse WAVE_MAPPER as an index far beyond the
  // list.
  if (device == WAVE_MAPPER) {
    std::optional<EndpointConfig> e = s.endpoint(s.defaultEndpointId());
    if (e && e->active) return e;
    return std::nullopt;
  }
  std::vector<EndpointConfig> devices = waveOutEndpoints();
  if (device >= devices.size()) return std::nullopt;
  return devices[device];
}

// Rounds up, so that a header does not end before its last frame: 1920 bytes of 4-byte frames at
// 48000 Hz are 480 frames or 10000 us, and a single frame counts as 21 us. The 64-bit frame count
// keeps the product from overflowing. Both blockAlign and samplesPerSec must be non-zero.
int64_t headerDurationUs(const WaveHeader* h, const WaveFormat& f) {
  const int64_t frames = h->bufferLength / f.blockAlign;
  return (frames * 1000000 + f.samplesPerSec - 1) / f.samplesPerSec;
}

}  // namespace

uint32_t waveOutGetNumDevs() { return static_cast<uint32_t>(waveOutEndpoints().size()); }

uint32_t waveOutGetDevCaps(uint32_t device, WaveOutCaps* caps) {
  if (auto failure = soundSystem().failureFor("waveOutGetDevCaps")) return static_cast<uint32_t>(*failure);
  if (!caps) return MMSYSERR_INVALPARAM;
  std::optional<EndpointConfig> e = deviceEndpoint(device);
  if (!e) return MMSYSERR_BADDEVICEID;
  // Windows keeps this name in 32 characters including the terminator, hence 31 here; shorter
  // names pass whole.
  caps->productName = e->waveOutName.substr(0, 31);
  caps->channels = e->mixFormat.channels;
  return MMSYSERR_NOERROR;
}

uint32_t waveOutOpen(HWAVEOUT* out, uint32_t device, const WaveFormat* format, uintptr_t callback, uintptr_t,
                     uint32_t flags) {
  // The query has a call name of its own, so a test can fail the opening while the format check
  // still succeeds, or the reverse.
  if (auto failure = soundSystem().failureFor((flags & WAVE_FORMAT_QUERY) ? "waveOutOpen(query)" : "waveOutOpen"))
    return static_cast<uint32_t>(*failure);
  if (!format) return MMSYSERR_INVALPARAM;
  std::optional<EndpointConfig> e = deviceEndpoint(device);
  if (!e) return device == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
  // A numbered device plays at most its own channel count; the mapper converts.
  if (!isPlayableFormat(*format) || (device != WAVE_MAPPER && format->channels > e->mixFormat.channels))
    return WAVERR_BADFORMAT;
  // Leaves before `out` and the callback are looked at, so a query may pass null for both and
  // creates no device.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!out) return MMSYSERR_INVALPARAM;
  if ((flags & CALLBACK_THREAD) == 0 || callback == 0) return MMSYSERR_INVALPARAM;
  *out = new WaveOutDevice(e->id, *format, static_cast<uint32_t>(callback));
  // Posted before the call returns, so a caller that writes headers afterwards finds WOM_OPEN
  // ahead of their WOM_DONE messages.
  platform::threadmsg::postThreadMessage(static_cast<uint32_t>(callback), WOM_OPEN,
                                         reinterpret_cast<uintptr_t>(*out), 0);
  return MMSYSERR_NOERROR;
}

uint32_t waveOutPrepareHeader(HWAVEOUT h, WaveHeader* header) {
  if (auto failure = soundSystem().failureFor("waveOutPrepareHeader")) return static_cast<uint32_t>(*failure);
  if (!h) return MMSYSERR_INVALHANDLE;
  if (!header || !header->data) return MMSYSERR_INVALPARAM;
  header->flags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

uint32_t waveOutUnprepareHeader(HWAVEOUT h, WaveHeader* header) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (!header) return MMSYSERR_INVALPARAM;
  if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->flags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

uint32_t waveOutWrite(HWAVEOUT h, WaveHeader* header) {
  if (auto failure = soundSystem().failureFor("waveOutWrite")) return static_cast<uint32_t>(*failure);
  if (!h) return MMSYSERR_INVALHANDLE;
  return h->write(header);
}

uint32_t waveOutReset(HWAVEOUT h) {
  if (auto failure = soundSystem().failureFor("waveOutReset")) return static_cast<uint32_t>(*failure);
  if (!h) return MMSYSERR_INVALHANDLE;
  return h->reset();
}

uint32_t waveOutSetVolume(HWAVEOUT h, uint32_t volume) {
  if (auto failure = soundSystem().failureFor("waveOutSetVolume")) return static_cast<uint32_t>(*failure);
  if (!h) return MMSYSERR_INVALHANDLE;
  return h->setVolume(volume);
}

uint32_t waveOutGetVolume(HWAVEOUT h, uint32_t* volume) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (!volume) return MMSYSERR_INVALPARAM;
  *volume = h->volume();
  return MMSYSERR_NOERROR;
}

uint32_t waveOutClose(HWAVEOUT h) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (h->busy()) return WAVERR_STILLPLAYING;
  // The destructor joins the pump thread and posts WOM_CLOSE; the handle is dangling from here on.
  delete h;
  return MMSYSERR_NOERROR;
}

WaveOutDevice::WaveOutDevice(std::string endpointId, const WaveFormat& format, uint32_t callbackThread)
    : endpointId_(std::move(endpointId)), format_(format), callbackThread_(callbackThread) {
  soundSystem().addDevice(this);
  thread_ = std::thread(&WaveOutDevice::pump, this);
}

WaveOutDevice::~WaveOutDevice() {
  soundSystem().removeDevice(this);
  {
    // quit_ changes under the mutex, so it cannot slip in between pump's check and its wait. The
    // block ends before the join, since pump needs the mutex to leave its loop.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    wake_.set();
    cond_.notify_all();
  }
  thread_.join();
  // Sent after the join, so no WOM_DONE from pump can follow it. The pointer only identifies the
  // device, which is going away.
  platform::threadmsg::postThreadMessage(callbackThread_, WOM_CLOSE, reinterpret_cast<uintptr_t>(this), 0);
}

uint32_t WaveOutDevice::write(WaveHeader* header) {
  if (!header || !header->data || header->bufferLength == 0) return MMSYSERR_INVALPARAM;
  if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (!soundSystem().isEndpointActive(endpointId_)) return MMSYSERR_NODRIVER;
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested under the lock because pump clears the bit there; it also keeps one header from being
  // queued twice.
  if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
  // Only a header written to an idle device starts now. Behind others it starts when its
  // predecessor ends, which completeHeadLocked records.
  if (queue_.empty()) headStartUs_ = soundSystem().clock().nowUs();
  queue_.push_back(header);
  wake_.set();
  cond_.notify_all();
  return MMSYSERR_NOERROR;
}

// Needs mutex_ held and a non-empty queue. The next header starts at endUs and not at the current
// time, so a late wake-up adds no gap: with 10 ms headers from 1000000, the second ends at 1020000
// even if the first is handled at 1013000.
void WaveOutDevice::completeHeadLocked(int64_t endUs) {
  WaveHeader* h = queue_.front();
  queue_.pop_front();
  soundSystem().appendCapture(format_, h->data, h->bufferLength);
  // The flags are settled before the message goes out, because the receiver may reuse the header
  // as soon as it reads it.
  h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
  headStartUs_ = endUs;
  platform::threadmsg::postThreadMessage(callbackThread_, WOM_DONE, reinterpret_cast<uintptr_t>(this),
                                         reinterpret_cast<intptr_t>(h));
}

// Finishes what is due without waiting for the pump thread, possibly several headers in one call.
// Both take mutex_ and pop the head, so a header is completed once whichever comes first.
void WaveOutDevice::advanceToNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = soundSystem().clock().nowUs();
  while (!queue_.empty()) {
    const int64_t end = headStartUs_ + headerDurationUs(queue_.front(), format_);
    if (end > now) break;
    completeHeadLocked(end);
  }
}

void WaveOutDevice::pump() {
  support::Clock& clock = soundSystem().clock();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    wake_.clear();
    if (queue_.empty()) {
      // With nothing queued there is no end time to wait for; the wait is bounded by kIdleWaitUs
      // and a write notifies it earlier.
      clock.waitUntil(cond_, lock, clock.nowUs() + kIdleWaitUs);
      continue;
    }
    const int64_t end = headStartUs_ + headerDurationUs(queue_.front(), format_);
    if (clock.nowUs() >= end) {
      completeHeadLocked(end);
      continue;
    }
    // The wait gives up the lock, so reset may have emptied the queue meanwhile; the loop
    // therefore looks at quit_ and the head afresh.
    clock.waitUntil(cond_, lock, end);
  }
  wake_.clear();
  lock.unlock();
  clockUser_.release();
}

uint32_t WaveOutDevice::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = soundSystem().clock().nowUs();
  bool head = true;
  while (!queue_.empty()) {
    WaveHeader* h = queue_.front();
    queue_.pop_front();
    if (head) {
      // What the device played of the current header before it was cut short.
      const int64_t frames = framesBetween(headStartUs_, now, format_.samplesPerSec);
      // Only the head has begun to play, so later headers add nothing to the capture. The minimum
      // covers a head whose end has passed but was not handled yet; 192 frames of 4 bytes would
      // add 768 bytes.
      const uint64_t bytes = std::min<uint64_t>(h->bufferLength, static_cast<uint64_t>(frames) * format_.blockAlign);
      soundSystem().appendCapture(format_, h->data, bytes);
      head = false;
    }
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    platform::threadmsg::postThreadMessage(callbackThread_, WOM_DONE, reinterpret_cast<uintptr_t>(this),
                                           reinterpret_cast<intptr_t>(h));
  }
  wake_.set();
  cond_.notify_all();
  return MMSYSERR_NOERROR;
}

uint32_t WaveOutDevice::setVolume(uint32_t volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The volume is stored and read back only; the captured bytes are not scaled by it.
  volume_ = volume;
  return MMSYSERR_NOERROR;
}

uint32_t WaveOutDevice::volume() {
  std::lock_guard<std::mutex> lock(mutex_);
  return volume_;
}

bool WaveOutDevice::busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty();
}

}  // namespace platform::audio
