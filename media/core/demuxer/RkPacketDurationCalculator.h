// Gives every audio and video packet a duration: the DTS step to the stream's
// previous packet when it is plausible, else a remembered typical step.
#pragma once

#include <cstdint>
#include <map>

struct RkPacket;

class RkPacketDurationCalculator {
 public:
  virtual ~RkPacketDurationCalculator() = default;
  // Overwrites the packet's duration (microseconds).
  void calculate(RkPacket* packet);
  void reset() { m_streams.clear(); }

 private:
  struct StreamState {
    int32_t streamIndex = 0;
    int64_t lastDts = INT64_MIN;
    int32_t count = 0;
    int64_t duration = INT64_MIN;
  };
  std::map<int32_t, StreamState> m_streams;
};
