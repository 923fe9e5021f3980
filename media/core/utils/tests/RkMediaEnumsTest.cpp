/*
 * Checks the core's numeric media enumerations in two ways: the names given to each number, and
 * the conversions between core numbers and FFmpeg's. The name tests compare against literal tables
 * and sweep ranges to find missing or surplus names. The mapping tests use those names as the
 * link: a core name is stripped of its prefix, turned into FFmpeg's spelling and looked up in the
 * linked FFmpeg, whose answer is the reference for the numeric mapping. Exceptions to the spelling
 * rule sit in small maps inside each test, and final counts guard against entries being skipped
 * silently.
 */
#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cctype>
#include <map>
#include <set>
#include <string>

namespace {

// Takes a copy, so the caller's word stays intact for failure messages. The cast to unsigned char
// is needed because std::tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Cuts by the prefix's length without comparing it: RK_CODEC_ID_H264 with RK_CODEC_ID_ gives H264.
// A name shorter than the prefix makes substr throw std::out_of_range.
std::string wordOf(const char* name, const char* prefix) {
  const std::string text(name);
  return text.substr(std::string(prefix).size());
}

// Each enumeration is probed just outside its range as well as inside. For tracks, -1 has a name
// of its own while -2 falls back to unknownTrack, the same text that value 3 carries.
TEST(RkCoreEnumNames, SmallEnumerations) {
  struct Case {
    const char* got;
    const char* want;
  } cases[] = {
      {getRkMediaTypeName(-1), "unknown"},      {getRkMediaTypeName(0), "video"},
      {getRkMediaTypeName(1), "audio"},         {getRkMediaTypeName(2), "data"},
      {getRkMediaTypeName(3), "subtitle"},      {getRkMediaTypeName(4), "attachment"},
      {getRkMediaTypeName(5), "unknown"},       {getRkTrackTypeName(-1), "noTrack"},
      {getRkTrackTypeName(0), "video"},         {getRkTrackTypeName(1), "audio"},
      {getRkTrackTypeName(2), "av"},            {getRkTrackTypeName(3), "unknownTrack"},
      {getRkTrackTypeName(4), "subtitle"},      {getRkTrackTypeName(-2), "unknownTrack"},
      {getRkScaleModeName(0), "ScaleAspectFit"}, {getRkScaleModeName(3), "ScaleAspectFill,FixSubtitle"},
      {getRkScaleModeName(6), "Scale16x9"},     {getRkScaleModeName(7), "Unknown"},
      {getRkScaleModeName(-1), "Unknown"},
  };
  // STREQ compares the characters; EXPECT_EQ on two const char* would compare addresses.
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

// The codec blocks: base and size of each, as the core numbers them.
struct CodecBlock {
  int base;
  int size;
};
// Blocks are ascending and disjoint, with gaps between them: {3000, 23} covers 3000 to 3022 and
// the next block starts at 3033. The sizes add up to 450, a total the codec mapping test relies
// on, so a changed size must be carried over there.
constexpr CodecBlock kCodecBlocks[] = {
    {0, 193},  {1000, 41}, {2000, 31}, {2800, 5},  {3000, 23}, {3033, 8},  {3800, 10}, {4000, 2},
    {4200, 2}, {4400, 4},  {4600, 2},  {5000, 68}, {5800, 21}, {6000, 9},  {6800, 16}, {7000, 15},
};

// Sweeps past both ends of the blocks and compares whole sets, so a missing name and a name inside
// a gap both fail.
TEST(RkCoreEnumNames, CodecIdsFillTheirBlocksAndNothingElse) {
  std::set<int> named;
  for (int id = -5; id < 8000; ++id) {
    if (std::string(getRkCodecIdName(id)) != "RK_CODEC_ID_UNKNOWN") named.insert(id);
  }
  // -1 lies outside the blocks but has a name, RK_CODEC_ID_NONE.
  std::set<int> expected{-1};
  for (const auto& block : kCodecBlocks) {
    for (int i = 0; i < block.size; ++i) expected.insert(block.base + i);
  }
  EXPECT_EQ(named, expected);
  EXPECT_STREQ(getRkCodecIdName(-1), "RK_CODEC_ID_NONE");
  EXPECT_STREQ(getRkCodecIdName(26), "RK_CODEC_ID_H264");
  EXPECT_STREQ(getRkCodecIdName(166), "RK_CODEC_ID_VP9");
  EXPECT_STREQ(getRkCodecIdName(172), "RK_CODEC_ID_HEVC");
  EXPECT_STREQ(getRkCodecIdName(1029), "RK_CODEC_ID_AV1");
  EXPECT_STREQ(getRkCodecIdName(3033), "RK_CODEC_ID_ADPCM_IMA_EA_SEAD");
  EXPECT_STREQ(getRkCodecIdName(5002), "RK_CODEC_ID_AAC");
  EXPECT_STREQ(getRkCodecIdName(6813), "RK_CODEC_ID_ASS");
  EXPECT_STREQ(getRkCodecIdName(7014), "RK_CODEC_ID_WRAPPED_AVFRAME");
  EXPECT_STREQ(getRkCodecIdName(INT32_MIN), "RK_CODEC_ID_UNKNOWN");
}

// The same profile number means different things per codec: 2 is VP9_2 for codec 166 but
// HEVC_MAIN_10 for 172. A number the codec doesn't know gives that codec's own unknown name, as 1
// does for codec 26, while -99 or a codec without profiles gives the plain RK_PROFILE_UNKNOWN.
TEST(RkCoreEnumNames, ProfilesNeedTheirCodec) {
  struct Case {
    int codec;
    int profile;
    const char* want;
  } cases[] = {
      {1, -99, "RK_PROFILE_UNKNOWN"},       {1, 99, "RK_PROFILE_MPEG2_UNKNOWN"},
      {1, -100, "RK_PROFILE_RESERVED"},     {1, 4, "RK_PROFILE_MPEG2_MAIN"},
      {26, -100, "RK_PROFILE_RESERVED"},    {26, 100, "RK_PROFILE_H264_HIGH"},
      {26, 578, "RK_PROFILE_H264_CONSTRAINED_BASELINE"}, {26, 1, "RK_PROFILE_H264_UNKNOWN"},
      {1029, 0, "RK_PROFILE_VC1_SIMPLE"},   {69, 3, "RK_PROFILE_VC1_ADVANCED"},
      {70, 0, "RK_PROFILE_UNKNOWN"},        {6, 247, "RK_PROFILE_MJPEG_JPEG_LS"},
      {7, 192, "RK_PROFILE_MJPEG_HUFFMAN_BASELINE_DCT"}, {7, 1, "RK_PROFILE_MJPEG_UNKNOWN"},
      {11, 15, "RK_PROFILE_MPEG4_ADVANCED_SIMPLE"}, {87, 32768, "RK_PROFILE_JPEG2000_CSTREAM_NO_RESTRICTION"},
      {98, 5, "RK_PROFILE_DNXHR_444"},      {166, 2, "RK_PROFILE_VP9_2"},
      {166, -99, "RK_PROFILE_UNKNOWN"},     {172, 2, "RK_PROFILE_HEVC_MAIN_10"},
      {172, 9, "RK_PROFILE_HEVC_UNKNOWN"},  {5002, 28, "RK_PROFILE_AAC_HE_V2"},
      {5049, 131, "RK_PROFILE_MPEG2_AAC_HE"}, {5004, 60, "RK_PROFILE_DTS_HD_MA"},
      {5004, 61, "RK_PROFILE_DTS_UNKNOWN"}, {5001, 0, "RK_PROFILE_UNKNOWN"},
      {-1, 0, "RK_PROFILE_UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_STREQ(getRkProfileName(c.codec, c.profile), c.want) << c.codec << "/" << c.profile;
}

// Probes the edges of each range. Sample formats run from 0 to 11 with 50 standing apart, and
// pixel formats end at 187. The two differ at -1: samples answer NONE, pixels UNKNOWN.
TEST(RkCoreEnumNames, FormatsAndLayouts) {
  EXPECT_STREQ(getRkSampleFormatName(1), "RK_SAMPLE_FMT_S16");
  EXPECT_STREQ(getRkSampleFormatName(11), "RK_SAMPLE_FMT_S64P");
  EXPECT_STREQ(getRkSampleFormatName(50), "RK_SAMPLE_FMT_AUDIO_RAW");
  EXPECT_STREQ(getRkSampleFormatName(-1), "RK_SAMPLE_FMT_NONE");
  EXPECT_STREQ(getRkSampleFormatName(12), "RK_SAMPLE_FMT_UNKNOWN");
  EXPECT_STREQ(getRkPixelFormatName(0), "RK_PIX_FMT_YUV420P");
  EXPECT_STREQ(getRkPixelFormatName(23), "RK_PIX_FMT_NV12");
  EXPECT_STREQ(getRkPixelFormatName(120), "RK_PIX_FMT_0RGB");
  EXPECT_STREQ(getRkPixelFormatName(186), "RK_PIX_FMT_GRAYF32LE");
  EXPECT_STREQ(getRkPixelFormatName(187), "RK_PIX_FMT_DUMMY");
  EXPECT_STREQ(getRkPixelFormatName(188), "RK_PIX_FMT_UNKNOWN");
  EXPECT_STREQ(getRkPixelFormatName(-1), "RK_PIX_FMT_UNKNOWN");
  EXPECT_STREQ(getRkChannelLayoutName(0x18003F737), "RK_CH_LAYOUT_HEXADECAGONAL");
  EXPECT_STREQ(getRkChannelLayoutName(0x3), "RK_CH_LAYOUT_STEREO");
  // A layout needs its exact mask: bit 32 is part of the hexadecagonal mask above but names
  // nothing alone. The ull suffix keeps the shift within a 64-bit type.
  EXPECT_STREQ(getRkChannelLayoutName(1ull << 32), "RK_CH_LAYOUT_UNKNOWN");
  EXPECT_STREQ(getRkChannelLayoutName(0), "RK_CH_LAYOUT_UNKNOWN");
}

// Every named layout and the default layouts are FFmpeg's own: its layout
// table is the reference.
TEST(RkCoreEnumNames, ChannelLayoutsAgreeWithFFmpeg) {
  // Keys are core words, values FFmpeg's descriptions. The spellings can't be derived from each
  // other: 5POINT0 is "5.0(side)", while plain "5.0" belongs to 5POINT0_BACK.
  const std::map<std::string, std::string> ffmpegName = {
      {"MONO", "mono"},           {"STEREO", "stereo"},        {"2POINT1", "2.1"},
      {"2_1", "3.0(back)"},       {"SURROUND", "3.0"},         {"3POINT1", "3.1"},
      {"4POINT0", "4.0"},         {"4POINT1", "4.1"},          {"2_2", "quad(side)"},
      {"QUAD", "quad"},           {"5POINT0", "5.0(side)"},    {"5POINT1", "5.1(side)"},
      {"5POINT0_BACK", "5.0"},    {"5POINT1_BACK", "5.1"},     {"6POINT0", "6.0"},
      {"6POINT0_FRONT", "6.0(front)"}, {"HEXAGONAL", "hexagonal"}, {"6POINT1", "6.1"},
      {"6POINT1_BACK", "6.1(back)"}, {"6POINT1_FRONT", "6.1(front)"}, {"7POINT0", "7.0"},
      {"7POINT0_FRONT", "7.0(front)"}, {"7POINT1", "7.1"},     {"7POINT1_WIDE", "7.1(wide-side)"},
      {"7POINT1_WIDE_BACK", "7.1(wide)"}, {"OCTAGONAL", "octagonal"}, {"HEXADECAGONAL", "hexadecagonal"},
      {"STEREO_DOWNMIX", "downmix"},
  };
  int named = 0;
  // FFmpeg keeps its position in this opaque pointer, which must start as null to begin at the
  // first layout.
  void* iterator = nullptr;
  const AVChannelLayout* layout = nullptr;
  while ((layout = av_channel_layout_standard(&iterator)) != nullptr) {
    char description[64];
    av_channel_layout_describe(layout, description, sizeof description);
    const std::string name = getRkChannelLayoutName(layout->u.mask);
    // FFmpeg may list layouts the core has no name for; those are passed over, and the count after
    // the loop makes sure that no expected one vanished this way.
    if (name == "RK_CH_LAYOUT_UNKNOWN") continue;
    ++named;
    const auto it = ffmpegName.find(wordOf(name.c_str(), "RK_CH_LAYOUT_"));
    // Must be fatal, since the next check dereferences the iterator.
    ASSERT_NE(it, ffmpegName.end()) << name;
    EXPECT_EQ(it->second, description) << name;
    EXPECT_EQ(rkGetChannelLayoutChannelCount(layout->u.mask), layout->nb_channels) << name;
  }
  // One for each entry of ffmpegName.
  EXPECT_EQ(named, 28);
  for (int channels : {1, 2, 3, 4, 5, 6, 7, 8, 16}) {
    AVChannelLayout fallback;
    av_channel_layout_default(&fallback, channels);
    EXPECT_EQ(rkGetDefaultChannelLayout(channels), fallback.u.mask) << channels;
  }
  // Channel counts without a default layout give an empty mask.
  EXPECT_EQ(rkGetDefaultChannelLayout(9), 0u);
  EXPECT_EQ(rkGetDefaultChannelLayout(0), 0u);
}

// Each core codec id maps to the FFmpeg codec of the same name, checked
// against the names FFmpeg's own codec descriptors carry, and back.
TEST(RkCoreFFmpegMap, CodecIdsPairByName) {
  // Words whose FFmpeg descriptor name is not simply the lower-case word; "" for
  // ids FFmpeg 5.1 keeps without a descriptor (only the symbol matches).
  const std::map<std::string, std::string> ffmpegName = {
      {"INTERPLAY_VIDEO", "interplayvideo"}, {"HNM4_VIDEO", "hnm4video"}, {"COMFORT_NOISE", "comfortnoise"},
      {"ON2AVC", "avc"},                     {"FFWAVESYNTH", "wavesynth"}, {"SONIC_LS", "sonicls"},
      {"INTERPLAY_ACM", "interplayacm"},     {"SMPTE_KLV", "klv"},        {"DVD_NAV", "dvd_nav_packet"},
      {"MPEG2TS", "mpegts"},                 {"PCM_ZORK", ""},            {"PROBE", ""},
      {"MPEG4SYSTEMS", ""},                  {"FFMETADATA", ""},
  };
  int mapped = 0;
  for (const auto& block : kCodecBlocks) {
    for (int id = block.base; id < block.base + block.size; ++id) {
      const std::string word = wordOf(getRkCodecIdName(id), "RK_CODEC_ID_");
      const int av = RkFFmpegWrapperUtils::RkCodecIdToAVCodecId(id);
      // Fatal, as the remaining checks for this id would only repeat the failure with a
      // meaningless FFmpeg id.
      ASSERT_NE(av, AV_CODEC_ID_NONE) << word;
      EXPECT_EQ(RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(av), id) << word;
      const auto special = ffmpegName.find(word);
      const std::string expected = special == ffmpegName.end() ? lower(word) : special->second;
      if (expected.empty()) {
        // With no descriptor to compare names against, the absence itself is checked, and the id
        // is left out of the mapped count.
        EXPECT_EQ(avcodec_descriptor_get(static_cast<AVCodecID>(av)), nullptr) << word;
        continue;
      }
      const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(expected.c_str());
      ASSERT_NE(descriptor, nullptr) << word;
      // The descriptor was found by name and av by number, so equality ties the two independent
      // routes together.
      EXPECT_EQ(descriptor->id, av) << word;
      const AVMediaType type = descriptor->type;
      const AVMediaType blockType = id < 2000   ? AVMEDIA_TYPE_VIDEO
                                    : id < 6000 ? AVMEDIA_TYPE_AUDIO
                                    : id < 7000 ? AVMEDIA_TYPE_SUBTITLE
                                                : AVMEDIA_TYPE_DATA;
      // Ids from 7000 on are left out because FFmpeg doesn't describe them all as data:
      // WRAPPED_AVFRAME, for one, is video.
      if (id < 7000) {
        EXPECT_EQ(type, blockType) << word;
      }
      ++mapped;
    }
  }
  // The block sizes total 450, and four words have an empty name in the map above, leaving 446.
  EXPECT_EQ(mapped, 450 - 4);
  // The numberings are offset: 0 is a real codec in the core but NONE in FFmpeg, so ids must not
  // be passed across unconverted.
  EXPECT_EQ(RkFFmpegWrapperUtils::RkCodecIdToAVCodecId(0), AV_CODEC_ID_MPEG1VIDEO);
  // 3023 is the first number in the gap after the 3000 block.
  EXPECT_EQ(RkFFmpegWrapperUtils::RkCodecIdToAVCodecId(3023), AV_CODEC_ID_NONE);
  EXPECT_EQ(RkFFmpegWrapperUtils::RkCodecIdToAVCodecId(-1), AV_CODEC_ID_NONE);
  EXPECT_EQ(RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(AV_CODEC_ID_NONE), RK_CODEC_ID_NONE);
  EXPECT_EQ(RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(AV_CODEC_ID_ADPCM_IMA_EA_SEAD), 3033);
  // Codecs newer than the core's list have no core id.
  EXPECT_EQ(RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(AV_CODEC_ID_VVC), RK_CODEC_ID_NONE);
  EXPECT_EQ(RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(AV_CODEC_ID_PCM_SGA), RK_CODEC_ID_NONE);
}

// Each core pixel format maps to FFmpeg's format of the same name, checked
// against FFmpeg's own name lookup, and back.
TEST(RkCoreFFmpegMap, PixelFormatsPairByName) {
  // FFmpeg 5.1 dropped the two VA-API acceleration formats and renamed the VA-API
  // surface format; DUMMY is the core's own.
  const std::set<std::string> dropped = {"VAAPI_MOCO", "VAAPI_IDCT", "DUMMY"};
  // Words whose FFmpeg name is not simply the lower-case word.
  const std::map<std::string, std::string> ffmpegName = {
      {"VAAPI_VLD", "vaapi"}, {"MONOWHITE", "monow"}, {"MONOBLACK", "monob"}, {"VIDEOTOOLBOX", "videotoolbox_vld"},
  };
  // Collects the core formats reached from FFmpeg's side, to show that no two FFmpeg formats share
  // one.
  std::set<int> reachedFromFFmpeg;
  for (int format = 0; format < RK_PIX_FMT_NB; ++format) {
    const std::string word = wordOf(getRkPixelFormatName(format), "RK_PIX_FMT_");
    const int av = RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(format);
    if (dropped.count(word) != 0) {
      EXPECT_EQ(av, AV_PIX_FMT_NONE) << word;
      continue;
    }
    const auto special = ffmpegName.find(word);
    const std::string name = special == ffmpegName.end() ? lower(word) : special->second;
    const AVPixelFormat reference = av_get_pix_fmt(name.c_str());
    // Without this check a misspelt name would yield NONE and match a failed mapping, also NONE,
    // and the comparison below would pass.
    ASSERT_NE(reference, AV_PIX_FMT_NONE) << word;
    EXPECT_EQ(av, reference) << word;
    EXPECT_EQ(RkFFmpegWrapperUtils::AVPixelFormatToRkPixelFormat(av), format) << word;
  }
  // From FFmpeg's side: whatever maps to the core maps back to itself.
  for (int av = -1; av < AV_PIX_FMT_NB + 2; ++av) {
    const int core = RkFFmpegWrapperUtils::AVPixelFormatToRkPixelFormat(av);
    if (core == RK_PIX_FMT_NONE) continue;
    // insert().second is false when the core format was already reached, which would mean a
    // duplicate mapping.
    EXPECT_TRUE(reachedFromFFmpeg.insert(core).second);
    EXPECT_EQ(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(core), av) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(av));
  }
  // 188 core formats less the three in dropped gives 185, so each remaining format was reached
  // exactly once.
  EXPECT_EQ(reachedFromFFmpeg.size(), 188u - dropped.size());
  EXPECT_EQ(RkFFmpegWrapperUtils::AVPixelFormatToRkPixelFormat(AV_PIX_FMT_P210LE), RK_PIX_FMT_NONE);
  EXPECT_EQ(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(188), AV_PIX_FMT_NONE);
  EXPECT_EQ(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(-1), AV_PIX_FMT_NONE);
}

// Uses the name in the core's own format table for the lookup, so a wrong name there fails as well
// as a wrong mapping.
TEST(RkCoreFFmpegMap, SampleFormatsPairByName) {
  for (int format = 0; format <= 11; ++format) {
    const RkSampleFormatInfo* info = rkGetSampleFormatInfo(format);
    ASSERT_NE(info, nullptr);
    const AVSampleFormat reference = av_get_sample_fmt(info->name);
    ASSERT_NE(reference, AV_SAMPLE_FMT_NONE) << info->name;
    EXPECT_EQ(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(format), reference) << info->name;
    EXPECT_EQ(RkFFmpegWrapperUtils::AVSampleFormatToRkSampleFormat(reference), format) << info->name;
    // The table's sizes and layouts are FFmpeg's too.
    EXPECT_EQ(rkGetBytesPerSample(format), av_get_bytes_per_sample(reference)) << info->name;
    EXPECT_EQ(info->planar, av_sample_fmt_is_planar(reference)) << info->name;
    // altFormat is the same sample type in the other arrangement, so a planar entry must point to
    // its packed partner and a packed one to its planar partner.
    EXPECT_EQ(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(info->altFormat),
              info->planar ? av_get_packed_sample_fmt(reference) : av_get_planar_sample_fmt(reference))
        << info->name;
  }
  // 50 has a core name but no FFmpeg counterpart, and its neighbours are tried with it. The cast
  // gives the braced list a single element type, which the loop needs for deduction.
  for (int format : {-1, 12, 49, static_cast<int>(RK_SAMPLE_FMT_AUDIO_RAW), 51}) {
    EXPECT_EQ(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(format), AV_SAMPLE_FMT_NONE) << format;
  }
  // AV_SAMPLE_FMT_NB is one past FFmpeg's last real format.
  EXPECT_EQ(RkFFmpegWrapperUtils::AVSampleFormatToRkSampleFormat(AV_SAMPLE_FMT_NB), RK_SAMPLE_FMT_NONE);
}

}  // namespace
