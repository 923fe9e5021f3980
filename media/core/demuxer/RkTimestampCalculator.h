// Rebases the timestamps of HLS packets onto the playlist timeline: the first
// packet after a flush anchors its PTS and DTS at the pass duration the
// demuxing library reports for it.
#pragma once

#include <cstdint>

struct RkPacket;

class RkTimestampCalculator {
 public:
  void flush();
  void calculateTimestamp(RkPacket* packet, int64_t passDurationUs);

  int64_t durationOffsetUs() const { return m_durationOffsetUs; }

 private:
  int64_t m_durationOffsetUs = INT64_MIN;
  int64_t m_ptsOffsetUs = INT64_MIN;
  int64_t m_dtsOffsetUs = INT64_MIN;
};
