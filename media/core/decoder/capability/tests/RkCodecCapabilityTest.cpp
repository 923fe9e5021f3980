// The codec capability registry: white and black lists per decoder-type
// group, the maximum capabilities from a registered platform probe, and the
// built-in "unsupported" answer when no probe is registered.

#include "media/core/decoder/capability/RkCodecCapability.h"

#include <gtest/gtest.h>

#include "media/core/decoder/capability/RkVideoDecoderCapabilityProbe.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkMediaEnums.h"

static_assert(RK_CODEC_ID_H264 == 26 && RK_CODEC_ID_VP9 == 166 && RK_CODEC_ID_HEVC == 172 &&
              RK_CODEC_ID_AVS3 == 192 && RK_CODEC_ID_AV1 == 1029);
static_assert(RK_CODEC_ID_AAC == 5002 && RK_CODEC_ID_AC3 == 5003 && RK_CODEC_ID_DTS == 5004 &&
              RK_CODEC_ID_FLAC == 5012 && RK_CODEC_ID_EAC3 == 5040 && RK_CODEC_ID_AAC_LATM == 5049);

namespace {

using Cap = RkCodecCapability;

// A probe standing in for the decoding layer's: 4K H.264 for the hardware
// types, 1080p H.264 and HEVC for the software type, a configurable frame rate.
class FakeProbe : public IRkVideoDecoderCapabilityProbe {
 public:
  RkVideoMaxCapabilityMap getDecoderMaxCapabilityMap(int32_t type) override {
    ++mapCalls;
    if (type == RK_VIDEO_DECODER_FFMPEG) return {{26, {1920 * 1080, 0, 0, 30}}, {172, {1920 * 1080, 0, 0, 30}}};
    return {{26, {8294400, 0, 0, 30}}, {172, {0, 0, 0, 30}}};
  }
  int32_t getHwMaxFrameRate(int32_t, int32_t, int32_t, int32_t) override { return hwFrameRate; }
  int mapCalls = 0;
  int hwFrameRate = 30;
};

class RkCodecCapabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    Cap::reset();
    probe = std::make_shared<FakeProbe>();
    rkSetVideoDecoderCapabilityProbe(probe);
  }
  void TearDown() override {
    rkSetVideoDecoderCapabilityProbe(nullptr);
    Cap::reset();
  }
  std::shared_ptr<FakeProbe> probe;
};

bool video(int type, int codec, int w, int h, int fps = 30) {
  return Cap::isVCodecCapabilitySupport(type, codec, w, h, 100, 51, fps);
}

}  // namespace

TEST(RkDecoderType, NamesEveryTypeAndUnknownOtherwise) {
  EXPECT_STREQ(decoderTypeToString(1), "RK_AUDIO_DECODER_FFMPEG");
  EXPECT_STREQ(decoderTypeToString(5), "RK_AUDIO_DECODER_STANDALONE");
  EXPECT_STREQ(decoderTypeToString(101), "RK_VIDEO_DECODER_FFMPEG");
  EXPECT_STREQ(decoderTypeToString(105), "RK_VIDEO_DECODER_DXVA2");
  EXPECT_STREQ(decoderTypeToString(106), "RK_VIDEO_DECODER_D3D11");
  for (int type : {-1, 0, 6, 99, 100, 107}) EXPECT_STREQ(decoderTypeToString(type), "RK_DECODER_UNKNOWN") << type;
}

