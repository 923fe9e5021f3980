#include <gtest/gtest.h>

#include <cstdint>

#include "barcode/symbologies/vqcode/ScanStopwatch.h"
#include "support/testing/ManualClock.h"

namespace {

TEST(ScanStopwatchTest, FirstStartToFirstStop) {
    vantel::testing::ManualClock clock;
    ScanStopwatch watch(clock);
    EXPECT_EQ(watch.Elapsed(), 0);

    clock.advanceTo(5'000);
    watch.Start();
    clock.advanceTo(9'000);
    watch.Start();  // ignored
    EXPECT_EQ(watch.Elapsed(), 0);  // only started
    clock.advanceTo(27'999);
    watch.Stop();
    clock.advanceTo(40'000);
    watch.Stop();  // ignored
    EXPECT_EQ(watch.Elapsed(), 22);

    // Stopped without a start.
    watch.Clear();
    EXPECT_EQ(watch.Elapsed(), 0);
    watch.Stop();
    EXPECT_EQ(watch.Elapsed(), 0);
    // After a Clear both count again.
    watch.Clear();
    watch.Start();
    clock.advance(3'000);
    watch.Stop();
    EXPECT_EQ(watch.Elapsed(), 3);
}

TEST(ScanStopwatchTest, ThirtyTwoBitMillisecondsWrapWithoutOverflow) {
    vantel::testing::ManualClock clock;
    ScanStopwatch watch(clock);
    // Start 10 ms before the millisecond counter wraps, stop 15 ms after.
    clock.advanceTo((int64_t{1} << 32) * 1000 - 10'000);
    watch.Start();
    clock.advance(25'000);
    watch.Stop();
    EXPECT_EQ(watch.Elapsed(), 25);
    // More than 2^31 ms apart: the difference is taken modulo 2^32.
    watch.Clear();
    clock.advanceTo(0 + (int64_t{1} << 33) * 1000);
    watch.Start();
    clock.advance((int64_t{1} << 31) * 1000 + 5'000);
    watch.Stop();
    EXPECT_EQ(watch.Elapsed(), static_cast<int32_t>(UINT32_C(0x80000005)));
}

}  // namespace
