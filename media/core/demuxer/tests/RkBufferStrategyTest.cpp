// The four buffer strategies as tables over a scripted queue, and the jitter
// strategy's threshold adjustments on a manual millisecond clock.
#include <gtest/gtest.h>

#include <memory>

#include "media/core/demuxer/IRkBufferStrategy.h"
#include "media/core/demuxer/RkBufferStrategyJitter.h"
#include "media/core/queues/IRkPacketQuantity.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

using namespace rk_buffer_strategy;

// A queue whose fill levels the test sets.
struct ScriptedQuantity : IRkPacketQuantity {
  // The 10 s capacities lie above every threshold used here, so a capacity matters only where a
  // test lowers it.
  int32_t audioCount = 0, videoCount = 0;
  int64_t audioUs = 0, videoUs = 0, audioCapUs = 10000000, videoCapUs = 10000000;
  int32_t getAudioPacketCnt() override { return audioCount; }
  int32_t getVideoPacketCnt() override { return videoCount; }
  int32_t getSubtitlePacketCnt(int32_t) override { return 0; }
  int64_t getAudioBufferedDurationUs() override { return audioUs; }
  int64_t getVideoBufferedDurationUs() override { return videoUs; }
  int64_t getAudioMaxBufferDurationUs() override { return audioCapUs; }
  int64_t getVideoMaxBufferDurationUs() override { return videoCapUs; }
  int64_t getBufferedBytes(int32_t) override { return 0; }
  int64_t getBufferedDurationUs(int32_t) override { return 0; }
  void expandQueueMaxBufferDuration(int64_t, int32_t) override {}
  void reduceQueueMaxBufferDuration(int64_t, int32_t) override {}
};

// The factory hands back a raw pointer, which the unique_ptr owns from here. The strategy reads q
// through the pointer it is given, so q must outlive it, and a test can change the levels between
// calls.
std::unique_ptr<IRkBufferStrategy> make(int type, int trackType, ScriptedQuantity& q, int64_t thresholdUs,
                                        std::shared_ptr<RkJitterBufferConfigParams> jitter = nullptr) {
  RkBufferStrategyConfig config;
  config.type = type;
  config.minBufferingPacketDurationUs = thresholdUs;
  config.jitterParams = std::move(jitter);
  return std::unique_ptr<IRkBufferStrategy>(createBufferStrategy(trackType, config, &q));
}

// One row: the strategy and track type, the packet counts and buffered microseconds it sees, and
// the mark it must answer. Track type 0 looks at video, 1 at audio and 2 at both.
struct MarkCase {
  const char* name;
  int type;
  int trackType;
  int32_t audioCount, videoCount;
  int64_t audioUs, videoUs, audioCapUs, videoCapUs;
  int expected;
};

class WaterMark : public testing::TestWithParam<MarkCase> {};

TEST_P(WaterMark, AnswersFromTheLevels) {
  const MarkCase& c = GetParam();
  ScriptedQuantity q;
  q.audioCount = c.audioCount;
  q.videoCount = c.videoCount;
  q.audioUs = c.audioUs;
  q.videoUs = c.videoUs;
  q.audioCapUs = c.audioCapUs;
  q.videoCapUs = c.videoCapUs;
  auto strategy = make(c.type, c.trackType, q, 2000000);
  EXPECT_EQ(strategy->DetermineBufferWaterMark(), c.expected);
}

constexpr int64_t kCap = 10000000;

