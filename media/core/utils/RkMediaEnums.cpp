/*
 * Translates numeric media constants into printable names and answers two questions about channel
 * layouts. Small enums use a switch, codec ids a binary search in a sorted table, pixel formats a
 * direct index, and profiles a table chosen by codec. The returned names are string literals, so
 * callers free nothing and get a fallback name instead of null for an unknown value. Compile-time
 * checks keep the tables in step with the enums they are built from.
 */
#include "media/core/utils/RkMediaEnums.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

struct CodecName {
  int32_t id;
  const char* name;
};

// Both macros turn a word into a table row, so id and name can't drift apart: H264 becomes
// {RK_CODEC_ID_H264, "RK_CODEC_ID_H264"}. The form for the first word of a block also receives the
// base, which the name table doesn't need.
#define RK_CODEC_NAME_FIRST_(word, base) {RK_CODEC_ID_##word, "RK_CODEC_ID_" #word},
#define RK_CODEC_NAME_NEXT_(word) {RK_CODEC_ID_##word, "RK_CODEC_ID_" #word},
// In ascending id order, since the blocks are listed by ascending base.
constexpr CodecName kCodecNames[] = {RK_CODEC_ID_BLOCKS(RK_CODEC_NAME_FIRST_, RK_CODEC_NAME_NEXT_)};
#undef RK_CODEC_NAME_FIRST_
#undef RK_CODEC_NAME_NEXT_

// getRkCodecIdName searches this table with std::lower_bound, which gives wrong answers on
// unsorted data. The check stops the build if a block is put in the wrong place.
static_assert(std::is_sorted(std::begin(kCodecNames), std::end(kCodecNames),
                             [](const CodecName& a, const CodecName& b) { return a.id < b.id; }),
              "codec blocks must be listed by ascending base");
// Pins sample ids across the blocks. Inserting or removing a word shifts the ids after it in that
// block, so for example H264 would no longer be 26 and the build would fail.
static_assert(RK_CODEC_ID_H264 == 26 && RK_CODEC_ID_VP9 == 166 && RK_CODEC_ID_HEVC == 172 &&
              RK_CODEC_ID_AVS3 == 192 && RK_CODEC_ID_RASC == 1040 && RK_CODEC_ID_PCM_S16BE_PLANAR == 2030 &&
              RK_CODEC_ID_ADPCM_EA_R2 == 3022 && RK_CODEC_ID_ADPCM_VIMA == 3040 && RK_CODEC_ID_AAC == 5002 &&
              RK_CODEC_ID_CODEC2 == 5067 && RK_CODEC_ID_ATRAC9 == 5820 && RK_CODEC_ID_TTML == 6815 &&
              RK_CODEC_ID_WRAPPED_AVFRAME == 7014,
              "every block keeps its size");

#define RK_PIX_NAME_(word) "RK_PIX_FMT_" #word,
// The position in this array must equal the enum value, because getRkPixelFormatName uses the
// format as the index.
constexpr const char* kPixelFormatNames[] = {RK_PIXEL_FORMATS(RK_PIX_NAME_)};
#undef RK_PIX_NAME_
// 188 names with the last format at 187 fit an enum that runs from 0 without gaps; the test of
// P010LE catches a shift in the middle. A format added to the list needs these numbers updated.
static_assert(std::size(kPixelFormatNames) == 188 && RK_PIX_FMT_DUMMY == 187 && RK_PIX_FMT_P010LE == 161);

struct LayoutName {
  uint64_t layout;
  const char* name;
};

