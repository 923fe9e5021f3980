/*
 * Stateless helpers shared by the audio output code: they convert between stream parameters and
 * wave formats, and between wide and UTF-8 text, scale volume for the back ends and test the
 * Windows version.
 */
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"

#include <algorithm>
#include <cmath>

#include "media/core/utils/RkAudioSamples.h"
#include "platform/winver/WindowsProbe.h"
#include "support/TextConv.h"

const char* getRkAudioRenderStatusName(int32_t status) {
  switch (status) {
    case STATUS_IDLE: return "STATUS_IDLE";
    case STATUS_INITIALIZED: return "STATUS_INITIALIZED";
    case STATUS_PLAYED: return "STATUS_PLAYED";
    case STATUS_PAUSED: return "STATUS_PAUSED";
    default: return "STATUS_UNKNOWN";
  }
}

WAVEFORMATEX rkAudioParamsToWaveFormat(const RkAudioParams& params) {
  WAVEFORMATEX f;
  f.formatTag = platform::audio::WAVE_FORMAT_PCM;
  f.channels = static_cast<uint16_t>(params.channels);
  f.samplesPerSec = static_cast<uint32_t>(params.sampleRate);
  const RkSampleFormatInfo* info = rkGetSampleFormatInfo(params.sampleFormat);
  const uint32_t bytes = info ? static_cast<uint32_t>(info->bits / 8) : 0;
  // Packed 16-bit stereo gives 2 * 2 = 4 bytes; planar gives 2, one channel's sample. An unknown
  // format gives 0, so check before dividing by it.
  f.blockAlign = static_cast<uint16_t>(bytes * ((info && info->planar) ? 1 : static_cast<uint32_t>(params.channels)));
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  f.bitsPerSample = static_cast<uint16_t>(bytes * 8);
  f.cbSize = 0;
  return f;
}

RkAudioParams rkWaveFormatToAudioParams(const WAVEFORMATEX& format) {
  RkAudioParams p;
  // Bit depth alone picks the format; formatTag is not read, and other depths give -1.
  switch (format.bitsPerSample) {
    case 8: p.sampleFormat = 0; break;
    case 16: p.sampleFormat = 1; break;
    case 32: p.sampleFormat = 2; break;
    default: p.sampleFormat = -1; break;
  }
  p.sampleRate = static_cast<int32_t>(format.samplesPerSec);
  p.channels = format.channels;
  // Each mask has as many bits set as there are channels, for example 0x3F for 6; unlisted counts
  // get 0.
  switch (format.channels) {
    case 1: p.channelLayout = 0x4; break;
    case 2: p.channelLayout = 0x3; break;
    case 3: p.channelLayout = 0xB; break;
    case 4: p.channelLayout = 0x107; break;
    case 5: p.channelLayout = 0x37; break;
    case 6: p.channelLayout = 0x3F; break;
    case 7: p.channelLayout = 0x70F; break;
    case 8: p.channelLayout = 0x63F; break;
    case 16: p.channelLayout = 0x18003F737LL; break;
    default: p.channelLayout = 0; break;
  }
  p.raw1 = -1;
  p.raw2 = 0;
  p.raw3 = -1;
  return p;
}

// Drops trailing NULs, which a counted string including its terminator would carry into
// comparisons and logs.
std::string rkWideToUtf8(const std::u16string& text) {
  std::string out = support::utf16ToUtf8(text);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::u16string rkUtf8ToWide(const std::string& text) { return support::utf8ToUtf16(text); }

float rkBackEndVolume(float volume, bool mute) {
  // Written as a negated comparison so that NaN also gives silence; otherwise 0.5 becomes 50 and
  // 1.5 is capped at 100.
  if (mute || !(volume > 0.0f)) return 0.0f;
  return std::min(volume * 100.0f, 100.0f);
}

bool rkIsVistaOrLater() {
  platform::winver::IWindowsProbe& probe = platform::winver::currentProbe();
  std::optional<platform::winver::OsVersionInfo> v = probe.getVersionEx(platform::winver::kOsVersionInfoExSize);
  // Retries with the smaller structure size if the extended query fails.
  if (!v) v = probe.getVersionEx(platform::winver::kOsVersionInfoSize);
  // If both queries fail, 10 is assumed, so the answer is true; Vista is major version 6, XP 5.
  const uint32_t major = v ? v->majorVersion : 10;
  return major > 5;
}