// The first two MIN rows share their levels, 0.1 s of audio and 2 s of video: with both tracks the
// video alone reaches the 2 s threshold and the mark is high, with the audio track it stays
// between. Meeting the threshold exactly is enough. The row names become part of the test names,
// so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Strategies, WaterMark,
    testing::Values(
        MarkCase{"UnableEmpty", RK_BUFFER_STRATEGY_UNABLE, 2, 0, 0, 0, 0, kCap, kCap, RK_BUFFER_WATER_MARK_HIGH},
        MarkCase{"MinAvEitherReached", RK_BUFFER_STRATEGY_MIN, 2, 10, 50, 100000, 2000000, kCap, kCap,
                 RK_BUFFER_WATER_MARK_HIGH},
        MarkCase{"MinAudioTrackIgnoresVideo", RK_BUFFER_STRATEGY_MIN, 1, 10, 50, 100000, 2000000, kCap, kCap,
                 RK_BUFFER_WATER_MARK_BETWEEN},
        // Capacity below the threshold: high at the capacity.
        MarkCase{"MinCapacityBelowThreshold", RK_BUFFER_STRATEGY_MIN, 0, 0, 30, 0, 1000000, kCap, 1000000,
                 RK_BUFFER_WATER_MARK_HIGH},
        MarkCase{"MinLowWhenDrained", RK_BUFFER_STRATEGY_MIN, 0, 0, 1, 0, 40000, kCap, kCap,
                 RK_BUFFER_WATER_MARK_LOW},
        // Track type 2 is low only when both counts are at most one.
        MarkCase{"LowNeedsBothStreamsDrained", RK_BUFFER_STRATEGY_NORMAL, 2, 1, 2, 20000, 80000, kCap, kCap,
                 RK_BUFFER_WATER_MARK_BETWEEN},
        MarkCase{"NormalLowBothDrained", RK_BUFFER_STRATEGY_NORMAL, 2, 1, 1, 20000, 40000, kCap, kCap,
                 RK_BUFFER_WATER_MARK_LOW},
        MarkCase{"NormalVideoReached", RK_BUFFER_STRATEGY_NORMAL, 0, 0, 50, 0, 2000000, kCap, kCap,
                 RK_BUFFER_WATER_MARK_HIGH},
        MarkCase{"SubtitleTrackNeitherHighNorLow", RK_BUFFER_STRATEGY_NORMAL, 4, 0, 0, 0, 0, kCap, kCap,
                 RK_BUFFER_WATER_MARK_BETWEEN},
        MarkCase{"UnknownTypeIsNormal", 9, 1, 5, 0, 2000000, 0, kCap, kCap, RK_BUFFER_WATER_MARK_HIGH}),
    [](const testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

TEST(RkBufferStrategyNormal, BadInterleavingRaisesTheFullStreamsThresholdUntilTheNextHighMark) {
  RkCoreLogCapture log;
  ScriptedQuantity q;
  // With a 3 s capacity the audio queue is close to full at 2.5 s while video holds only 0.3 s,
  // which is the imbalance this rule reacts to; the plain 2 s threshold would already answer high.
  q.audioCapUs = 3000000;
  q.audioCount = 100;
  q.videoCount = 5;
  q.audioUs = 2500000;
  q.videoUs = 300000;
  auto normal = make(RK_BUFFER_STRATEGY_NORMAL, 2, q, 2000000);
  // Audio threshold becomes 3.0 - 0.4 = 2.6 s: 2.5 s is not enough.
  EXPECT_EQ(normal->DetermineBufferWaterMark(), RK_BUFFER_WATER_MARK_BETWEEN);
  // The second call finds the override in place: the answer is the same and no second log line
  // appears, which the count below checks.
  EXPECT_EQ(normal->DetermineBufferWaterMark(), RK_BUFFER_WATER_MARK_BETWEEN);
  int detections = 0;
  for (const auto& line : log.take()) detections += line.text.find("AVBadIntervaling by video!") != std::string::npos;
  EXPECT_EQ(detections, 1);
  q.audioUs = 2600000;
  EXPECT_EQ(normal->DetermineBufferWaterMark(), RK_BUFFER_WATER_MARK_HIGH);
  // After the high mark the override is gone; the rule may trigger again.
  q.audioUs = 2100000;
  // 2.1 s is past the configured 2 s, so this answer shows that the threshold was raised anew.
  EXPECT_EQ(normal->DetermineBufferWaterMark(), RK_BUFFER_WATER_MARK_BETWEEN);
  EXPECT_TRUE(log.contains("AVBadIntervaling by video!"));
  // Video catching up ends it too.
  q.videoUs = 2000000;
  // Video now meets the plain 2 s, so the mark is high although audio, at 2.1 s, is still under
  // 2.6 s.
  EXPECT_EQ(normal->DetermineBufferWaterMark(), RK_BUFFER_WATER_MARK_HIGH);
}

// ------------------------------------------------------------------- jitter

uint32_t g_nowMs = 0;
uint32_t manualTicks() { return g_nowMs; }

class Jitter : public testing::Test {
 protected:
  void SetUp() override {
    g_nowMs = 1000;
    // Installed before a test creates its strategy, so the strategy's first tick already comes
    // from the manual clock.
    rkSetMsTickSource(&manualTicks);
  }
  // The tick source is global state; left in place, it would give later tests in the same process
  // a clock that stands still.
  void TearDown() override { rkSetMsTickSource(nullptr); }
  void advanceMs(uint32_t ms) { g_nowMs += ms; }
  // Reports one packet of the media type, 0 for video and 1 for audio; the other event fields keep
  // their defaults.
  void packet(IRkBufferStrategy& s, int mediaType) {
    RkBufferingPacketEvent event;
    event.mediaType = mediaType;
    s.onBufferingEvent(&event);
  }
};

TEST_F(Jitter, AStalledStreamRaisesItsThresholdOncePerMinuteUpToEightSeconds) {
  ScriptedQuantity q;
  q.videoCount = 5;
  q.videoUs = 200000;  // below every threshold
  auto owned = make(RK_BUFFER_STRATEGY_JITTER, 0, q, 2000000);
  auto& jitter = static_cast<RkBufferStrategyJitter&>(*owned);
  jitter.DetermineBufferWaterMark();
  packet(jitter, 0);  // only starts the adjustment clock
  EXPECT_EQ(jitter.thresholdUs(0), 2000000);
  std::vector<int64_t> thresholds;
  // Each turn is 30000 + 30001 = 60001 ms, just over a minute, with a check halfway. The threshold
  // gains 1 s per turn: 2 s becomes 3 s after the first and 8 s after the sixth, and the last four
  // turns leave it at the cap.
  for (int minute = 0; minute < 10; ++minute) {
    advanceMs(30000);
    packet(jitter, 1);  // some other report, the video stalled: too soon
    EXPECT_EQ(jitter.thresholdUs(0), thresholds.empty() ? 2000000 : thresholds.back());
    advanceMs(30001);
    packet(jitter, 1);
    thresholds.push_back(jitter.thresholdUs(0));
  }
  EXPECT_EQ(thresholds, (std::vector<int64_t>{3000000, 4000000, 5000000, 6000000, 7000000, 8000000, 8000000,
                                              8000000, 8000000, 8000000}));
}

TEST_F(Jitter, AFlowingStreamLowersItsThresholdOncePerMinuteDownToTwoSeconds) {
  ScriptedQuantity q;
  q.audioCount = 50;
  q.audioUs = 500000;
  auto owned = make(RK_BUFFER_STRATEGY_JITTER, 1, q, 3200000);
  auto& jitter = static_cast<RkBufferStrategyJitter&>(*owned);
  jitter.DetermineBufferWaterMark();
  packet(jitter, 1);
  std::vector<int64_t> thresholds;
  for (int minute = 0; minute < 4; ++minute) {
    // Packets every 100 ms for a minute: one decrease at its end.
    for (int i = 0; i < 601; ++i) {
      // 601 steps of 100 ms are 60.1 s, enough for one decrease and too short for two. Each takes
      // 0.5 s off: 3.2 becomes 2.7, then 2.2, then 1.7 is raised to the 2 s minimum, where the
      // fourth turn leaves it.
      advanceMs(100);
      packet(jitter, 1);
    }
    thresholds.push_back(jitter.thresholdUs(1));
  }
  EXPECT_EQ(thresholds, (std::vector<int64_t>{2700000, 2200000, 2000000, 2000000}));
  EXPECT_EQ(jitter.thresholdUs(0), 3200000);  // video never reported
}

TEST_F(Jitter, ADecreaseBelowZeroIsRaisedToTheMinimumUnlessThereIsNone) {
  ScriptedQuantity q;
  q.audioCount = 50;
  q.audioUs = 100000;
  auto owned = make(RK_BUFFER_STRATEGY_JITTER, 1, q, 300000);
  auto& jitter = static_cast<RkBufferStrategyJitter&>(*owned);
  jitter.DetermineBufferWaterMark();
  packet(jitter, 1);
  advanceMs(60001);
  packet(jitter, 1);
  // 0.3 - 0.5 s is raised to the 2 s minimum, which is not lower: unchanged.
  EXPECT_EQ(jitter.thresholdUs(1), 300000);

  auto params = std::make_shared<RkJitterBufferConfigParams>();
  // A minimum of 0 turns the lower bound off instead of stopping at zero, so 0.3 - 0.5 = -0.2 s is
  // taken as it is.
  params->jitter_min_decrease_duration = 0;
  auto unbounded = make(RK_BUFFER_STRATEGY_JITTER, 1, q, 300000, params);
  auto& free = static_cast<RkBufferStrategyJitter&>(*unbounded);
  free.DetermineBufferWaterMark();
  packet(free, 1);
  advanceMs(60001);
  packet(free, 1);
  EXPECT_EQ(free.thresholdUs(1), -200000);
  // Below zero: high at any level, and a stall never raises it again.
  q.audioUs = 0;
  q.audioCount = 0;
  EXPECT_EQ(free.DetermineBufferWaterMark(), RK_BUFFER_WATER_MARK_HIGH);
  advanceMs(120000);
  // Two minutes on, a video report finds the audio still empty, the kind of stall that raised the
  // threshold in the first jitter test; a negative one stays.
  packet(free, 0);
  EXPECT_EQ(free.thresholdUs(1), -200000);
}

}  // namespace
