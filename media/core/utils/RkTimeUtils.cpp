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
std::atomic<uint32_t> g_lastMs{0};
std::atomic<uint64_t> g_wraps{0};

}  // namespace

uint64_t rkGetTickCountUs() {
  const uint32_t now = g_source.load(std::memory_order_acquire)();
  const uint32_t previous = g_lastMs.exchange(now, std::memory_order_acq_rel);
  // Only the caller whose exchange crosses the wrap counts it.
  if (now < previous && previous > 0xF0000000u && now < 0x0FFFFFFFu) g_wraps.fetch_add(1, std::memory_order_acq_rel);
  const uint64_t wraps = g_wraps.load(std::memory_order_acquire);
  return ((wraps << 32) + now) * 1000u;
}

void rkSetMsTickSource(RkMsTickSource source) {
  g_source.store(source ? source : &systemMsTicks, std::memory_order_release);
  g_lastMs.store(0, std::memory_order_release);
  g_wraps.store(0, std::memory_order_release);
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