TEST_F(RkCodecCapabilityTest, HardwareDecisionFollowsTheProbesMaximumAndFrameRate) {
  const struct {
    int type, codec, w, h, fps;
    bool expected;
  } cases[] = {
      {105, 26, 3840, 2160, 30, true},
      {105, 26, 4096, 2160, 30, false},   // more pixels than 8294400
      {105, 26, 3840, 2160, 31, false},   // faster than the probe reports
      {106, 26, 1280, 720, 30, true},     // 106 shares group B's map
      {105, 172, 640, 480, 30, false},    // maxPixels 0
      {105, 166, 640, 480, 30, false},    // VP9 absent from the map
      {105, RK_CODEC_ID_MPEG4, 99999, 99999, 999, true},  // not judged
      {105, 26, 0, 720, 30, false},
      {105, 26, -1280, -720, 30, false},
      {104, 26, 1920, 1080, 30, false},   // 104 cannot refresh group A's map...
      {101, 26, 1920, 1080, 30, true},    // group A: software map, 30 fps
      {101, 26, 1920, 1088, 30, false},
      {101, 26, 1920, 1080, 31, false},
      {7, 26, 640, 480, 30, false},       // no group
  };
  for (const auto& c : cases) {
    EXPECT_EQ(video(c.type, c.codec, c.w, c.h, c.fps), c.expected)
        << c.type << " " << c.codec << " " << c.w << "x" << c.h << "@" << c.fps;
  }
  // ...but once 101 filled it, 104 answers from it.
  EXPECT_TRUE(video(104, 26, 1920, 1080));
  probe->hwFrameRate = 60;
  EXPECT_TRUE(video(105, 26, 3840, 2160, 60));
}

TEST_F(RkCodecCapabilityTest, BlackListBlocksMatchingSizesOfItsGroup) {
  RkCoreLogCapture log;
  Cap::addVCodecBlacklist(105, 26, RkVideoCodecRange{1920, 1088, 1280, 720, 0});
  EXPECT_FALSE(video(105, 26, 1280, 720));
  EXPECT_TRUE(log.contains("isVCodecCapabilitySupport meet blacklist condition:(width:1280,height:720)."));
  EXPECT_FALSE(video(106, 26, 1920, 1080));
  EXPECT_TRUE(video(105, 26, 1921, 1080));
  EXPECT_TRUE(video(105, 26, 1279, 720));
  EXPECT_TRUE(log.contains("isVCodecCapabilitySupport exit,ret=support,decoderType:RK_VIDEO_DECODER_DXVA2"));
  // VP9 and codecs outside the list keep no ranges.
  Cap::addVCodecBlacklist(105, 166, RkVideoCodecRange{9999, 9999, 0, 0, 0});
  Cap::addVCodecBlacklist(105, RK_CODEC_ID_MPEG4, RkVideoCodecRange{9999, 9999, 0, 0, 0});
  EXPECT_TRUE(video(105, RK_CODEC_ID_MPEG4, 640, 480));
}

TEST_F(RkCodecCapabilityTest, WhiteListAnswersFirstForTheWholeGroup) {
  EXPECT_FALSE(video(105, 172, 640, 480));
  Cap::addVCodecWhitelist(105, 172, RkVideoCodecRange{1920, 1080, 0, 0, 0});
  EXPECT_TRUE(video(106, 172, 640, 480));  // same group as 105
  EXPECT_TRUE(video(105, 172, 1920, 1080, 240));
  EXPECT_FALSE(video(105, 172, 1920, 1081));
  EXPECT_FALSE(Cap::isVCodecInWhitelist(105, 172, 0, 480, 0, 0));  // a range from 0 still needs a size

  Cap::addVCodecWhitelist(101, 1029, RkVideoCodecRange{640, 480, 0, 0, 0});
  EXPECT_TRUE(Cap::isVCodecInWhitelist(104, 1029, 320, 240, 0, 0));
  EXPECT_FALSE(Cap::isVCodecInWhitelist(105, 1029, 320, 240, 0, 0));

  // VP9 can never be white-listed.
  Cap::addVCodecWhitelist(105, 166, RkVideoCodecRange{9999, 9999, 0, 0, 0});
  EXPECT_FALSE(Cap::isVCodecInWhitelist(105, 166, 640, 480, 0, 0));
}

