/*
 * Plays sound buffers against a clock instead of hardware: a device object binds to one endpoint,
 * creates buffers on it, and each secondary buffer works out from elapsed time which bytes have
 * been played and hands them to the sound system's capture. Nothing runs in the background; a
 * buffer catches up when one of its methods or the sound system asks it to. Methods that change
 * playback therefore catch up first, under the buffer's mutex. Most entry points first ask the
 * sound system for an injected failure, which also counts the call.
 */
#include "platform/audio/DirectSound.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::audio {
namespace {

bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// The GUID is compared as text, so it must already be in the upper-case form clsidFromString
// produces. An inactive default gives no endpoint; there is no fallback to another active one.
std::optional<EndpointConfig> resolveEndpoint(const std::string* guid) {
  VirtualSoundSystem& s = soundSystem();
  if (!guid || *guid == GUID_NULL_TEXT || *guid == DSDEVID_DefaultPlayback || *guid == DSDEVID_DefaultVoicePlayback) {
    std::optional<EndpointConfig> e = s.endpoint(s.defaultEndpointId());
    if (e && e->active) return e;
    return std::nullopt;
  }
  std::optional<EndpointConfig> e = s.endpointByDsoundGuid(*guid);
  if (e && e->active) return e;
  return std::nullopt;
}

}  // namespace

