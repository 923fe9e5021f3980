#include "media/core/utils/RkTimeUtils.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// The Windows multimedia timer's stand-in: milliseconds of the monotonic clock,
// truncated to 32 bits like the counter it replaces.
uint32_t systemMsTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

std::atomic<RkMsTickSource> g_source{&systemMsTicks};
// The latest reading widened to 64 bits: the wrap count above the counter's
// own 32 bits. Kept in one word so that a wrap is counted exactly once.
std::atomic<uint64_t> g_lastExtendedMs{0};

constexpr uint64_t kWrap = uint64_t{1} << 32;

// A 32-bit reading widened against the latest one. A step from near the top
// to near the bottom is a wrap; a reading near the top that arrives after the
// wrap was counted (its caller was delayed between reading and here) belongs
// to the epoch before.
uint64_t widen(uint64_t last, uint32_t now) {
  const auto lastLow = static_cast<uint32_t>(last);
  uint64_t epoch = last - lastLow;
  if (now < lastLow && lastLow > 0xF0000000u && now < 0x0FFFFFFFu) {
    epoch += kWrap;
  } else if (now > lastLow && now > 0xF0000000u && lastLow < 0x0FFFFFFFu && epoch >= kWrap) {
    epoch -= kWrap;
  }
  return epoch + now;
}

}  // namespace

uint64_t rkGetTickCountUs() {
  const uint32_t now = g_source.load(std::memory_order_acquire)();
  uint64_t last = g_lastExtendedMs.load(std::memory_order_acquire);
  uint64_t extended = widen(last, now);
  // Only a reading in the current or a later epoch moves the shared value; a
  // late one from before the wrap is answered without moving it back.
  while (extended >> 32 >= last >> 32 &&
         !g_lastExtendedMs.compare_exchange_weak(last, extended, std::memory_order_acq_rel)) {
    extended = widen(last, now);
  }
  return extended * 1000u;
}

void rkSetMsTickSource(RkMsTickSource source) {
  g_source.store(source ? source : &systemMsTicks, std::memory_order_release);
  g_lastExtendedMs.store(0, std::memory_order_release);
}

int64_t rkGetWallClockUs() {
  using namespace std::chrono;
  return static_cast<int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) * 1000;
}

bool rkFloatEqual(float a, float b) { return std::fabs(static_cast<double>(a - b)) < 1e-6; }

int64_t rkRescaleRnd(int64_t a, int64_t b, int64_t c, int rounding) {
  const int mode = rounding & ~RK_ROUND_PASS_MINMAX;
  if (c <= 0 || b < 0 || mode == 4 || mode < 0 || mode > 5) return RK_NOPTS;
  if ((rounding & RK_ROUND_PASS_MINMAX) != 0 && (a == INT64_MIN || a == INT64_MAX)) return a;

  const __int128 product = static_cast<__int128>(a) * b;
  __int128 quotient = product / c;  // truncated toward zero
  const __int128 remainder = product % c;
  if (remainder != 0) {
    const int sign = product < 0 ? -1 : 1;
    const __int128 absRemainder = remainder < 0 ? -remainder : remainder;
    switch (mode) {
      case RK_ROUND_INF: quotient += sign; break;
      case RK_ROUND_DOWN: if (sign < 0) quotient -= 1; break;
      case RK_ROUND_UP: if (sign > 0) quotient += 1; break;
      case RK_ROUND_NEAR_INF: if (2 * absRemainder >= c) quotient += sign; break;
      default: break;
    }
  }
  if (quotient > INT64_MAX || quotient < INT64_MIN) return RK_NOPTS;
  return static_cast<int64_t>(quotient);
}

namespace {

int64_t clampTime(__int128 value) {
  if (value > INT64_MAX) return INT64_MAX;
  if (value <= INT64_MIN) return INT64_MIN + 1;
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t rkSaturatingAdd(int64_t a, int64_t b) { return clampTime(static_cast<__int128>(a) + b); }

int64_t rkSaturatingSub(int64_t a, int64_t b) { return clampTime(static_cast<__int128>(a) - b); }

int64_t rkSaturatingMsToUs(int64_t ms) { return clampTime(static_cast<__int128>(ms) * 1000); }
