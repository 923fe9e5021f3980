// Stage types of the audio post-processing chain and the parameter types
// its stages understand.
#pragma once

#include <cstdint>

enum RkAudioPostProcType : int32_t {
  RK_AUDIO_POSTPROC_FORMAT_CONVERTER = 0,
  RK_AUDIO_POSTPROC_SPEED = 1,
  RK_AUDIO_POSTPROC_RESERVED_2 = 2,
  RK_AUDIO_POSTPROC_NORMALIZE_VOLUME = 3,
  RK_AUDIO_POSTPROC_RESERVED_4 = 4,
  RK_AUDIO_POSTPROC_RESERVED_5 = 5,
  RK_AUDIO_POSTPROC_FIXED_VOLUME = 6,
  RK_AUDIO_POSTPROC_RESERVED_7 = 7,
  RK_AUDIO_POSTPROC_RESERVED_8 = 8,
  RK_AUDIO_POSTPROC_ALL = 9,  // every type 0 to 8, for add and remove
};

enum RkAudioPostProcParamType : int32_t {
  RK_AUDIO_POSTPROC_PARAM_GAIN = 2,               // floatValue: first gain factor
  RK_AUDIO_POSTPROC_PARAM_VOLUME = 3,             // floatValue: second gain factor
  RK_AUDIO_POSTPROC_PARAM_MUTE = 4,               // boolValue
  RK_AUDIO_POSTPROC_PARAM_PLAYBACK_RATE = 6,      // floatValue rate, intValues[0] its speed id
  RK_AUDIO_POSTPROC_PARAM_SPEED_FRAME_SIZE = 7,   // intValues[0] output frame size in bytes
  RK_AUDIO_POSTPROC_PARAM_SPEED_USE_SONIC = 8,    // boolValue: time-stretch (true) or resample
  RK_AUDIO_POSTPROC_PARAM_SPEED_RESEND = 9,       // sent by the chain after a re-send
  RK_AUDIO_POSTPROC_PARAM_NORMALIZE_VOLUME = 11,  // textValue: normalisation settings
  RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET = 12,    // target sample rate, channels, format, layout
};