TEST_F(RkCodecCapabilityTest, MaximumMapsComeFromTheProbeForTheirTypesOnly) {
  EXPECT_EQ(Cap::getVCodecDecoderMaxCapabilityMap(105).at(26).maxPixels, 8294400);
  EXPECT_EQ(Cap::getVCodecDecoderMaxCapabilityMap(101).at(172).maxPixels, 1920 * 1080);
  const int calls = probe->mapCalls;
  for (int type : {102, 103, 104, 1, 0}) EXPECT_TRUE(Cap::getVCodecDecoderMaxCapabilityMap(type).empty()) << type;
  EXPECT_EQ(probe->mapCalls, calls);
  EXPECT_EQ(rkRefreshVideoMaxCapabilityMap(104), 11000001);
  EXPECT_EQ(rkRefreshVideoMaxCapabilityMap(106), 0);
  EXPECT_EQ(rkGetVideoMaxFrameRate(101, 26, 1, 1), 30);
  EXPECT_EQ(rkGetVideoMaxFrameRate(102, 26, 1, 1), 30);
  EXPECT_TRUE(Cap::getACodecDecoderMaxCapabilityMap(1).empty());
  EXPECT_TRUE(Cap::getACodecDecoderMaxCapabilityMap(2).empty());
}

TEST(RkCodecCapabilityUnsupported, WithoutAProbeNoHardwareDecodingIsSupported) {
  rkSetVideoDecoderCapabilityProbe(nullptr);
  Cap::reset();
  EXPECT_TRUE(Cap::getVCodecDecoderMaxCapabilityMap(105).empty());
  EXPECT_EQ(rkGetVideoMaxFrameRate(105, 26, 640, 480), 0);
  EXPECT_EQ(rkGetVideoMaxFrameRate(106, 172, 640, 480), 0);
  for (int type : {105, 106}) {
    for (int codec : {26, 166, 172, 192, 1029}) EXPECT_FALSE(video(type, codec, 640, 480)) << type << " " << codec;
    EXPECT_TRUE(video(type, RK_CODEC_ID_MPEG4, 640, 480));
  }
  // The host's white list still wins.
  Cap::addVCodecWhitelist(105, 26, RkVideoCodecRange{1920, 1080, 0, 0, 0});
  EXPECT_TRUE(video(105, 26, 640, 480));
  Cap::reset();
}

TEST_F(RkCodecCapabilityTest, AudioDecisionsWithoutMaximumMaps) {
  RkAudioCodecRange range;
  range.maxSampleRate = 48000;
  range.maxChannels = 2;
  range.maxBitRate = 320000;
  Cap::addACodecWhitelist(2, 5049, range);  // filed under AAC
  EXPECT_TRUE(Cap::isACodecInWhitelist(2, 5002, 44100, 2, 128000, 0, 0));
  EXPECT_TRUE(Cap::isACodecInWhitelist(3, 5002, 44100, 2, 128000, 0, 0));
  EXPECT_FALSE(Cap::isACodecInWhitelist(2, 5049, 44100, 2, 128000, 0, 0));
  EXPECT_FALSE(Cap::isACodecInWhitelist(2, 5002, 96000, 2, 128000, 0, 0));
  EXPECT_FALSE(Cap::isACodecInWhitelist(2, 5002, -1, 2, 128000, 0, 0));
  EXPECT_FALSE(Cap::isACodecInWhitelist(1, 5002, 44100, 2, 128000, 0, 0));  // group A's list is never filled
  Cap::addACodecWhitelist(1, 5003, range);  // only types 2 and 3 keep lists
  EXPECT_FALSE(Cap::isACodecInWhitelist(2, 5003, 44100, 2, 128000, 0, 0));
  Cap::addACodecWhitelist(2, 5001, range);  // MP3 has no list
  EXPECT_FALSE(Cap::isACodecInWhitelist(2, 5001, 44100, 2, 128000, 0, 0));

  const struct {
    int type, codec, rate;
    bool expected;
  } cases[] = {
      {2, 5002, 44100, true},    // white-listed
      {2, 5002, 96000, false},   // not listed: group B without a maximum
      {3, 5004, 48000, false},
      {1, 5004, 48000, true},    // group A: absent from the map is supported
      {4, 5002, 96000, true},
      {5, 5002, 96000, true},
      {9, 5002, 96000, true},    // any other type
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cap::isACodecCapabilitySupport(c.type, c.codec, 0, 0, c.rate, 2, 128000), c.expected)
        << c.type << " " << c.codec << " " << c.rate;
  }
}
