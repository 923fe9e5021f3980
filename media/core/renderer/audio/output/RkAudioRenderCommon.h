// What the Windows audio renderer, its back ends and the virtual renderer
// share: state names, the conversions between the core's audio parameters and
// WAVEFORMATEX, and text helpers for log lines.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/renderer/RkRendererParams.h"
#include "media/core/renderer/audio/output/IRkAudioRenderSystem.h"

enum RkAudioRenderStatus : int32_t {
  STATUS_IDLE = 0,
  STATUS_INITIALIZED = 1,
  STATUS_PLAYED = 2,
  STATUS_PAUSED = 3,
};

// "STATUS_IDLE" ... "STATUS_PAUSED", "STATUS_UNKNOWN" for other values.
const char* getRkAudioRenderStatusName(int32_t status);

WAVEFORMATEX rkAudioParamsToWaveFormat(const RkAudioParams& params);
RkAudioParams rkWaveFormatToAudioParams(const WAVEFORMATEX& format);

std::string rkWideToUtf8(const std::u16string& text);
std::u16string rkUtf8ToWide(const std::string& text);

// Volume 0..1 (player scale) as the back ends' 0..100, clamped; 0 when muted.
float rkBackEndVolume(float volume, bool mute);

// Windows Vista or later (major version above 5). The virtual sound system
// models a current system, so a version query that fails (always, on Linux)
// counts as version 10.0.
bool rkIsVistaOrLater();