// Writes `guid` only on success; null is allowed when only the check is wanted. For example,
// u"{6f1c2a40-..." becomes "{6F1C2A40-...", with the length staying 38.
int32_t clsidFromString(const std::u16string& text, std::string* guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return CO_E_CLASSSTRING;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (i == 0 || i == 37) {
      out.push_back(static_cast<char>(c));
    } else if (dash) {
      if (c != u'-') return CO_E_CLASSSTRING;
      out.push_back('-');
    } else {
      // Checked before the narrowing cast, which would otherwise turn some wide characters into
      // plausible hex digits.
      if (!isHex(c)) return CO_E_CLASSSTRING;
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (guid) *guid = out;
  return S_OK;
}

// Passing this check guarantees a block align of at least 1, which the cursor arithmetic divides
// by. Example: 48000 Hz, 2 channels, 16 bits needs block align 2 * 16 / 8 = 4 and 192000 bytes per
// second.
bool isPlayableFormat(const WaveFormat& f) {
  if (f.formatTag != WAVE_FORMAT_PCM && f.formatTag != WAVE_FORMAT_IEEE_FLOAT) return false;
  if (f.channels < 1 || f.channels > 8) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32) return false;
  if (f.formatTag == WAVE_FORMAT_IEEE_FLOAT && f.bitsPerSample != 32) return false;
  if (f.samplesPerSec < 8000 || f.samplesPerSec > 192000) return false;
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
  return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

int32_t directSoundCreate8(const std::string* guid, std::unique_ptr<DirectSound8>* out) {
  if (!out) return E_INVALIDARG;
  if (auto failure = soundSystem().failureFor("DirectSoundCreate8")) return *failure;
  auto ds = std::make_unique<DirectSound8>();
  // Initialize asks for its own injected failure, so creation can fail under either call name.
  // `out` stays untouched on failure.
  const int32_t hr = ds->Initialize(guid);
  if (hr != S_OK) return hr;
  *out = std::move(ds);
  return S_OK;
}

// Binds to the endpoint that matches now; a later change of the default does not move the object.
// A failed call leaves it unbound and may be repeated, while a second call after success is
// refused.
int32_t DirectSound8::Initialize(const std::string* guid) {
  if (auto failure = soundSystem().failureFor("IDirectSound8::Initialize")) return *failure;
  if (initialized_) return DSERR_INVALIDCALL;
  std::optional<EndpointConfig> e = resolveEndpoint(guid);
  if (!e) return DSERR_NODRIVER;
  endpointId_ = e->id;
  initialized_ = true;
  return S_OK;
}

int32_t DirectSound8::SetCooperativeLevel(uint32_t, uint32_t) { return initialized_ ? S_OK : DSERR_UNINITIALIZED; }

int32_t DirectSound8::CreateSoundBuffer(const DsBufferDesc& desc, std::unique_ptr<DirectSoundBuffer>* buffer) {
  if (!buffer) return E_INVALIDARG;
  const bool primary = (desc.flags & DSBCAPS_PRIMARYBUFFER) != 0;
  // Separate names let a test fail the primary buffer without touching secondary ones.
  if (auto failure = soundSystem().failureFor(primary ? "IDirectSound8::CreateSoundBuffer(primary)"
                                                      : "IDirectSound8::CreateSoundBuffer"))
    return *failure;
  if (!initialized_) return DSERR_UNINITIALIZED;
  if (!soundSystem().isEndpointActive(endpointId_)) return DSERR_NODRIVER;
  if (primary) {
    // A primary buffer has no data of its own: the caller must give neither size nor format, and
    // it starts with the endpoint's mix format until SetFormat replaces it.
    if (desc.bufferBytes != 0 || desc.format) return E_INVALIDARG;
    std::optional<EndpointConfig> e = soundSystem().endpoint(endpointId_);
    *buffer = std::make_unique<DirectSoundBuffer>(endpointId_, true, 0, e ? e->mixFormat : WaveFormat{});
    return S_OK;
  }
  if (!desc.format || !isPlayableFormat(*desc.format)) return DSERR_BADFORMAT;
  if (desc.bufferBytes < DSBSIZE_MIN || desc.bufferBytes > DSBSIZE_MAX) return E_INVALIDARG;
  *buffer = std::make_unique<DirectSoundBuffer>(endpointId_, false, desc.bufferBytes, *desc.format);
  return S_OK;
}

DirectSoundBuffer::DirectSoundBuffer(std::string endpointId, bool primary, uint32_t bytes, const WaveFormat& format)
    : endpointId_(std::move(endpointId)), primary_(primary), format_(format), data_(bytes, 0) {
  // Registered last, when all members are ready, because the sound system may call advanceToNow
  // from another thread as soon as the buffer is in its set. Primary buffers play nothing and stay
  // out.
  if (!primary_) soundSystem().addDevice(this);
}

DirectSoundBuffer::~DirectSoundBuffer() {
  // Removal takes the lock the sound system holds while it walks its devices, so it waits for a
  // walk in progress before the members go away.
  if (!primary_) soundSystem().removeDevice(this);
}

// Needs mutex_ held, as it reads lost_. A missing endpoint is reported ahead of a lost buffer.
int32_t DirectSoundBuffer::deviceCheck() {
  if (!soundSystem().isEndpointActive(endpointId_)) return DSERR_NODRIVER;
  if (lost_) return DSERR_BUFFERLOST;
  return S_OK;
}

// Catches the buffer up with the clock; the caller holds mutex_. The total is counted from
// startUs_ each time and framesDone_ subtracted, so rounding to whole frames does not add up over
// many calls.
void DirectSoundBuffer::advanceLocked() {
  if (primary_ || !playing_ || lost_ || data_.empty()) return;
  const int64_t now = soundSystem().clock().nowUs();
  const int64_t total = framesBetween(startUs_, now, format_.samplesPerSec);
  int64_t frames = total - framesDone_;
  // Stored before the endpoint check, so time that passes on an inactive endpoint is used up
  // silently instead of being played later.
  framesDone_ = total;
  if (frames <= 0) return;
  if (!soundSystem().isEndpointActive(endpointId_)) return;
  const uint32_t size = static_cast<uint32_t>(data_.size());
  uint64_t bytes = static_cast<uint64_t>(frames) * format_.blockAlign;
  // Splits at the end of the buffer. With 1000 bytes, the cursor at 800 and 400 bytes due, the
  // first run takes 200 bytes and wraps to 0, the second takes 200 and leaves the cursor at 200.
  while (bytes > 0) {
    const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(bytes, size - playCursor_));
    soundSystem().appendCapture(format_, data_.data() + playCursor_, run);
    playCursor_ = (playCursor_ + run) % size;
    bytes -= run;
  }
}

