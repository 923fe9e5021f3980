#include "media/core/utils/RkPtsScaler.h"

#include "media/core/utils/RkCoreLog.h"

#include <cmath>

namespace {
constexpr const char* kPtsScalerTag = "RkPtsScaler";
}

void RkPtsScaler::setPlaybackRate(float rate) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPtsScalerTag, "Set playback rate:%f", static_cast<double>(rate));
  targetRate = rate;
}

void RkPtsScaler::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPtsScalerTag, "Flush.");
  currentRate = targetRate;
  anchorPtsUs = RK_NOPTS;
}

int64_t RkPtsScaler::scalePtsUs(int64_t ptsUs) {
  // An unknown time stays unknown and never anchors or ends a segment.
  if (ptsUs == RK_NOPTS) return ptsUs;
  if (anchorPtsUs == RK_NOPTS) {
    if (rkFloatEqual(targetRate, 1.0f)) return ptsUs;
    anchorPtsUs = ptsUs;
    currentRate = targetRate;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPtsScalerTag,
                "Playing rate segment starts at %3.4f, llOriginalPtsUs:%lld, llScaledPtsUs:%lld\n",
                static_cast<double>(currentRate), static_cast<long long>(ptsUs), static_cast<long long>(ptsUs));
    return ptsUs;
  }
  if (rkFloatEqual(currentRate, targetRate)) {
    if (rkFloatEqual(currentRate, 1.0f)) return ptsUs;  // the anchor plus the whole span
    // Stream timestamps may lie further apart than an int64 difference holds:
    // the span and the sum are taken in 128 bits, and the result saturates.
    const __int128 delta = static_cast<__int128>(ptsUs) - anchorPtsUs;
    // Single precision on purpose: the scaled timeline must match the other
    // components that stretch time the same way.
    const double scaled = static_cast<double>(static_cast<float>(delta) / currentRate) + 0.5;
    // A rate of 0 or a tiny one must not turn into an out-of-range conversion.
    if (std::isnan(scaled)) return anchorPtsUs;
    if (!(std::fabs(scaled) < 0x1p100)) return scaled > 0 ? RK_MAXPTS : RK_NOPTS + 1;
    const __int128 result = anchorPtsUs + static_cast<__int128>(scaled);
    if (result > RK_MAXPTS) return RK_MAXPTS;
    if (result <= RK_NOPTS) return RK_NOPTS + 1;  // never the unknown-time marker
    return static_cast<int64_t>(result);
  }
  anchorPtsUs = ptsUs;
  currentRate = targetRate;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPtsScalerTag,
              "Playing rate changed to %3.4f, llOriginalPtsUs:%lld, llScaledPtsUs:%lld\n",
              static_cast<double>(currentRate), static_cast<long long>(ptsUs), static_cast<long long>(ptsUs));
  return ptsUs;
}
