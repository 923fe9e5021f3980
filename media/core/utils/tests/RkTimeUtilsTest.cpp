/*
 * Tests a microsecond clock that extends a 32-bit millisecond counter to 64 bits, along with float
 * comparison, rescaling with rounding and a saturating unit conversion. The clock tests replace
 * the counter through rkSetMsTickSource and then compare readings with exact values. Scripted
 * ticks live in unguarded globals, so they are filled before the source is installed and read from
 * one thread; the threaded test uses an atomic instead. Rescaling is compared with FFmpeg over
 * fixed and random inputs, and its refusals with fixed results.
 */
#include "media/core/utils/RkTimeUtils.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<uint32_t> g_ticks;
size_t g_next = 0;
// Hands out one tick per call and repeats the last once the script runs out. The script must not
// be empty, or size() - 1 would wrap.
uint32_t scriptedTicks() { return g_ticks[g_next < g_ticks.size() ? g_next++ : g_ticks.size() - 1]; }

class RkCoreClock : public ::testing::Test {
 protected:
  // Drops the fake source, so that a later test does not read ticks left over from this one.
  void TearDown() override { rkSetMsTickSource(nullptr); }
};

TEST_F(RkCoreClock, KeepsIncreasingAcrossTheMillisecondCounterWrap) {
  // The counter climbs to the top, wraps to 2, climbs again through the middle of its range and
  // wraps to 5, so the upper 32 bits of the millisecond count go 0, 1, 2.
  g_ticks = {0xFFFFFF00u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x00000002u, 0x00000010u, 0x0FFFFFFEu, 0x80000000u,
             0xFFFFFFFFu, 0x00000005u};
  g_next = 0;
  rkSetMsTickSource(&scriptedTicks);
  std::vector<uint64_t> seen;
  for (size_t i = 0; i < g_ticks.size(); ++i) seen.push_back(rkGetTickCountUs());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << i;
  EXPECT_EQ(seen[0], uint64_t{0xFFFFFF00u} * 1000);
  EXPECT_EQ(seen[3], ((uint64_t{1} << 32) + 2) * 1000);             // first wrap counted once
  EXPECT_EQ(seen[8], ((uint64_t{2} << 32) + 5) * 1000);             // second wrap
}

TEST_F(RkCoreClock, SmallStepsBackAreNotWraps) {
  // Only a step from near the top to near the bottom counts as a wrap.
  g_ticks = {5000, 4000, 0xF0000001u, 0x20000000u};
  g_next = 0;
  rkSetMsTickSource(&scriptedTicks);
  // No wrap is included here, although another test may have counted some before, so installing a
  // source has to start the count afresh.
  EXPECT_EQ(rkGetTickCountUs(), 5000u * 1000);
  EXPECT_EQ(rkGetTickCountUs(), 4000u * 1000);
  EXPECT_EQ(rkGetTickCountUs(), uint64_t{0xF0000001u} * 1000);
  // A large step back, but 0x20000000 is not near the bottom, so nothing is added and the clock
  // itself goes back.
  EXPECT_EQ(rkGetTickCountUs(), uint64_t{0x20000000u} * 1000);
}

TEST_F(RkCoreClock, AReadingFromBeforeTheWrapArrivingLateIsNotASecondWrap) {
  // A caller read the counter just before the wrap and got here only after
  // another caller had counted it.
  g_ticks = {0xFFFFFFF0u, 3, 0xFFFFFFF5u, 10};
  g_next = 0;
  rkSetMsTickSource(&scriptedTicks);
  EXPECT_EQ(rkGetTickCountUs(), uint64_t{0xFFFFFFF0u} * 1000);
  EXPECT_EQ(rkGetTickCountUs(), ((uint64_t{1} << 32) + 3) * 1000);
  // The late reading belongs before the wrap and gets no 2^32 added. The 10 that follows must
  // still show one wrap, not two.
  EXPECT_EQ(rkGetTickCountUs(), uint64_t{0xFFFFFFF5u} * 1000);
  EXPECT_EQ(rkGetTickCountUs(), ((uint64_t{1} << 32) + 10) * 1000);
}

std::atomic<uint32_t> g_sharedTick{0xFFFFFFF0u};
uint32_t sharedTicks() { return g_sharedTick.load(); }

TEST_F(RkCoreClock, ManyThreadsCountOneWrapOnce) {
  rkSetMsTickSource(&sharedTicks);
  g_sharedTick = 0xFFFFFFF0u;
  (void)rkGetTickCountUs();
  // Stored before any thread starts, so all eight race to be the first to see the wrap. Counting
  // it twice would put the final reading 2^32 ms too high.
  g_sharedTick = 3;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int k = 0; k < 1000; ++k) (void)rkGetTickCountUs();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(rkGetTickCountUs(), ((uint64_t{1} << 32) + 3) * 1000);
}

