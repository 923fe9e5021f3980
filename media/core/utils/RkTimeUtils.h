// Time helpers of the media core: the unknown-time markers, the monotonic
// microsecond clock, the wall clock, float comparison for playback rates and 64-bit rescaling.
// All core times are microseconds.
#pragma once

#include <cstdint>

// No time (also written RK_NOPTS_VALUE in log texts) and no upper bound.
inline constexpr int64_t RK_NOPTS = INT64_MIN;
inline constexpr int64_t RK_MAXPTS = INT64_MAX;

// Rounding modes of rkRescaleRnd, as FFmpeg numbers them.
enum RkRounding : int {
  RK_ROUND_ZERO = 0,
  RK_ROUND_INF = 1,       // away from zero
  RK_ROUND_DOWN = 2,      // toward minus infinity
  RK_ROUND_UP = 3,        // toward plus infinity
  RK_ROUND_NEAR_INF = 5,  // to nearest, halves away from zero
  RK_ROUND_PASS_MINMAX = 8192,  // flag: INT64_MIN and INT64_MAX pass unchanged
};

// Monotonic microseconds from a 32-bit millisecond counter; counts the
// counter's wraps (every 49.7 days) so that the result keeps increasing.
uint64_t rkGetTickCountUs();
// The same reading as a signed count, the type durations and deadlines use.
inline int64_t rkTickCountUs() { return static_cast<int64_t>(rkGetTickCountUs()); }

// The millisecond counter behind rkGetTickCountUs. Tests install their own to
// drive it across a wrap; null restores the system's monotonic clock. Either
// way the remembered last value and the wrap count start again from zero.
using RkMsTickSource = uint32_t (*)();
void rkSetMsTickSource(RkMsTickSource source);

// Wall-clock microseconds since 1970 at millisecond resolution: the time
// stamps of message blocks and published events.
int64_t rkGetWallClockUs();

// |a - b| < 1e-6, computed in double from the float difference.
bool rkFloatEqual(float a, float b);

// a * b / c with exact intermediate precision and FFmpeg's rounding modes.
// RK_NOPTS when c <= 0, b < 0, the mode is 4 or above 5, or the result does
// not fit in 64 bits.
int64_t rkRescaleRnd(int64_t a, int64_t b, int64_t c, int rounding);

// a + b and a - b clamped to [INT64_MIN + 1, INT64_MAX]: time sums of values
// taken from files or descriptions never wrap, and never become RK_NOPTS.
int64_t rkSaturatingAdd(int64_t a, int64_t b);
int64_t rkSaturatingSub(int64_t a, int64_t b);
// Milliseconds from a caller or a setting as microseconds, clamped the same
// way: INT64_MAX ms stays the farthest time instead of wrapping negative.
int64_t rkSaturatingMsToUs(int64_t ms);
