/*
 * Shifts packet times by offsets fixed at the first usable packet after a flush, giving each
 * packet its time minus the first time plus the pass duration.
 */
#include "media/core/demuxer/RkTimestampCalculator.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {
const char* const kTimestampCalculatorTag = "RkTimestampCalculator";

// Offsets are applied with wrap-around, as the timeline arithmetic of the
// packets always was: no signed overflow.
int64_t wrapAdd(int64_t value, int64_t minus, int64_t plus) {
  return static_cast<int64_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(minus) +
                              static_cast<uint64_t>(plus));
}
}  // namespace

void RkTimestampCalculator::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTimestampCalculatorTag, "Flush.");
  m_durationOffsetUs = INT64_MIN;
  m_ptsOffsetUs = INT64_MIN;
  m_dtsOffsetUs = INT64_MIN;
}

void RkTimestampCalculator::calculateTimestamp(RkPacket* packet, int64_t passDurationUs) {
  if (!packet) return;
  // INT64_MIN marks the anchor as unset. A pass duration of that value is refused below, so a
  // stored anchor never looks unset.
  if (m_durationOffsetUs == INT64_MIN) {
    if (passDurationUs == INT64_MIN) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kTimestampCalculatorTag, "Packet's passDuration is invalid, just do nothing!");
      return;
    }
    if (packet->pts == INT64_MIN && packet->dts == INT64_MIN) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kTimestampCalculatorTag,
                  "Packet's ptsUs and dtsUs are both invalid, just do nothing!");
      return;
    }
    m_durationOffsetUs = passDurationUs;
    // A missing time borrows the other one, so both offsets can be used later. With pts 900000,
    // dts 860000 and pass duration 10000000, both leave as 10000000; a next pts of 940000 becomes
    // 10040000.
    m_ptsOffsetUs = packet->pts != INT64_MIN ? packet->pts : packet->dts;
    m_dtsOffsetUs = packet->dts != INT64_MIN ? packet->dts : packet->pts;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTimestampCalculatorTag,
                "[Set]packet->ptsUs:%lld, packet->dtsUs:%lld, passDuration:%lld, ptsOffsetUs:%lld, dtsOffsetUs:%lld, "
                "durtaionOffsetUs:%lld.",
                static_cast<long long>(packet->pts), static_cast<long long>(packet->dts),
                static_cast<long long>(passDurationUs), static_cast<long long>(m_ptsOffsetUs),
                static_cast<long long>(m_dtsOffsetUs), static_cast<long long>(m_durationOffsetUs));
  }
  // The anchoring packet is shifted here too. A missing time stays missing instead of turning into
  // a number.
  if (packet->pts != INT64_MIN) packet->pts = wrapAdd(packet->pts, m_ptsOffsetUs, m_durationOffsetUs);
  if (packet->dts != INT64_MIN) packet->dts = wrapAdd(packet->dts, m_dtsOffsetUs, m_durationOffsetUs);
}