TEST_F(RkCoreClock, SystemClockIsMonotonicMicroseconds) {
  uint64_t last = rkGetTickCountUs();
  EXPECT_EQ(last % 1000, 0u);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = rkGetTickCountUs();
    // Equal readings are expected, since many calls fall within the same millisecond.
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST(RkCoreTimeHelpers, FloatEqualWithinOneMillionth) {
  EXPECT_TRUE(rkFloatEqual(1.0f, 1.0f));
  // The nearest float is about 1.2e-7 above 1, inside the tolerance; 1.00001f is about 1e-5 away,
  // outside it.
  EXPECT_TRUE(rkFloatEqual(1.0f, 1.0000001f));
  EXPECT_FALSE(rkFloatEqual(1.0f, 1.00001f));
  EXPECT_FALSE(rkFloatEqual(2.0f, 1.0f));
  EXPECT_TRUE(rkFloatEqual(0.0f, -0.0f));
}

// FFmpeg's av_rescale_rnd is the reference for every mode.
TEST(RkCoreTimeHelpers, RescaleRoundsLikeFFmpeg) {
  std::mt19937_64 random(20240607);
  // The five rounding modes, alone and with FFmpeg's AV_ROUND_PASS_MINMAX flag (8192), which
  // passes INT64_MIN and INT64_MAX through unscaled. 4 is not a mode.
  const int modes[] = {0, 1, 2, 3, 5, 8192 | 0, 8192 | 1, 8192 | 2, 8192 | 3, 8192 | 5};
  std::vector<std::tuple<int64_t, int64_t, int64_t>> inputs = {
      {90000, 1000000, 90000}, {-1, 1000000, 3}, {1, 1, 3}, {-1, 1, 3}, {2, 1, 4}, {-2, 1, 4}, {3, 1, 2},
      {-3, 1, 2}, {0, 5, 7}, {INT64_MAX, 1, 1}, {INT64_MAX / 2, 3, 2}, {INT64_MAX, 2, 3}, {-INT64_MAX, 2, 3},
      {1234567890123LL, 1000000, 90000}, {-1234567890123LL, 1001, 30000}, {INT64_MAX, INT64_MAX, INT64_MAX},
      {INT64_MAX, 2, 1}, {-INT64_MAX, 2, 1},
  };
  // The random shifts spread the values over all magnitudes, small ones included. b is kept
  // non-negative and c at least 1, as the function requires, and the fixed seed makes a failure
  // repeatable.
  for (int i = 0; i < 2000; ++i) {
    const int64_t a = static_cast<int64_t>(random()) >> (random() % 63);
    const int64_t b = static_cast<int64_t>(random() >> 1) >> (random() % 63);
    const int64_t c = std::max<int64_t>(1, static_cast<int64_t>(random() >> 1) >> (random() % 63));
    inputs.emplace_back(a, b, c);
  }
  for (const auto& [a, b, c] : inputs) {
    for (int mode : modes) {
      ASSERT_EQ(rkRescaleRnd(a, b, c, mode), av_rescale_rnd(a, b, c, static_cast<AVRounding>(mode)))
          << a << "*" << b << "/" << c << " mode " << mode;
    }
  }
}

TEST(RkCoreTimeHelpers, RescaleRefusesWhatItCannotDo) {
  EXPECT_EQ(rkRescaleRnd(1, 1, 0, 0), RK_NOPTS);
  EXPECT_EQ(rkRescaleRnd(1, 1, -5, 3), RK_NOPTS);
  EXPECT_EQ(rkRescaleRnd(1, -1, 1, 0), RK_NOPTS);
  EXPECT_EQ(rkRescaleRnd(1, 1, 1, 4), RK_NOPTS);
  EXPECT_EQ(rkRescaleRnd(1, 1, 1, 6), RK_NOPTS);
  EXPECT_EQ(rkRescaleRnd(1, 1, 1, -1), RK_NOPTS);
  EXPECT_EQ(rkRescaleRnd(INT64_MAX, 2, 1, 0), RK_NOPTS);  // does not fit
  EXPECT_EQ(rkRescaleRnd(INT64_MIN, 1, 1, 8192 | 1), INT64_MIN);
  // With the flag set the extreme value comes back as it is, though the product would not fit.
  EXPECT_EQ(rkRescaleRnd(INT64_MAX, 1000000, 1, 8192 | 5), INT64_MAX);
  // Exact where FFmpeg's own arithmetic stops short: the most negative value.
  EXPECT_EQ(rkRescaleRnd(INT64_MIN / 2, 2, 1, 0), INT64_MIN);
  // The quotient is -333333.33: rounding down goes towards minus infinity, where cutting off the
  // fraction would give -333333.
  EXPECT_EQ(rkRescaleRnd(-1, 1000000, 3, RK_ROUND_DOWN), -333334);
}

// INT64_MAX / 1000 is the last input that converts exactly; one more millisecond saturates. The
// lower end stops at INT64_MIN + 1, so saturation never produces INT64_MIN itself.
TEST(RkTimeUtils, MillisecondsBecomeMicrosecondsWithoutWrapping) {
  const struct {
    int64_t ms, us;
  } cases[] = {
      {0, 0},
      {1500, 1'500'000},
      {-40, -40'000},
      {INT64_MAX / 1000, INT64_MAX / 1000 * 1000},
      {INT64_MAX / 1000 + 1, INT64_MAX},
      {INT64_MAX, INT64_MAX},
      {INT64_MIN, INT64_MIN + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(rkSaturatingMsToUs(c.ms), c.us) << c.ms;
}

}  // namespace
