// The media core's own enumerations (media and track types, scale modes, codec
// ids, profiles, sample and pixel formats, channel layouts) and the name
// functions that every log line printing one of them goes through. The numbers
// are the core's own and cross library boundaries; FFmpeg's values are reached
// only through the mapping in RkFFmpegWrapperUtils, never by casting.
#pragma once

#include <cstdint>

#include "media/core/utils/RkCodecIdList.inc"
#include "media/core/utils/RkPixelFormatList.inc"

enum RkMediaType : int32_t {
  RK_MEDIA_TYPE_UNKNOWN = -1,
  RK_MEDIA_TYPE_VIDEO = 0,
  RK_MEDIA_TYPE_AUDIO = 1,
  RK_MEDIA_TYPE_DATA = 2,
  RK_MEDIA_TYPE_SUBTITLE = 3,
  RK_MEDIA_TYPE_ATTACHMENT = 4,
};

enum RkTrackType : int32_t {
  RK_TRACK_TYPE_NONE = -1,
  RK_TRACK_TYPE_VIDEO = 0,
  RK_TRACK_TYPE_AUDIO = 1,
  RK_TRACK_TYPE_AV = 2,
  RK_TRACK_TYPE_SUBTITLE = 4,
};

enum RkScaleMode : int32_t {
  RK_SCALE_MODE_ASPECT_FIT = 0,
  RK_SCALE_MODE_ASPECT_FILL = 1,
  RK_SCALE_MODE_TO_FILL = 2,
  RK_SCALE_MODE_ASPECT_FILL_FIX_SUBTITLE = 3,
  RK_SCALE_MODE_CENTER = 4,
  RK_SCALE_MODE_4X3 = 5,
  RK_SCALE_MODE_16X9 = 6,
};

#define RK_CODEC_ID_ENUM_FIRST_(word, base) RK_CODEC_ID_##word = base,
#define RK_CODEC_ID_ENUM_NEXT_(word) RK_CODEC_ID_##word,
enum RkCodecId : int32_t {
  RK_CODEC_ID_NONE = -1,
  RK_CODEC_ID_BLOCKS(RK_CODEC_ID_ENUM_FIRST_, RK_CODEC_ID_ENUM_NEXT_)
};
#undef RK_CODEC_ID_ENUM_FIRST_
#undef RK_CODEC_ID_ENUM_NEXT_

// A profile only means something together with its codec id.
inline constexpr int32_t RK_PROFILE_RESERVED = -100;
inline constexpr int32_t RK_PROFILE_UNKNOWN = -99;
// The level of a stream whose level is not known.
inline constexpr int32_t RK_LEVEL_UNKNOWN = -99;

enum RkSampleFormat : int32_t {
  RK_SAMPLE_FMT_NONE = -1,
  RK_SAMPLE_FMT_U8 = 0,
  RK_SAMPLE_FMT_S16 = 1,
  RK_SAMPLE_FMT_S32 = 2,
  RK_SAMPLE_FMT_FLT = 3,
  RK_SAMPLE_FMT_DBL = 4,
  RK_SAMPLE_FMT_U8P = 5,
  RK_SAMPLE_FMT_S16P = 6,
  RK_SAMPLE_FMT_S32P = 7,
  RK_SAMPLE_FMT_FLTP = 8,
  RK_SAMPLE_FMT_DBLP = 9,
  RK_SAMPLE_FMT_S64 = 10,
  RK_SAMPLE_FMT_S64P = 11,
  RK_SAMPLE_FMT_AUDIO_RAW = 50,  // audio passed through undecoded
};

#define RK_PIX_FMT_ENUM_(word) RK_PIX_FMT_##word,
enum RkPixelFormat : int32_t {
  RK_PIX_FMT_NONE = -1,
  RK_PIXEL_FORMATS(RK_PIX_FMT_ENUM_)
  RK_PIX_FMT_NB
};
#undef RK_PIX_FMT_ENUM_

// Channel layouts: FFmpeg's channel bits in a 64-bit mask.
inline constexpr uint64_t RK_CH_LAYOUT_MONO = 0x4;
inline constexpr uint64_t RK_CH_LAYOUT_STEREO = 0x3;
inline constexpr uint64_t RK_CH_LAYOUT_2POINT1 = 0xB;
inline constexpr uint64_t RK_CH_LAYOUT_2_1 = 0x103;
inline constexpr uint64_t RK_CH_LAYOUT_SURROUND = 0x7;
inline constexpr uint64_t RK_CH_LAYOUT_3POINT1 = 0xF;
inline constexpr uint64_t RK_CH_LAYOUT_4POINT0 = 0x107;
inline constexpr uint64_t RK_CH_LAYOUT_4POINT1 = 0x10F;
inline constexpr uint64_t RK_CH_LAYOUT_2_2 = 0x603;
inline constexpr uint64_t RK_CH_LAYOUT_QUAD = 0x33;
inline constexpr uint64_t RK_CH_LAYOUT_5POINT0 = 0x607;
inline constexpr uint64_t RK_CH_LAYOUT_5POINT1 = 0x60F;
inline constexpr uint64_t RK_CH_LAYOUT_5POINT0_BACK = 0x37;
inline constexpr uint64_t RK_CH_LAYOUT_5POINT1_BACK = 0x3F;
inline constexpr uint64_t RK_CH_LAYOUT_6POINT0 = 0x707;
inline constexpr uint64_t RK_CH_LAYOUT_6POINT0_FRONT = 0x6C3;
inline constexpr uint64_t RK_CH_LAYOUT_HEXAGONAL = 0x137;
inline constexpr uint64_t RK_CH_LAYOUT_6POINT1 = 0x70F;
inline constexpr uint64_t RK_CH_LAYOUT_6POINT1_BACK = 0x13F;
inline constexpr uint64_t RK_CH_LAYOUT_6POINT1_FRONT = 0x6CB;
inline constexpr uint64_t RK_CH_LAYOUT_7POINT0 = 0x637;
inline constexpr uint64_t RK_CH_LAYOUT_7POINT0_FRONT = 0x6C7;
inline constexpr uint64_t RK_CH_LAYOUT_7POINT1 = 0x63F;
inline constexpr uint64_t RK_CH_LAYOUT_7POINT1_WIDE = 0x6CF;
inline constexpr uint64_t RK_CH_LAYOUT_7POINT1_WIDE_BACK = 0xFF;
inline constexpr uint64_t RK_CH_LAYOUT_OCTAGONAL = 0x737;
inline constexpr uint64_t RK_CH_LAYOUT_HEXADECAGONAL = 0x18003F737;
inline constexpr uint64_t RK_CH_LAYOUT_STEREO_DOWNMIX = 0x60000000;

// Name functions: each returns a static string and never fails; values without
// a name give the enumeration's "unknown" text.
const char* getRkMediaTypeName(int mediaType);
const char* getRkTrackTypeName(int trackType);
const char* getRkScaleModeName(int scaleMode);
const char* getRkCodecIdName(int codecId);
const char* getRkProfileName(int codecId, int profile);
const char* getRkSampleFormatName(int sampleFormat);
const char* getRkPixelFormatName(int pixelFormat);
const char* getRkChannelLayoutName(uint64_t channelLayout);

// Number of channels of a layout: its set bits.
int rkGetChannelLayoutChannelCount(uint64_t channelLayout);
// FFmpeg's default layout for a channel count (1, 2, ..., 8 and 16); 0 otherwise.
uint64_t rkGetDefaultChannelLayout(int channels);