// Searched from the top by exact value, so the order matters only if two rows had the same mask. A
// new layout needs a row here to get a name.
constexpr LayoutName kLayoutNames[] = {
    {RK_CH_LAYOUT_MONO, "RK_CH_LAYOUT_MONO"},
    {RK_CH_LAYOUT_STEREO, "RK_CH_LAYOUT_STEREO"},
    {RK_CH_LAYOUT_2POINT1, "RK_CH_LAYOUT_2POINT1"},
    {RK_CH_LAYOUT_2_1, "RK_CH_LAYOUT_2_1"},
    {RK_CH_LAYOUT_SURROUND, "RK_CH_LAYOUT_SURROUND"},
    {RK_CH_LAYOUT_3POINT1, "RK_CH_LAYOUT_3POINT1"},
    {RK_CH_LAYOUT_4POINT0, "RK_CH_LAYOUT_4POINT0"},
    {RK_CH_LAYOUT_4POINT1, "RK_CH_LAYOUT_4POINT1"},
    {RK_CH_LAYOUT_2_2, "RK_CH_LAYOUT_2_2"},
    {RK_CH_LAYOUT_QUAD, "RK_CH_LAYOUT_QUAD"},
    {RK_CH_LAYOUT_5POINT0, "RK_CH_LAYOUT_5POINT0"},
    {RK_CH_LAYOUT_5POINT1, "RK_CH_LAYOUT_5POINT1"},
    {RK_CH_LAYOUT_5POINT0_BACK, "RK_CH_LAYOUT_5POINT0_BACK"},
    {RK_CH_LAYOUT_5POINT1_BACK, "RK_CH_LAYOUT_5POINT1_BACK"},
    {RK_CH_LAYOUT_6POINT0, "RK_CH_LAYOUT_6POINT0"},
    {RK_CH_LAYOUT_6POINT0_FRONT, "RK_CH_LAYOUT_6POINT0_FRONT"},
    {RK_CH_LAYOUT_HEXAGONAL, "RK_CH_LAYOUT_HEXAGONAL"},
    {RK_CH_LAYOUT_6POINT1, "RK_CH_LAYOUT_6POINT1"},
    {RK_CH_LAYOUT_6POINT1_BACK, "RK_CH_LAYOUT_6POINT1_BACK"},
    {RK_CH_LAYOUT_6POINT1_FRONT, "RK_CH_LAYOUT_6POINT1_FRONT"},
    {RK_CH_LAYOUT_7POINT0, "RK_CH_LAYOUT_7POINT0"},
    {RK_CH_LAYOUT_7POINT0_FRONT, "RK_CH_LAYOUT_7POINT0_FRONT"},
    {RK_CH_LAYOUT_7POINT1, "RK_CH_LAYOUT_7POINT1"},
    {RK_CH_LAYOUT_7POINT1_WIDE, "RK_CH_LAYOUT_7POINT1_WIDE"},
    {RK_CH_LAYOUT_7POINT1_WIDE_BACK, "RK_CH_LAYOUT_7POINT1_WIDE_BACK"},
    {RK_CH_LAYOUT_OCTAGONAL, "RK_CH_LAYOUT_OCTAGONAL"},
    {RK_CH_LAYOUT_HEXADECAGONAL, "RK_CH_LAYOUT_HEXADECAGONAL"},
    {RK_CH_LAYOUT_STEREO_DOWNMIX, "RK_CH_LAYOUT_STEREO_DOWNMIX"},
};

struct ProfileName {
  int32_t profile;
  const char* name;
};

// One table per codec row; `unknown` names every other profile except -99/-100.
struct ProfileRow {
  // A pointer and a count, because the tables differ in length and a row has to have one type for
  // all codecs.
  const ProfileName* names;
  size_t count;
  const char* unknown;
};

