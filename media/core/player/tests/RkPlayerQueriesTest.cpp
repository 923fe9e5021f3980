// The core player's queries over its runtime parameters: the position rule,
// the truncating divisions, every property, the media-info text byte for
// byte and the report records.

#include "media/core/player/RkPlayerQueries.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "media/core/player/RkPlayerRuntimeParams.h"
#include "media/core/testing/RkCoreLogCapture.h"

namespace {

const char* const kQueriesLogTag = "player7#PlayerAPI";

// A core player's runtime parameters with its queries, as the core player
// holds them.
struct QueriedPlayer {
  QueriedPlayer() : params(7), queries(params, this, kQueriesLogTag) { params.setPlayerId(7); }
  RkPlayerRuntimeParams params;
  RkPlayerQueries queries;
};

TEST(RkPlayerQueries, CurrentPositionFollowsTheRule) {
  constexpr int64_t kNone = INT64_MIN;  // no pending seek stored
  const struct {
    const char* name;
    int64_t durationUs, videoUs, audioUs, pendingSeekUs, positionMs;
  } cases[] = {
      {"no duration: 0 whatever the positions", 0, 4000000, 4200000, kNone, 0},
      {"no duration: 0 even with a pending seek", 0, 4000000, 4200000, 30000000, 0},
      {"audio ahead", 10000000, 4000000, 4200000, kNone, 4200},
      {"video ahead", 10000000, 5000000, 4200000, kNone, 5000},
      {"equal positions", 10000000, 3000000, 3000000, kNone, 3000},
      {"a pending seek wins", 10000000, 4000000, 4200000, 30000000, 30000},
      {"a pending seek to 0", 10000000, 4000000, 4200000, 0, 0},
      {"a cleared seek (-1) is none", 10000000, 4000000, 4200000, -1, 4200},
      {"both positions -1 after a reset", 10000000, -1, -1, kNone, 0},
      {"-1 us is 0 ms", 10000000, -2000, -1, kNone, 0},
      {"-1500 us is -1 ms", 10000000, -2000, -1500, kNone, -1},
      {"1999 us is 1 ms", 10000000, 1999, 0, kNone, 1},
      {"pending 1999 us is 1 ms", 10000000, 0, 0, 1999, 1},
  };
  for (const auto& c : cases) {
    QueriedPlayer player;
    player.params.updateDurationUs(c.durationUs);
    player.params.setVideoPositionUs(c.videoUs);
    player.params.setAudioPositionUs(c.audioUs);
    if (c.pendingSeekUs != kNone) player.params.setPendingSeek(c.pendingSeekUs, 5);
    EXPECT_EQ(player.queries.getCurrentPositionMs(), c.positionMs) << c.name;
  }
}

TEST(RkPlayerQueries, DurationsAreTruncatedTowardZeroAndBytesPassUnchanged) {
  QueriedPlayer player;
  player.params.updateDurationUs(10999);
  player.params.updateAvailablePlayDurationUs(0, -1500);
  player.params.updateBufferedSizeBytes(0, 123456789012);
  player.params.setLastPacketPosition(987654321);
  player.params.setVideoWidth(320);
  player.params.setVideoHeight(240);
  EXPECT_EQ(player.queries.getDurationMs(), 10);
  EXPECT_EQ(player.queries.getAvailablePlayDurationMs(), -1);
  player.params.updateAvailablePlayDurationUs(0, -1);
  EXPECT_EQ(player.queries.getAvailablePlayDurationMs(), 0);
  EXPECT_EQ(player.queries.getBufferedSizeBytes(), 123456789012);
  EXPECT_EQ(player.queries.getLastPacketPosition(), 987654321);
  EXPECT_EQ(player.queries.getVideoWidth(), 320);
  EXPECT_EQ(player.queries.getVideoHeight(), 240);
  EXPECT_EQ(player.queries.getPlayerId(), 7);
  player.params.reset();
  EXPECT_EQ(player.queries.getPlayerId(), -1);
  EXPECT_EQ(player.queries.getLastPacketPosition(), -1);
}

TEST(RkPlayerQueries, EveryPropertyReadsItsValueAndOtherIdsReadZero) {
  QueriedPlayer player;
  RkPlayerRuntimeParams& p = player.params;
  p.setAudioCodecId(-5);  // sign-extended
  p.setAudioBitRate(128000);
  p.setAudioProfile(1);
  p.setAudioChannels(6);
  p.setAudioSessionId(42);
  p.setVideoCodecId(26);
  p.setVideoBitRate(INT_MAX);
  p.setVideoProfile(100);
  p.setVideoLevel(31);
  p.setVideoRotation(270);
  p.setVideoFrameRate(25);
  p.setVideoFrameReceivedCount(75);
  p.setVideoFrameRenderedCount(74);
  p.setVideoColorSpace(1);
  p.setAudioLevel(9);           // no property
  p.setAudioSampleRate(48000);  // no property
  const struct {
    int32_t id;
    int64_t value;
  } properties[] = {
      {1, static_cast<int64_t>(reinterpret_cast<intptr_t>(&player))},
      {100, -5},
      {101, 128000},
      {102, 1},
      {103, 6},
      {104, 42},
      {201, 26},
      {202, INT_MAX},
      {203, 100},
      {204, 31},
      {205, 270},
      {206, 25},
      {208, 75},
      {209, 74},
      {210, 1},
      {301, -1},  // nothing stores the subtitle value: its start
  };
  for (const auto& prop : properties) EXPECT_EQ(player.queries.getPropertyLong(prop.id), prop.value) << prop.id;
  for (int32_t id : {INT_MIN, -1, 0, 2, 99, 105, 200, 207, 211, 300, 302, 1000, INT_MAX}) {
    EXPECT_EQ(player.queries.getPropertyLong(id), 0) << id;
  }
  p.setSubtitleValue(3);
  EXPECT_EQ(player.queries.getPropertyLong(301), 3);
}

TEST(RkPlayerQueries, MediaInfoTextOfAFilledSetByteForByte) {
  RkCoreLogCapture capture;
  QueriedPlayer player;
  RkPlayerRuntimeParams& p = player.params;
  p.setContainerFormat("mov,mp4,m4a,3gp,3g2,mj2");
  p.setVideoCodecId(26);
  p.setVideoProfile(100);
  p.setVideoWidth(320);
  p.setVideoHeight(240);
  p.setVideoBitRate(245000);
  p.setAudioCodecId(5002);
  p.setAudioProfile(1);
  p.setAudioBitRate(128000);
  p.setAudioChannels(1);
  p.setAudioSampleRate(48000);
  capture.take();
  std::string text = "old";
  player.queries.getPropertyString(0, &text);
  EXPECT_EQ(text,
            "########################\n"
            "### MediaInfo           \n"
            "########################\n"
            "# Container\n"
            "ContainerFormat=mov,mp4,m4a,3gp,3g2,mj2\n"
            "# Video codec\n"
            "VideoCodec=RK_CODEC_ID_H264\n"
            "VideoProfile=RK_PROFILE_H264_HIGH\n"
            "Width=320\n"
            "Height=240\n"
            "VideoBitRate=245000\n"
            "# Audio codec\n"
            "AudioCodec=RK_CODEC_ID_AAC\n"
            "AudioProfile=RK_PROFILE_AAC_LOW\n"
            "AudioBitRate=128000\n"
            "Channels=1\n"
            "SampleRate=48000");
  const auto lines = capture.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(RkCoreLogCapture::tagOf(lines[0]), kQueriesLogTag);
  EXPECT_EQ(RkCoreLogCapture::messageOf(lines[0]), "getMediaInfoString enter\n");
  EXPECT_EQ(lines[0].level, RK_LOG_LEVEL_INFO);
}

TEST(RkPlayerQueries, MediaInfoTextOfAnEmptySetSaysUnknownAfterTheContainerLabel) {
  const char* const kEmpty =
      "########################\n"
      "### MediaInfo           \n"
      "########################\n"
      "# Container\n"
      "ContainerFormat=Unknown\n"
      "# Video codec\n"
      "VideoCodec=RK_CODEC_ID_NONE\n"
      "VideoProfile=RK_PROFILE_UNKNOWN\n"
      "Width=0\n"
      "Height=0\n"
      "VideoBitRate=0\n"
      "# Audio codec\n"
      "AudioCodec=RK_CODEC_ID_NONE\n"
      "AudioProfile=RK_PROFILE_UNKNOWN\n"
      "AudioBitRate=0\n"
      "Channels=0\n"
      "SampleRate=0";
  QueriedPlayer player;
  std::string text;
  player.queries.getMediaInfoString(&text);
  EXPECT_EQ(text, kEmpty);
  // A container reported as empty reads the same.
  player.params.setContainerFormat("");
  player.queries.getPropertyString(0, &text);
  EXPECT_EQ(text, kEmpty);
  EXPECT_EQ(text.substr(text.find("# Container\n") + 12, 24), "ContainerFormat=Unknown\n");
  // Other ids answer "Unknown"; a missing output is no crash.
  for (int32_t id : {1, -1, 2}) {
    player.queries.getPropertyString(id, &text);
    EXPECT_EQ(text, "Unknown") << id;
  }
  player.queries.getPropertyString(0, nullptr);
  player.queries.getMediaInfoString(nullptr);
}

TEST(RkPlayerQueries, ReportRecordsAreAtTheirStartValues) {
  QueriedPlayer player;
  const RkPlayerReportParams params = player.queries.getReportParams();
  for (int32_t v : params.head) EXPECT_EQ(v, -1);
  EXPECT_EQ(params.headValue64, 0);
  EXPECT_EQ(params.headTail, -1);
  EXPECT_TRUE(params.baseMedia.event501Text.empty());
  EXPECT_EQ(params.baseMedia.event502Value, -1);
  EXPECT_EQ(params.baseMedia.event554Value, -1.0f);
  EXPECT_EQ(params.baseMedia.event650Value, -1);
  EXPECT_EQ(params.generalTracking.event201TimeMs, 0);
  EXPECT_EQ(params.generalTracking.event215TimeMs, 0);
  EXPECT_EQ(params.drm.supportedDrmMask, -1);
  EXPECT_EQ(params.drm.event109Value, -1);
  EXPECT_TRUE(params.drm.event110Text.empty());
  EXPECT_EQ(params.drm.event103TimeMs, 0);
  for (const RkPlayerReportCounters& counters :
       {player.queries.getReportCounters(), player.queries.takeReportCounters()}) {
    ASSERT_EQ(std::size(counters.values), 21u);
    for (int32_t v : counters.values) EXPECT_EQ(v, -1);
  }
}

class RecordingEventRecords : public IRkPlayerEventRecordCallback {};

TEST(RkPlayerQueries, EventRecordCallbackIsLoggedAndNotKept) {
  RkCoreLogCapture capture;
  QueriedPlayer player;
  capture.take();
  auto callback = std::make_shared<RecordingEventRecords>();
  std::weak_ptr<IRkPlayerEventRecordCallback> weak = callback;
  player.queries.setEventRecordCallback(weak);
  EXPECT_EQ(callback.use_count(), 1) << "nothing keeps it";
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(callback.get()));
  callback.reset();
  player.queries.setEventRecordCallback(weak);  // expired
  char null[32];
  std::snprintf(null, sizeof null, "%p", static_cast<void*>(nullptr));
  const auto lines = capture.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(RkCoreLogCapture::messageOf(lines[0]),
            std::string("setEventRecordCallback, pEventRecordCallback:") + address + "\n");
  EXPECT_EQ(RkCoreLogCapture::messageOf(lines[1]),
            std::string("setEventRecordCallback, pEventRecordCallback:") + null + "\n");
  EXPECT_EQ(RkCoreLogCapture::tagOf(lines[1]), kQueriesLogTag);
}

}  // namespace