void DirectSoundBuffer::advanceToNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  advanceLocked();
}

void DirectSoundBuffer::markLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must precede setting lost_, since a lost buffer no longer advances and the audio up to this
  // moment would miss the capture.
  advanceLocked();
  lost_ = true;
  playing_ = false;
}

// Ends playback without marking the buffer lost: GetStatus shows neither flag, and Play starts it
// again from the current cursor.
void DirectSoundBuffer::stall() {
  std::lock_guard<std::mutex> lock(mutex_);
  advanceLocked();
  playing_ = false;
}

int32_t DirectSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::GetCurrentPosition")) return *failure;
  if (primary_) return DSERR_INVALIDCALL;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  advanceLocked();
  const uint32_t size = static_cast<uint32_t>(data_.size());
  // The write cursor runs 10 ms ahead of the play cursor while playing.
  const uint32_t lead = playing_ ? std::min(size, format_.avgBytesPerSec / 100 / format_.blockAlign * format_.blockAlign) : 0;
  if (play) *play = playCursor_;
  // The lead is cut to whole blocks: 22050 Hz mono 16-bit gives 441 bytes for 10 ms, so 440. It
  // wraps like the play cursor and is 0 when stopped, making both cursors equal.
  if (write) *write = (playCursor_ + lead) % size;
  return S_OK;
}

int32_t DirectSoundBuffer::SetCurrentPosition(uint32_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::SetCurrentPosition")) return *failure;
  if (primary_ || position >= data_.size()) return E_INVALIDARG;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  // Bytes due so far are captured from the old position first; otherwise that elapsed time would
  // be played from the new one.
  advanceLocked();
  // Rounds down to a frame start: 1001 with block align 4 becomes 1000.
  playCursor_ = position - position % format_.blockAlign;
  return S_OK;
}

int32_t DirectSoundBuffer::GetStatus(uint32_t* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!status) return E_INVALIDARG;
  advanceLocked();
  *status = 0;
  // Both flags go together because Play accepts only looping playback.
  if (playing_) *status |= DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
  if (lost_) *status |= DSBSTATUS_BUFFERLOST;
  return S_OK;
}

int32_t DirectSoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::Play")) return *failure;
  if (primary_) return S_OK;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  advanceLocked();
  if (!(flags & DSBPLAY_LOOPING)) return E_INVALIDARG;  // only looping play is modelled
  // Playing an already playing buffer keeps its time base. A stopped one resumes at playCursor_
  // with a fresh start time, so the pause does not count as played.
  if (!playing_) {
    playing_ = true;
    startUs_ = soundSystem().clock().nowUs();
    framesDone_ = 0;
  }
  return S_OK;
}

int32_t DirectSoundBuffer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::Stop")) return *failure;
  // Checks only the endpoint, not deviceCheck, so a lost buffer can still be stopped.
  if (!soundSystem().isEndpointActive(endpointId_)) return DSERR_NODRIVER;
  advanceLocked();
  playing_ = false;
  return S_OK;
}

int32_t DirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                                uint32_t* bytes2, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::Lock")) return *failure;
  if (primary_ || !part1 || !bytes1) return E_INVALIDARG;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  const uint32_t size = static_cast<uint32_t>(data_.size());
  if (offset >= size || bytes == 0 || bytes > size) return E_INVALIDARG;
  // Captures what has been played before the caller gets to overwrite it.
  advanceLocked();
  // With 1000 bytes, offset 900 and 300 requested, part one is 100 bytes at 900 and part two 200
  // bytes at the start. Without a wrap, part two is null with length 0.
  const uint32_t first = std::min(bytes, size - offset);
  *part1 = data_.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = first < bytes ? data_.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return S_OK;
}