constexpr ProfileName kMpeg2Profiles[] = {
    {0, "RK_PROFILE_MPEG2_422"},  {1, "RK_PROFILE_MPEG2_HIGH"}, {2, "RK_PROFILE_MPEG2_SS"},
    {3, "RK_PROFILE_MPEG2_SNR_SCALABLE"}, {4, "RK_PROFILE_MPEG2_MAIN"}, {5, "RK_PROFILE_MPEG2_SIMPLE"},
};
// Profile numbers are sparse here and in several other tables (195 is followed by 247), which is
// why profiles are looked up by comparison and not by index.
constexpr ProfileName kMjpegProfiles[] = {
    {192, "RK_PROFILE_MJPEG_HUFFMAN_BASELINE_DCT"},
    {193, "RK_PROFILE_MJPEG_HUFFMAN_EXTENDED_SEQUENTIAL_DCT"},
    {194, "RK_PROFILE_MJPEG_HUFFMAN_PROGRESSIVE_DCT"},
    {195, "RK_PROFILE_MJPEG_HUFFMAN_LOSSLESS"},
    {247, "RK_PROFILE_MJPEG_JPEG_LS"},
};
constexpr ProfileName kMpeg4Profiles[] = {
    {0, "RK_PROFILE_MPEG4_SIMPLE"},
    {1, "RK_PROFILE_MPEG4_SIMPLE_SCALABLE"},
    {2, "RK_PROFILE_MPEG4_CORE"},
    {3, "RK_PROFILE_MPEG4_MAIN"},
    {4, "RK_PROFILE_MPEG4_N_BIT"},
    {5, "RK_PROFILE_MPEG4_SCALABLE_TEXTURE"},
    {6, "RK_PROFILE_MPEG4_SIMPLE_FACE_ANIMATION"},
    {7, "RK_PROFILE_MPEG4_BASIC_ANIMATED_TEXTURE"},
    {8, "RK_PROFILE_MPEG4_HYBRID"},
    {9, "RK_PROFILE_MPEG4_ADVANCED_REAL_TIME"},
    {10, "RK_PROFILE_MPEG4_CORE_SCALABLE"},
    {11, "RK_PROFILE_MPEG4_ADVANCED_CODING"},
    {12, "RK_PROFILE_MPEG4_ADVANCED_CORE"},
    {13, "RK_PROFILE_MPEG4_ADVANCED_SCALABLE_TEXTURE"},
    {14, "RK_PROFILE_MPEG4_SIMPLE_STUDIO"},
    {15, "RK_PROFILE_MPEG4_ADVANCED_SIMPLE"},
};
// Some values are sums with 512 (constrained) or 2048 (intra): 578 is 66 + 512, 2158 is 110 +
// 2048, 2170 is 122 + 2048 and 2292 is 244 + 2048. The lookup doesn't split such sums, so each
// combination needs its own row; 77 + 512 = 589 has none and gets the codec's unknown name.
constexpr ProfileName kH264Profiles[] = {
    {44, "RK_PROFILE_H264_CAVLC_444"},
    {66, "RK_PROFILE_H264_BASELINE"},
    {77, "RK_PROFILE_H264_MAIN"},
    {88, "RK_PROFILE_H264_EXTENDED"},
    {100, "RK_PROFILE_H264_HIGH"},
    {110, "RK_PROFILE_H264_HIGH_10"},
    {118, "RK_PROFILE_H264_MULTIVIEW_HIGH"},
    {122, "RK_PROFILE_H264_HIGH_422"},
    {128, "RK_PROFILE_H264_STEREO_HIGH"},
    {144, "RK_PROFILE_H264_HIGH_444"},
    {244, "RK_PROFILE_H264_HIGH_444_PREDICTIVE"},
    {512, "RK_PROFILE_H264_CONSTRAINED"},
    {578, "RK_PROFILE_H264_CONSTRAINED_BASELINE"},
    {2048, "RK_PROFILE_H264_INTRA"},
    {2158, "RK_PROFILE_H264_HIGH_10_INTRA"},
    {2170, "RK_PROFILE_H264_HIGH_422_INTRA"},
    {2292, "RK_PROFILE_H264_HIGH_444_INTRA"},
};
constexpr ProfileName kVc1Profiles[] = {
    {0, "RK_PROFILE_VC1_SIMPLE"}, {1, "RK_PROFILE_VC1_MAIN"},
    {2, "RK_PROFILE_VC1_COMPLEX"}, {3, "RK_PROFILE_VC1_ADVANCED"},
};
constexpr ProfileName kJpeg2000Profiles[] = {
    {1, "RK_PROFILE_JPEG2000_CSTREAM_RESTRICTION_0"}, {2, "RK_PROFILE_JPEG2000_CSTREAM_RESTRICTION_1"},
    {3, "RK_PROFILE_JPEG2000_DCINEMA_2K"},           {4, "RK_PROFILE_JPEG2000_DCINEMA_4K"},
    {32768, "RK_PROFILE_JPEG2000_CSTREAM_NO_RESTRICTION"},
};
constexpr ProfileName kDnxhdProfiles[] = {
    {0, "RK_PROFILE_DNXHD"},     {1, "RK_PROFILE_DNXHR_LB"},  {2, "RK_PROFILE_DNXHR_SQ"},
    {3, "RK_PROFILE_DNXHR_HQ"},  {4, "RK_PROFILE_DNXHR_HQX"}, {5, "RK_PROFILE_DNXHR_444"},
};
constexpr ProfileName kVp9Profiles[] = {
    {0, "RK_PROFILE_VP9_0"}, {1, "RK_PROFILE_VP9_1"}, {2, "RK_PROFILE_VP9_2"}, {3, "RK_PROFILE_VP9_3"},
};
constexpr ProfileName kHevcProfiles[] = {
    {1, "RK_PROFILE_HEVC_MAIN"}, {2, "RK_PROFILE_HEVC_MAIN_10"},
    {3, "RK_PROFILE_HEVC_MAIN_STILL_PICTURE"}, {4, "RK_PROFILE_HEVC_REXT"},
};
// The last two rows are the MPEG-2 variants, which have numbers of their own (128 and 131) next to
// the MPEG-4 ones.
constexpr ProfileName kAacProfiles[] = {
    {0, "RK_PROFILE_AAC_MAIN"},  {1, "RK_PROFILE_AAC_LOW"},     {2, "RK_PROFILE_AAC_SSR"},
    {3, "RK_PROFILE_AAC_LTP"},   {4, "RK_PROFILE_AAC_HE"},      {22, "RK_PROFILE_AAC_LD"},
    {28, "RK_PROFILE_AAC_HE_V2"}, {38, "RK_PROFILE_AAC_ELD"},   {128, "RK_PROFILE_MPEG2_AAC_LOW"},
    {131, "RK_PROFILE_MPEG2_AAC_HE"},
};
constexpr ProfileName kDtsProfiles[] = {
    {20, "RK_PROFILE_DTS"},        {30, "RK_PROFILE_DTS_ES"},     {40, "RK_PROFILE_DTS_96_24"},
    {50, "RK_PROFILE_DTS_HD_HRA"}, {60, "RK_PROFILE_DTS_HD_MA"}, {70, "RK_PROFILE_DTS_EXPRESS"},
};

