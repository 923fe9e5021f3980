#include "media/core/utils/RkPtsScaler.h"

#include "media/core/testing/RkCoreLogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RkCorePtsScaler, RateOneNeverAnchors) {
  RkPtsScaler scaler;
  for (int64_t pts : {int64_t{0}, int64_t{1000000}, int64_t{500}, int64_t{-20}, INT64_MAX}) EXPECT_EQ(scaler.scalePtsUs(pts), pts);
  EXPECT_EQ(scaler.anchorPtsUs, RK_NOPTS);
}

TEST(RkCorePtsScaler, SegmentsStretchFromTheirFirstFrame) {
  RkCoreLogCapture capture;
  RkPtsScaler scaler;
  scaler.setPlaybackRate(2.0f);
  EXPECT_TRUE(capture.contains("Set playback rate:2.000000"));
  struct Step {
    int64_t in;
    int64_t out;
  };
  const std::vector<Step> steps = {
      {1000000, 1000000}, {1100000, 1050000}, {1200000, 1100000},
      {1000001, 1000001},  // 0.5 + 0.5 truncates to 1
      {999997, 999999},    // -1.5 + 0.5 truncates to -1
  };
  for (const auto& step : steps) EXPECT_EQ(scaler.scalePtsUs(step.in), step.out) << step.in;

  // A rate change starts a new segment at the raw pts of the next frame.
  scaler.setPlaybackRate(1.0f);
  EXPECT_EQ(scaler.scalePtsUs(2000000), 2000000);
  EXPECT_TRUE(capture.contains("Playing rate changed to 1.0000, llOriginalPtsUs:2000000, llScaledPtsUs:2000000"));
  EXPECT_EQ(scaler.anchorPtsUs, 2000000);
  EXPECT_EQ(scaler.scalePtsUs(2500000), 2500000);

  scaler.setPlaybackRate(0.5f);
  EXPECT_EQ(scaler.scalePtsUs(3000000), 3000000);
  EXPECT_EQ(scaler.scalePtsUs(3100000), 3200000);

  // A flush forgets the segment: the next frame starts afresh at the target rate.
  scaler.flush();
  EXPECT_EQ(scaler.anchorPtsUs, RK_NOPTS);
  EXPECT_FLOAT_EQ(scaler.currentRate, 0.5f);
  EXPECT_EQ(scaler.scalePtsUs(100), 100);
  EXPECT_EQ(scaler.scalePtsUs(200), 300);
}

TEST(RkCorePtsScaler, LongSegmentsDivideInSinglePrecision) {
  RkPtsScaler scaler;
  scaler.setPlaybackRate(2.0f);
  EXPECT_EQ(scaler.scalePtsUs(0), 0);
  // Beyond 2^24 µs a float no longer holds every microsecond.
  const int64_t base = (int64_t{1} << 25) + 1;
  EXPECT_EQ(scaler.scalePtsUs(base), scaler.scalePtsUs(base + 1));
  EXPECT_EQ(scaler.scalePtsUs(int64_t{1} << 25), int64_t{1} << 24);
}

TEST(RkCorePtsScaler, UnknownTimesAndDegenerateRatesStaySafe) {
  RkPtsScaler scaler;
  scaler.setPlaybackRate(2.0f);
  EXPECT_EQ(scaler.scalePtsUs(RK_NOPTS), RK_NOPTS);  // does not anchor on an unknown time
  EXPECT_EQ(scaler.anchorPtsUs, RK_NOPTS);
  EXPECT_EQ(scaler.scalePtsUs(1000), 1000);
  EXPECT_EQ(scaler.scalePtsUs(RK_NOPTS), RK_NOPTS);  // nor ends the segment
  EXPECT_EQ(scaler.anchorPtsUs, 1000);
  EXPECT_EQ(scaler.scalePtsUs(1000 + 4), 1002);

  RkPtsScaler stalled;
  stalled.setPlaybackRate(0.0f);
  EXPECT_EQ(stalled.scalePtsUs(1000), 1000);
  EXPECT_EQ(stalled.scalePtsUs(1000), 1000);   // 0 / 0
  EXPECT_EQ(stalled.scalePtsUs(2000), RK_MAXPTS);  // saturates instead of overflowing
}

// Timestamps come from the stream: two of them may lie further apart than an
// int64 difference holds. The segment arithmetic stays exact where the result
// fits and saturates where it does not, never overflowing on the way.
TEST(RkCorePtsScaler, TimestampsFarApartNeitherOverflowNorWrap) {
  const int64_t farBack = -(int64_t{1} << 62) - (int64_t{1} << 61);  // -1.5 x 2^62
  const int64_t farAhead = (int64_t{1} << 62) + (int64_t{1} << 61);  // +1.5 x 2^62: 3 x 2^62 after farBack
  struct Case {
    float rate;
    int64_t anchor;
    int64_t pts;
    int64_t expected;
  } cases[] = {
      {2.0f, farBack, farAhead, farBack + (int64_t{3} << 61)},  // half the span: back in range, exactly
      {0.5f, farBack, farAhead, RK_MAXPTS},                     // twice the span: saturates upwards
      {0.5f, farAhead, farBack, RK_NOPTS + 1},                  // ... and downwards, never onto RK_NOPTS
      {1.0f, farBack, farAhead, farAhead},                      // a rate-1 segment gives the pts back
  };
  for (const auto& c : cases) {
    RkPtsScaler scaler;
    scaler.setPlaybackRate(c.rate == 1.0f ? 2.0f : c.rate);
    EXPECT_EQ(scaler.scalePtsUs(c.anchor), c.anchor);
    if (c.rate == 1.0f) {  // a rate-1 segment only starts at a rate change
      scaler.setPlaybackRate(1.0f);
      EXPECT_EQ(scaler.scalePtsUs(c.anchor), c.anchor);
    }
    EXPECT_EQ(scaler.scalePtsUs(c.pts), c.expected) << "rate " << c.rate << " from " << c.anchor << " to " << c.pts;
  }
}

}  // namespace
