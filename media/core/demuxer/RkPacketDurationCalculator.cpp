/*
 * Sets a packet's duration from the DTS step to the previous packet of the same stream index; a
 * step outside 1 ms to 5 s gives the stream's remembered step instead, or 40 ms while there is
 * none.
 */
#include "media/core/demuxer/RkPacketDurationCalculator.h"

#include "media/core/utils/RkMediaRecords.h"

namespace {
constexpr int64_t kDefaultDurationUs = 40000;
constexpr int64_t kMinStepUs = 1000;
constexpr int64_t kMaxStepUs = 5000000;
// After this many plausible steps the remembered duration follows the latest
// step again, so that it can also shrink.
constexpr int32_t kRefreshSteps = 5;
}  // namespace

void RkPacketDurationCalculator::calculate(RkPacket* packet) {
  if (!packet) return;
  StreamState& state = m_streams[packet->streamIndex];
  state.streamIndex = packet->streamIndex;
  if (state.lastDts == INT64_MIN) {
    packet->duration = kDefaultDurationUs;
  } else {
    // Subtracting as unsigned wraps, where a signed difference of extreme timestamps would
    // overflow.
    const int64_t diff =
        static_cast<int64_t>(static_cast<uint64_t>(packet->dts) - static_cast<uint64_t>(state.lastDts));
    if (diff >= kMinStepUs && diff <= kMaxStepUs) {
      // Steps of 40000, 20000, 20000, 20000 keep 40000 remembered; a fifth of 20000 lowers it.
      if (++state.count >= kRefreshSteps) {
        state.count = 0;
        state.duration = diff;
      } else if (diff > state.duration) {
        state.duration = diff;
      }
      packet->duration = diff;
    } else {
      packet->duration = state.duration > 0 ? state.duration : kDefaultDurationUs;
    }
  }
  state.lastDts = packet->dts;
}