// Takes the array by reference so that N is deduced from it; the count therefore follows when a
// table gains or loses a row.
template <size_t N>
constexpr ProfileRow row(const ProfileName (&names)[N], const char* unknown) {
  return {names, N, unknown};
}

// Picks the profile table of a codec, or null when the codec has none. The rows are static, so the
// returned pointer stays valid after the call. A new codec needs a table, a row constant and a
// case here.
const ProfileRow* profileRowOf(int codecId) {
  static constexpr ProfileRow kMpeg2 = row(kMpeg2Profiles, "RK_PROFILE_MPEG2_UNKNOWN");
  static constexpr ProfileRow kMjpeg = row(kMjpegProfiles, "RK_PROFILE_MJPEG_UNKNOWN");
  static constexpr ProfileRow kMpeg4 = row(kMpeg4Profiles, "RK_PROFILE_MPEG4_UNKNOWN");
  static constexpr ProfileRow kH264 = row(kH264Profiles, "RK_PROFILE_H264_UNKNOWN");
  static constexpr ProfileRow kVc1 = row(kVc1Profiles, "RK_PROFILE_VC1_UNKNOWN");
  static constexpr ProfileRow kJpeg2000 = row(kJpeg2000Profiles, "RK_PROFILE_JPEG2000_UNKNOWN");
  static constexpr ProfileRow kDnxhd = row(kDnxhdProfiles, "RK_PROFILE_DNXHD_UNKNOWN");
  static constexpr ProfileRow kVp9 = row(kVp9Profiles, "RK_PROFILE_VP9_UNKNOWN");
  static constexpr ProfileRow kHevc = row(kHevcProfiles, "RK_PROFILE_HEVC_UNKNOWN");
  static constexpr ProfileRow kAac = row(kAacProfiles, "RK_PROFILE_AAC_UNKNOWN");
  static constexpr ProfileRow kDts = row(kDtsProfiles, "RK_PROFILE_DTS_UNKNOWN");
  switch (codecId) {
    case RK_CODEC_ID_MPEG2VIDEO: return &kMpeg2;
    case RK_CODEC_ID_MJPEG:
    // Both Motion JPEG ids share one table, as the two AAC ids do below.
    case RK_CODEC_ID_MJPEGB: return &kMjpeg;
    case RK_CODEC_ID_MPEG4: return &kMpeg4;
    case RK_CODEC_ID_H264: return &kH264;
    // AV1 shares VC-1's profile words (id 1029, not 70, which is WMV3).
    case RK_CODEC_ID_VC1:
    // As a result, AV1 profile 0 is reported as RK_PROFILE_VC1_SIMPLE, and an unlisted AV1 profile
    // as RK_PROFILE_VC1_UNKNOWN.
    case RK_CODEC_ID_AV1: return &kVc1;
    case RK_CODEC_ID_JPEG2000: return &kJpeg2000;
    case RK_CODEC_ID_DNXHD: return &kDnxhd;
    case RK_CODEC_ID_VP9: return &kVp9;
    case RK_CODEC_ID_HEVC: return &kHevc;
    case RK_CODEC_ID_AAC:
    case RK_CODEC_ID_AAC_LATM: return &kAac;
    case RK_CODEC_ID_DTS: return &kDts;
    default: return nullptr;
  }
}

}  // namespace