// Nothing to copy back: Lock hands out pointers straight into data_, which keeps its size for the
// buffer's life.
int32_t DirectSoundBuffer::Unlock(void* part1, uint32_t, void*, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::Unlock")) return *failure;
  if (!part1) return E_INVALIDARG;
  return S_OK;
}

int32_t DirectSoundBuffer::Restore() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::Restore")) return *failure;
  if (!soundSystem().isEndpointActive(endpointId_)) return DSERR_NODRIVER;
  // Leaves the contents and the cursor alone and does not resume playback; that takes another
  // Play.
  lost_ = false;
  return S_OK;
}

int32_t DirectSoundBuffer::SetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::SetVolume")) return *failure;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
  // Kept only for GetVolume; captured bytes are not scaled by it.
  volume_ = volume;
  return S_OK;
}

int32_t DirectSoundBuffer::GetVolume(int32_t* volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!volume) return E_INVALIDARG;
  *volume = volume_;
  return S_OK;
}

int32_t DirectSoundBuffer::SetFX(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  return playing_ ? DSERR_INVALIDCALL : S_OK;
}

int32_t DirectSoundBuffer::SetFormat(const WaveFormat* format) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::SetFormat")) return *failure;
  if (!primary_ || !format) return DSERR_INVALIDCALL;
  if (!isPlayableFormat(*format)) return DSERR_BADFORMAT;
  format_ = *format;
  return S_OK;
}

int32_t DirectSoundBuffer::GetFormat(WaveFormat* format, uint32_t bytes, uint32_t* written) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IDirectSoundBuffer::GetFormat")) return *failure;
  // A null format asks for the needed size only, and then `written` is required.
  if (!format) {
    if (!written) return E_INVALIDARG;
    *written = 18;
    return S_OK;
  }
  if (bytes < 18) return E_INVALIDARG;
  *format = format_;
  if (written) *written = 18;
  return S_OK;
}

bool guidFromString(const std::string& text, com::GUID* guid) {
  std::string canonical;
  if (!guid || clsidFromString(toU16(text), &canonical) != S_OK) return false;
  // stoull cannot throw here, since clsidFromString has already checked the digits. Offsets count
  // the opening brace as 0 and skip the dashes at 9, 14, 19 and 24; the last six bytes start at
  // 25, the final one at 35.
  auto hex = [&](size_t at, size_t digits) { return std::stoull(canonical.substr(at, digits), nullptr, 16); };
  guid->Data1 = static_cast<uint32_t>(hex(1, 8));
  guid->Data2 = static_cast<uint16_t>(hex(10, 4));
  guid->Data3 = static_cast<uint16_t>(hex(15, 4));
  guid->Data4[0] = static_cast<uint8_t>(hex(20, 2));
  guid->Data4[1] = static_cast<uint8_t>(hex(22, 2));
  for (size_t index = 0; index < 6; ++index) guid->Data4[2 + index] = static_cast<uint8_t>(hex(25 + 2 * index, 2));
  return true;
}

int32_t directSoundEnumerate(DirectSoundEnumCallback callback, void* context) {
  if (!callback) return E_INVALIDARG;
  if (auto failure = soundSystem().failureFor("DirectSoundEnumerate")) return *failure;
  if (!callback(nullptr, u"Primary Sound Driver", u"", context)) return S_OK;
  // Iterates over a copy, so no sound system lock is held while the callback runs and it may call
  // back in. The GUID and module text it receives live only for that call.
  for (const EndpointConfig& e : soundSystem().activeEndpoints()) {
    com::GUID guid{};
    if (e.dsoundGuid.empty() || !guidFromString(e.dsoundGuid, &guid)) continue;
    const std::u16string module = toU16("{0.0.0.00000000}." + e.id);
    // Stopping early still counts as success.
    if (!callback(&guid, e.friendlyName.c_str(), module.c_str(), context)) break;
  }
  return S_OK;
}

}  // namespace platform::audio
