// DirectSound-like face of the virtual sound system: a device object per
// endpoint, a primary buffer that judges formats, and looping secondary
// buffers whose play cursor moves with the clock and wraps.
// Call names for failure injection: "DirectSoundCreate8",
// "IDirectSound8::Initialize", "IDirectSound8::CreateSoundBuffer" (secondary
// buffers), "IDirectSound8::CreateSoundBuffer(primary)",
// "IDirectSoundBuffer::" + Play, Stop, Lock, Unlock, GetCurrentPosition,
// SetCurrentPosition, Restore, SetVolume, SetFormat, GetFormat.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/VirtualSoundSystem.h"
#include "platform/audio/WaveFormat.h"
#include "platform/com/ComTypes.h"

namespace platform::audio {

inline constexpr uint32_t DSSCL_PRIORITY = 2;
inline constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr uint32_t DSBCAPS_CTRLFX = 0x200;
inline constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr uint32_t DSBCAPS_STICKYFOCUS = 0x4000;
inline constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
inline constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
inline constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
inline constexpr int32_t DSBVOLUME_MIN = -10000;
inline constexpr int32_t DSBVOLUME_MAX = 0;
inline constexpr uint32_t DSBSIZE_MIN = 4;
inline constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

// Device GUIDs as text, upper case with braces.
inline constexpr const char* GUID_NULL_TEXT = "{00000000-0000-0000-0000-000000000000}";
inline constexpr const char* DSDEVID_DefaultPlayback = "{DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03}";
inline constexpr const char* DSDEVID_DefaultVoicePlayback = "{DEF00002-9C6D-47ED-AAF1-4DDA8F2B5C03}";

// CLSIDFromString: the canonical upper-case text of a braced GUID, or
// CO_E_CLASSSTRING for anything else.
int32_t clsidFromString(const std::u16string& text, std::string* guid);

struct DsBufferDesc {
  uint32_t size = 36;
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;
  const WaveFormat* format = nullptr;
};

// True when a DirectSound or waveOut device of the virtual system plays this
// format: PCM or float, 1 to 8 channels, 8/16/24/32 bits, 8000 to 192000 Hz,
// consistent block align and byte rate.
bool isPlayableFormat(const WaveFormat& f);

class DirectSoundBuffer : public PlayingDevice {
 public:
  DirectSoundBuffer(std::string endpointId, bool primary, uint32_t bytes, const WaveFormat& format);
  ~DirectSoundBuffer() override;
  DirectSoundBuffer(const DirectSoundBuffer&) = delete;
  DirectSoundBuffer& operator=(const DirectSoundBuffer&) = delete;

  int32_t GetCurrentPosition(uint32_t* play, uint32_t* write);
  int32_t SetCurrentPosition(uint32_t position);
  int32_t GetStatus(uint32_t* status);
  int32_t Play(uint32_t reserved, uint32_t priority, uint32_t flags);
  int32_t Stop();
  // Two regions: from `offset` to the end of the buffer, then from its start.
  int32_t Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2,
               uint32_t flags);
  int32_t Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
  int32_t Restore();
  // Hundredths of a decibel, DSBVOLUME_MIN to DSBVOLUME_MAX.
  int32_t SetVolume(int32_t volume);
  int32_t GetVolume(int32_t* volume);
  // Effects are accepted and not applied.
  int32_t SetFX(uint32_t effects);
  // Primary buffer only.
  int32_t SetFormat(const WaveFormat* format);
  int32_t GetFormat(WaveFormat* format, uint32_t bytes, uint32_t* written);

  void advanceToNow() override;
  void markLost() override;
  void stall() override;

  uint32_t bufferBytes() const { return static_cast<uint32_t>(data_.size()); }

 private:
  int32_t deviceCheck();
  void advanceLocked();

  std::mutex mutex_;
  const std::string endpointId_;
  const bool primary_;
  WaveFormat format_;
  std::vector<uint8_t> data_;
  bool playing_ = false;
  bool lost_ = false;
  int32_t volume_ = 0;
  uint32_t playCursor_ = 0;
  int64_t startUs_ = 0;
  int64_t framesDone_ = 0;
};

class DirectSound8 {
 public:
  // An object bound to nothing yet (CoCreateInstance), see Initialize.
  DirectSound8() = default;
  // null or GUID_NULL_TEXT or DSDEVID_DefaultPlayback / VoicePlayback: the
  // default endpoint; else the endpoint with that DirectSound GUID.
  int32_t Initialize(const std::string* guid);
  int32_t SetCooperativeLevel(uint32_t window, uint32_t level);
  int32_t CreateSoundBuffer(const DsBufferDesc& desc, std::unique_ptr<DirectSoundBuffer>* buffer);
  const std::string& endpointId() const { return endpointId_; }

 private:
  std::string endpointId_;
  bool initialized_ = false;
};

// DirectSoundEnumerateW: the primary driver (no GUID, "Primary Sound
// Driver", empty module) first, then one driver per active endpoint that has
// a DirectSound GUID, in endpoint order, while the callback answers true.
// Call name for failure injection: "DirectSoundEnumerate".
using DirectSoundEnumCallback = bool (*)(const com::GUID* guid, const char16_t* description, const char16_t* module,
                                         void* context);
int32_t directSoundEnumerate(DirectSoundEnumCallback callback, void* context);
// The binary form of a braced GUID text; false for anything else.
bool guidFromString(const std::string& text, com::GUID* guid);

// DirectSoundCreate8. DSERR_NODRIVER when no active endpoint matches.
int32_t directSoundCreate8(const std::string* guid, std::unique_ptr<DirectSound8>* out);

}  // namespace platform::audio