const char* getRkMediaTypeName(int mediaType) {
  switch (mediaType) {
    case RK_MEDIA_TYPE_VIDEO: return "video";
    case RK_MEDIA_TYPE_AUDIO: return "audio";
    case RK_MEDIA_TYPE_DATA: return "data";
    case RK_MEDIA_TYPE_SUBTITLE: return "subtitle";
    case RK_MEDIA_TYPE_ATTACHMENT: return "attachment";
    default: return "unknown";
  }
}

const char* getRkTrackTypeName(int trackType) {
  switch (trackType) {
    // The "no track" value has its own name, distinct from the one for numbers outside the enum.
    case RK_TRACK_TYPE_NONE: return "noTrack";
    case RK_TRACK_TYPE_VIDEO: return "video";
    case RK_TRACK_TYPE_AUDIO: return "audio";
    case RK_TRACK_TYPE_AV: return "av";
    case RK_TRACK_TYPE_SUBTITLE: return "subtitle";
    default: return "unknownTrack";
  }
}

const char* getRkScaleModeName(int scaleMode) {
  switch (scaleMode) {
    case RK_SCALE_MODE_ASPECT_FIT: return "ScaleAspectFit";
    case RK_SCALE_MODE_ASPECT_FILL: return "ScaleAspectFill";
    case RK_SCALE_MODE_TO_FILL: return "ScaleToFill";
    case RK_SCALE_MODE_ASPECT_FILL_FIX_SUBTITLE: return "ScaleAspectFill,FixSubtitle";
    case RK_SCALE_MODE_CENTER: return "ScaleCenter";
    case RK_SCALE_MODE_4X3: return "Scale4x3";
    case RK_SCALE_MODE_16X9: return "Scale16x9";
    default: return "Unknown";
  }
}

const char* getRkCodecIdName(int codecId) {
  // Answered before the search, so that "no codec" is told apart from an id that isn't in the
  // table.
  if (codecId == RK_CODEC_ID_NONE) return "RK_CODEC_ID_NONE";
  const auto it = std::lower_bound(std::begin(kCodecNames), std::end(kCodecNames), codecId,
                                   [](const CodecName& entry, int id) { return entry.id < id; });
  // lower_bound returns the first entry whose id isn't smaller than the one sought. For an id in a
  // gap between blocks that is the first entry of the next block, and for one above the last entry
  // it is the end, so both tests are needed.
  if (it != std::end(kCodecNames) && it->id == codecId) return it->name;
  return "RK_CODEC_ID_UNKNOWN";
}

// Tries the codec's own table first, then the two general values, and last the codec's fallback.
// For H264, 100 gives RK_PROFILE_H264_HIGH and 99 gives RK_PROFILE_H264_UNKNOWN.
const char* getRkProfileName(int codecId, int profile) {
  const ProfileRow* row = profileRowOf(codecId);
  // Without a table the profile number isn't looked at, so even the reserved value comes back as
  // RK_PROFILE_UNKNOWN.
  if (row == nullptr) return "RK_PROFILE_UNKNOWN";
  for (size_t i = 0; i < row->count; ++i) {
    if (row->names[i].profile == profile) return row->names[i].name;
  }
  // These two negative values mean the same for every codec that has a table, so they are tested
  // here instead of being repeated in each table.
  if (profile == RK_PROFILE_RESERVED) return "RK_PROFILE_RESERVED";
  if (profile == RK_PROFILE_UNKNOWN) return "RK_PROFILE_UNKNOWN";
  return row->unknown;
}

