// The PCM format record the Windows audio APIs exchange (WAVEFORMATEX), and
// the status codes the sound stand-in answers with, under their Windows names.
#pragma once

#include <cstdint>

namespace platform::audio {

// Equality compares every member, the derived ones and cbSize included, so formats with the same
// rate and width still differ if blockAlign does. The members add up to 18 bytes, but the
// alignment of uint32_t normally rounds sizeof up to 20.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
  bool operator==(const WaveFormat&) const = default;
};

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// A PCM (or float) format with consistent fields.
inline WaveFormat makePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits,
                                uint16_t tag = WAVE_FORMAT_PCM) {
  WaveFormat f;
  f.formatTag = tag;
  f.channels = channels;
  f.samplesPerSec = rate;
  // Multiplies before dividing, so that 2 channels of 12 bits give 24 / 8 = 3 bytes and not 2 * 1.
  // Stereo at 16 bits gives 4.
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  // Needs blockAlign from the line before: 48000 frames of 4 bytes are 192000 bytes a second.
  // cbSize keeps its default of 0.
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = bits;
  return f;
}

// COM / DirectSound / Core Audio results (HRESULT values as 32-bit words).
inline constexpr int32_t S_OK = 0;
// Not negative, so a test of the sign alone takes it for success; compare with S_OK where the
// difference matters.
inline constexpr int32_t S_FALSE = 1;
// The failure codes have the top bit set, so the cast makes them negative: 0x80004005 becomes
// -2147467259.
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t E_POINTER = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t E_NOTFOUND = static_cast<int32_t>(0x80070490u);
inline constexpr int32_t CO_E_CLASSSTRING = static_cast<int32_t>(0x800401F3u);
inline constexpr int32_t DSERR_BUFFERLOST = static_cast<int32_t>(0x88780096u);
inline constexpr int32_t DSERR_NODRIVER = static_cast<int32_t>(0x88780078u);
inline constexpr int32_t DSERR_BADFORMAT = static_cast<int32_t>(0x88780064u);
inline constexpr int32_t DSERR_INVALIDCALL = static_cast<int32_t>(0x88780032u);
inline constexpr int32_t DSERR_UNINITIALIZED = static_cast<int32_t>(0x887800AAu);
inline constexpr int32_t AUDCLNT_E_NOT_INITIALIZED = static_cast<int32_t>(0x88890001u);
inline constexpr int32_t AUDCLNT_E_ALREADY_INITIALIZED = static_cast<int32_t>(0x88890002u);
inline constexpr int32_t AUDCLNT_E_DEVICE_INVALIDATED = static_cast<int32_t>(0x88890004u);
inline constexpr int32_t AUDCLNT_E_NOT_STOPPED = static_cast<int32_t>(0x88890005u);
inline constexpr int32_t AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<int32_t>(0x88890006u);
inline constexpr int32_t AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<int32_t>(0x88890008u);
inline constexpr int32_t AUDCLNT_E_BUFFER_SIZE_ERROR = static_cast<int32_t>(0x88890016u);

// waveOut results (MMRESULT).
inline constexpr uint32_t MMSYSERR_NOERROR = 0;
// These codes are unsigned and their failures are small positive numbers, so a caller must compare
// with MMSYSERR_NOERROR; the sign test used for HRESULT values finds nothing here.
inline constexpr uint32_t MMSYSERR_ERROR = 1;
inline constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
inline constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
inline constexpr uint32_t MMSYSERR_NODRIVER = 6;
inline constexpr uint32_t MMSYSERR_INVALPARAM = 11;
inline constexpr uint32_t WAVERR_BADFORMAT = 32;
inline constexpr uint32_t WAVERR_STILLPLAYING = 33;
inline constexpr uint32_t WAVERR_UNPREPARED = 34;

}  // namespace platform::audio