const char* getRkSampleFormatName(int sampleFormat) {
  switch (sampleFormat) {
    case RK_SAMPLE_FMT_NONE: return "RK_SAMPLE_FMT_NONE";
    case RK_SAMPLE_FMT_U8: return "RK_SAMPLE_FMT_U8";
    case RK_SAMPLE_FMT_S16: return "RK_SAMPLE_FMT_S16";
    case RK_SAMPLE_FMT_S32: return "RK_SAMPLE_FMT_S32";
    case RK_SAMPLE_FMT_FLT: return "RK_SAMPLE_FMT_FLT";
    case RK_SAMPLE_FMT_DBL: return "RK_SAMPLE_FMT_DBL";
    case RK_SAMPLE_FMT_U8P: return "RK_SAMPLE_FMT_U8P";
    case RK_SAMPLE_FMT_S16P: return "RK_SAMPLE_FMT_S16P";
    case RK_SAMPLE_FMT_S32P: return "RK_SAMPLE_FMT_S32P";
    case RK_SAMPLE_FMT_FLTP: return "RK_SAMPLE_FMT_FLTP";
    case RK_SAMPLE_FMT_DBLP: return "RK_SAMPLE_FMT_DBLP";
    case RK_SAMPLE_FMT_S64: return "RK_SAMPLE_FMT_S64";
    case RK_SAMPLE_FMT_S64P: return "RK_SAMPLE_FMT_S64P";
    case RK_SAMPLE_FMT_AUDIO_RAW: return "RK_SAMPLE_FMT_AUDIO_RAW";
    default: return "RK_SAMPLE_FMT_UNKNOWN";
  }
}

const char* getRkPixelFormatName(int pixelFormat) {
  // The size is cast to int to keep the comparison signed. The valid range is 0 to 187; a negative
  // value, or 188 and above, would read outside the array.
  if (pixelFormat < 0 || pixelFormat >= static_cast<int>(std::size(kPixelFormatNames))) return "RK_PIX_FMT_UNKNOWN";
  return kPixelFormatNames[pixelFormat];
}

// Only an exact mask matches: a layout with the same number of channels but other positions gets
// the unknown name.
const char* getRkChannelLayoutName(uint64_t channelLayout) {
  for (const auto& entry : kLayoutNames) {
    if (entry.layout == channelLayout) return entry.name;
  }
  return "RK_CH_LAYOUT_UNKNOWN";
}

// Each set bit of the mask stands for one channel, so 0x3 gives 2 and an empty mask gives 0. It
// works for masks without a name too.
int rkGetChannelLayoutChannelCount(uint64_t channelLayout) { return std::popcount(channelLayout); }

// Several layouts share a channel count, and this fixes one for each: 3 channels give 2POINT1 and
// not SURROUND, 5 and 6 give the BACK variants. Going back through rkGetChannelLayoutChannelCount
// keeps the count but not the original layout.
uint64_t rkGetDefaultChannelLayout(int channels) {
  switch (channels) {
    case 1: return RK_CH_LAYOUT_MONO;
    case 2: return RK_CH_LAYOUT_STEREO;
    case 3: return RK_CH_LAYOUT_2POINT1;
    case 4: return RK_CH_LAYOUT_4POINT0;
    case 5: return RK_CH_LAYOUT_5POINT0_BACK;
    case 6: return RK_CH_LAYOUT_5POINT1_BACK;
    case 7: return RK_CH_LAYOUT_6POINT1;
    case 8: return RK_CH_LAYOUT_7POINT1;
    case 16: return RK_CH_LAYOUT_HEXADECAGONAL;
    // 0 means that there is no default, as for counts below 1, from 9 to 15 and above 16; callers
    // have to check for it before using the mask.
    default: return 0;
  }
}
